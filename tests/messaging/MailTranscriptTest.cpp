// The login dialogues against scripted loopback servers: the exact lines each test sends, and
// how it reacts to refusals and misbehaving servers.

#include "ScriptedMessageBoxes.h"
#include "ScriptedServer.h"
#include "messaging/MailLink.h"
#include "messaging/MailLoginTester.h"
#include "messaging/MailText.h"

#include <chrono>
#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::Close;
using testing::Drip;
using testing::Receive;
using testing::ScriptedServer;
using testing::Send;
using Lines = std::vector<std::string>;

// Only the address of this variable is used, as an opaque owner handle. Every Owner() call returns
// the same pointer, so the recorded box owner can be compared against it.
int ownerWindow; // stands for the dialog that owns the message boxes

// Each test gets a fresh fixture. boxes_ records the message boxes shown while the test runs. The
// looping tests instead make a local ScriptedMessageBoxes per case and check only that object's
// texts.
class MailTranscriptTest : public ::testing::Test {
  protected:
    void* Owner() { return &ownerWindow; }
    // A binding whose directory holds no module: every test runs in plain text.
    MailTestEnvironment PlainOnly() {
        // Only tlsLink is set; timing and the rest keep their defaults, which tests such as
        // SmtpReplyThatNeverEndsTimesOut then adjust.
        MailTestEnvironment environment;
        // The environment holds a pointer to the fixture's member, so it must not outlive the test
        // that made it.
        environment.tlsLink = &noModule_;
        return environment;
    }
    // The tag text ends in a space, as in "A0042 " for 42, so Tag(n) + "LOGIN ..." builds the
    // command line without adding a separator.
    std::string Tag(unsigned number) { return ImapTagText(number); }

    ::tarv::testing::ScriptedMessageBoxes boxes_;
    // No module can load from this path, so every test using PlainOnly() takes the plain-text path
    // without a TLS attempt succeeding.
    TlsLink noModule_{"/nonexistent-tarv-directory/"};
};

// The SMTP scripts expect the Base64 forms of these two strings after AUTH LOGIN, so changing
// either one means changing every expected transcript that uses them.
const std::string kUser = "gw@example.org";
const std::string kPassword = "pa55word";

// Each Receive step takes one line from the client. Greeting, EHLO reply, two 334 prompts, the 235
// acceptance and the 221 farewell match the five lines the client is expected to send.
std::vector<testing::ScriptStep> SmtpAuthScript() {
    return {Send("220 scripted ESMTP\r\n"),
            Receive(),
            Send("250-scripted\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n"),
            Receive(),
            Send("334 VXNlcm5hbWU6\r\n"),
            Receive(),
            Send("334 UGFzc3dvcmQ6\r\n"),
            Receive(),
            Send("235 2.7.0 Authentication successful\r\n"),
            Receive(),
            Send("221 bye\r\n")};
}

TEST_F(MailTranscriptTest, SmtpLogsInWithAuthLogin) {
    ScriptedServer server(SmtpAuthScript());
    // false asks for no TLS, so no upgrade command can appear in the transcript.
    EXPECT_TRUE(TestSmtpLogin(Owner(), server.ServerText(), false, kUser, kPassword, PlainOnly()));
    // The user name and password travel only as Base64 lines, each answering one 334 prompt, and
    // QUIT follows the 235.
    EXPECT_EQ(server.Received(),
              (Lines{"EHLO clienttest", "AUTH LOGIN", "Z3dAZXhhbXBsZS5vcmc=", "cGE1NXdvcmQ=", "QUIT"}));
    EXPECT_TRUE(boxes_.Texts().empty());
}

// An empty user selects HELO instead of EHLO and skips AUTH entirely, so the password is never
// sent.
TEST_F(MailTranscriptTest, SmtpWithoutUserSaysHeloAndSkipsAuth) {
    ScriptedServer server(
        {Send("220 ready\r\n"), Receive(), Send("250 hello\r\n"), Receive(), Send("221 bye\r\n")});
    EXPECT_TRUE(TestSmtpLogin(Owner(), server.ServerText(), false, "", "ignored", PlainOnly()));
    EXPECT_EQ(server.Received(), (Lines{"HELO clienttest", "QUIT"}));
    EXPECT_TRUE(boxes_.Texts().empty());
}

// Each case pairs a server script with the exact lines the client must have sent before giving up
// and the single box text it must show.
TEST_F(MailTranscriptTest, SmtpFailuresAndTheirMessages) {
    struct Case {
        const char* name;
        std::vector<testing::ScriptStep> script;
        Lines sent;
        std::string message;
    };
    // The box text quotes the raw reply bytes, CR and LF included. It still says "Timeout" when a
    // close or a refusal ended the wait. Refusals after AUTH LOGIN, at either stage, give the same
    // login message. No case sends QUIT after a failure.
    const Case cases[] = {
        {"554 greeting", {Send("554 no service\r\n")}, {}, "Timeout Waiting for SMTP - 554 no service\r\n"},
        {"closes mid-reply",
         {Send("220-first\r\n220-sec"), Close()},
         {},
         "Timeout Waiting for SMTP - 220-first\r\n220-sec"},
        // Continuation lines do not end the reply; the first line "ddd " does.
        {"multi-line EHLO refusal",
         {Send("220 hi\r\n"), Receive(), Send("250-hello\r\n250-SIZE 10\r\n550 not you\r\n")},
         {"EHLO clienttest"},
         "Timeout Waiting for SMTP EHLO response - 250-hello\r\n250-SIZE 10\r\n550 not you\r\n"},
        {"password refused",
         {Send("220 hi\r\n"), Receive(), Send("250 hello\r\n"), Receive(), Send("334 VXNlcm5hbWU6\r\n"),
          Receive(), Send("334 UGFzc3dvcmQ6\r\n"), Receive(),
          Send("535 5.7.8 Authentication credentials invalid\r\n")},
         {"EHLO clienttest", "AUTH LOGIN", "Z3dAZXhhbXBsZS5vcmc=", "cGE1NXdvcmQ="},
         "SMTP login failed - Invalid username and/or password?"},
        {"AUTH not offered",
         {Send("220 hi\r\n"), Receive(), Send("250 hello\r\n"), Receive(), Send("504 unrecognized\r\n")},
         {"EHLO clienttest", "AUTH LOGIN"},
         "SMTP login failed - Invalid username and/or password?"},
    };
    for (const Case& c : cases) {
        ::tarv::testing::ScriptedMessageBoxes boxes;
        ScriptedServer server(c.script);
        // The elapsed time is measured so that a case that only ended through a time limit fails
        // the bound below.
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(TestSmtpLogin(Owner(), server.ServerText(), false, kUser, kPassword, PlainOnly()))
            << c.name;
        // None of these waits for a time limit: the server's answer or its close decides.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25)) << c.name;
        EXPECT_EQ(server.Received(), c.sent) << c.name;
        EXPECT_EQ(boxes.Texts(), Lines{c.message}) << c.name;
        // The guard keeps the index below from reading an empty vector when the text check above
        // has already failed.
        if (!boxes.Boxes().empty()) {
            EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::Error);
            EXPECT_EQ(boxes.Boxes()[0].caption, kProgramTitle);
            // The box must belong to the handle passed in, which is the same pointer on every
            // Owner() call.
            EXPECT_EQ(boxes.Boxes()[0].owner, Owner());
        }
    }
}

TEST_F(MailTranscriptTest, SmtpReplyThatNeverEndsTimesOut) {
    // Both lines are continuations, so the reply never ends. The client never sends EHLO, so the
    // Receive step gets nothing.
    ScriptedServer server({Send("220-hello\r\n220-still going\r\n"), Receive()});
    MailTestEnvironment environment = PlainOnly();
    environment.timing.msPerSecond = 20; // the 30-second greeting limit passes in 0.6 s
    // The failure comes from the greeting limit alone, and the box still quotes everything that
    // arrived.
    EXPECT_FALSE(TestSmtpLogin(Owner(), server.ServerText(), false, kUser, kPassword, environment));
    EXPECT_EQ(boxes_.Texts(), Lines{"Timeout Waiting for SMTP - 220-hello\r\n220-still going\r\n"});
    // Nothing was sent because the greeting reply never completed.
    EXPECT_TRUE(server.Received().empty());
}

// A server that floods its greeting or its EHLO reply: the read stops at the cap, and the box
// says the reply was too long (no time-out happened) and quotes only a readable head of it.
TEST_F(MailTranscriptTest, SmtpFloodIsCalledTooLongAndQuotedShort) {
    // The "-" makes every line a continuation, so the flood never ends a reply. The \x01 byte
    // tests that control bytes are masked. The line is 9 + 1 + 100 + 2 = 112 bytes long.
    const std::string line = "220-flood\x01" + std::string(100, 'f') + "\r\n";
    std::string flood;
    // Twice the limit ensures the read reaches the cap before the server stops sending.
    while (flood.size() < 2 * kReplyLimit)
        flood += line;
    std::string head;
    for (char c : line)
        head += c == '\x01' ? '?' : c;
    // Doubling repeats the line pattern until the text is at least kExcerptLength long, for
    // example 112, 224, 448 bytes. It is then cut to that length and "..." is added.
    while (head.size() < kExcerptLength)
        head += head;
    head = head.substr(0, kExcerptLength) + "...";
    struct Case {
        const char* name;
        std::vector<testing::ScriptStep> script;
        std::string message;
    };
    std::string ehloFlood = flood;
    // The lines are the same length, so stepping by line.size() lands on each line's "220", which
    // becomes "250" for an EHLO reply.
    for (std::size_t at = 0; at < ehloFlood.size(); at += line.size())
        ehloFlood.replace(at, 3, "250");
    std::string ehloHead = head;
    // Masking kept lengths unchanged, so line starts in the excerpt fall at the same offsets as in
    // the flood. The size check stops before a tail shorter than three bytes.
    for (std::size_t at = 0; at < ehloHead.size() && at + 3 <= ehloHead.size(); at += line.size())
        ehloHead.replace(at, 3, "250");
    // The greeting and the EHLO reply use different wording, so each stage of the flood must be
    // checked separately.
    const Case cases[] = {
        {"greeting", {Send(flood)}, "SMTP reply too long - " + head},
        {"EHLO reply",
         {Send("220 hi\r\n"), Receive(), Send(ehloFlood)},
         "SMTP EHLO response too long - " + ehloHead},
    };
    for (const Case& c : cases) {
        ::tarv::testing::ScriptedMessageBoxes boxes;
        ScriptedServer server(c.script);
        EXPECT_FALSE(TestSmtpLogin(Owner(), server.ServerText(), false, kUser, kPassword, PlainOnly()))
            << c.name;
        EXPECT_EQ(boxes.Texts(), Lines{c.message}) << c.name;
    }
}

// An IMAP server that answers a literal's announcement with untagged lines for ever: the wait
// for the go-ahead ends at its total limit (240 protocol seconds), not when the server tires.
TEST_F(MailTranscriptTest, ContinuationWaitHasATotalLimit) {
    // Tag numbers come from a counter that carries over between tests. The LOGIN sent here takes
    // the number one above what NextImapTag reports now.
    unsigned next = NextImapTag() + 1;
    ScriptedServer server({Send("* OK ready\r\n"), Receive(), Drip("* OK still thinking\r\n", 50, 20000)});
    MailTestEnvironment environment = PlainOnly();
    // At 10 ms per protocol second, the 240-second total limit passes in about 2.4 s, well inside
    // the 12-second bound below.
    environment.timing.msPerSecond = 10; // 120 s of silence are 1.2 s; a line every 5 protocol s
    auto started = std::chrono::steady_clock::now();
    // The password holds CR and LF, so LOGIN announces an 8-byte literal (3 + 2 + 3) and must wait
    // for the "+" go-ahead.
    EXPECT_FALSE(TestImapLogin(Owner(), server.ServerText(), false, "bob", "one\r\ntwo", environment));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
    // The total limit ending the wait is reported as a failed login, not as a time-out.
    EXPECT_EQ(boxes_.Texts(), Lines{"IMAP login failed - Invalid username and/or password?"});
    EXPECT_EQ(server.Received(), Lines{Tag(next) + "LOGIN \"bob\" {8}"})
        << "no password without the go-ahead";
}

TEST_F(MailTranscriptTest, NoOwnerMeansNoMessage) {
    // The greeting is refused, so the login fails; only the missing owner keeps the box from being
    // shown.
    ScriptedServer server({Send("554 no\r\n")});
    EXPECT_FALSE(TestSmtpLogin(nullptr, server.ServerText(), false, kUser, kPassword, PlainOnly()));
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(MailTranscriptTest, ConnectFailureQuotesTheServerText) {
    // Nothing listens on this port, so each connect fails. The three messages collect in boxes_ in
    // call order, each quoting the server text verbatim.
    std::string server = "127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
    EXPECT_FALSE(TestSmtpLogin(Owner(), server, false, kUser, kPassword, PlainOnly()));
    EXPECT_FALSE(TestImapLogin(Owner(), server, false, kUser, kPassword, PlainOnly()));
    EXPECT_FALSE(TestPop3Login(Owner(), server, false, kUser, kPassword, PlainOnly()));
    EXPECT_EQ(boxes_.Texts(), (Lines{"Connection failed for SMTP server (" + server + ")",
                                     "Connection failed for IMAP server (" + server + ")",
                                     "Connection failed for POP3 server (" + server + ")"}));
}

// The caller supplies the login reply and the LOGOUT tag because both depend on the shared tag
// counter at the time of the call.
std::vector<testing::ScriptStep> ImapScript(const std::string& loginReply, const std::string& logoutTag) {
    return {Send("* OK [CAPABILITY IMAP4rev1] scripted ready\r\n"), Receive(), Send(loginReply), Receive(),
            Send("* BYE logging out\r\n" + logoutTag + "OK LOGOUT completed\r\n")};
}

TEST_F(MailTranscriptTest, ImapTagsContinueFromOneTestToTheNext) {
    unsigned base = NextImapTag();
    {
        ScriptedServer server(ImapScript(
            "* CAPABILITY IMAP4rev1\r\n" + Tag(base + 1) + "OK LOGIN completed\r\n", Tag(base + 2)));
        EXPECT_TRUE(TestImapLogin(Owner(), server.ServerText(), false, kUser, kPassword, PlainOnly()));
        EXPECT_EQ(server.Received(),
                  (Lines{Tag(base + 1) + "LOGIN \"gw@example.org\" \"pa55word\"", Tag(base + 2) + "LOGOUT"}));
    }
    {
        // The second session continues at base + 3. Its tagged status is a lowercase "ok", which
        // is still accepted.
        ScriptedServer server(ImapScript(Tag(base + 3) + "ok done\r\n", Tag(base + 4)));
        EXPECT_TRUE(TestImapLogin(Owner(), server.ServerText(), false, "bob", "x", PlainOnly()));
        EXPECT_EQ(server.Received(),
                  (Lines{Tag(base + 3) + "LOGIN \"bob\" \"x\"", Tag(base + 4) + "LOGOUT"}));
    }
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(MailTranscriptTest, ImapRefusalsFailTheLogin) {
    // Untagged lines and the tag text inside a line are passed over; the real tagged line
    // decides, and no LOGOUT follows a refused login.
    for (const char* status : {"NO [AUTHENTICATIONFAILED] Authentication failed.", "BAD parse error"}) {
        ::tarv::testing::ScriptedMessageBoxes boxes;
        unsigned next = NextImapTag() + 1;
        // The first line carries the tag text in mid-line followed by OK, and the second is an
        // untagged NO. Neither may decide; only the third, tagged line does.
        std::string reply =
            "* OK " + Tag(next) + "OK fooled?\r\n* NO [ALERT] careful\r\n" + Tag(next) + status + "\r\n";
        ScriptedServer server({Send("* OK ready\r\n"), Receive(), Send(reply)});
        EXPECT_FALSE(TestImapLogin(Owner(), server.ServerText(), false, kUser, kPassword, PlainOnly()))
            << status;
        // After a refused login the client sends no LOGOUT.
        EXPECT_EQ(server.Received(), Lines{Tag(next) + "LOGIN \"gw@example.org\" \"pa55word\""});
        EXPECT_EQ(boxes.Texts(), Lines{"IMAP login failed - Invalid username and/or password?"});
    }
}

TEST_F(MailTranscriptTest, ImapLoginEscapesQuotesAndBackslashes) {
    // Inserted unescaped, this password would end the quoted string and smuggle in arguments.
    const std::string password = "x\" \"y\\";
    unsigned next = NextImapTag() + 1;
    ScriptedServer server(ImapScript(Tag(next) + "OK in\r\n", Tag(next + 1)));
    EXPECT_TRUE(TestImapLogin(Owner(), server.ServerText(), false, "a\"b", password, PlainOnly()));
    EXPECT_EQ(server.Received(),
              (Lines{Tag(next) + "LOGIN \"a\\\"b\" \"x\\\" \\\"y\\\\\"", Tag(next + 1) + "LOGOUT"}));
}

TEST_F(MailTranscriptTest, ImapLoginSendsLineBreaksAsLiterals) {
    unsigned next = NextImapTag() + 1;
    // After the "+" go-ahead, the 8-byte literal arrives as two received lines, "one" and "two".
    // That is why two Receive steps come before the tagged OK.
    ScriptedServer server({Send("* OK ready\r\n"), Receive(), Send("+ Ready for literal data\r\n"), Receive(),
                           Receive(), Send(Tag(next) + "OK in\r\n"), Receive(),
                           Send(Tag(next + 1) + "OK bye\r\n")});
    EXPECT_TRUE(TestImapLogin(Owner(), server.ServerText(), false, "bob", "one\r\ntwo", PlainOnly()));
    EXPECT_EQ(server.Received(),
              (Lines{Tag(next) + "LOGIN \"bob\" {8}", "one", "two", Tag(next + 1) + "LOGOUT"}));

    // A server that refuses the literal gets no password at all.
    ::tarv::testing::ScriptedMessageBoxes boxes;
    next = NextImapTag() + 1;
    // A tagged BAD in place of the "+" go-ahead must stop the client before any literal bytes are
    // sent.
    ScriptedServer refusing({Send("* OK ready\r\n"), Receive(), Send(Tag(next) + "BAD no literals\r\n")});
    EXPECT_FALSE(TestImapLogin(Owner(), refusing.ServerText(), false, "bob", "one\r\ntwo", PlainOnly()));
    EXPECT_EQ(refusing.Received(), Lines{Tag(next) + "LOGIN \"bob\" {8}"});
    EXPECT_EQ(boxes.Texts(), Lines{"IMAP login failed - Invalid username and/or password?"});
}

TEST_F(MailTranscriptTest, Pop3LogsInAndJudgesOnlyUserAndPass) {
    // A -ERR greeting does not stop the dialogue: only the replies to USER and PASS are judged.
    // The lowercase "+ok" is accepted.
    for (const char* greeting : {"+OK scripted POP3\r\n", "-ERR busy, but go on\r\n"}) {
        ScriptedServer server({Send(greeting), Receive(), Send("+OK\r\n"), Receive(),
                               Send("+ok logged in\r\n"), Receive(), Send("+OK bye\r\n")});
        EXPECT_TRUE(TestPop3Login(Owner(), server.ServerText(), false, kUser, kPassword, PlainOnly()))
            << greeting;
        EXPECT_EQ(server.Received(), (Lines{"USER gw@example.org", "PASS pa55word", "QUIT"}));
    }
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(MailTranscriptTest, Pop3Refusals) {
    struct Case {
        std::vector<testing::ScriptStep> script;
        Lines sent;
    };
    // The cases are a refusal after USER (so PASS is never sent), a refusal after PASS, and a
    // greeting closed before its line ended. All three give the same login-failed message.
    const Case cases[] = {
        {{Send("+OK hi\r\n"), Receive(), Send("-ERR unknown user\r\n")}, {"USER gw@example.org"}},
        {{Send("+OK hi\r\n"), Receive(), Send("+OK\r\n"), Receive(), Send("-ERR [AUTH] wrong\r\n")},
         {"USER gw@example.org", "PASS pa55word"}},
        {{Send("+OK hi"), Close()}, {}}, // no whole greeting line
    };
    for (const Case& c : cases) {
        ::tarv::testing::ScriptedMessageBoxes boxes;
        ScriptedServer server(c.script);
        EXPECT_FALSE(TestPop3Login(Owner(), server.ServerText(), false, kUser, kPassword, PlainOnly()));
        EXPECT_EQ(server.Received(), c.sent);
        EXPECT_EQ(boxes.Texts(), Lines{"POP3 login failed - Invalid username and/or password?"});
    }
}

// With TLS asked for but the module unusable, the whole dialogue runs in plain text: no probe,
// no upgrade command, no TLS message.
TEST_F(MailTranscriptTest, UnusableModuleMeansPlainText) {
    // The build supplies this directory of TlsLink variants. With the nonexistent path, the three
    // directories are each expected to leave the module unusable.
    const std::string variants = TARV_TLSLINK_VARIANTS;
    for (const std::string& directory : {std::string("/nonexistent-tarv-directory/"),
                                         variants + "/missing-entry/", variants + "/never-ready/"}) {
        // A single link is shared by the three protocol runs for each directory.
        TlsLink link(directory);
        MailTestEnvironment environment;
        environment.tlsLink = &link;
        {
            ScriptedServer server(SmtpAuthScript());
            // TLS is asked for, yet the transcript matches the plain SMTP one exactly, with no
            // STARTTLS line.
            EXPECT_TRUE(TestSmtpLogin(Owner(), server.ServerText(), true, kUser, kPassword, environment))
                << directory;
            EXPECT_EQ(server.Received(), (Lines{"EHLO clienttest", "AUTH LOGIN",
                                                "Z3dAZXhhbXBsZS5vcmc=", "cGE1NXdvcmQ=", "QUIT"}));
        }
        {
            unsigned next = NextImapTag() + 1;
            ScriptedServer server(ImapScript(Tag(next) + "OK in\r\n", Tag(next + 1)));
            EXPECT_TRUE(TestImapLogin(Owner(), server.ServerText(), true, kUser, kPassword, environment));
            EXPECT_EQ(server.Received(),
                      (Lines{Tag(next) + "LOGIN \"gw@example.org\" \"pa55word\"", Tag(next + 1) + "LOGOUT"}));
        }
        {
            ScriptedServer server({Send("+OK hi\r\n"), Receive(), Send("+OK\r\n"), Receive(),
                                   Send("+OK in\r\n"), Receive(), Send("+OK bye\r\n")});
            EXPECT_TRUE(TestPop3Login(Owner(), server.ServerText(), true, kUser, kPassword, environment));
            EXPECT_EQ(server.Received(), (Lines{"USER gw@example.org", "PASS pa55word", "QUIT"}));
        }
        // The link was tried, so the plain text comes from falling back after an attempt, not from
        // skipping TLS.
        EXPECT_TRUE(link.Attempted());
    }
    // Falling back shows no box for any of the three directories.
    EXPECT_TRUE(boxes_.Texts().empty());
}

// With TLS, a refusing greeting skips the upgrade; the handshake is tried at once and its failure
// reported with the module's reason.
TEST_F(MailTranscriptTest, SmtpRefusingGreetingSkipsTheUpgrade) {
    ScriptedServer server({Send("554 no TLS for you\r\n"), Close()});
    // Without an environment argument, the call uses the default environment.
    EXPECT_FALSE(TestSmtpLogin(Owner(), server.ServerText(), true, kUser, kPassword));
    EXPECT_TRUE(server.Received().empty()); // neither EHLO nor STARTTLS
    ASSERT_EQ(boxes_.Texts().size(), 1u);
    // The message carries the server text followed by a space and then a reason, and it ends with
    // ')'.
    const std::string prefix = "SSL Connection failed for SMTP server - " + server.ServerText() + " ";
    EXPECT_EQ(boxes_.Texts()[0].substr(0, prefix.size()), prefix);
    EXPECT_GT(boxes_.Texts()[0].size(), prefix.size() + 1); // a reason is given
    EXPECT_EQ(boxes_.Texts()[0].back(), ')');
}

} // namespace
} // namespace tarv

namespace tarv {
namespace {

// A server that speaks within the probe gets the protocol's upgrade command in plain text before
// the handshake; the handshake's failure is reported with the module's reason.
TEST_F(MailTranscriptTest, UpgradeCommandsPrecedeTheHandshake) {
    // If no TLS module loads, the test stops here and shows the reason it is absent.
    ASSERT_NE(ProcessTlsLink().Load(), nullptr) << ProcessTlsLink().AbsentReason();
    {
        // The EHLO reply lists STARTTLS. The server agrees and then closes, so the handshake that
        // follows fails.
        ScriptedServer server({Send("220 hi\r\n"), Receive(), Send("250-hi\r\n250 STARTTLS\r\n"), Receive(),
                               Send("220 go ahead\r\n"), Close()});
        EXPECT_FALSE(TestSmtpLogin(Owner(), server.ServerText(), true, kUser, kPassword));
        // STARTTLS comes right after EHLO, and no AUTH is sent before the failed handshake.
        EXPECT_EQ(server.Received(), (Lines{"EHLO clienttest", "STARTTLS"}));
    }
    // STARTTLS is the first IMAP command of the session, so it takes the next tag number.
    unsigned next = NextImapTag() + 1;
    {
        ScriptedServer server(
            {Send("* OK hi\r\n"), Receive(), Send(Tag(next) + "OK Begin TLS\r\n"), Close()});
        EXPECT_FALSE(TestImapLogin(Owner(), server.ServerText(), true, kUser, kPassword));
        EXPECT_EQ(server.Received(), Lines{Tag(next) + "STARTTLS"});
    }
    {
        // POP3 sends STLS straight after the greeting, with no USER first.
        ScriptedServer server({Send("+OK hi\r\n"), Receive(), Send("+OK begin\r\n"), Close()});
        EXPECT_FALSE(TestPop3Login(Owner(), server.ServerText(), true, kUser, kPassword));
        EXPECT_EQ(server.Received(), Lines{"STLS"});
    }
    const Lines texts = boxes_.Texts();
    ASSERT_EQ(texts.size(), 3u);
    const char* prefixes[] = {
        "SSL Connection failed for SMTP server - 127.0.0.1:", "SSL Connection failed for IMAP server - ",
        "SSL Connection failed for POP3 server - "};
    for (std::size_t i = 0; i < 3; ++i) {
        // rfind with start position 0 matches only at the front, so this checks that each text
        // begins with its prefix.
        EXPECT_EQ(texts[i].rfind(prefixes[i], 0), 0u) << texts[i];
        // Text must follow the prefix, since the module's reason is appended there.
        EXPECT_GT(texts[i].size(), std::string(prefixes[i]).size()) << "no reason given: " << texts[i];
    }
}

} // namespace
} // namespace tarv

namespace tarv {
namespace {

// A peer that accepts the connection but never answers, neither in plain text nor to the
// handshake: the handshake's own time limit ends the test instead of blocking the console.
TEST_F(MailTranscriptTest, SilentPeerEndsAtTheHandshakeLimit) {
    ASSERT_NE(ProcessTlsLink().Load(), nullptr) << ProcessTlsLink().AbsentReason();
    // The server reads but never greets, so neither the plain-text stage nor the handshake gets an
    // answer.
    ScriptedServer server({Receive()});
    EXPECT_FALSE(TestPop3Login(Owner(), server.ServerText(), true, kUser, kPassword));
    // The message names the handshake's 30-second limit, which shows that the handshake limit
    // ended the wait, not a greeting time-out.
    EXPECT_EQ(boxes_.Texts(),
              Lines{"SSL Connection failed for POP3 server - handshake timed out after 30 seconds"});
}

} // namespace
} // namespace tarv
