// Local PHP through the gateway simulator: with PHPEnable on, a request to the web port for a
// script of the PHP directory returns what the real php-cgi made of it; off, from a client that
// is not on loopback without PHPAllowRemote, or for a path leaving the directory, it is refused.
#include "testbed/gwsim/PhpScripts.h"
#include "SimulatorProcess.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "messaging/ReceiveSettings.h"
#include "testbed/site/SiteTools.h"
#include "tests/messaging/settings/SettingsSite.h"
#include "tests/modem/netmodem/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarv {
namespace {

using testing::SettingsSite;

constexpr const char kScript[] =
    "<?php\nheader('X-Script: hello');\necho 'Hello ', $_GET['name'], ' from ', $_SERVER['SCRIPT_NAME'], "
    "' for ', $_SERVER['REMOTE_ADDR'];\n";

// The whole answer to one request on the web port at host (loopback unless given), or empty.
std::string Fetch(unsigned port, const std::string& target, const char* host = "127.0.0.1") {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 30000) > 0) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

std::string StatusOf(const std::string& reply) {
    return reply.size() >= 12 ? reply.substr(9, 3) : "none";
}

std::string BodyOf(const std::string& reply) {
    std::size_t split = reply.find("\r\n\r\n");
    return split == std::string::npos ? "" : reply.substr(split + 4);
}

class PhpScriptsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/php-cgi"))
            FAIL() << "php-cgi is not installed (scripts/setup.sh installs it)";
        SettingsSite::Put(PhpDirectory() + "hello.php", kScript);
        SettingsSite::Put(site_.Data() + "secret.php", "<?php echo 'outside';\n");
        std::string path, message;
        ASSERT_TRUE(LocatePhpCgi(path, message)) << message;
    }
    void Set(const char* key, const char* value) {
        ASSERT_TRUE(WriteProfileString(SmsIniPath(), "SMSGW", key, value));
    }
    std::string Root() const {
        return std::filesystem::path(site_.Data()).parent_path().parent_path().string() + "/";
    }

    SettingsSite site_;
};

TEST_F(PhpScriptsTest, WebPortRunsScriptsThroughPhpCgiOnlyWhenEnabled) {
    unsigned port = site::FreeLoopbackPort();
    ASSERT_NE(port, 0u);
    Set("WebPort", std::to_string(port).c_str());
    Set("PHPEnable", "Yes");
    testing::SimulatorProcess simulator(Root(), "gwsvc");
    ASSERT_TRUE(simulator.Running());
    std::string reply;
    ASSERT_TRUE(site::WaitUntil([&] { return !(reply = Fetch(port, "/php/hello.php?name=Ann")).empty(); },
                                std::chrono::seconds(60)))
        << "the simulator's web port does not answer";
    EXPECT_EQ(StatusOf(reply), "200") << reply;
    EXPECT_NE(reply.find("X-Script: hello\r\n"), std::string::npos) << reply;
    EXPECT_EQ(BodyOf(reply), "Hello Ann from /php/hello.php for 127.0.0.1");

    // Paths leaving the directory, written plainly or encoded, are refused before any look.
    for (const char* target : {"/php/../secret.php", "/php/%2e%2e/secret.php", "/php/sub/../../secret.php",
                               "/php/..%2fsecret.php", "/php/%2E%2E%5Csecret.php"}) {
        reply = Fetch(port, target);
        EXPECT_EQ(StatusOf(reply), "403") << target;
        EXPECT_EQ(reply.find("outside"), std::string::npos) << target;
    }
    EXPECT_EQ(StatusOf(Fetch(port, "/php/missing.php")), "404");

    // Switched off, the scripts are refused; the rest of the web port is the web login's.
    Set("PHPEnable", "No");
    reply = Fetch(port, "/php/hello.php?name=Ann");
    EXPECT_EQ(StatusOf(reply), "403");
    EXPECT_EQ(reply.find("Hello"), std::string::npos);
    EXPECT_EQ(StatusOf(Fetch(port, "/")), "401");
    EXPECT_TRUE(simulator.Stop());
}

// The simulator in a namespace of the test's own, bound to its end of a veth pair; the client in a
// second namespace, so that the request really comes from an address off loopback.
TEST_F(PhpScriptsTest, WebPortRefusesClientsOffLoopbackUnlessAllowed) {
    const std::string unavailable = testing::PrivateNetworkUnavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    testing::PrivateNetwork network;
    std::string error;
    const std::string server = network.AddNamespace("phpsrv", error);
    const std::string client = network.AddNamespace("phpcli", error);
    ASSERT_TRUE(!server.empty() && !client.empty()) << error;
    ASSERT_TRUE(network.AddLink(server, "php0", "10.77.0.1/24", client, "php1", "10.77.0.2/24", error))
        << error;

    const unsigned port = 8800;
    Set("WebPort", "8800");
    Set("PHPEnable", "Yes");
    const std::string root = Root();
    std::ofstream(root + "tarvsms.conf") << "[Directories]\nProgramData=" << root << "data/\n"
                                         << "[Simulator]\nBindAddress=10.77.0.1\n";
    ASSERT_TRUE(site::PlaceProgram(std::string(TARV_BIN_DIR) + "/gwsvc", root + "gwsvc"));
    OsError startError;
    pid_t pid = StartProcess({"ip", "netns", "exec", server, root + "gwsvc"}, ProcessOptions{}, startError);
    ASSERT_GT(pid, 0);
    struct Ender {
        pid_t pid;
        ~Ender() {
            ::kill(pid, SIGTERM);
            if (!site::WaitForChild(pid, std::chrono::seconds(20))) {
                ::kill(pid, SIGKILL);
                site::WaitForChild(pid, std::chrono::seconds(20));
            }
        }
    } ender{pid};

    // Fetches from inside the client's namespace, on a thread of its own.
    auto fetchFromClient = [&](const std::string& target) {
        std::string reply;
        std::thread([&] {
            testing::InsideNamespace inside(client);
            if (inside.Entered())
                reply = Fetch(port, target, "10.77.0.1");
        }).join();
        return reply;
    };
    std::string reply;
    ASSERT_TRUE(site::WaitUntil([&] { return !(reply = fetchFromClient("/php/hello.php?name=Eve")).empty(); },
                                std::chrono::seconds(60)))
        << "the simulator in the namespace does not answer";
    EXPECT_EQ(StatusOf(reply), "403") << reply;
    EXPECT_EQ(reply.find("Hello"), std::string::npos);

    Set("PHPAllowRemote", "Yes");
    reply = fetchFromClient("/php/hello.php?name=Eve");
    EXPECT_EQ(StatusOf(reply), "200") << reply;
    EXPECT_EQ(BodyOf(reply), "Hello Eve from /php/hello.php for 10.77.0.2");
}

TEST_F(PhpScriptsTest, ClientsOffLoopbackNeedPhpAllowRemote) {
    Set("PHPEnable", "Yes");
    const std::string head = "GET /php/hello.php?name=Max HTTP/1.0\r\nHost: gw\r\n\r\n";
    std::string response;
    ASSERT_TRUE(gwsim::AnswerPhpRequest({head, "192.0.2.7"}, response));
    EXPECT_EQ(StatusOf(response), "403");
    EXPECT_EQ(response.find("Hello"), std::string::npos);

    Set("PHPAllowRemote", "Yes");
    ASSERT_TRUE(gwsim::AnswerPhpRequest({head, "192.0.2.7"}, response));
    EXPECT_EQ(StatusOf(response), "200") << response;
    EXPECT_EQ(BodyOf(response), "Hello Max from /php/hello.php for 192.0.2.7");

    // Other paths are not the PHP module's.
    EXPECT_FALSE(gwsim::AnswerPhpRequest({"GET / HTTP/1.0\r\n\r\n", "127.0.0.1"}, response));
    EXPECT_FALSE(gwsim::AnswerPhpRequest({"GET /phpx HTTP/1.0\r\n\r\n", "127.0.0.1"}, response));
}

TEST_F(PhpScriptsTest, LinkOutOfTheDirectoryIsRefused) {
    Set("PHPEnable", "Yes");
    std::filesystem::create_symlink(site_.Data() + "secret.php", PhpDirectory() + "link.php");
    std::string response;
    ASSERT_TRUE(gwsim::AnswerPhpRequest({"GET /php/link.php HTTP/1.0\r\n\r\n", "127.0.0.1"}, response));
    EXPECT_EQ(StatusOf(response), "403");
    EXPECT_EQ(response.find("outside"), std::string::npos);
}

} // namespace
} // namespace tarv
