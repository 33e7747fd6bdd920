// Discovery, ConnectToHost's network modem forms and the discovery thread in a private network:
// a console namespace with a /24, a /16, a link-local interface and loopback, joined by veth
// pairs to a phones namespace where the simulated phones run. Every discovery run happens on a
// thread inside the console namespace; the test checks that before it starts one.

#include "../FastClock.h"
#include "PrivateNetwork.h"
#include "config/Profile.h"
#include "modem/ConnectToHost.h"
#include "modem/DiscoveryThread.h"
#include "modem/NetModemClient.h"
#include "modem/NetModemDiscovery.h"
#include "tests/support/TempTree.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarv {
namespace {

using namespace std::chrono_literals;
using testing::InsideNamespace;
using testing::PhoneProcess;
using testing::PrivateNetwork;
using testing::TempTree;

std::string Dotted(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

std::string Endpoint(const sockaddr_in& address) {
    return Dotted(address) + ":" + std::to_string(ntohs(address.sin_port));
}

// A UDP socket bound to address:8990 in the namespace the calling thread is in; it counts the
// probes sent to exactly that address.
class ProbeListener {
  public:
    explicit ProbeListener(const char* address) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1; // beside the phones' wildcard sockets on the same port
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = htons(kDiscoveryPort);
        inet_pton(AF_INET, address, &bound.sin_addr);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0)
            ADD_FAILURE() << "cannot listen on " << address << ": " << std::strerror(errno);
    }
    ~ProbeListener() { ::close(fd_); }
    ProbeListener(const ProbeListener&) = delete;
    ProbeListener& operator=(const ProbeListener&) = delete;
    // Takes what arrived; the number of probes seen so far.
    unsigned Probes() {
        char buffer[600];
        ssize_t size;
        while ((size = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0) {
            if (std::string(buffer, static_cast<std::size_t>(size)) == kDiscoveryRequest)
                ++probes_;
        }
        return probes_;
    }

  private:
    int fd_ = -1;
    unsigned probes_ = 0;
};

unsigned CountLines(const std::string& path, const std::string& start) {
    std::ifstream in(path);
    unsigned count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class PrivateNetworkDiscovery : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        unavailable_ = testing::PrivateNetworkUnavailable();
        if (!unavailable_.empty())
            return;
        network_ = new PrivateNetwork();
        std::string error;
        console_ = network_->AddNamespace("c", error);
        phones_ = console_.empty() ? "" : network_->AddNamespace("p", error);
        bool made =
            !phones_.empty() &&
            network_->AddLink(console_, "c24", "10.24.0.2/24", phones_, "p24", "10.24.0.1/24", error) &&
            network_->AddLink(console_, "c16", "10.16.0.2/16", phones_, "p16", "10.16.0.1/16", error) &&
            network_->AddLink(console_, "cll", "169.254.10.2/16", phones_, "pll", "169.254.10.1/16", error);
        for (const char* address : {"10.24.0.10/24", "10.24.0.11/24", "10.24.0.77/24"})
            made = made && network_->AddAddress(phones_, "p24", address, error);
        for (const char* address : {"10.16.5.5/16", "10.16.7.7/16"})
            made = made && network_->AddAddress(phones_, "p16", address, error);
        made = made && network_->AddAddress(phones_, "pll", "169.254.20.20/16", error);
        if (!made)
            setupError_ = error;
    }
    static void TearDownTestSuite() {
        std::vector<std::string> names = {console_, phones_};
        delete network_;
        network_ = nullptr;
        for (const std::string& name : names) {
            if (!name.empty()) {
                EXPECT_FALSE(PrivateNetwork::Exists(name)) << name << " was left behind";
            }
        }
    }

    void SetUp() override {
        if (!unavailable_.empty()) {
            std::printf("%s\n", unavailable_.c_str());
            GTEST_SKIP() << unavailable_;
        }
        ASSERT_EQ(setupError_, "");
        outsideNamespace_ = testing::CurrentNetworkNamespace();
        environment_.cache = &cache_;
        environment_.smsIni = directory_.Root() + "SMSGW.INI";
        environment_.abort = &abort_;
        environment_.counters = &counters_;
    }

    // A phone in the phones namespace at address, with the options given.
    std::unique_ptr<PhoneProcess> StartPhone(const std::string& address, std::vector<std::string> options) {
        options.insert(options.end(), {"--address", address, "--log", LogOf(address)});
        auto phone = std::make_unique<PhoneProcess>(phones_, options, directory_.Root() + address + ".out");
        EXPECT_TRUE(phone->Ready()) << "phone at " << address;
        return phone;
    }
    std::string LogOf(const std::string& address) const { return directory_.Root() + address + ".log"; }

    // Runs work on a thread inside the console namespace, after checking that it is not the
    // test's own network.
    template <typename Work> std::thread InConsole(Work work) {
        return std::thread([this, work] {
            InsideNamespace inside(console_);
            if (!inside.Entered() || testing::CurrentNetworkNamespace() == outsideNamespace_) {
                ADD_FAILURE() << "could not enter " << console_ << "; nothing was run";
                return;
            }
            work();
        });
    }

    static inline std::string unavailable_;
    static inline std::string setupError_;
    static inline PrivateNetwork* network_ = nullptr;
    static inline std::string console_;
    static inline std::string phones_;

    ino_t outsideNamespace_ = 0;
    TempTree directory_;
    AddressCache cache_;
    std::atomic<bool> abort_{false};
    DiscoveryCounters counters_;
    NetModemEnvironment environment_;
};

TEST_F(PrivateNetworkDiscovery, CollectingRunFindsEveryPhoneOnceAndSweepsOnlyTheSmallSubnet) {
    auto phone24 = StartPhone("10.24.0.10", {"--name", "Phone1"});
    auto phone16 = StartPhone("10.16.5.5", {"--name", "Phone16"});
    auto phoneLinkLocal = StartPhone("169.254.20.20", {"--name", "LinkPhone"});
    std::unique_ptr<ProbeListener> unused24, unused16, loopback;
    {
        InsideNamespace phones(phones_);
        ASSERT_TRUE(phones.Entered());
        unused24 = std::make_unique<ProbeListener>("10.24.0.77");
        unused16 = std::make_unique<ProbeListener>("10.16.7.7");
    }
    {
        InsideNamespace console(console_);
        ASSERT_TRUE(console.Entered());
        loopback = std::make_unique<ProbeListener>("127.0.0.1");
    }

    auto start = std::chrono::steady_clock::now();
    std::thread run = InConsole(
        [this] { EXPECT_FALSE(DiscoverNetModems("", nullptr, kCollectingRunSeconds, environment_)); });
    // Every phone answers the first broadcast round and is in the cache at once.
    bool allFound = site::WaitUntil([&] { return cache_.Names().size() == 3; }, 10s);
    auto foundAfter = std::chrono::steady_clock::now() - start;
    // The /24 is swept: its unused address gets unicast probes, pass after pass (the /16 would
    // come after it within each pass).
    bool swept = site::WaitUntil([&] { return unused24->Probes() >= 2; }, 40s);
    abort_ = true;
    run.join();

    ASSERT_TRUE(allFound) << ::testing::PrintToString(cache_.Names());
    EXPECT_LT(foundAfter, 3s);
    EXPECT_TRUE(swept);
    EXPECT_EQ(unused16->Probes(), 0u);
    EXPECT_EQ(loopback->Probes(), 0u);
    EXPECT_GT(counters_.sweepProbes, 254u);

    std::vector<std::string> names = cache_.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LinkPhone", "Phone1", "Phone16"}));
    sockaddr_in address{};
    ASSERT_TRUE(cache_.CacheGetAddress("Phone1", address));
    EXPECT_EQ(Endpoint(address), "10.24.0.10:" + std::to_string(phone24->HttpPort()));
    ASSERT_TRUE(cache_.CacheGetAddress("Phone16", address));
    EXPECT_EQ(Endpoint(address), "10.16.5.5:" + std::to_string(phone16->HttpPort()));
    ASSERT_TRUE(cache_.CacheGetAddress("LinkPhone", address));
    EXPECT_EQ(Dotted(address), "169.254.20.20");
    // Answered many probes, cached once: Phone1 heard broadcasts and its own sweep probes.
    EXPECT_GT(CountLines(LogOf("10.24.0.10"), "probe 10.24.0.10"), 1u);
    EXPECT_GT(CountLines(LogOf("10.24.0.10"), "probe 10.24.0.255"), 10u);
    EXPECT_EQ(CountLines(LogOf("10.16.5.5"), "probe 10.16.5.5"), 0u);
    EXPECT_GT(CountLines(LogOf("10.16.5.5"), "probe 10.16.255.255"), 10u);
}

TEST_F(PrivateNetworkDiscovery, AMovedPhoneUpdatesItsEntry) {
    auto phone = StartPhone("10.24.0.10", {"--name", "Phone1", "--lower-case"});
    std::thread run =
        InConsole([this] { DiscoverNetModems("", nullptr, kCollectingRunSeconds, environment_); });
    sockaddr_in address{};
    bool first = site::WaitUntil([&] { return cache_.CacheGetAddress("Phone1", address); }, 10s);
    phone->End();
    auto moved = StartPhone("10.24.0.11", {"--name", "PHONE1"});
    bool updated = site::WaitUntil(
        [&] { return cache_.CacheGetAddress("Phone1", address) && Dotted(address) == "10.24.0.11"; }, 20s);
    abort_ = true;
    run.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(updated) << Dotted(address);
    EXPECT_EQ(cache_.Names().size(), 1u);
}

TEST_F(PrivateNetworkDiscovery, NamedSearchMatchesTheWholeNameAndRemembersTheAddress) {
    const std::string ini = environment_.smsIni;
    auto longer = StartPhone("10.24.0.10", {"--name", "Phone10", "--name", "Phone1x"});
    auto leading = StartPhone("10.24.0.11", {"--name", "Phone1", "--leading-blanks"});
    auto silentPort = StartPhone("169.254.20.20", {"--name", "Phone1", "--report-port", "0"});
    // Only answers that do not count: the search runs to its limit.
    bool foundWrong = true;
    auto start = std::chrono::steady_clock::now();
    std::thread run = InConsole([&] { foundWrong = DiscoverNetModems("Phone1", nullptr, 2, environment_); });
    run.join();
    EXPECT_FALSE(foundWrong);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(ReadProfileString(ini, kLastIpSection, "Phone1", "", 32), "");
    EXPECT_TRUE(cache_.Names().empty()); // a named search does not collect

    auto phone = StartPhone("10.16.5.5", {"--name", "phone1"});
    sockaddr_in found{};
    bool foundRight = false;
    run = InConsole([&] { foundRight = DiscoverNetModems("Phone1", &found, 30, environment_); });
    run.join();
    ASSERT_TRUE(foundRight);
    EXPECT_EQ(Endpoint(found), "10.16.5.5:" + std::to_string(phone->HttpPort()));
    EXPECT_EQ(ReadProfileString(ini, kLastIpSection, "Phone1", "", 32), "10.16.5.5");

    // Found again at the same address: the file is not written again. The remembered address is
    // probed directly (the /16 is never swept, so only that target sends to it).
    ino_t written = InodeOf(ini);
    unsigned directBefore = CountLines(LogOf("10.16.5.5"), "probe 10.16.5.5");
    run = InConsole([&] { foundRight = DiscoverNetModems("Phone1", &found, 30, environment_); });
    run.join();
    EXPECT_TRUE(foundRight);
    EXPECT_EQ(InodeOf(ini), written);
    EXPECT_GT(CountLines(LogOf("10.16.5.5"), "probe 10.16.5.5"), directBefore);

    // Moved: the new address is stored.
    phone->End();
    auto moved = StartPhone("10.24.0.77", {"--name", "Phone1"});
    run = InConsole([&] { foundRight = DiscoverNetModems("Phone1", &found, 30, environment_); });
    run.join();
    EXPECT_TRUE(foundRight);
    EXPECT_EQ(ReadProfileString(ini, kLastIpSection, "Phone1", "", 32), "10.24.0.77");
}

TEST_F(PrivateNetworkDiscovery, ConnectToHostReachesNetworkModems) {
    auto onDefaultPort = StartPhone("10.24.0.10", {"--name", "Phone1", "--http-port", "8990"});
    auto onOwnPort = StartPhone("10.24.0.11", {"--name", "Phone2", "--http-port", "9000"});
    ConnectEnvironment connect;
    connect.resolve = [](const std::string& name) {
        in_addr address{};
        inet_pton(AF_INET, "10.24.0.10", &address);
        return name == "phone-host" ? std::vector<std::uint32_t>{address.s_addr}
                                    : std::vector<std::uint32_t>{};
    };
    connect.netModem = [&](int socket, const std::string& host) {
        return ConnectNetModemHost(socket, host, connect, environment_);
    };
    struct Case {
        std::string host;
        std::uint16_t defaultPort;
        std::string peer; // empty: the connect fails
    };
    const std::vector<Case> cases = {
        {"zideverizedo_10.24.0.10", 25, "10.24.0.10:8990"},
        {"ZIDEVERIZEDO_10.24.0.11:9000", 25, "10.24.0.11:9000"},
        {"zideverizedo_10.24.0.11:0", 25, ""},            // port 0 means 8990, where .11 has nothing
        {"zideverizedo_Phone2", 25, "10.24.0.11:9000"},   // through discovery
        {"zideverizedo_Phone2#3", 25, "10.24.0.11:9000"}, // now from the cache
        {"phone-host#2", 8990, "10.24.0.10:8990"},
        {"10.24.0.11#2", 9000, "10.24.0.11:9000"},
    };
    std::thread run = InConsole([&] {
        for (const Case& test : cases) {
            int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int result = ConnectToHost(socket, test.host, test.defaultPort, connect);
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            std::string connected =
                result == 0 && ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0
                    ? Endpoint(peer)
                    : "";
            EXPECT_EQ(connected, test.peer) << test.host;
            ::close(socket);
        }
        sockaddr_in cached{};
        EXPECT_TRUE(cache_.CacheGetAddress("Phone2", cached));

        // A stale entry is dropped and the device found again; an unknown name is not found.
        sockaddr_in stale = cached;
        inet_pton(AF_INET, "10.24.0.1", &stale.sin_addr); // the far end itself: nobody on that port
        cache_.CacheSetAddress("Phone1", stale);
        int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_TRUE(ConnectToNetModem(socket, "Phone1", environment_));
        ::close(socket);
        ASSERT_TRUE(cache_.CacheGetAddress("Phone1", cached));
        EXPECT_EQ(Endpoint(cached), "10.24.0.10:8990");

        // The HTTP client through a device name, end to end.
        NetModemClientEnvironment client;
        client.connect = connect;
        EXPECT_TRUE(QueryDeviceIdentity("Phone2", client));
    });
    run.join();
}

TEST_F(PrivateNetworkDiscovery, WithoutUsableInterfacesARunEndsAtItsLimit) {
    std::string error;
    PrivateNetwork empty;
    std::string lonely = empty.AddNamespace("e", error);
    ASSERT_FALSE(lonely.empty()) << error;
    FakeClock clock;
    environment_.clock = &clock;
    std::uint64_t start = clock.NowMs();
    sockaddr_in found{};
    bool named = true;
    std::thread run([&] {
        InsideNamespace inside(lonely);
        ASSERT_TRUE(inside.Entered());
        ASSERT_NE(testing::CurrentNetworkNamespace(), outsideNamespace_);
        EXPECT_FALSE(DiscoverNetModems("", nullptr, kCollectingRunSeconds, environment_));
        EXPECT_GE(clock.NowMs() - start, kCollectingRunSeconds * 1000u);
        EXPECT_LE(clock.NowMs() - start, kCollectingRunSeconds * 1000u + 100);
        named = DiscoverNetModems("Phone1", &found, 20, environment_);
    });
    run.join();
    EXPECT_FALSE(named);
    EXPECT_TRUE(cache_.Names().empty());
    EXPECT_EQ(counters_.broadcastProbes + counters_.sweepProbes, 0u); // loopback only: nothing to send on
}

TEST_F(PrivateNetworkDiscovery, DiscoveryThreadCollectsUntilStopped) {
    auto phone = StartPhone("10.24.0.10", {"--name", "Phone1"});
    environment_.abort = nullptr; // the thread brings its own
    std::unique_ptr<DiscoveryThread> thread;
    {
        InsideNamespace inside(console_);
        ASSERT_TRUE(inside.Entered());
        ASSERT_NE(testing::CurrentNetworkNamespace(), outsideNamespace_);
        thread = std::make_unique<DiscoveryThread>(environment_);
        thread->Start(); // the thread starts in this namespace and stays there
    }
    EXPECT_TRUE(site::WaitUntil([&] { return !cache_.Names().empty(); }, 10s));
    // The page reads the cache while the run goes on.
    sockaddr_in address{};
    EXPECT_TRUE(cache_.CacheGetAddress("Phone1", address));
    auto stopAsked = std::chrono::steady_clock::now();
    thread->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 2s); // not the rest of a 120-second run
    EXPECT_FALSE(thread->Running());
    EXPECT_EQ(thread->CompletedRuns(), 0u);
}

TEST_F(PrivateNetworkDiscovery, ClearingTheRunFlagEndsTheThreadAfterItsRun) {
    auto phone = StartPhone("10.24.0.10", {"--name", "Phone1"});
    testing::FastClock clock(200); // a 120-second run takes 0.6 s
    environment_.clock = &clock;
    environment_.abort = nullptr;
    DiscoveryThread* thread = nullptr;
    {
        InsideNamespace inside(console_);
        ASSERT_TRUE(inside.Entered());
        ASSERT_NE(testing::CurrentNetworkNamespace(), outsideNamespace_);
        thread = new DiscoveryThread(environment_);
        thread->Start();
    }
    EXPECT_TRUE(site::WaitUntil([&] { return thread->CompletedRuns() >= 2; }, 30s));
    thread->ClearRunFlag();
    EXPECT_TRUE(site::WaitUntil([&] { return !thread->Running(); }, 30s));
    unsigned runs = thread->CompletedRuns();
    EXPECT_GE(runs, 2u);
    EXPECT_FALSE(thread->RunFlag());
    delete thread;
    EXPECT_FALSE(cache_.Names().empty());
}

} // namespace
} // namespace tarv
