#pragma once
// The one TCP connect of the program. It understands dotted IPv4 addresses, host names (resolved
// to IPv4 addresses and tried in a tick-based round robin), a "#n" suffix naming a numbered alias
// of the same host, and network modems: "zideverizedo_" followed by an address with an optional
// port, or by a device name that is looked up in the AddressCache or found by discovery.

#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

// Host texts beginning with this prefix (compared without regard to case) name a network modem.
inline constexpr const char kNetModemHostPrefix[] = "zideverizedo_";
// Host texts are cut to this many characters.
inline constexpr std::size_t kMaxHostText = 249;

// IPv4 addresses in network byte order, in the order the resolver gave them.
using HostResolver = std::function<std::vector<std::uint32_t>(const std::string& name)>;
// Connects the socket to the network modem that hostText (alias suffix already cut) names;
// true when connected.
using NetModemConnector = std::function<bool(int socket, const std::string& hostText)>;

struct NetModemEnvironment;

struct ConnectEnvironment {
    Clock* clock = &SystemClock(); // its millisecond tick picks the first address of a name
    HostResolver resolve;          // empty: the system resolver, IPv4 only
    // Empty: ConnectNetModemHost with the process's address cache, clock and interfaces (a
    // device name not in the cache then starts a discovery run on every local interface).
    NetModemConnector netModem;
};

// The network modem port used when a host text gives none (or 0).
inline constexpr std::uint16_t kNetModemDefaultPort = 8990;

// Connects a blocking TCP socket made by the caller. Returns 0 when connected, 1 otherwise.
// Errors are not shown here; the caller words them.
int ConnectToHost(int socket, std::string_view host, std::uint16_t port,
                  const ConnectEnvironment& environment = ConnectEnvironment());

// The network-modem branch of ConnectToHost, for a host text that begins with the prefix (alias
// suffix already cut). With a "." after the prefix, the rest is an address or host name with an
// optional ":port" (kNetModemDefaultPort when none or 0; above 65535 fails), connected like any
// host; otherwise the rest is a device name for ConnectToNetModem. True when connected.
bool ConnectNetModemHost(int socket, std::string_view hostText, const ConnectEnvironment& environment,
                         const NetModemEnvironment& netModems);

// The host text with a trailing "#" plus digits (possibly none) removed, cut to kMaxHostText.
std::string CutHostAlias(std::string_view host);

// The system resolver: every distinct IPv4 address of the name.
std::vector<std::uint32_t> ResolveIpv4(const std::string& name);

} // namespace tarv
