// The rules of discovery that need no network: reading answers, building the probe targets,
// filling the cache. Runs anywhere.

#include "modem/NetModemDiscovery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace tarv {
namespace {

// Gives the address in host byte order; text that inet_pton cannot read leaves the zeroed address,
// so the result is 0.
std::uint32_t Host(const char* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return ntohl(address.s_addr);
}

// Builds a datagram's source address as a socket would report it, in network byte order, with 8990
// as the default port.
sockaddr_in Sender(const char* dotted, std::uint16_t port = 8990) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(Host(dotted));
    return address;
}

// Renders "a.b.c.d:port", so a test can compare address and port in one string.
std::string Dotted(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// ParseDiscoveryResponse accepts the prefix in any case, then a name, a colon and a port from 1 to
// 65535. Text after the digits is ignored; leading spaces, a missing name, missing digits or a NUL
// before the colon reject the answer.
TEST(DiscoveryAnswer, CollectingReadsNameAndPort) {
    const std::string prefix = kDiscoveryResponsePrefix;
    struct Case {
        std::string datagram;
        bool accepted;
        std::string name;
        std::uint16_t port;
    };
    // Only 99 characters after the prefix are read. 93 n plus ":8990" makes 98 characters and is
    // read whole. 95 n plus ":8990" makes 100, so the cut leaves ":899" and the port is 899.
    const Case cases[] = {
        {prefix + "Phone1:8990", true, "Phone1", 8990},
        {"discover_zideverizedo_response=Phone1:9000", true, "Phone1", 9000}, // any case
        {prefix + "Phone1:9000abc", true, "Phone1", 9000},                    // after the number: ignored
        {prefix + "My Phone:a:12", false, "", 0}, // no digits after the first colon
        {prefix + "Phone1:0", false, "", 0},
        {prefix + "Phone1:", false, "", 0},
        {prefix + "Phone1:70000", false, "", 0}, // no such port
        {prefix + "Phone1", false, "", 0},       // no colon
        {prefix + ":8990", false, "", 0},        // no name
        {"  " + prefix + "Phone1:8990", false, "", 0},
        {"DISCOVER_ZIDEVERIZEDO_RESPONSE", false, "", 0},
        {"DISCOVER_ZIDEVERIZEDO_REQUEST", false, "", 0},
        {"", false, "", 0},
        {prefix + std::string(300, 'n') + ":8990", false, "",
         0}, // the colon lies past the 99 characters read
        {prefix + std::string(93, 'n') + ":8990", true, std::string(93, 'n'), 8990},
        {prefix + std::string(95, 'n') + ":8990", true, std::string(95, 'n'), 899}, // the port cut at 99 too
        {prefix + std::string("Pho\0ne1:8990", 12), false, "", 0},                  // ends at the NUL byte
    };
    for (const Case& test : cases) {
        std::optional<DiscoveryAnswer> answer = ParseDiscoveryResponse(test.datagram);
        ASSERT_EQ(answer.has_value(), test.accepted) << test.datagram;
        if (answer) {
            EXPECT_EQ(answer->name, test.name) << test.datagram;
            EXPECT_EQ(answer->port, test.port) << test.datagram;
        }
    }
}

// MatchDiscoveryResponse returns the port only when the answer's name equals the wanted one,
// ignoring case, and is followed at once by a colon. Otherwise it returns 0, as for an empty
// wanted name.
TEST(DiscoveryAnswer, NamedSearchNeedsTheNameFollowedByAColon) {
    const std::string prefix = kDiscoveryResponsePrefix;
    struct Case {
        std::string datagram;
        std::string wanted;
        std::uint16_t port;
    };
    // These cases have no 99-character limit, only the datagram limit. With 465 n the cut falls
    // two digits after the colon, giving 12. With 470 n it falls before the colon, so nothing
    // matches.
    const Case cases[] = {
        {prefix + "Phone1:8990", "Phone1", 8990},
        {prefix + "PHONE1:8991", "phone1", 8991},
        {"Discover_Zideverizedo_Response=Phone1:7", "Phone1", 7},
        {prefix + "Phone10:8990", "Phone1", 0}, // a longer name that begins with the wanted one
        {prefix + "Phone1 :8990", "Phone1", 0},
        {prefix + "Phone1", "Phone1", 0},
        {prefix + "Phone1:0", "Phone1", 0},
        {prefix + "Phone1:x", "Phone1", 0},
        {prefix + "Phone:8990", "Phone1", 0},
        {prefix + "Phone1:8990", "", 0},
        {" " + prefix + "Phone1:8990", "Phone1", 0},
        {prefix + std::string(200, 'n') + ":8990", std::string(200, 'n'), 8990}, // no 99 limit here
        // Only the first kDiscoveryDatagramLimit bytes count.
        {prefix + std::string(465, 'n') + ":1234", std::string(465, 'n'), 12},
        {prefix + std::string(470, 'n') + ":1234", std::string(470, 'n'), 0},
    };
    for (const Case& test : cases)
        EXPECT_EQ(MatchDiscoveryResponse(test.datagram, test.wanted), test.port)
            << test.datagram << " / " << test.wanted;
}

// With an empty wanted name, HandleDiscoveryDatagram only collects: valid answers go into the
// cache and it returns false.
TEST(DiscoveryAnswer, CollectingFillsTheCacheOncePerNameAndFollowsMoves) {
    AddressCache cache;
    const std::string prefix = kDiscoveryResponsePrefix;
    // Twenty identical answers leave a single cache entry.
    for (int probe = 0; probe < 20; ++probe)
        EXPECT_FALSE(
            HandleDiscoveryDatagram(prefix + "Phone1:9000", Sender("10.24.0.10"), "", cache, nullptr));
    // An answer with port 0, and one that is not an answer at all, add nothing to the cache.
    EXPECT_FALSE(HandleDiscoveryDatagram(prefix + "Phone2:0", Sender("10.24.0.11"), "", cache, nullptr));
    EXPECT_FALSE(HandleDiscoveryDatagram("junk", Sender("10.24.0.12"), "", cache, nullptr));
    EXPECT_EQ(cache.Names(), std::vector<std::string>{"Phone1"});
    sockaddr_in address{};
    ASSERT_TRUE(cache.CacheGetAddress("Phone1", address));
    EXPECT_EQ(address.sin_family, AF_INET);
    // The address comes from the sender and the port from the answer's text.
    EXPECT_EQ(Dotted(address), "10.24.0.10:9000"); // the sender's address, the reported port

    // The phone moved: one entry still, with the new address.
    HandleDiscoveryDatagram(prefix + "PHONE1:9001", Sender("10.24.0.20", 40000), "", cache, nullptr);
    EXPECT_EQ(cache.Names(), std::vector<std::string>{"Phone1"});
    ASSERT_TRUE(cache.CacheGetAddress("Phone1", address));
    // The entry keeps its first spelling, "Phone1", though the answer said "PHONE1". It takes the
    // new sender address and the reported port 9001, not the source port 40000.
    EXPECT_EQ(Dotted(address), "10.24.0.20:9001");

    // A named search leaves the cache alone and reports where the device answered.
    sockaddr_in found{};
    // "Phone10" does not match the wanted "Phone1", so the call returns false.
    EXPECT_FALSE(
        HandleDiscoveryDatagram(prefix + "Phone10:9002", Sender("10.24.0.30"), "Phone1", cache, &found));
    // An exact match returns true and fills found from the sender's address and the reported port.
    EXPECT_TRUE(
        HandleDiscoveryDatagram(prefix + "Phone1:9003", Sender("10.24.0.31"), "Phone1", cache, &found));
    EXPECT_EQ(Dotted(found), "10.24.0.31:9003");
    // The named search added no entry, not even for "Phone10".
    EXPECT_EQ(cache.Names(), std::vector<std::string>{"Phone1"});
}

TEST(ProbeTargets, InterfacesBecomeTargetsInTheirOrder) {
    auto interface = [](const char* name, const char* address, const char* mask, bool running = true) {
        Ipv4Interface item;
        item.name = name;
        item.address = Host(address);
        item.netmask = Host(mask);
        item.up = true;
        item.running = running;
        item.loopback = std::string(name) == "lo";
        return item;
    };
    std::vector<Ipv4Interface> interfaces = {
        interface("lo", "127.0.0.1", "255.0.0.0"),
        interface("ll0", "169.254.10.2", "255.255.0.0"),
        interface("eth24", "10.24.0.2", "255.255.255.0"),
        interface("down0", "10.9.0.2", "255.255.255.0", false),
        interface("eth16", "10.16.0.2", "255.255.0.0"),
        interface("odd", "127.1.2.3", "255.255.255.0"), // a 127 address on an ordinary interface
        interface("p2p", "10.50.0.1", "255.255.255.255"),
    };
    // Dropped: lo, which is loopback; down0, which is not running; and odd, whose 127 address
    // counts as loopback. The rest keep their order, but link-local ll0 moves to the end.
    std::vector<ProbeTarget> targets = BuildProbeTargets(interfaces, std::nullopt);
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0].broadcast, Host("10.24.0.255"));
    EXPECT_EQ(targets[0].network, Host("10.24.0.0"));
    EXPECT_EQ(targets[0].local, Host("10.24.0.2"));
    EXPECT_TRUE(IsSwept(targets[0]));
    EXPECT_EQ(targets[1].broadcast, Host("10.16.255.255"));
    EXPECT_EQ(targets[1].network, Host("10.16.0.0"));
    // A /16 spans 65536 addresses, far more than the 2048 that may be swept.
    EXPECT_FALSE(IsSwept(targets[1])); // 65536 addresses: broadcast only
    // With a /32 mask the broadcast is the address itself.
    EXPECT_EQ(targets[2].broadcast, Host("10.50.0.1"));
    EXPECT_TRUE(IsSwept(targets[2]));                  // nothing between network and broadcast to sweep
    EXPECT_EQ(targets[3].local, Host("169.254.10.2")); // link-local last
    EXPECT_FALSE(IsSwept(targets[3]));

    // A remembered address comes first, unbound and never swept; at most ten in all.
    std::vector<Ipv4Interface> many;
    for (int i = 0; i < 15; ++i)
        many.push_back(interface("eth", ("10.0." + std::to_string(i) + ".2").c_str(), "255.255.255.0"));
    many.insert(many.begin(), interface("ll", "169.254.1.1", "255.255.0.0"));
    targets = BuildProbeTargets(many, Host("192.168.1.40"));
    ASSERT_EQ(targets.size(), kMaxProbeTargets);
    EXPECT_EQ(targets[0].broadcast, Host("192.168.1.40"));
    EXPECT_EQ(targets[0].local, 0u);
    EXPECT_FALSE(IsSwept(targets[0]));
    EXPECT_EQ(targets[9].local, Host("10.0.8.2"));
    for (const ProbeTarget& target : targets)
        EXPECT_NE(target.local, Host("169.254.1.1")); // crowded out: link-local comes after the rest

    // Swept up to 2048 addresses, never beyond.
    EXPECT_TRUE(IsSwept(ProbeTarget{Host("10.1.7.255"), Host("10.1.0.0"), 1}));   // /21: 2048
    EXPECT_FALSE(IsSwept(ProbeTarget{Host("10.1.15.255"), Host("10.1.0.0"), 1})); // /20
    EXPECT_FALSE(IsSwept(ProbeTarget{Host("255.255.255.255"), 0, 0})); // a remembered 255.255.255.255
    // An interface list with only loopback yields no targets at all.
    EXPECT_TRUE(BuildProbeTargets({interface("lo", "127.0.0.1", "255.0.0.0")}, std::nullopt).empty());
}

} // namespace
} // namespace tarv
