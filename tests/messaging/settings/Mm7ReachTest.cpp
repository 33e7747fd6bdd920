// The MM7/PHP reach test against real servers on loopback: an HTTPS server (openssl s_server with
// a certificate made for the run), a plain HTTP server, a port nobody listens on, and a plain
// server behind an https URL, whose handshake fails.

#include "ScriptedMessageBoxes.h"
#include "TempTree.h"
#include "WebPeers.h"
#include "messaging/Mm7Settings.h"
#include "testbed/site/SiteTools.h"
#include "tests/messaging/SuitePeers.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::ScriptedMessageBoxes;
using testing::WebPeers;

int ownerWindow;

class Mm7ReachTest : public testing::WithSuitePeers<WebPeers> {
  protected:
    void SetUp() override {
        // Missing servers are a failure, not a skip: CI installs them.
        ASSERT_TRUE(startError_.empty()) << "web test servers unavailable: " << startError_;
        ASSERT_NE(ProcessTlsLink().Load(), nullptr)
            << "the TLS link module beside the tests does not load: " << ProcessTlsLink().AbsentReason();
    }
    static std::string Url(const char* scheme, unsigned port) {
        return std::string(scheme) + "127.0.0.1:" + std::to_string(port) + "/mm7/receive";
    }
};

TEST_F(Mm7ReachTest, ReachableServersPassWithAHandshakeForHttps) {
    ScriptedMessageBoxes boxes;
    Mm7ReachResult https = ProbeMm7Server(Url("https://", peers_->HttpsPort()));
    EXPECT_EQ(https.outcome, Mm7Reach::Reached) << https.reason;
    EXPECT_TRUE(https.handshakeDone);

    Mm7ReachResult http = ProbeMm7Server(Url("http://", peers_->HttpPort()));
    EXPECT_EQ(http.outcome, Mm7Reach::Reached);
    EXPECT_FALSE(http.handshakeDone);
    // Without a scheme the URL is plain HTTP.
    EXPECT_TRUE(CheckMm7Server(&ownerWindow, Url("", peers_->HttpPort())));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(Mm7ReachTest, FailuresNameTheServerAndKeepTheReason) {
    ScriptedMessageBoxes boxes;
    const unsigned refusing = site::FreeLoopbackPort();
    EXPECT_FALSE(CheckMm7Server(&ownerWindow, Url("http://", refusing)));
    // A port that is not a number is port 0, which no server can be reached on.
    EXPECT_FALSE(CheckMm7Server(&ownerWindow, "http://127.0.0.1:web/mm7"));
    EXPECT_FALSE(CheckMm7Server(&ownerWindow, ""));

    // A plain HTTP server behind an https URL: the handshake fails with the module's reason.
    Mm7ReachResult plain = ProbeMm7Server(Url("https://", peers_->HttpPort()));
    EXPECT_EQ(plain.outcome, Mm7Reach::HandshakeFailed);
    EXPECT_FALSE(plain.reason.empty());
    EXPECT_FALSE(CheckMm7Server(&ownerWindow, Url("https://", peers_->HttpPort())));

    std::vector<MessageBoxRequest> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, "Unable to connect to server 127.0.0.1:" + std::to_string(refusing));
    EXPECT_EQ(shown[1].text, "Unable to connect to server 127.0.0.1:0");
    EXPECT_EQ(shown[2].text, "Please define a URL for connecting to the server");
    const std::string negotiate =
        "Unable to negotiate SSL/TLS connection with server 127.0.0.1:" + std::to_string(peers_->HttpPort()) +
        "\r\n\r\n";
    EXPECT_EQ(shown[3].text.substr(0, negotiate.size()), negotiate);
    EXPECT_GT(shown[3].text.size(), negotiate.size()); // the reason follows
    for (const MessageBoxRequest& box : shown) {
        EXPECT_EQ(box.icon, MessageIcon::Error);
        EXPECT_EQ(box.owner, &ownerWindow);
        EXPECT_EQ(box.caption, kProgramTitle);
    }
}

TEST_F(Mm7ReachTest, WithoutTheTlsModuleHttpsOnlyNeedsTheConnection) {
    // A binding pointed at a directory without the module: plain HTTP behind an https URL passes,
    // since only the connection can be proved.
    testing::TempTree empty("no-tlslink");
    TlsLink absent(empty.Root());
    Mm7ReachEnvironment environment;
    environment.tlsLink = &absent;
    Mm7ReachResult result = ProbeMm7Server(Url("https://", peers_->HttpPort()), environment);
    EXPECT_EQ(result.outcome, Mm7Reach::Reached);
    EXPECT_FALSE(result.handshakeDone);
    EXPECT_TRUE(absent.Attempted());

    // Module there but never ready: no handshake either.
    TlsLink neverReady(std::string(TARV_TLSLINK_VARIANTS) + "/never-ready/");
    environment.tlsLink = &neverReady;
    result = ProbeMm7Server(Url("https://", peers_->HttpPort()), environment);
    EXPECT_EQ(result.outcome, Mm7Reach::Reached);
    EXPECT_FALSE(result.handshakeDone);
}

} // namespace
} // namespace tarv
