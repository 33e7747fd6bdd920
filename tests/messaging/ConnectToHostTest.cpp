/*
 * Tests how host texts become connections. CutHostAlias drops a trailing "#" with digits and caps
 * the length, and ConnectToHost connects a caller's socket in one of four ways: straight to a
 * dotted address, through an injected resolver starting at an entry chosen by the clock tick,
 * through the system resolver, or through the network-modem connector. Each test opens real
 * loopback listeners with Listen, connects a fresh Socket and reads the peer back with
 * getpeername. The expectations treat 0 as connected and 1 as no connection.
 */
#include "modem/ConnectToHost.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarv {
namespace {

// Owns one IPv4 stream descriptor per connection attempt and closes it on destruction; copying is
// deleted so the descriptor is closed only once.
class Socket {
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fd_; }
    // The dotted address the socket is connected to.
    std::string Peer() const {
        // getpeername fails on a socket that never connected, so Peer returns "" and compares
        // unequal to any expected address.
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return "";
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        return text;
    }

  private:
    int fd_;
};

// Listens on address:port (port 0: any free port).
int Listen(const char* address, std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // SO_REUSEADDR lets a port whose earlier connections are still in TIME_WAIT be bound again.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    inet_pton(AF_INET, address, &bound.sin_addr);
    // getsockname reads back the port the kernel chose for port 0, so a caller can pass that port
    // to the next Listen and share it across loopback addresses.
    socklen_t size = sizeof bound;
    if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(bound.sin_port);
    return fd;
}

// Returns the address in network byte order, the form the fake resolvers hand back; unparsable
// text leaves it 0.
std::uint32_t Address(const char* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

TEST(CutHostAlias, NumberedSuffixIsRemoved) {
    // The cases show the rules: digits after the last "#" are cut, even when there are none
    // ("host#"); a non-digit after "#" keeps the whole text; only the last "#" counts ("a#b#12"
    // gives "a#b"); 300 characters are cut to kMaxHostText.
    const std::pair<std::string, std::string> cases[] = {
        {"mail.example.org#2", "mail.example.org"},
        {"mail.example.org#", "mail.example.org"},
        {"mail.example.org#2a", "mail.example.org#2a"},
        {"a#b#12", "a#b"},
        {"#7", ""},
        {"plain", "plain"},
        {std::string(300, 'h'), std::string(kMaxHostText, 'h')},
    };
    for (const auto& [host, cut] : cases)
        EXPECT_EQ(CutHostAlias(host), cut) << host;
}

TEST(ConnectToHost, DottedAddressWithAliasConnectsOnce) {
    std::uint16_t port = 0;
    int listener = Listen("127.0.0.1", port);
    ASSERT_NE(listener, -1);
    int resolverCalls = 0;
    ConnectEnvironment environment;
    environment.resolve = [&](const std::string&) {
        ++resolverCalls;
        return std::vector<std::uint32_t>{};
    };
    // The alias form and the zero-padded octets both count as dotted addresses, so the resolver is
    // never called.
    for (const char* host : {"127.0.0.1", "127.0.0.1#3", "127.000.000.001"}) {
        Socket socket;
        EXPECT_EQ(ConnectToHost(socket.Fd(), host, port, environment), 0) << host;
        EXPECT_EQ(socket.Peer(), "127.0.0.1") << host;
    }
    EXPECT_EQ(resolverCalls, 0); // addresses are never looked up
    ::close(listener);

    // The listener is closed, so the same port now refuses and ConnectToHost returns 1.
    Socket refused;
    EXPECT_EQ(ConnectToHost(refused.Fd(), "127.0.0.1", port, environment), 1);
}

TEST(ConnectToHost, NamesRoundRobinFromTheTick) {
    // Three loopback addresses listening on one port; the tick picks where the tries begin.
    std::uint16_t port = 0;
    int first = Listen("127.0.0.1", port);
    ASSERT_NE(first, -1);
    // Reusing the port from the first Listen puts all three addresses on one port.
    int second = Listen("127.0.0.2", port);
    int third = Listen("127.0.0.3", port);
    ASSERT_NE(second, -1);
    ASSERT_NE(third, -1);
    FakeClock clock;
    std::string resolved;
    ConnectEnvironment environment;
    environment.clock = &clock;
    environment.resolve = [&](const std::string& name) {
        resolved = name;
        // The expected array mirrors this list, so expected[tick % 3] is the entry tried first;
        // for example, tick % 3 == 1 starts at 127.0.0.3.
        return std::vector<std::uint32_t>{Address("127.0.0.2"), Address("127.0.0.3"), Address("127.0.0.1")};
    };
    const char* expected[] = {"127.0.0.2", "127.0.0.3", "127.0.0.1"};
    for (int step = 0; step < 3; ++step) {
        Socket socket;
        ASSERT_EQ(ConnectToHost(socket.Fd(), "mail.test#2", port, environment), 0);
        // The resolver is asked for the name with "#2" cut.
        EXPECT_EQ(resolved, "mail.test");
        EXPECT_EQ(socket.Peer(), expected[clock.NowMs() % 3]);
        clock.Advance(1);
    }

    // An address that refuses is passed over, wrapping round to the start of the list.
    ::close(first);
    ::close(third);
    while (clock.NowMs() % 3 != 1) // start at 127.0.0.3
        clock.Advance(1);
    Socket wrapped;
    // The order is [.2, .3, .1]. Starting at index 1, .3 refuses, then .1 refuses, and the tries
    // wrap to index 0, .2.
    ASSERT_EQ(ConnectToHost(wrapped.Fd(), "mail.test", port, environment), 0);
    EXPECT_EQ(wrapped.Peer(), "127.0.0.2");
    ::close(second);

    // Every listener is now closed, so every entry refuses; an empty resolver result below also
    // gives 1.
    Socket none;
    EXPECT_EQ(ConnectToHost(none.Fd(), "mail.test", port, environment), 1);
    environment.resolve = [](const std::string&) { return std::vector<std::uint32_t>{}; };
    Socket unknown;
    EXPECT_EQ(ConnectToHost(unknown.Fd(), "nowhere.test", port, environment), 1);
}

TEST(ConnectToHost, SystemResolverFindsLocalhost) {
    std::uint16_t port = 0;
    int listener = Listen("127.0.0.1", port);
    ASSERT_NE(listener, -1);
    Socket socket;
    // No environment is passed, so the name goes to the system resolver, which is expected to map
    // localhost to 127.0.0.1.
    EXPECT_EQ(ConnectToHost(socket.Fd(), "localhost", port), 0);
    EXPECT_EQ(socket.Peer(), "127.0.0.1");
    ::close(listener);
}

TEST(ConnectToHost, NetworkModemHostsGoToTheModemConnector) {
    std::vector<std::string> asked;
    ConnectEnvironment environment;
    environment.resolve = [](const std::string&) -> std::vector<std::uint32_t> {
        ADD_FAILURE() << "a network modem host text was resolved";
        return {};
    };
    // Texts with the zideverizedo prefix, in either letter case, go to this connector and never to
    // the resolver. The alias is cut first, and a false return becomes 1.
    environment.netModem = [&](int, const std::string& host) {
        asked.push_back(host);
        return host != "zideverizedo_10.0.0.200:9000";
    };
    Socket named;
    EXPECT_EQ(ConnectToHost(named.Fd(), "ZIDEVERIZEDO_Phone1#2", 25, environment), 0);
    Socket byAddress;
    EXPECT_EQ(ConnectToHost(byAddress.Fd(), "zideverizedo_10.0.0.200:9000", 25, environment), 1);
    EXPECT_EQ(asked, (std::vector<std::string>{"ZIDEVERIZEDO_Phone1", "zideverizedo_10.0.0.200:9000"}));
}

} // namespace
} // namespace tarv
