#include "messaging/MailLink.h"

#include "messaging/MailText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace tarv {

namespace {

std::atomic<unsigned> imapTagCounter{0};

enum class Growth { HalfAgain, Double };

// A zero-filled heap buffer that always keeps a NUL behind its data. Allocation failures are
// reported, not thrown: a read that cannot grow its buffer fails.
class ReplyBuffer {
  public:
    ReplyBuffer() = default;
    ~ReplyBuffer() { std::free(data_); }
    ReplyBuffer(const ReplyBuffer&) = delete;
    ReplyBuffer& operator=(const ReplyBuffer&) = delete;

    bool Allocate(std::size_t capacity) {
        data_ = static_cast<char*>(std::calloc(capacity + 1, 1));
        capacity_ = data_ != nullptr ? capacity : 0;
        return data_ != nullptr;
    }

    // Makes room for incoming more bytes plus the terminator and one spare.
    bool MakeRoom(std::size_t incoming, Growth growth) {
        if (used_ + incoming + 2 <= capacity_)
            return true;
        std::size_t grown = growth == Growth::HalfAgain ? capacity_ * 3 / 2 : capacity_ * 2;
        std::size_t capacity = std::max(grown, used_ + incoming + 16);
        char* data = static_cast<char*>(std::realloc(data_, capacity + 1));
        if (data == nullptr)
            return false;
        std::memset(data + capacity_, 0, capacity + 1 - capacity_);
        data_ = data;
        capacity_ = capacity;
        return true;
    }

    char* End() { return data_ + used_; }
    void Commit(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (data_[used_ + i] == '\0')
                data_[used_ + i] = ' ';
        }
        used_ += count;
        data_[used_] = '\0';
    }
    std::size_t Used() const { return used_; }
    std::string_view View() const { return std::string_view(data_ != nullptr ? data_ : "", used_); }

  private:
    char* data_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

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
        result = ::poll(&entry, 1, static_cast<int>(std::min<std::uint64_t>(waitMs, 0x7fffffff)));
    } while (result < 0 && errno == EINTR);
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

struct ReceiveRules {
    Growth growth;
    bool minimumReadAlways; // IMAP asks for kTlsMinimumRead even in plain text
};

// One wait-and-receive round shared by the three readers.
Step ReceiveSome(const MailLink& link, ReplyBuffer& buffer, std::uint64_t waitMs, const ReceiveRules& rules,
                 std::uint64_t& lastActivity) {
    // Data already decrypted inside the session does not show on the socket.
    if (SessionPending(link) == 0) {
        int ready = PollReadable(link.socket, waitMs);
        if (ready == 0)
            return Step::TimedOut;
        if (ready < 0)
            return Step::Failed;
    }
    int available = 0;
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
    if (link.session != nullptr || rules.minimumReadAlways)
        count = std::max(count, kTlsMinimumRead);
    if (!buffer.MakeRoom(count, rules.growth))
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
    if (received == 0 && link.session == nullptr)
        return Step::Closed;
    if (received > 0)
        lastActivity = NowMs(link);
    buffer.Commit(static_cast<std::size_t>(received));
    return Step::Received;
}

void HandOut(const ReplyBuffer& buffer, std::string& reply) {
    reply.assign(buffer.View());
}

} // namespace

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

bool ReadSmtpReply(const MailLink& link, std::string& reply, unsigned timeoutSeconds) {
    reply.clear();
    ReplyBuffer buffer;
    if (!buffer.Allocate(kReplyInitialCapacity))
        return false;
    const std::uint64_t limitMs = SecondsToMs(link, timeoutSeconds);
    const ReceiveRules rules{Growth::HalfAgain, false};
    std::uint64_t lastActivity = NowMs(link);
    std::size_t completeFrom = 0;
    ReplyScan verdict = ReplyScan::Incomplete;
    while (true) {
        verdict = ScanSmtpReply(buffer.View(), completeFrom);
        if (verdict != ReplyScan::Incomplete)
            break;
        if (NowMs(link) - lastActivity > limitMs || buffer.Used() >= kReplyLimit)
            break;
        if (ReceiveSome(link, buffer, limitMs, rules, lastActivity) != Step::Received)
            break;
    }
    HandOut(buffer, reply);
    return verdict == ReplyScan::Positive;
}

bool ReadMailLine(const MailLink& link, std::string& reply, unsigned timeoutSeconds) {
    reply.clear();
    ReplyBuffer buffer;
    if (!buffer.Allocate(kReplyInitialCapacity))
        return false;
    const std::uint64_t limitMs = SecondsToMs(link, timeoutSeconds);
    const ReceiveRules rules{Growth::HalfAgain, false};
    std::uint64_t lastActivity = NowMs(link);
    while (!HasMailLine(buffer.View())) {
        if (NowMs(link) - lastActivity > limitMs || buffer.Used() >= kReplyLimit)
            break;
        Step step = ReceiveSome(link, buffer, limitMs, rules, lastActivity);
        if (step != Step::Received && step != Step::TimedOut)
            break;
    }
    HandOut(buffer, reply);
    return HasMailLine(buffer.View());
}

bool ReadImapTagged(const MailLink& link, unsigned tagNumber, std::string& reply) {
    reply.clear();
    ReplyBuffer buffer;
    if (!buffer.Allocate(kReplyInitialCapacity))
        return false;
    const std::string tag = ImapTagText(tagNumber);
    const ReceiveRules rules{Growth::Double, true};
    const std::uint64_t start = NowMs(link);
    std::uint64_t lastActivity = start;
    std::size_t scanFrom = 0;
    ReplyScan verdict = ReplyScan::Incomplete;
    while (NowMs(link) - lastActivity <= SecondsToMs(link, kImapInactivitySeconds) &&
           NowMs(link) - start <= SecondsToMs(link, kImapTotalSeconds)) {
        verdict = ScanImapTagged(buffer.View(), tag, scanFrom);
        if (verdict != ReplyScan::Incomplete)
            break;
        Step step = ReceiveSome(link, buffer, SecondsToMs(link, kImapWaitSeconds), rules, lastActivity);
        if (step != Step::Received && step != Step::TimedOut)
            break;
    }
    HandOut(buffer, reply);
    return verdict == ReplyScan::Positive;
}

bool WaitReadable(const MailLink& link, unsigned seconds) {
    if (SessionPending(link) > 0)
        return true;
    return PollReadable(link.socket, SecondsToMs(link, seconds)) == 1;
}

unsigned NextImapTag() {
    return ++imapTagCounter;
}

} // namespace tarv
