#pragma once
// The socket side of the mail login dialogues: one connected socket, optionally carrying a TLS
// session of the TLS link module, the line senders, and one reply reader driven by the pure reply
// scanners of MailText.h. Every read hands out the raw text received (NUL bytes replaced by
// spaces), also after a failure, so that failure messages can quote it.

#include "messaging/MailText.h"
#include "platform/Clock.h"
#include "platform/TlsLink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarv {

// Reply buffers start at this capacity and grow geometrically.
inline constexpr std::size_t kReplyInitialCapacity = 4096;
// No reply is collected beyond this many bytes; the read stops exactly there.
inline constexpr std::size_t kReplyLimit = 1048576;
// Reads through a TLS session ask for at least this much, whatever the socket shows.
inline constexpr std::size_t kTlsMinimumRead = 1024;
// The IMAP tagged reader gives up after this long without data, or this long in all, and waits
// for the socket at most this long at a time.
inline constexpr unsigned kImapInactivitySeconds = 180;
inline constexpr unsigned kImapTotalSeconds = 1800;
inline constexpr unsigned kImapWaitSeconds = 15;
// An SMTP or POP3 reply (and an IMAP continuation) given T seconds of silence must also be
// complete within this many times T from the start of the read, however the data trickles in.
inline constexpr unsigned kReplyTotalFactor = 2;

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

// A reply as the reader hands it out: a zero-filled heap block the reply owns, holding the text
// received with NUL bytes replaced by spaces and always terminated. Moving it hands the block on
// without copying the text.
class MailReply {
  public:
    MailReply() = default;
    ~MailReply();
    MailReply(MailReply&& other) noexcept;
    MailReply& operator=(MailReply&& other) noexcept;
    MailReply(const MailReply&) = delete;
    MailReply& operator=(const MailReply&) = delete;

    std::string_view View() const { return std::string_view(data_ != nullptr ? data_ : "", used_); }
    std::size_t Size() const { return used_; }
    void Clear();

  private:
    friend class ReplyCollector;
    char* data_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

// How a read ended.
enum class ReadEnd {
    Complete, // the scanner found the end of the reply
    Silent,   // no data within the silence limit
    Overdue,  // the total limit passed while data still came
    Closed,   // the peer closed the connection
    TooLong,  // the reply reached kReplyLimit without ending
    Failed,   // a socket or TLS error, or no memory for the reply
};

struct ReplyResult {
    ReplyScan verdict = ReplyScan::Incomplete;
    ReadEnd end = ReadEnd::Failed;
    explicit operator bool() const { return verdict == ReplyScan::Positive; }
};

enum class ReplyGrowth { HalfAgain, Double };

// What ends one reply and how it is collected. scan is called on the whole text collected so far
// with a resume position it may keep between calls.
struct ReplyRule {
    std::function<ReplyScan(std::string_view, std::size_t&)> scan;
    unsigned silenceSeconds = 0;
    unsigned totalSeconds = 0;
    unsigned waitSeconds = 0; // longest single wait for the socket; 0: up to the nearer limit
    ReplyGrowth growth = ReplyGrowth::HalfAgain;
    bool minimumReadAlways = false; // ask for kTlsMinimumRead even in plain text
};

// The one reply reader: collects into reply until rule.scan decides, a limit passes, the peer
// closes, kReplyLimit bytes are held or the socket fails.
ReplyResult ReadReply(const MailLink& link, const ReplyRule& rule, MailReply& reply);

// Sends text and CR LF in one call; true when the whole line was accepted.
bool SendMailLine(const MailLink& link, std::string_view text);

// Sends the tag of tagNumber, the command and CR LF in one call; true when all was accepted.
bool SendImapCommand(const MailLink& link, unsigned tagNumber, std::string_view command);

// An SMTP reply, ended by a line "ddd "; positive when that line starts with "2", "3" or "0".
// timeoutSeconds of silence end it, and so does kReplyTotalFactor times that in all.
ReplyResult ReadSmtpReply(const MailLink& link, MailReply& reply, unsigned timeoutSeconds);

// At least one whole line, with the same limits as an SMTP reply; positive when one came.
ReplyResult ReadMailLine(const MailLink& link, MailReply& reply, unsigned timeoutSeconds);

// The completion line of tagNumber's command; positive when it says OK. Untagged lines and tag
// text within a line are passed over. kImapInactivitySeconds of silence or kImapTotalSeconds in
// all end it.
ReplyResult ReadImapTagged(const MailLink& link, unsigned tagNumber, MailReply& reply);

// The server's go-ahead for a literal of tagNumber's command: positive at a line starting with
// "+", negative at the command's tagged completion. Silence of timeoutSeconds, or
// kReplyTotalFactor times that in all, ends it.
ReplyResult ReadImapContinuation(const MailLink& link, unsigned tagNumber, MailReply& reply,
                                 unsigned timeoutSeconds);

// True when the socket (or the session) has data within the given seconds.
bool WaitReadable(const MailLink& link, unsigned seconds);

// The process-wide IMAP tag counter: incremented, then returned. Never reset.
unsigned NextImapTag();

} // namespace tarv
