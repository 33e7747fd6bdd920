#pragma once
// Proves, before mailbox settings are saved, that the incoming server (IMAP or POP3) and the
// outgoing SMTP server accept a connection and the configured user name and password: each test
// logs in and out again, optionally over TLS (from the first byte, or after the protocol's
// in-band upgrade). A test reports its first failure in a message box owned by the owner window
// (none when owner is null) and returns whether the login succeeded. Without a usable TLS link
// module, a test asked for TLS runs in plain text.

#include "messaging/MailLink.h"
#include "modem/ConnectToHost.h"
#include "platform/TlsLink.h"

#include <string>

namespace tarv {

struct MailTestEnvironment {
    MailTiming timing;
    TlsLink* tlsLink = nullptr; // null: the process-wide binding
    ConnectEnvironment connect;
};

// The seconds each step of the dialogues may take.
struct MailTimeouts {
    static constexpr unsigned kTlsProbe = 3;
    static constexpr unsigned kUpgradeReply = 5;
    static constexpr unsigned kGreeting = 30;
    static constexpr unsigned kSmtpReply = 120;
    static constexpr unsigned kSmtpQuit = 10;
    static constexpr unsigned kPop3Reply = 60;
    static constexpr unsigned kImapContinuation = 120;
};

bool TestSmtpLogin(void* owner, const std::string& server, bool useTls, const std::string& user,
                   const std::string& password,
                   const MailTestEnvironment& environment = MailTestEnvironment());
bool TestImapLogin(void* owner, const std::string& server, bool useTls, const std::string& user,
                   const std::string& password,
                   const MailTestEnvironment& environment = MailTestEnvironment());
bool TestPop3Login(void* owner, const std::string& server, bool useTls, const std::string& user,
                   const std::string& password,
                   const MailTestEnvironment& environment = MailTestEnvironment());

} // namespace tarv
