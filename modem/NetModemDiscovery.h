#pragma once
// Network modems: phones running the gateway's modem app, found on the local network by UDP.
// A probe run sends the request text to port 8990 on every local subnet's broadcast address and,
// in sweeps, to every host of the small subnets; each phone answers with its device name and the
// TCP port of its service. Collecting runs put every responder into the AddressCache; a named
// search stops at the first answer for that name and remembers the address in SMSGW.INI.
//
// A run sends on every interface the machine has. Tests run it only inside network namespaces
// they made themselves (see docs/modem.md).

#include "config/AddressCache.h"
#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

inline constexpr std::uint16_t kDiscoveryPort = 8990;
inline constexpr char kDiscoveryRequest[] = "DISCOVER_ZIDEVERIZEDO_REQUEST";
inline constexpr char kDiscoveryResponsePrefix[] = "DISCOVER_ZIDEVERIZEDO_RESPONSE=";
// At most this many bytes of a datagram are read; the rest of a longer one is dropped.
inline constexpr std::size_t kDiscoveryDatagramLimit = 499;
// A collected answer is read from at most this many characters after the prefix.
inline constexpr std::size_t kDiscoveryAnswerLimit = 99;
inline constexpr std::size_t kMaxProbeTargets = 10;
// Subnets with more host addresses than this are only broadcast to, never swept.
inline constexpr std::uint32_t kMaxSweptAddresses = 2048;
// SMSGW.INI section: device name = dotted address where it last answered a named search.
inline constexpr char kLastIpSection[] = "TarvSMSModem-LastIP";
// Time limits of a named search made to connect, and of one collecting run of the thread.
inline constexpr unsigned kConnectDiscoverySeconds = 90;
inline constexpr unsigned kCollectingRunSeconds = 120;

// One IPv4 address of a local interface; addresses in host byte order.
struct Ipv4Interface {
    std::string name;
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    bool up = false;      // administratively up
    bool running = false; // has a carrier
    bool loopback = false;
};

// Every IPv4 address of the interfaces of the calling thread's network namespace (getifaddrs),
// in the order the system lists them; empty when the list cannot be had.
std::vector<Ipv4Interface> ListIpv4Interfaces();

// Where one socket of a run sends (host byte order). The sweep covers network + 1 up to
// broadcast - 1 when that range is small enough.
struct ProbeTarget {
    std::uint32_t broadcast = 0; // the subnet's broadcast address, or the remembered address
    std::uint32_t network = 0;   // for the remembered address: above it, so it is never swept
    std::uint32_t local = 0;     // the address the socket is bound to; 0: not bound
};

// The targets of one run: the remembered address first when there is one, then the interfaces
// that are up and running, loopback never, link-local (169.254/16) after all others, at most
// kMaxProbeTargets in all.
std::vector<ProbeTarget> BuildProbeTargets(const std::vector<Ipv4Interface>& interfaces,
                                           std::optional<std::uint32_t> remembered);

// True when the target's subnet is swept host by host.
bool IsSwept(const ProbeTarget& target);

// What a collecting run reads from a response datagram: the device name (the text before the
// first colon) and the TCP port after it. Nothing for a foreign or short datagram, an answer
// without a colon within kDiscoveryAnswerLimit characters, an empty name, or a port that reads
// as 0 or above 65535. The prefix is matched without regard to case; the datagram ends at its
// first NUL byte.
struct DiscoveryAnswer {
    std::string name;
    std::uint16_t port = 0;
};
std::optional<DiscoveryAnswer> ParseDiscoveryResponse(std::string_view datagram);

// A named search's reading: the port when the datagram answers for wantedName (compared without
// regard to case, directly followed by ":"), 0 otherwise.
std::uint16_t MatchDiscoveryResponse(std::string_view datagram, std::string_view wantedName);

// Counts of what a run did, for tests and the benchmark.
struct DiscoveryCounters {
    std::uint64_t broadcastProbes = 0; // to 255.255.255.255 and to the targets' broadcast slots
    std::uint64_t sweepProbes = 0;
    std::uint64_t unsentProbes = 0; // of the above, those the system did not take
    std::uint64_t datagrams = 0;    // datagrams read
    std::uint64_t turns = 0;        // rounds of the probe loop begun
};

// What a run works with. The defaults are the process's own: the system clock, the process's
// AddressCache, the interfaces of the calling thread's namespace and SMSGW.INI.
struct NetModemEnvironment {
    Clock* clock = &SystemClock();
    AddressCache* cache = &NetworkModemAddresses();
    std::function<std::vector<Ipv4Interface>()> interfaces; // empty: ListIpv4Interfaces
    std::string smsIni;                                     // empty: SmsIniPath()
    // When given, setting it ends a run at its next step (within some 50 ms) without a result.
    const std::atomic<bool>* abort = nullptr;
    DiscoveryCounters* counters = nullptr;
};

// Handles one datagram of a run from sender. With a wanted name: true when it answers for that
// name with a non-zero port, and found (when given) becomes the sender's address with that port.
// Without one: a valid answer goes into the cache under its device name; the result is false.
bool HandleDiscoveryDatagram(std::string_view datagram, const sockaddr_in& sender,
                             std::string_view wantedName, AddressCache& cache, sockaddr_in* found);

// One probe run of at most limitSeconds. With a device name: true when it answered; found (when
// given) receives its address and TCP port, and the address is stored in SMSGW.INI
// [TarvSMSModem-LastIP] when it differs from the one stored. With an empty name the run collects
// every responder into the cache until the limit and returns false.
bool DiscoverNetModems(std::string_view name, sockaddr_in* found, unsigned limitSeconds,
                       const NetModemEnvironment& environment = NetModemEnvironment());

// Connects a blocking TCP socket to the named network modem: through its cached address (a
// second try when the first fails; both failing removes the entry), else through a named search
// of kConnectDiscoverySeconds, whose address is cached once connected. True when connected.
bool ConnectToNetModem(int socket, std::string_view name,
                       const NetModemEnvironment& environment = NetModemEnvironment());

} // namespace tarv
