#pragma once
// The one TCP connect of the program. It understands dotted IPv4 addresses, host names (resolved
// to IPv4 addresses and tried in a tick-based round robin) and a "#n" suffix naming a numbered
// alias of the same host. Host texts with the network-modem prefix are handed to the network
// modem connector, which joins here once network modem discovery is in place.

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

struct ConnectEnvironment {
    Clock* clock = &SystemClock(); // its millisecond tick picks the first address of a name
    HostResolver resolve;          // empty: the system resolver, IPv4 only
    NetModemConnector netModem;    // empty: network modem host texts fail to connect
};

// Connects a blocking TCP socket made by the caller. Returns 0 when connected, 1 otherwise.
// Errors are not shown here; the caller words them.
int ConnectToHost(int socket, std::string_view host, std::uint16_t port,
                  const ConnectEnvironment& environment = ConnectEnvironment());

// The host text with a trailing "#" plus digits (possibly none) removed, cut to kMaxHostText.
std::string CutHostAlias(std::string_view host);

// The system resolver: every distinct IPv4 address of the name.
std::vector<std::uint32_t> ResolveIpv4(const std::string& name);

} // namespace tarv
