// The reply readers on a plain socket pair: framing, NUL replacement, growth, the 1 MiB cap and
// the time limits (with a shortened second).

#include "messaging/MailLink.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarv {
namespace {

class SocketPairTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
    void TearDown() override {
        CloseReader();
        CloseWriter();
    }
    MailLink Link(std::uint32_t msPerSecond = 1000) {
        MailLink link;
        link.socket = fds_[0];
        link.timing.msPerSecond = msPerSecond;
        return link;
    }
    void Write(std::string_view text) {
        ASSERT_EQ(::send(fds_[1], text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    void CloseWriter() {
        if (fds_[1] != -1)
            ::close(fds_[1]);
        fds_[1] = -1;
    }
    void CloseReader() {
        if (fds_[0] != -1)
            ::close(fds_[0]);
        fds_[0] = -1;
    }
    int WriterFd() const { return fds_[1]; }

  private:
    int fds_[2] = {-1, -1};
};

TEST_F(SocketPairTest, SmtpReplyEndsAtTheFinalLineAndKeepsItsText) {
    Write("250-mail.test\r\n250-SIZE 1000\r\n250 HELP\r\n");
    MailReply reply;
    EXPECT_TRUE(ReadSmtpReply(Link(), reply, 5));
    EXPECT_EQ(reply.View(), "250-mail.test\r\n250-SIZE 1000\r\n250 HELP\r\n");

    Write("535 5.7.8 no\r\n");
    EXPECT_FALSE(ReadSmtpReply(Link(), reply, 5));
    EXPECT_EQ(reply.View(), "535 5.7.8 no\r\n");
}

TEST_F(SocketPairTest, NulBytesBecomeSpacesAndAClosedPeerEndsTheRead) {
    Write(std::string_view("220-a\0b\r\n220-c", 14));
    CloseWriter();
    MailReply reply;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadSmtpReply(Link(), reply, 120));
    EXPECT_EQ(reply.View(), "220-a b\r\n220-c");
    // A closed peer ends the read at once rather than after the two-minute limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(SocketPairTest, SilenceEndsEachReaderAtItsLimit) {
    Write("220-still thinking\r\n");
    MailReply reply;
    EXPECT_FALSE(ReadSmtpReply(Link(10), reply, 5));
    EXPECT_EQ(reply.View(), "220-still thinking\r\n");

    Write("+OK no line end");
    EXPECT_FALSE(ReadMailLine(Link(10), reply, 5));
    EXPECT_EQ(reply.View(), "+OK no line end");

    Write("\r\n* OK untagged\r\n");
    EXPECT_FALSE(ReadImapTagged(Link(2), 1, reply)); // 180 protocol seconds of silence
    EXPECT_EQ(reply.View(), "\r\n* OK untagged\r\n");
}

TEST_F(SocketPairTest, MailLineWaitsForTheLineEnd) {
    std::thread writer([this] {
        Write("+OK");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Write(" ready\r\nnext");
    });
    MailReply reply;
    EXPECT_TRUE(ReadMailLine(Link(), reply, 30));
    writer.join();
    // Whatever else arrived with the line stays in the reply.
    EXPECT_EQ(reply.View().substr(0, 11), "+OK ready\r\n");
}

TEST_F(SocketPairTest, RepliesGrowPastTheFirstBufferAndStopAtOneMebibyte) {
    std::string longLine = "250-" + std::string(200, 'x') + "\r\n";
    MailReply reply;
    {
        std::string big;
        while (big.size() < 20000)
            big += longLine;
        std::thread writer([&] { Write(big + "250 done\r\n"); });
        EXPECT_TRUE(ReadSmtpReply(Link(), reply, 30));
        writer.join();
        EXPECT_EQ(reply.View(), big + "250 done\r\n");
    }
}

// A peer that never ends its reply is cut off at exactly a mebibyte by every reader; the flood
// stops by itself after four, so a reader without the cap fails here instead of growing on.
TEST(ReplyCapTest, EveryReaderStopsAtTheCap) {
    struct Case {
        const char* name;
        std::string line;
        std::function<ReplyResult(const MailLink&, MailReply&)> read;
    };
    const Case cases[] = {
        {"SMTP", "250-" + std::string(200, 'x') + "\r\n",
         [](const MailLink& link, MailReply& reply) { return ReadSmtpReply(link, reply, 30); }},
        {"POP3 line", std::string(200, 'x'),
         [](const MailLink& link, MailReply& reply) { return ReadMailLine(link, reply, 30); }},
        {"IMAP untagged", "* 1 EXISTS " + std::string(200, 'x') + "\r\n",
         [](const MailLink& link, MailReply& reply) { return ReadImapTagged(link, 1, reply); }},
        {"IMAP continuation", "* OK " + std::string(200, 'x') + "\r\n",
         [](const MailLink& link, MailReply& reply) { return ReadImapContinuation(link, 1, reply, 30); }},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        std::thread flood([&] {
            for (std::size_t sent = 0; sent < 4 * kReplyLimit; sent += c.line.size()) {
                if (::send(fds[1], c.line.data(), c.line.size(), MSG_NOSIGNAL) <= 0)
                    break;
            }
            ::shutdown(fds[1], SHUT_WR);
        });
        MailLink link;
        link.socket = fds[0];
        MailReply reply;
        ReplyResult result = c.read(link, reply);
        ::close(fds[0]); // unblocks the flood
        flood.join();
        ::close(fds[1]);
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(result.end, ReadEnd::TooLong) << c.name;
        EXPECT_EQ(reply.Size(), kReplyLimit) << c.name;
        EXPECT_EQ(reply.View().substr(0, c.line.size()), c.line) << c.name;
    }
}

// Handing a reply on moves its block; nothing is copied.
TEST(MailReplyTest, MovingHandsTheBlockOn) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ASSERT_EQ(::send(fds[1], "220 hi\r\n", 8, 0), 8);
    MailLink link;
    link.socket = fds[0];
    MailReply reply;
    ASSERT_TRUE(ReadSmtpReply(link, reply, 5));
    const char* block = reply.View().data();
    MailReply taken = std::move(reply);
    EXPECT_EQ(taken.View().data(), block);
    EXPECT_EQ(taken.View(), "220 hi\r\n");
    EXPECT_EQ(reply.Size(), 0u);
    ::close(fds[0]);
    ::close(fds[1]);
}

// A peer that sends a byte now and then, never falling silent for the whole limit, is cut off
// by the reply's total limit (twice the silence limit) on the protocol clock.
TEST_F(SocketPairTest, TricklingPeerIsCutOffByTheTotalLimit) {
    struct Case {
        const char* name;
        std::function<ReplyResult(const MailLink&, MailReply&)> read;
    };
    const Case cases[] = {
        {"SMTP", [](const MailLink& link, MailReply& reply) { return ReadSmtpReply(link, reply, 30); }},
        {"POP3", [](const MailLink& link, MailReply& reply) { return ReadMailLine(link, reply, 60); }},
    };
    for (const Case& c : cases) {
        std::atomic<bool> stop{false};
        // One byte every 5 protocol seconds (50 ms here) for up to 20 real seconds.
        std::thread drip([&] {
            for (int i = 0; i < 400 && !stop; ++i) {
                if (::send(WriterFd(), "2", 1, MSG_NOSIGNAL) <= 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        MailLink link = Link(10);
        MailReply reply;
        auto started = std::chrono::steady_clock::now();
        ReplyResult result = c.read(link, reply);
        auto took = std::chrono::steady_clock::now() - started;
        stop = true;
        drip.join();
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(result.end, ReadEnd::Overdue) << c.name;
        // 60 or 120 protocol seconds are 0.6 or 1.2 real ones; the drip would last 20.
        EXPECT_LT(took, std::chrono::seconds(10)) << c.name;
        EXPECT_GE(reply.Size(), 5u) << c.name;
    }
}

TEST_F(SocketPairTest, ImapReaderFindsItsTagPastUntaggedLinesAndLongData) {
    std::string untagged;
    for (int i = 0; i < 200; ++i)
        untagged += "* " + std::to_string(i) + " EXISTS and some text to make it longer\r\n";
    std::string tagged = "A0012 OK [CAPABILITY " + std::string(9000, 'C') + "] Logged in\r\n";
    std::thread writer([&] {
        Write(untagged);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Write(tagged.substr(0, 700));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Write(tagged.substr(700));
    });
    MailReply reply;
    EXPECT_TRUE(ReadImapTagged(Link(), 12, reply));
    writer.join();
    EXPECT_EQ(reply.View(), untagged + tagged);
}

// A clock that the feeding thread moves: each line it sends stands for a minute of protocol time.
class SteppedClock : public Clock {
  public:
    std::uint64_t NowMs() override { return now_; }
    void SleepMs(std::uint32_t ms) override { now_ += ms; }
    void Advance(std::uint64_t ms) { now_ += ms; }

  private:
    std::atomic<std::uint64_t> now_{1000000};
};

TEST_F(SocketPairTest, ImapReaderGivesUpAfterItsTotalLimitEvenWhileDataFlows) {
    // A line a minute never reaches the 180-second silence limit, but the 1800 seconds in all
    // end the read after the 31st minute.
    SteppedClock clock;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread drip([&] {
        while (!stop) {
            // The next minute passes only once the reader has taken the previous line.
            int unread = 0;
            while (!stop && ioctl(WriterFd(), SIOCOUTQ, &unread) == 0 && unread > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            clock.Advance(60000);
            if (::send(WriterFd(), "* OK busy\r\n", 11, MSG_NOSIGNAL) <= 0)
                break;
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    MailLink link = Link();
    link.timing.clock = &clock;
    MailReply reply;
    EXPECT_FALSE(ReadImapTagged(link, 3, reply));
    stop = true;
    drip.join();
    EXPECT_GE(sent.load(), 30);
    EXPECT_NE(reply.View().find("* OK busy\r\n* OK busy\r\n"), std::string::npos);
}

TEST_F(SocketPairTest, ImapReaderFailsWhenThePeerCloses) {
    Write("* OK hello\r\nA0005 OK");
    CloseWriter();
    MailReply reply;
    EXPECT_FALSE(ReadImapTagged(Link(), 5, reply));
    EXPECT_EQ(reply.View(), "* OK hello\r\nA0005 OK");
}

TEST(ImapTagCounter, CountsUpAcrossCalls) {
    unsigned first = NextImapTag();
    EXPECT_EQ(NextImapTag(), first + 1);
    EXPECT_EQ(NextImapTag(), first + 2);
}

} // namespace
} // namespace tarv
