// The network modem HTTP client: the header rules as tables, then the client against the phone
// simulator on 127.0.0.1 (addresses with ports, or device names found in the cache: no
// discovery runs here).

#include "../FastClock.h"
#include "PrivateNetwork.h"
#include "modem/NetModemClient.h"
#include "modem/NetModemDiscovery.h"
#include "tests/support/TempTree.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::FastClock;
using testing::PhoneProcess;
using testing::TempTree;

TEST(HttpHeaders, ValuesAreFoundAtLineStartsWithinTheHeaderBlock) {
    const std::string crlf = "HTTP/1.0 200 OK\r\nX-TarvSMS-DeviceName:   Phone1\r\nx-tarvsms-deviceid: 42\r\n"
                             "X-Note: X-TarvSMS-MMSURL: http://wrong/\r\n\r\nX-TarvSMS-MMSProxy: body\r\n";
    const std::string bareLf =
        "HTTP/1.0 200 OK\nX-TarvSMS-DeviceName: Phone1\nX-TarvSMS-DeviceID:\t7\n\nbody";
    struct Case {
        std::string response;
        std::string name;
        std::string value;
    };
    const Case cases[] = {
        {crlf, kDeviceNameHeader, "Phone1"},
        {crlf, kDeviceIdHeader, "42"}, // any case
        {crlf, kMmsUrlHeader, ""},     // inside another header's value: not at a line start
        {crlf, kMmsProxyHeader, ""},   // in the body
        {bareLf, kDeviceNameHeader, "Phone1"},
        {bareLf, kDeviceIdHeader, "7"},
        {"X-TarvSMS-DeviceName: first\n\n", kDeviceNameHeader, "first"}, // the very first line counts
        {"HTTP/1.0 200 OK\r\nX-TarvSMS-DeviceName: Phone1\r\n", kDeviceNameHeader, ""}, // no block end yet
        {"HTTP/1.0 200 OK\r\nX-TarvSMS-DeviceID:\r\nX-Other: 5\r\n\r\n", kDeviceIdHeader,
         ""}, // empty stays empty
        {"HTTP/1.0 200 OK\r\nX-TarvSMS-DeviceName: a\x01z\r\n\r\n", kDeviceNameHeader, "a"},
        {"HTTP/1.0 200 OK\r\nX-TarvSMS-DeviceName: T\xc3\xa9l\xc3\xa9phone\r\n\r\n", kDeviceNameHeader,
         "T\xc3\xa9l\xc3\xa9phone"},
        {"HTTP/1.0 200 OK\r\nX-TarvSMS-DeviceName: " + std::string(300, 'n') + "\r\n\r\n", kDeviceNameHeader,
         std::string(kHeaderValueCapacity - 1, 'n')},
        {std::string("HTTP/1.0 200 OK\r\n\0X-TarvSMS-DeviceName: hidden\r\n\r\n", 49), kDeviceNameHeader, ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(GetHeaderValue(test.response, test.name), test.value) << test.response;
    EXPECT_EQ(GetHeaderValue("A: 123456\r\n\r\n", "A:", 4), "123");
}

TEST(HttpHeaders, BodyStartsAfterTheFirstBlankLine) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody", 25},
        {"HTTP/1.0 200 OK\nA: b\n\nbody", 22},
        {"HTTP/1.0 200 OK\rA: b\r\rbody", 22},
        {"HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody\n\nmore", 25}, // a blank line in the body is not the end
        {"HTTP/1.0 200 OK\r\nA: b\r\n", 0},
        {"", 0},
    };
    for (const auto& [response, start] : cases)
        EXPECT_EQ(HttpBodyStart(response), start) << response;
}

// The client's reach, without discovery: device names only through the test's own cache.
struct ClientSite {
    ClientSite() {
        netModems.cache = &cache;
        netModems.smsIni = directory.Root() + "SMSGW.INI";
        netModems.interfaces = []() -> std::vector<Ipv4Interface> {
            ADD_FAILURE() << "a discovery run was started outside a private network";
            return {};
        };
        netModems.abort = &never;
        environment.connect.netModem = [this](int socket, const std::string& host) {
            return ConnectNetModemHost(socket, host, environment.connect, netModems);
        };
    }
    TempTree directory;
    AddressCache cache;
    std::atomic<bool> never{true}; // a run that starts anyway ends at once
    NetModemEnvironment netModems;
    NetModemClientEnvironment environment;
};

// A phone on 127.0.0.1 with the options given (UDP only on loopback, on a free port).
struct LoopbackPhone {
    explicit LoopbackPhone(std::vector<std::string> options, const TempTree& directory)
        : process("", WithLoopback(std::move(options)),
                  directory.Root() + "phone-" + std::to_string(++count) + ".out") {}
    static std::vector<std::string> WithLoopback(std::vector<std::string> options) {
        options.insert(options.end(), {"--address", "127.0.0.1", "--udp-port", "0", "--unicast-only"});
        return options;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(process.HttpPort()); }
    static inline int count = 0;
    PhoneProcess process;
};

// Connects to the phone, sends the request and reads the response on the clock.
std::string Fetch(const LoopbackPhone& phone, Clock& clock) {
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(phone.process.HttpPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ::send(socket, kInitRequest, sizeof kInitRequest - 1, MSG_NOSIGNAL);
        response = ReceiveHttpResponse(socket, clock);
    } else {
        ADD_FAILURE() << "cannot connect to the phone";
    }
    ::close(socket);
    return response;
}

TEST(NetModemClient, DeviceIdentityAgainstThePhone) {
    ClientSite site;
    struct Case {
        std::vector<std::string> options;
        bool identified;
    };
    const Case cases[] = {
        {{}, true},
        {{"--bare-lf"}, true},
        {{"--no-content-length"}, true}, // read until the phone closes
        {{"--content-length", "0"}, true},
        {{"--no-id"}, false},
        {{"--no-id", "--header", "x-tarvsms-deviceid: 3569"}, true},              // the name in any case
        {{"--no-id", "--header", "X-Note: see X-TarvSMS-DeviceID: 3569"}, false}, // not at a line start
        {{"--name", std::string(300, 'n')}, true},
        {{"--device-id", ""}, false},
    };
    for (const Case& test : cases) {
        LoopbackPhone phone(test.options, site.directory);
        ASSERT_TRUE(phone.process.Ready());
        EXPECT_EQ(QueryDeviceIdentity(phone.Address(), site.environment), test.identified)
            << ::testing::PrintToString(test.options);
    }
    // Nobody listening: no connection, no identity.
    unsigned closed = site::FreeLoopbackPort();
    EXPECT_FALSE(QueryDeviceIdentity("127.0.0.1:" + std::to_string(closed), site.environment));
    EXPECT_FALSE(QueryDeviceIdentity("127.0.0.1:99999", site.environment));
}

TEST(NetModemClient, MmsSettingsByDeviceName) {
    ClientSite site;
    struct Case {
        std::vector<std::string> options;
        bool reported;
        std::string url;
        std::string proxy;
    };
    const Case cases[] = {
        {{"--mms-url", "http://mms.example/mms", "--mms-proxy", "10.1.1.1:8080"},
         true,
         "http://mms.example/mms",
         "10.1.1.1:8080"},
        {{"--mms-url", "http://mms.example/mms"}, true, "http://mms.example/mms", ""},
        {{"--mms-proxy", "10.1.1.1:8080"}, false, "", ""}, // a proxy without a URL counts for nothing
        {{}, false, "", ""},
    };
    for (const Case& test : cases) {
        std::vector<std::string> options = test.options;
        options.insert(options.end(), {"--name", "Phone1"});
        LoopbackPhone phone(options, site.directory);
        ASSERT_TRUE(phone.process.Ready());
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(phone.process.HttpPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        site.cache.CacheSetAddress("Phone1", address); // as a discovery run would have found it
        std::string url = "stale", proxy = "stale";
        EXPECT_EQ(QueryMmsSettings("Phone1", url, proxy, site.environment), test.reported);
        EXPECT_EQ(url, test.url);
        EXPECT_EQ(proxy, test.proxy);
    }
}

TEST(NetModemClient, ResponseEndsAtItsLengthItsCloseOrItsLimits) {
    TempTree directory;
    FastClock fast(100); // 120 seconds pass in 1.2 s

    // The announced length ends the read, though the phone keeps the connection.
    {
        LoopbackPhone phone({"--keep-open"}, directory);
        ASSERT_TRUE(phone.process.Ready());
        FastClock clock(10);
        std::uint64_t start = clock.NowMs();
        std::string response = Fetch(phone, clock);
        EXPECT_EQ(response.substr(response.size() - 5), "\r\nOK\n");
        EXPECT_LT(clock.NowMs() - start, 60000u); // not the 120-second silence
    }
    // Headers, then silence with the connection open: the read gives up after 120 seconds.
    {
        LoopbackPhone phone({"--stall"}, directory);
        ASSERT_TRUE(phone.process.Ready());
        std::uint64_t start = fast.NowMs();
        std::string response = Fetch(phone, fast);
        EXPECT_GE(fast.NowMs() - start, kHttpIdleSeconds * 1000u);
        EXPECT_NE(GetHeaderValue(response, kDeviceNameHeader), "");
    }
    // A slow trickle lasting far longer than the limit is read whole: the limit counts from the
    // last byte, not from the start.
    {
        LoopbackPhone phone({"--trickle", "20", "--no-content-length"}, directory);
        ASSERT_TRUE(phone.process.Ready());
        FastClock clock(200); // 20 ms between bytes are 4 seconds; 2.3 s in all some 8 minutes
        std::uint64_t start = clock.NowMs();
        std::string response = Fetch(phone, clock);
        EXPECT_GT(clock.NowMs() - start, 2 * kHttpIdleSeconds * 1000u);
        ASSERT_GE(response.size(), 7u);
        EXPECT_EQ(response.substr(response.size() - 7), "\r\n\r\nOK\n");
    }
}

TEST(NetModemClient, ResponseIsCutAtTheLimit) {
    TempTree directory;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--endless"}, std::vector<std::string>{"--body-size", "104857600"},
          std::vector<std::string>{"--endless", "--content-length", "104857600"}}) {
        LoopbackPhone phone(options, directory);
        ASSERT_TRUE(phone.process.Ready());
        std::string response = Fetch(phone, SystemClock());
        EXPECT_EQ(response.size(), kHttpResponseLimit) << ::testing::PrintToString(options);
        EXPECT_EQ(GetHeaderValue(response, kDeviceNameHeader), "Phone1");
        EXPECT_EQ(response.back(), 'x');
    }
}

} // namespace
} // namespace tarv
