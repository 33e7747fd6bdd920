#pragma once
// The socket side of the mail login dialogues: one connected socket, optionally carrying a TLS
// session of the TLS link module, with the line senders and the three reply readers. Every read
// returns the raw text received (NUL bytes replaced by spaces), also after a failure, so that
// failure messages can quote it.

#include "platform/Clock.h"
#include "platform/TlsLink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

// Reply buffers start at this capacity and grow geometrically.
inline constexpr std::size_t kReplyInitialCapacity = 4096;
// SMTP and POP3 replies stop growing here.
inline constexpr std::size_t kReplyLimit = 1048576;
// Reads through a TLS session ask for at least this much, whatever the socket shows.
inline constexpr std::size_t kTlsMinimumRead = 1024;
// The IMAP tagged reader gives up after this long without data, or this long in all.
inline constexpr unsigned kImapInactivitySeconds = 180;
inline constexpr unsigned kImapTotalSeconds = 1800;
inline constexpr unsigned kImapWaitSeconds = 15;

// The time base of the dialogues. Every limit is given in seconds and measured on the clock;
// tests shorten the second to run the long limits quickly against real sockets.
struct MailTiming {
    Clock* clock = &SystemClock();
    std::uint32_t msPerSecond = 1000;
};

struct MailLink {
    int socket = -1;
    void* session = nullptr;                 // a TLS session, or none: plain text
    const TlsLinkEntryPoints* tls = nullptr; // the module that made the session
    MailTiming timing;
};

// Sends text and CR LF in one call; true when the whole line was accepted.
bool SendMailLine(const MailLink& link, std::string_view text);

// Sends the tag of tagNumber, the command and CR LF in one call; true when all was accepted.
bool SendImapCommand(const MailLink& link, unsigned tagNumber, std::string_view command);

// Collects an SMTP reply until a line "ddd " ends it; true when that line starts with "2", "3"
// or "0". Gives up after timeoutSeconds without data, when the peer closes, or at kReplyLimit.
bool ReadSmtpReply(const MailLink& link, std::string& reply, unsigned timeoutSeconds);

// Collects until at least one whole line has arrived; true when one did.
bool ReadMailLine(const MailLink& link, std::string& reply, unsigned timeoutSeconds);

// Collects until the completion line of tagNumber's command; true when it says OK. Untagged
// lines and tag text within a line are passed over.
bool ReadImapTagged(const MailLink& link, unsigned tagNumber, std::string& reply);

// True when the socket (or the session) has data within the given seconds.
bool WaitReadable(const MailLink& link, unsigned seconds);

// The process-wide IMAP tag counter: incremented, then returned. Never reset.
unsigned NextImapTag();

} // namespace tarv
