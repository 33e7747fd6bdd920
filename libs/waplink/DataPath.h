#pragma once
// The network side of a packet-data dial: the data interface the modem brings up, and the WAP
// gateway (MMS proxy) reached through it with one HTTP request.

#include "libs/waplink/PacketData.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarv::waplink {

// The longest value the module reads from the settings, and from a caller for a request line.
inline constexpr std::size_t kValueCapacity = 260;

// [section] key of the platform configuration (tarvsms.conf); fallback when there is none.
std::string PlatformConfValue(std::string_view section, std::string_view key, std::string_view fallback);

// True when url may go into an HTTP request line: nothing SafeQuotedArgument refuses (up to
// kValueCapacity), and no blank, which would split the line.
bool SafeRequestUrl(std::string_view url);

// How long the data interface may take to come up, and the gateway to connect and answer.
inline constexpr unsigned kInterfaceWaitMs = 15000;
inline constexpr unsigned kGatewayWaitMs = 15000;

// The modem's data interface: [ModemDataInterfaces] <modem name>=<interface> in the platform
// configuration, else the network interface that sysfs shows beside the modem's serial node (a
// sibling interface of the same USB device). Empty when there is none.
std::string FindDataInterface(std::string_view modem, const std::string& serialNode,
                              const std::string& sysfsRoot = "/sys");

// True once the interface is up and carries an IPv4 address, within waitMs.
bool WaitForInterfaceUp(const std::string& interfaceName, unsigned waitMs);

// A TCP connection to the gateway bound to the interface (so that it leaves through the modem
// whatever the routing table says); -1 when it cannot be made within waitMs.
int ConnectThroughInterface(const std::string& interfaceName, const GatewayAddress& gateway, unsigned waitMs);

// Sends "GET <url> HTTP/1.1" through the proxy on fd and reads the status line; the HTTP status
// (statusLine filled), or 0 when no HTTP answer came within waitMs.
int ProxyRequest(int fd, const std::string& url, unsigned waitMs, std::string& statusLine);

// The URL the dial asks the proxy for: the MMS server URL of the gateway's settings for this
// modem, else the gateway's own root.
std::string RequestUrlFor(std::string_view modem, const GatewayAddress& gateway);

} // namespace tarv::waplink
