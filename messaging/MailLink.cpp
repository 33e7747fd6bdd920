/*
 * Collects mail server replies from a plain or TLS socket into a MailReply, and sends command
 * lines. ReadReply runs a loop. It scans the text collected so far with the rule's scanner, checks
 * the byte limit and the silence and total limits, then lets ReceiveSome wait on poll and append
 * what is available. ReplyCollector appends into the reply's heap block, growing it and keeping it
 * terminated. The SMTP, line and IMAP readers each build a ReplyRule and hand it to ReadReply.
 * IMAP tags come from one process-wide atomic counter.
 */
#include "messaging/MailLink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace tarv {

MailReply::~MailReply() {
    std::free(data_);
}

// The source is left empty, so its destructor frees nothing and its View gives "".
MailReply::MailReply(MailReply&& other) noexcept
    : data_(other.data_), used_(other.used_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.used_ = 0;
    other.capacity_ = 0;
}

MailReply& MailReply::operator=(MailReply&& other) noexcept {
    // Without this check a self-move would free the block and then keep the freed pointer.
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        used_ = other.used_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.used_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

void MailReply::Clear() {
    std::free(data_);
    data_ = nullptr;
    used_ = 0;
    capacity_ = 0;
}

// Fills a MailReply in place. Allocation failures are reported, not thrown: a read that cannot
// grow its buffer fails.
class ReplyCollector {
  public:
    explicit ReplyCollector(MailReply& reply) : reply_(reply) {}

    bool Start() {
        reply_.Clear();
        // One byte beyond the capacity is allocated zero-filled, so data_[capacity] is always a
        // terminator; for example 4096 gives 4097 bytes. On failure the capacity stays 0.
        reply_.data_ = static_cast<char*>(std::calloc(kReplyInitialCapacity + 1, 1));
        reply_.capacity_ = reply_.data_ != nullptr ? kReplyInitialCapacity : 0;
        return reply_.data_ != nullptr;
    }

    // Makes room for incoming more bytes plus the terminator and one spare; never beyond what
    // the reply limit needs.
    bool MakeRoom(std::size_t incoming, ReplyGrowth growth) {
        std::size_t& capacity = reply_.capacity_;
        std::size_t used = reply_.used_;
        if (used + incoming + 2 <= capacity)
            return true;
        // Example: capacity 4096, used 4000, incoming 1024 needs 5026 bytes. HalfAgain gives 6144,
        // which exceeds 5040 and stays under kReplyLimit + 2, so 6145 bytes are reallocated and
        // the 2049 new ones are zeroed.
        std::size_t grown = growth == ReplyGrowth::HalfAgain ? capacity * 3 / 2 : capacity * 2;
        std::size_t wanted = std::min(std::max(grown, used + incoming + 16), kReplyLimit + 2);
        char* data = static_cast<char*>(std::realloc(reply_.data_, wanted + 1));
        if (data == nullptr)
            return false;
        // The old capacity byte was the terminator slot, so zeroing from there keeps every byte
        // past used_ zero.
        std::memset(data + capacity, 0, wanted + 1 - capacity);
        reply_.data_ = data;
        capacity = wanted;
        return true;
    }

    char* End() { return reply_.data_ + reply_.used_; }
    void Commit(std::size_t count) {
        char* start = End();
        // Received NUL bytes become spaces, so the text up to used_ holds no NUL and data_[used_]
        // ends it.
        for (std::size_t i = 0; i < count; ++i) {
            if (start[i] == '\0')
                start[i] = ' ';
        }
        reply_.used_ += count;
        reply_.data_[reply_.used_] = '\0';
    }
    std::size_t Used() const { return reply_.used_; }
    std::string_view View() const { return reply_.View(); }

  private:
    MailReply& reply_;
};

namespace {

// Atomic, so NextImapTag calls from several threads still get distinct values.
std::atomic<unsigned> imapTagCounter{0};

std::uint64_t NowMs(const MailLink& link) {
    return link.timing.clock->NowMs();
}

std::uint64_t SecondsToMs(const MailLink& link, unsigned seconds) {
    return static_cast<std::uint64_t>(seconds) * link.timing.msPerSecond;
}

int SessionPending(const MailLink& link) {
    return link.session != nullptr ? link.tls->sslDataPending(link.session) : 0;
}

// poll for readability: 1 ready, 0 time-out, -1 error.
int PollReadable(int socket, std::uint64_t waitMs) {
    pollfd entry{socket, POLLIN, 0};
    int result;
    do {
        // poll takes an int timeout, so longer waits are clamped; EINTR restarts the wait with the
        // full time.
        result = ::poll(&entry, 1, static_cast<int>(std::min<std::uint64_t>(waitMs, 0x7fffffff)));
    } while (result < 0 && errno == EINTR);
    // With one descriptor any positive count means readable.
    return result > 0 ? 1 : result;
}

bool SendAll(const MailLink& link, const std::string& line) {
    int length = static_cast<int>(line.size());
    if (link.session != nullptr)
        return link.tls->sslSend(link.session, line.data(), length) >= length;
    ssize_t sent;
    do {
        sent = ::send(link.socket, line.data(), line.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent >= length;
}

enum class Step { Received, TimedOut, Closed, Failed };

// One wait-and-receive round: waits up to waitMs for data, then takes what there is, never past
// the reply limit.
Step ReceiveSome(const MailLink& link, ReplyCollector& buffer, std::uint64_t waitMs, const ReplyRule& rule,
                 std::uint64_t& lastActivity) {
    // Data already decrypted inside the session does not show on the socket.
    if (SessionPending(link) <= 0) {
        int ready = PollReadable(link.socket, waitMs);
        if (ready == 0)
            return Step::TimedOut;
        if (ready < 0)
            return Step::Failed;
    }
    int available = 0;
    // FIONREAD counts bytes queued on the socket; under TLS these are encrypted bytes, so the
    // count is only a size hint.
    if (::ioctl(link.socket, FIONREAD, &available) != 0)
        return Step::Failed;
    std::size_t count = available > 0 ? static_cast<std::size_t>(available) : 0;
    if (count == 0 && link.session != nullptr) {
        int pending = SessionPending(link);
        if (pending > 0)
            count = static_cast<std::size_t>(pending);
    }
    if (count == 0)
        return Step::Closed; // readable with nothing to read: the peer has closed
    if (link.session != nullptr || rule.minimumReadAlways)
        count = std::max(count, kTlsMinimumRead);
    // Caps the read so used_ never passes kReplyLimit; for example, used 1048000 with 2000
    // available reads only 576.
    count = std::min(count, kReplyLimit - buffer.Used());
    if (!buffer.MakeRoom(count, rule.growth))
        return Step::Failed;
    long received;
    if (link.session != nullptr) {
        received = link.tls->sslRecv(link.session, buffer.End(), static_cast<int>(count));
    } else {
        do {
            received = ::recv(link.socket, buffer.End(), count, 0);
        } while (received < 0 && errno == EINTR);
    }
    if (received < 0)
        return Step::Failed;
    // Under TLS a zero-byte read is not taken as a close; it counts as Received and the loop polls
    // again.
    if (received == 0 && link.session == nullptr)
        return Step::Closed;
    // Only real data moves lastActivity, so empty reads do not reset the silence clock.
    if (received > 0)
        lastActivity = NowMs(link);
    buffer.Commit(static_cast<std::size_t>(received));
    return Step::Received;
}

ReplyRule TimedRule(unsigned timeoutSeconds) {
    ReplyRule rule;
    rule.silenceSeconds = timeoutSeconds;
    // Example: 30 seconds gives 30 s of allowed silence and 60 s in all.
    rule.totalSeconds = timeoutSeconds * kReplyTotalFactor;
    return rule;
}

} // namespace

ReplyResult ReadReply(const MailLink& link, const ReplyRule& rule, MailReply& reply) {
    ReplyCollector buffer(reply);
    ReplyResult result;
    if (!buffer.Start())
        return result;
    const std::uint64_t silenceMs = SecondsToMs(link, rule.silenceSeconds);
    const std::uint64_t totalMs = SecondsToMs(link, rule.totalSeconds);
    const std::uint64_t start = NowMs(link);
    std::uint64_t lastActivity = start;
    // Kept across scanner calls, so each scan can continue where the previous one stopped.
    std::size_t resume = 0;
    while (true) {
        result.verdict = rule.scan(buffer.View(), resume);
        if (result.verdict != ReplyScan::Incomplete) {
            result.end = ReadEnd::Complete;
            return result;
        }
        if (buffer.Used() >= kReplyLimit) {
            result.end = ReadEnd::TooLong;
            return result;
        }
        const std::uint64_t now = NowMs(link);
        const std::uint64_t quiet = now - lastActivity;
        const std::uint64_t elapsed = now - start;
        // A silence limit of 0 disables this check.
        if (quiet >= silenceMs && silenceMs > 0) {
            result.end = ReadEnd::Silent;
            return result;
        }
        if (elapsed >= totalMs) {
            // When the total limit passes before any data came, the end is reported as Silent
            // rather than Overdue.
            result.end = lastActivity == start ? ReadEnd::Silent : ReadEnd::Overdue;
            return result;
        }
        // The checks above guarantee elapsed < totalMs, and quiet < silenceMs when a silence limit
        // is set. Example: silence 30000, quiet 10000, total 60000, elapsed 50000 gives a wait of
        // 10000; an IMAP waitSeconds of 15 would cap it at 15000.
        std::uint64_t waitMs = std::min(silenceMs - quiet, totalMs - elapsed);
        if (rule.waitSeconds > 0)
            waitMs = std::min(waitMs, SecondsToMs(link, rule.waitSeconds));
        switch (ReceiveSome(link, buffer, waitMs, rule, lastActivity)) {
        case Step::Received:
        // A timed-out wait just loops, and the next pass decides whether a limit has passed.
        case Step::TimedOut:
            break;
        case Step::Closed:
            result.end = ReadEnd::Closed;
            return result;
        case Step::Failed:
            result.end = ReadEnd::Failed;
            return result;
        }
    }
}

bool SendMailLine(const MailLink& link, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return SendAll(link, line);
}

bool SendImapCommand(const MailLink& link, unsigned tagNumber, std::string_view command) {
    std::string line = ImapTagText(tagNumber);
    line += command;
    line += "\r\n";
    return SendAll(link, line);
}

ReplyResult ReadSmtpReply(const MailLink& link, MailReply& reply, unsigned timeoutSeconds) {
    ReplyRule rule = TimedRule(timeoutSeconds);
    rule.scan = ScanSmtpReply;
    return ReadReply(link, rule, reply);
}

ReplyResult ReadMailLine(const MailLink& link, MailReply& reply, unsigned timeoutSeconds) {
    ReplyRule rule = TimedRule(timeoutSeconds);
    rule.scan = ScanMailLine;
    return ReadReply(link, rule, reply);
}

ReplyResult ReadImapTagged(const MailLink& link, unsigned tagNumber, MailReply& reply) {
    const std::string tag = ImapTagText(tagNumber);
    ReplyRule rule;
    // The lambda holds tag by reference; tag outlives the ReadReply call, which is the rule's
    // whole use.
    rule.scan = [&tag](std::string_view buffer, std::size_t& resume) {
        return ScanImapTagged(buffer, tag, resume);
    };
    rule.silenceSeconds = kImapInactivitySeconds;
    rule.totalSeconds = kImapTotalSeconds;
    rule.waitSeconds = kImapWaitSeconds;
    rule.growth = ReplyGrowth::Double;
    rule.minimumReadAlways = true;
    return ReadReply(link, rule, reply);
}

ReplyResult ReadImapContinuation(const MailLink& link, unsigned tagNumber, MailReply& reply,
                                 unsigned timeoutSeconds) {
    const std::string tag = ImapTagText(tagNumber);
    ReplyRule rule = TimedRule(timeoutSeconds);
    rule.scan = [&tag](std::string_view buffer, std::size_t& resume) {
        return ScanImapContinuation(buffer, tag, resume);
    };
    return ReadReply(link, rule, reply);
}

bool WaitReadable(const MailLink& link, unsigned seconds) {
    // Data already decrypted inside the session counts as readable even when the socket itself is
    // empty.
    if (SessionPending(link) > 0)
        return true;
    return PollReadable(link.socket, SecondsToMs(link, seconds)) == 1;
}

unsigned NextImapTag() {
    // Pre-increment, so the first tag handed out is 1.
    return ++imapTagCounter;
}

} // namespace tarv
