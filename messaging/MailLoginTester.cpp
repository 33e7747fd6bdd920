#include "messaging/MailLoginTester.h"

#include "messaging/MailText.h"
#include "platform/MessageBox.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarv {

namespace {

const char* ProtocolName(MailProtocol protocol) {
    switch (protocol) {
    case MailProtocol::Smtp:
        return "SMTP";
    case MailProtocol::Imap:
        return "IMAP";
    case MailProtocol::Pop3:
        return "POP3";
    }
    return "";
}

void ShowFailure(void* owner, const std::string& text) {
    if (owner != nullptr)
        ShowErrorBox(owner, text);
}

// A failed SMTP reply in words: the reply's readable head after the prefix, or after the
// too-long prefix when the server sent more than any reply may hold.
std::string SmtpFailureText(const char* prefix, const char* tooLongPrefix, const ReplyResult& result,
                            const MailReply& reply) {
    return (result.end == ReadEnd::TooLong ? tooLongPrefix : prefix) + MailReplyExcerpt(reply.View());
}

// One test's connection: the socket, and the TLS session once there is one. Ending it frees the
// session before the socket is closed, in every outcome.
class MailConnection {
  public:
    MailConnection(void* owner, MailProtocol protocol, const MailTestEnvironment& environment)
        : owner_(owner), protocol_(protocol), environment_(environment) {
        link_.timing = environment.timing;
    }
    ~MailConnection() {
        if (link_.session != nullptr)
            link_.tls->sslFreeSession(link_.session);
        if (link_.socket != -1)
            ::close(link_.socket);
    }
    MailConnection(const MailConnection&) = delete;
    MailConnection& operator=(const MailConnection&) = delete;

    // Creates the socket, connects it to the server text's host and port (or the protocol's
    // default port) and decides whether TLS is used. Failures have been shown when false.
    bool Open(const std::string& server, bool tlsRequested) {
        link_.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (link_.socket == -1) {
            ShowFailure(owner_, std::string("Connection failed for ") + ProtocolName(protocol_) +
                                    " server - " + server);
            return false;
        }
        std::string host;
        std::uint16_t port = 0;
        SplitHostPort(server, host, port);
        if (port == 0)
            port = DefaultMailPort(protocol_, tlsRequested);
        if (ConnectToHost(link_.socket, host, port, environment_.connect) != 0) {
            ShowFailure(owner_, std::string("Connection failed for ") + ProtocolName(protocol_) +
                                    " server (" + server + ")");
            return false;
        }
        TlsLink& binding = environment_.tlsLink != nullptr ? *environment_.tlsLink : ProcessTlsLink();
        tls_ = binding.Load();
        // The module is initialised for every test, with or without TLS.
        bool ready = tls_ != nullptr && tls_->sslInitLib() != 0;
        useTls_ = ready && tlsRequested;
        return true;
    }

    bool UseTls() const { return useTls_; }
    const MailLink& Link() const { return link_; }

    // The handshake on the connected socket; on failure reason holds the module's explanation.
    bool StartTls(std::string& reason) {
        char text[TLSLINK_REASON_SIZE] = {};
        link_.session = tls_->sslInitSession(link_.socket, text);
        if (link_.session == nullptr) {
            reason = text;
            return false;
        }
        link_.tls = tls_;
        return true;
    }

  private:
    void* owner_;
    MailProtocol protocol_;
    const MailTestEnvironment& environment_;
    MailLink link_;
    const TlsLinkEntryPoints* tls_ = nullptr;
    bool useTls_ = false;
};

} // namespace

bool TestSmtpLogin(void* owner, const std::string& server, bool useTls, const std::string& user,
                   const std::string& password, const MailTestEnvironment& environment) {
    MailConnection connection(owner, MailProtocol::Smtp, environment);
    if (!connection.Open(server, useTls))
        return false;
    const std::string greeting = std::string(user.empty() ? "HELO " : "EHLO ") + "clienttest";
    MailReply reply;
    bool greetingConsumed = false;
    if (connection.UseTls()) {
        // A server that speaks first expects STARTTLS; a silent one expects TLS at once.
        if (ReadSmtpReply(connection.Link(), reply, MailTimeouts::kTlsProbe) &&
            SendMailLine(connection.Link(), greeting) &&
            ReadSmtpReply(connection.Link(), reply, MailTimeouts::kUpgradeReply) &&
            SendMailLine(connection.Link(), "STARTTLS") &&
            ReadSmtpReply(connection.Link(), reply, MailTimeouts::kUpgradeReply))
            greetingConsumed = true;
        std::string reason;
        if (!connection.StartTls(reason)) {
            ShowFailure(owner, "SSL Connection failed for SMTP server - " + server + " " + reason + ")");
            return false;
        }
    }
    const MailLink& link = connection.Link();
    if (!greetingConsumed) {
        ReplyResult greeting = ReadSmtpReply(link, reply, MailTimeouts::kGreeting);
        if (!greeting) {
            ShowFailure(owner, SmtpFailureText("Timeout Waiting for SMTP - ", "SMTP reply too long - ",
                                               greeting, reply));
            return false;
        }
    }
    if (!SendMailLine(link, greeting)) {
        ShowFailure(owner, "Error sending SMTP EHLO command");
        return false;
    }
    ReplyResult hello = ReadSmtpReply(link, reply, MailTimeouts::kSmtpReply);
    if (!hello) {
        ShowFailure(owner, SmtpFailureText("Timeout Waiting for SMTP EHLO response - ",
                                           "SMTP EHLO response too long - ", hello, reply));
        return false;
    }
    if (!user.empty()) {
        // 334 prompts and the closing 235 all count as positive replies.
        bool accepted =
            SendMailLine(link, "AUTH LOGIN") && ReadSmtpReply(link, reply, MailTimeouts::kSmtpReply) &&
            SendMailLine(link, EncodeBase64(user)) && ReadSmtpReply(link, reply, MailTimeouts::kSmtpReply) &&
            SendMailLine(link, EncodeBase64(password)) &&
            ReadSmtpReply(link, reply, MailTimeouts::kSmtpReply);
        if (!accepted) {
            ShowFailure(owner, "SMTP login failed - Invalid username and/or password?");
            return false;
        }
    }
    if (SendMailLine(link, "QUIT"))
        ReadSmtpReply(link, reply, MailTimeouts::kSmtpQuit);
    return true;
}

namespace {

// Waits for the server's go-ahead for a literal: a line starting with "+". Untagged lines (the
// greeting among them) are passed over; the command's tagged completion means it was refused.
bool WaitForContinuation(const MailLink& link, unsigned tag) {
    MailReply reply;
    return static_cast<bool>(ReadImapContinuation(link, tag, reply, MailTimeouts::kImapContinuation));
}

// Sends the LOGIN command, feeding each literal after the server's continuation, and reads the
// tagged completion.
bool ImapLogin(const MailLink& link, const std::string& user, const std::string& password) {
    ImapLoginCommand command = BuildImapLogin(user, password);
    unsigned tag = NextImapTag();
    if (!SendImapCommand(link, tag, command.pieces[0]))
        return false;
    for (int piece = 1; piece < command.count; ++piece) {
        if (!WaitForContinuation(link, tag) || !SendMailLine(link, command.pieces[piece]))
            return false;
    }
    MailReply reply;
    return static_cast<bool>(ReadImapTagged(link, tag, reply));
}

} // namespace

bool TestImapLogin(void* owner, const std::string& server, bool useTls, const std::string& user,
                   const std::string& password, const MailTestEnvironment& environment) {
    MailConnection connection(owner, MailProtocol::Imap, environment);
    if (!connection.Open(server, useTls))
        return false;
    MailReply reply;
    if (connection.UseTls()) {
        // The greeting itself is left to the tagged reader, which passes over untagged lines.
        if (WaitReadable(connection.Link(), MailTimeouts::kTlsProbe)) {
            unsigned tag = NextImapTag();
            if (SendImapCommand(connection.Link(), tag, "STARTTLS"))
                ReadImapTagged(connection.Link(), tag, reply);
        }
        std::string reason;
        if (!connection.StartTls(reason)) {
            ShowFailure(owner, "SSL Connection failed for IMAP server - " + reason);
            return false;
        }
    }
    const MailLink& link = connection.Link();
    if (!ImapLogin(link, user, password)) {
        ShowFailure(owner, "IMAP login failed - Invalid username and/or password?");
        return false;
    }
    unsigned tag = NextImapTag();
    if (SendImapCommand(link, tag, "LOGOUT"))
        ReadImapTagged(link, tag, reply);
    return true;
}

bool TestPop3Login(void* owner, const std::string& server, bool useTls, const std::string& user,
                   const std::string& password, const MailTestEnvironment& environment) {
    MailConnection connection(owner, MailProtocol::Pop3, environment);
    if (!connection.Open(server, useTls))
        return false;
    MailReply reply;
    bool greetingConsumed = false;
    if (connection.UseTls()) {
        if (ReadMailLine(connection.Link(), reply, MailTimeouts::kTlsProbe) &&
            SendMailLine(connection.Link(), "STLS") &&
            ReadMailLine(connection.Link(), reply, MailTimeouts::kUpgradeReply))
            greetingConsumed = true;
        std::string reason;
        if (!connection.StartTls(reason)) {
            ShowFailure(owner, "SSL Connection failed for POP3 server - " + reason);
            return false;
        }
    }
    const MailLink& link = connection.Link();
    // The greeting's content is not judged (a "-ERR" greeting is accepted); USER and PASS are.
    bool loggedIn = (greetingConsumed || ReadMailLine(link, reply, MailTimeouts::kGreeting)) &&
                    SendMailLine(link, "USER " + user) &&
                    ReadMailLine(link, reply, MailTimeouts::kPop3Reply) && IsPop3Positive(reply.View()) &&
                    SendMailLine(link, "PASS " + password) &&
                    ReadMailLine(link, reply, MailTimeouts::kPop3Reply) && IsPop3Positive(reply.View());
    if (!loggedIn) {
        ShowFailure(owner, "POP3 login failed - Invalid username and/or password?");
        return false;
    }
    if (SendMailLine(link, "QUIT"))
        ReadMailLine(link, reply, MailTimeouts::kPop3Reply);
    return true;
}

} // namespace tarv
