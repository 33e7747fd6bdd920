/*
 * Finds network modems on the local networks by UDP discovery and connects to them by name.
 * BuildProbeTargets turns the machine's IPv4 interfaces, plus any address SMSGW.INI remembers for
 * the name, into targets. A ProbeRun opens one UDP socket per target and alternates broadcasts,
 * subnet sweeps and receive windows until the named device answers, an abort is set or the time
 * runs out. Each answer passes through HandleDiscoveryDatagram: a named search stops at a match,
 * while a nameless one fills the AddressCache. ConnectToNetModem tries the cached address first
 * and falls back to discovery.
 */
#include "modem/NetModemDiscovery.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "modem/SocketWait.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarv {
namespace {

// Compared in host byte order, the order in which ListIpv4Interfaces stores addresses.
constexpr std::uint32_t kLinkLocalNetwork = 0xA9FE0000; // 169.254.0.0/16
constexpr std::uint32_t kLinkLocalMask = 0xFFFF0000;
constexpr std::uint32_t kLoopbackNetwork = 0x7F000000; // 127.0.0.0/8
constexpr std::uint32_t kLoopbackMask = 0xFF000000;

constexpr int kReceiveBufferBytes = 32768;
// Probes to hosts that do not answer address resolution wait in the kernel for seconds and count
// against the socket's send buffer; a sweep keeps hundreds of them waiting. The largest buffer the
// system allows keeps most probes of a sweep going out.
constexpr int kSendBufferBytes = 1 << 20;
// The rhythm of a run, in milliseconds.
constexpr std::uint64_t kBroadcastPhaseMs = 5000;
constexpr std::uint32_t kBroadcastGapMs = 5;
constexpr std::uint64_t kShortWindowMs = 50;
constexpr std::uint64_t kLongWindowMs = 500;
constexpr std::uint64_t kRepeatPhaseMs = 500;
// The gaps are the pauses after each probe, so one pass over a /24 (254 hosts) with 4 ms gaps
// takes at least about a second.
constexpr unsigned kFirstSweepPasses = 4;
constexpr std::uint32_t kFirstSweepGapMs = 4;
constexpr unsigned kSecondSweepPasses = 2;
constexpr std::uint32_t kSecondSweepGapMs = 2;
// A receive window waits in slices of at most this long, so that an abort is seen soon.
constexpr std::uint64_t kWaitSliceMs = 50;
// A remembered address is at most this long in SMSGW.INI.
constexpr std::size_t kDottedCapacity = 32;

// The decimal number at the start of text, stopping at the first non-digit; nothing when it is
// above 65535 (no digits read as 0).
std::optional<std::uint16_t> ReadPort(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // The check after each digit stops the value before it can overflow: "70000" is rejected
        // at its fifth digit, "8080abc" gives 8080 and "" gives 0.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// The datagram as the text a terminated buffer would hold, after the response prefix; nothing
// when it does not begin with the prefix.
std::optional<std::string_view> AnswerText(std::string_view datagram) {
    // Cut to the datagram limit and at the first NUL, as if copied into a buffer of that size and
    // read as a C string.
    datagram = datagram.substr(0, std::min(datagram.size(), kDiscoveryDatagramLimit));
    std::size_t nul = datagram.find('\0');
    if (nul != std::string_view::npos)
        datagram = datagram.substr(0, nul);
    if (!StartsWithNoCase(datagram, kDiscoveryResponsePrefix))
        return std::nullopt;
    return datagram.substr(sizeof kDiscoveryResponsePrefix - 1);
}

bool IsLinkLocal(std::uint32_t address) {
    return (address & kLinkLocalMask) == kLinkLocalNetwork;
}

std::string Dotted(std::uint32_t networkOrder) {
    in_addr address{};
    // Takes the address in network byte order, as sin_addr holds it, unlike SocketAddress, which
    // takes host order.
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

sockaddr_in SocketAddress(std::uint32_t hostOrder, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(hostOrder);
    return address;
}

// The address stored for a device in SMSGW.INI, when it is a usable one.
std::optional<std::uint32_t> RememberedAddress(const std::string& smsIni, std::string_view name) {
    std::string text = ReadProfileString(smsIni, kLastIpSection, name, "", kDottedCapacity);
    if (text.empty() || !NormaliseIpAddress(text))
        return std::nullopt;
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1 || address.s_addr == 0)
        return std::nullopt;
    return ntohl(address.s_addr);
}

bool ConnectOnce(int socket, const sockaddr_in& address) {
    int result;
    do {
        // Retried only when a signal interrupted the call; any other failure returns false at
        // once.
        result = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool ConnectTwice(int socket, const sockaddr_in& address) {
    return ConnectOnce(socket, address) || ConnectOnce(socket, address);
}

// One probe run over its own sockets, one per target.
class ProbeRun {
  public:
    ProbeRun(const std::vector<ProbeTarget>& targets, std::string_view name, unsigned limitSeconds,
             const NetModemEnvironment& environment)
        : targets_(targets), name_(name), clock_(*environment.clock), cache_(*environment.cache),
          abort_(environment.abort), counters_(environment.counters ? *environment.counters : ownCounters_),
          limitMs_(std::uint64_t{limitSeconds} * 1000) {}

    ~ProbeRun() {
        // Closes every socket that was opened, including those made before an OpenSockets failure.
        for (const pollfd& entry : sockets_)
            ::close(entry.fd);
    }
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    // False when a socket could not be made.
    bool OpenSockets() {
        for (const ProbeTarget& target : targets_) {
            // Socket i belongs to target i. SendProbe relies on that index match, which holds once
            // OpenSockets has returned true, the only case in which Run is called.
            int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
            if (fd < 0)
                return false;
            sockets_.push_back(pollfd{fd, POLLIN, 0});
            int size = kReceiveBufferBytes;
            int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            int sendSize = kSendBufferBytes;
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendSize, sizeof sendSize);
            setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            // Binding to the interface's own address makes probes for that target leave from it.
            // The remembered-address target has local 0 and stays unbound.
            if (target.local != 0) {
                // An address that went away since the list was read leaves the socket unbound.
                sockaddr_in local = SocketAddress(target.local, 0);
                (void)::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
            }
        }
        return true;
    }

    // The whole rhythm; true when the named device answered.
    bool Run() {
        // start_ is set here, so the time limit counts from Run rather than from construction.
        start_ = clock_.NowMs();
        std::uint64_t phaseStart = start_;
        while (!Over()) {
            ++counters_.turns;
            // One turn runs as follows: about 5 s of limited broadcasts and broadcast rounds with
            // 50 ms windows, a 4-pass sweep, a round and a 500 ms window, 500 ms of rounds, a
            // 2-pass sweep, one quick burst to every broadcast slot, and a final 500 ms window.
            while (!Over() && clock_.NowMs() - phaseStart < kBroadcastPhaseMs) {
                SendLimitedBroadcast();
                Pause(kBroadcastGapMs);
                BroadcastRound();
                ReceiveWindow(kShortWindowMs);
            }
            Sweep(kFirstSweepPasses, kFirstSweepGapMs);
            BroadcastRound();
            ReceiveWindow(kLongWindowMs);
            std::uint64_t repeatStart = clock_.NowMs();
            while (!Over() && clock_.NowMs() - repeatStart < kRepeatPhaseMs) {
                BroadcastRound();
                ReceiveWindow(kShortWindowMs);
            }
            Sweep(kSecondSweepPasses, kSecondSweepGapMs);
            SendLimitedBroadcast();
            Pause(kBroadcastGapMs);
            for (std::size_t i = 0; i < targets_.size() && !Over(); ++i)
                SendProbe(i, targets_[i].broadcast, MSG_DONTROUTE);
            // Taken before the final window, so the next turn's broadcast phase lasts about 4.5 s,
            // since the window's 500 ms is counted in it.
            phaseStart = clock_.NowMs();
            ReceiveWindow(kLongWindowMs);
        }
        // With an empty name, HandleDiscoveryDatagram never reports a match, so such a run ends on
        // the limit or an abort and returns false.
        return found_;
    }

    const sockaddr_in& Found() const { return foundAddress_; }

  private:
    bool Over() {
        // A limit of 0 seconds makes the run over at once, so Run returns false without sending
        // anything.
        return found_ || (abort_ != nullptr && abort_->load()) || clock_.NowMs() - start_ >= limitMs_;
    }

    void Pause(std::uint32_t ms) {
        if (!Over())
            clock_.SleepMs(ms);
    }

    void SendProbe(std::size_t socketIndex, std::uint32_t to, int flags) {
        sockaddr_in target = SocketAddress(to, kDiscoveryPort);
        // A probe that cannot be sent at once (no route, an interface gone, the send buffer full
        // of probes waiting for address resolution) is dropped: the run never blocks on a send,
        // so its rhythm, its limit and an abort hold.
        if (::sendto(sockets_[socketIndex].fd, kDiscoveryRequest, sizeof kDiscoveryRequest - 1,
                     flags | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0)
            ++counters_.unsentProbes;
        // Counted by kind of probe, whether it was sent or not. MSG_DONTROUTE marks broadcast-slot
        // and limited-broadcast probes; plain flags mark sweep probes.
        if (flags & MSG_DONTROUTE)
            ++counters_.broadcastProbes;
        else
            ++counters_.sweepProbes;
    }

    void SendLimitedBroadcast() {
        if (!sockets_.empty() && !Over())
            SendProbe(0, INADDR_BROADCAST, MSG_DONTROUTE);
    }

    // A probe to every target's broadcast slot through its own socket, 5 ms apart.
    void BroadcastRound() {
        for (std::size_t i = 0; i < targets_.size() && !Over(); ++i) {
            if (i > 0)
                Pause(kBroadcastGapMs);
            // For the remembered target, the broadcast slot holds the remembered address itself,
            // so this is a direct probe to it.
            SendProbe(i, targets_[i].broadcast, MSG_DONTROUTE);
        }
    }

    void Sweep(unsigned passes, std::uint32_t gapMs) {
        for (unsigned pass = 0; pass < passes; ++pass) {
            for (std::size_t i = 0; i < targets_.size(); ++i) {
                if (!IsSwept(targets_[i]))
                    continue;
                for (std::uint64_t host = std::uint64_t{targets_[i].network} + 1;
                     host < targets_[i].broadcast; ++host) {
                    if (Over())
                        return;
                    SendProbe(i, static_cast<std::uint32_t>(host), 0);
                    Pause(gapMs);
                    // Answers are read between probes, so a match during a sweep is seen and ends
                    // it at the next Over check.
                    Drain();
                }
            }
        }
    }

    // Reads what is ready without waiting, until nothing is.
    void Drain() {
        while (!Over()) {
            int ready;
            do {
                // A zero timeout makes poll report only what is already ready, so Drain never
                // blocks.
                ready = ::poll(sockets_.data(), sockets_.size(), 0);
            } while (ready < 0 && errno == EINTR);
            if (ready <= 0)
                return;
            ReadReady();
        }
    }

    // Handles what arrives for windowMs.
    void ReceiveWindow(std::uint64_t windowMs) {
        std::uint64_t windowStart = clock_.NowMs();
        while (!Over()) {
            std::uint64_t elapsed = clock_.NowMs() - windowStart;
            if (elapsed >= windowMs)
                return;
            // Slices of at most 50 ms mean an abort set mid-window is noticed within one slice.
            std::uint64_t wait = std::min(windowMs - elapsed, kWaitSliceMs);
            if (sockets_.empty()) {
                // With no targets there are no sockets to wait on, so the window is simply slept
                // through.
                clock_.SleepMs(static_cast<std::uint32_t>(wait));
                continue;
            }
            int ready = WaitReadable(clock_, sockets_.data(), sockets_.size(), wait);
            if (ready > 0)
                ReadReady();
            else if (ready < 0)
                clock_.SleepMs(static_cast<std::uint32_t>(wait));
        }
    }

    // One datagram from every socket poll marked. A socket is read whenever it is readable, so
    // that an empty datagram is taken off the queue too.
    void ReadReady() {
        for (pollfd& entry : sockets_) {
            // POLLERR is included so that recvfrom consumes a queued ICMP error rather than
            // leaving the socket reported as ready.
            if ((entry.revents & (POLLIN | POLLERR)) == 0)
                continue;
            char buffer[kDiscoveryDatagramLimit + 1];
            sockaddr_in sender{};
            socklen_t senderSize = sizeof sender;
            // At most kDiscoveryDatagramLimit bytes are taken; for a UDP socket, the rest of a
            // longer datagram is discarded.
            ssize_t size = ::recvfrom(entry.fd, buffer, kDiscoveryDatagramLimit, MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&sender), &senderSize);
            if (size < 0) {
                // An ICMP error queued on the socket is reported once and then gone.
                continue;
            }
            // Counted before the family check, so every datagram read is counted, empty ones
            // included.
            ++counters_.datagrams;
            if (sender.sin_family != AF_INET)
                continue;
            // The answer's port replaces the sender's source port. Only a named match sets found_.
            if (HandleDiscoveryDatagram(std::string_view(buffer, static_cast<std::size_t>(size)), sender,
                                        name_, cache_, &foundAddress_))
                found_ = true;
        }
    }

    const std::vector<ProbeTarget>& targets_;
    std::string name_;
    Clock& clock_;
    AddressCache& cache_;
    const std::atomic<bool>* abort_;
    DiscoveryCounters ownCounters_;
    DiscoveryCounters& counters_;
    std::uint64_t limitMs_;
    std::uint64_t start_ = 0;
    std::vector<pollfd> sockets_;
    bool found_ = false;
    sockaddr_in foundAddress_{};
};

} // namespace

std::vector<Ipv4Interface> ListIpv4Interfaces() {
    std::vector<Ipv4Interface> interfaces;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return interfaces;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Only IPv4 entries that have both an address and a netmask are kept.
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr ||
            entry->ifa_addr->sa_family != AF_INET)
            continue;
        Ipv4Interface item;
        item.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        // Stored in host byte order, so masks and ranges can be computed with plain integer
        // arithmetic.
        item.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        item.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        item.up = (entry->ifa_flags & IFF_UP) != 0;
        item.running = (entry->ifa_flags & IFF_RUNNING) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        interfaces.push_back(item);
    }
    freeifaddrs(list);
    return interfaces;
}

std::vector<ProbeTarget> BuildProbeTargets(const std::vector<Ipv4Interface>& interfaces,
                                           std::optional<std::uint32_t> remembered) {
    std::vector<ProbeTarget> targets;
    if (remembered && *remembered != 0)
        targets.push_back(ProbeTarget{*remembered, *remembered + 1, 0});
    auto usable = [](const Ipv4Interface& item) {
        return item.up && item.running && !item.loopback && item.address != 0 &&
               (item.address & kLoopbackMask) != kLoopbackNetwork;
    };
    // Link-local (169.254/16) interfaces come after all others, so the kMaxProbeTargets cap drops
    // them first; the remembered target counts toward the cap.
    for (bool linkLocalPass : {false, true}) {
        for (const Ipv4Interface& item : interfaces) {
            if (targets.size() >= kMaxProbeTargets)
                return targets;
            if (!usable(item) || IsLinkLocal(item.address) != linkLocalPass)
                continue;
            targets.push_back(
                ProbeTarget{item.address | ~item.netmask, item.address & item.netmask, item.address});
        }
    }
    return targets;
}

bool IsSwept(const ProbeTarget& target) {
    // The difference is computed in 32 bits; for a /24 it is 255. Larger networks are only
    // broadcast to, never swept.
    return static_cast<std::uint32_t>(target.broadcast - target.network) <= kMaxSweptAddresses;
}

std::optional<DiscoveryAnswer> ParseDiscoveryResponse(std::string_view datagram) {
    std::optional<std::string_view> answer = AnswerText(datagram);
    if (!answer)
        return std::nullopt;
    // Only the first kDiscoveryAnswerLimit characters are parsed. The name is everything before
    // the first colon and must not be empty.
    std::string_view text = answer->substr(0, std::min(answer->size(), kDiscoveryAnswerLimit));
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::optional<std::uint16_t> port = ReadPort(text.substr(colon + 1));
    // A missing port, port 0 or a port above 65535 rejects the answer. Example: the prefix
    // followed by "PHONE1:8080" gives name PHONE1 and port 8080.
    if (!port || *port == 0)
        return std::nullopt;
    return DiscoveryAnswer{std::string(text.substr(0, colon)), *port};
}

std::uint16_t MatchDiscoveryResponse(std::string_view datagram, std::string_view wantedName) {
    std::optional<std::string_view> answer = AnswerText(datagram);
    if (!answer || wantedName.empty() || !StartsWithNoCase(*answer, wantedName) ||
        answer->size() <= wantedName.size() || (*answer)[wantedName.size()] != ':')
        return 0;
    return ReadPort(answer->substr(wantedName.size() + 1)).value_or(0);
}

bool HandleDiscoveryDatagram(std::string_view datagram, const sockaddr_in& sender,
                             std::string_view wantedName, AddressCache& cache, sockaddr_in* found) {
    if (!wantedName.empty()) {
        std::uint16_t port = MatchDiscoveryResponse(datagram, wantedName);
        if (port == 0)
            return false;
        if (found != nullptr) {
            *found = sender;
            // The sender's address with the announced port. The cache is not touched here;
            // ConnectToNetModem records the address once a connect works.
            found->sin_port = htons(port);
        }
        return true;
    }
    std::optional<DiscoveryAnswer> answer = ParseDiscoveryResponse(datagram);
    if (answer) {
        sockaddr_in address = sender;
        address.sin_port = htons(answer->port);
        // Nameless runs fill the cache with every device that answers, keyed by the announced
        // name, and never report a match.
        cache.CacheSetAddress(answer->name, address);
    }
    return false;
}

bool DiscoverNetModems(std::string_view name, sockaddr_in* found, unsigned limitSeconds,
                       const NetModemEnvironment& environment) {
    std::string smsIni = environment.smsIni.empty() ? SmsIniPath() : environment.smsIni;
    std::optional<std::uint32_t> remembered;
    // Only a named search has a remembered address to try.
    if (!name.empty())
        remembered = RememberedAddress(smsIni, name);
    std::vector<ProbeTarget> targets = BuildProbeTargets(
        environment.interfaces ? environment.interfaces() : ListIpv4Interfaces(), remembered);

    ProbeRun run(targets, name, limitSeconds, environment);
    if (!run.OpenSockets() || !run.Run())
        return false;
    sockaddr_in address = run.Found();
    if (found != nullptr)
        *found = address;
    std::string dotted = Dotted(address.sin_addr.s_addr);
    // Written only when it changed, so a repeated discovery at the same address leaves SMSGW.INI
    // untouched.
    if (ReadProfileString(smsIni, kLastIpSection, name, "", kDottedCapacity) != dotted)
        WriteProfileString(smsIni, kLastIpSection, name, dotted);
    return true;
}

bool ConnectToNetModem(int socket, std::string_view name, const NetModemEnvironment& environment) {
    if (name.empty())
        return false;
    AddressCache& cache = *environment.cache;
    sockaddr_in address{};
    if (cache.CacheGetAddress(name, address)) {
        if (ConnectTwice(socket, address))
            return true;
        // A cached address that refuses two connects is dropped before discovery, so a failed
        // discovery leaves no entry for the name.
        cache.CacheRemoveAddress(name);
    }
    if (!DiscoverNetModems(name, &address, kConnectDiscoverySeconds, environment))
        return false;
    if (!ConnectTwice(socket, address))
        return false;
    // The discovered address is cached only once a connect to it has worked.
    cache.CacheSetAddress(name, address);
    return true;
}

} // namespace tarv
