#pragma once
// Real mail servers on loopback for the login tests: dovecot for IMAP and POP3 (plain with the
// in-band upgrade, and TLS from the first byte) and an aiosmtpd SMTP server with AUTH LOGIN
// (plain with STARTTLS, and TLS from the first byte). Everything lives in a private temporary
// tree with a certificate made for the run; the servers are stopped, by process id, when the
// object goes.

#include "TempTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace tarv::testing {

class MailPeers {
  public:
    // The one mailbox the servers know. The password holds a double quote and a backslash, which
    // must survive the IMAP quoting.
    static constexpr const char* kUser = "gwtest";
    static constexpr const char* kPassword = "se\"cr\\et pw";

    MailPeers() = default;
    ~MailPeers();
    MailPeers(const MailPeers&) = delete;
    MailPeers& operator=(const MailPeers&) = delete;

    // Starts both servers; false with Error() telling why (a missing package included).
    bool Start();
    const std::string& Error() const { return error_; }

    std::string Imap() const { return Text(imapPort_); }
    std::string Imaps() const { return Text(imapsPort_); }
    std::string Pop3() const { return Text(pop3Port_); }
    std::string Pop3s() const { return Text(pop3sPort_); }
    // SMTP in plain text only; with STARTTLS, where AUTH is refused before the upgrade; and
    // with TLS from the first byte.
    std::string Smtp() const { return Text(smtpPort_); }
    std::string SmtpStartTls() const { return Text(smtpStartTlsPort_); }
    std::string Smtps() const { return Text(smtpsPort_); }

    // Waits (a few seconds at most) until dovecot has logged `total` logins of the service
    // ("imap" or "pop3") and returns how many of them ran over TLS.
    int DovecotTlsLogins(const std::string& service, int total) const;

  private:
    static std::string Text(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
    bool Fail(const std::string& why);
    bool MakeCertificate();
    bool StartDovecot();
    bool StartSmtp();
    void Stop(pid_t& pid);

    std::unique_ptr<TempTree> tree_;
    std::string root_; // the tree, without the closing "/"
    std::string error_;
    pid_t dovecot_ = -1;
    pid_t smtp_ = -1;
    std::uint16_t imapPort_ = 0, imapsPort_ = 0, pop3Port_ = 0, pop3sPort_ = 0, smtpPort_ = 0,
                  smtpStartTlsPort_ = 0, smtpsPort_ = 0;
};

} // namespace tarv::testing
