// Logins against real servers on loopback: dovecot (IMAP, POP3) and aiosmtpd (SMTP), each in
// plain text, with the in-band upgrade, and with TLS from the first byte, through the TLS link
// module built beside the tests.

#include "MailPeers.h"
#include "ScriptedMessageBoxes.h"
#include "SuitePeers.h"
#include "messaging/MailLoginTester.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::MailPeers;
using Lines = std::vector<std::string>;

int ownerWindow;

class RealServersTest : public testing::WithSuitePeers<MailPeers> {
  protected:
    void SetUp() override {
        // Missing servers are a failure, not a skip: CI installs them.
        ASSERT_TRUE(startError_.empty()) << "mail test servers unavailable: " << startError_;
        ASSERT_NE(ProcessTlsLink().Load(), nullptr)
            << "the TLS link module beside the tests does not load: " << ProcessTlsLink().AbsentReason();
    }
    void* Owner() { return &ownerWindow; }

    ::tarv::testing::ScriptedMessageBoxes boxes_;
};

using LoginTest = bool (*)(void*, const std::string&, bool, const std::string&, const std::string&,
                           const MailTestEnvironment&);

struct Route {
    const char* name;
    std::string server;
    bool tls;
};

void ExpectLogins(void* owner, LoginTest test, const std::vector<Route>& routes,
                  const ::tarv::testing::ScriptedMessageBoxes& boxes) {
    for (const Route& route : routes) {
        EXPECT_TRUE(test(owner, route.server, route.tls, MailPeers::kUser, MailPeers::kPassword,
                         MailTestEnvironment()))
            << route.name;
    }
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
}

TEST_F(RealServersTest, ImapLoginsPlainUpgradedAndImplicitTls) {
    ExpectLogins(Owner(), TestImapLogin,
                 {{"plain", peers_->Imap(), false},
                  {"STARTTLS", peers_->Imap(), true},
                  {"TLS from the first byte", peers_->Imaps(), true}},
                 boxes_);
    // The password is sent as a quoted string with its quote and backslash escaped; the
    // wrong one below is refused by the server.
    // The server saw three logins, two of them over TLS.
    EXPECT_EQ(peers_->DovecotTlsLogins("imap", 3), 2);
    EXPECT_FALSE(
        TestImapLogin(Owner(), peers_->Imaps(), true, MailPeers::kUser, "wrong", MailTestEnvironment()));
    EXPECT_EQ(boxes_.Texts(), Lines{"IMAP login failed - Invalid username and/or password?"});
}

TEST_F(RealServersTest, Pop3LoginsPlainUpgradedAndImplicitTls) {
    ExpectLogins(Owner(), TestPop3Login,
                 {{"plain", peers_->Pop3(), false},
                  {"STLS", peers_->Pop3(), true},
                  {"TLS from the first byte", peers_->Pop3s(), true}},
                 boxes_);
    EXPECT_EQ(peers_->DovecotTlsLogins("pop3", 3), 2);
    EXPECT_FALSE(
        TestPop3Login(Owner(), peers_->Pop3(), true, MailPeers::kUser, "wrong", MailTestEnvironment()));
    EXPECT_EQ(boxes_.Texts(), Lines{"POP3 login failed - Invalid username and/or password?"});
}

TEST_F(RealServersTest, SmtpLoginsPlainUpgradedAndImplicitTls) {
    ExpectLogins(Owner(), TestSmtpLogin,
                 {{"plain", peers_->Smtp(), false},
                  {"STARTTLS", peers_->SmtpStartTls(), true},
                  {"TLS from the first byte", peers_->Smtps(), true}},
                 boxes_);
    // No user name: HELO and no AUTH, which the server accepts.
    EXPECT_TRUE(TestSmtpLogin(Owner(), peers_->Smtps(), true, "", "", MailTestEnvironment()));
    EXPECT_FALSE(TestSmtpLogin(Owner(), peers_->SmtpStartTls(), true, MailPeers::kUser, "wrong",
                               MailTestEnvironment()));
    EXPECT_EQ(boxes_.Texts().size(), 1u);
    // The upgrade port refuses AUTH before STARTTLS, so a plain-text login there fails.
    EXPECT_FALSE(TestSmtpLogin(Owner(), peers_->SmtpStartTls(), false, MailPeers::kUser, MailPeers::kPassword,
                               MailTestEnvironment()));
    EXPECT_EQ(boxes_.Texts(), Lines(2, "SMTP login failed - Invalid username and/or password?"));
}

TEST_F(RealServersTest, TlsPortSpokenToInPlainTextFails) {
    // Without TLS the implicit-TLS port never greets in plain text: the greeting limit (30
    // protocol seconds, shortened here) ends the test.
    MailTestEnvironment environment;
    environment.timing.msPerSecond = 50;
    EXPECT_FALSE(
        TestSmtpLogin(Owner(), peers_->Smtps(), false, MailPeers::kUser, MailPeers::kPassword, environment));
    EXPECT_EQ(boxes_.Texts(), Lines{"Timeout Waiting for SMTP - "});
}

} // namespace
} // namespace tarv
