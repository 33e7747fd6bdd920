// The reply readers on a plain socket pair: framing, NUL replacement, growth, the 1 MiB cap and
// the time limits (with a shortened second).

#include "messaging/MailLink.h"

#include <atomic>
#include <chrono>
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
    std::string reply;
    EXPECT_TRUE(ReadSmtpReply(Link(), reply, 5));
    EXPECT_EQ(reply, "250-mail.test\r\n250-SIZE 1000\r\n250 HELP\r\n");

    Write("535 5.7.8 no\r\n");
    EXPECT_FALSE(ReadSmtpReply(Link(), reply, 5));
    EXPECT_EQ(reply, "535 5.7.8 no\r\n");
}

TEST_F(SocketPairTest, NulBytesBecomeSpacesAndAClosedPeerEndsTheRead) {
    Write(std::string_view("220-a\0b\r\n220-c", 14));
    CloseWriter();
    std::string reply;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadSmtpReply(Link(), reply, 120));
    EXPECT_EQ(reply, "220-a b\r\n220-c");
    // A closed peer ends the read at once rather than after the two-minute limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(SocketPairTest, SilenceEndsEachReaderAtItsLimit) {
    Write("220-still thinking\r\n");
    std::string reply;
    EXPECT_FALSE(ReadSmtpReply(Link(10), reply, 5));
    EXPECT_EQ(reply, "220-still thinking\r\n");

    Write("+OK no line end");
    EXPECT_FALSE(ReadMailLine(Link(10), reply, 5));
    EXPECT_EQ(reply, "+OK no line end");

    Write("\r\n* OK untagged\r\n");
    EXPECT_FALSE(ReadImapTagged(Link(2), 1, reply)); // 180 protocol seconds of silence
    EXPECT_EQ(reply, "\r\n* OK untagged\r\n");
}

TEST_F(SocketPairTest, MailLineWaitsForTheLineEnd) {
    std::thread writer([this] {
        Write("+OK");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Write(" ready\r\nnext");
    });
    std::string reply;
    EXPECT_TRUE(ReadMailLine(Link(), reply, 30));
    writer.join();
    // Whatever else arrived with the line stays in the reply.
    EXPECT_EQ(reply.substr(0, 11), "+OK ready\r\n");
}

TEST_F(SocketPairTest, RepliesGrowPastTheFirstBufferAndStopAtOneMebibyte) {
    std::string longLine = "250-" + std::string(200, 'x') + "\r\n";
    std::string reply;
    {
        std::string big;
        while (big.size() < 20000)
            big += longLine;
        std::thread writer([&] { Write(big + "250 done\r\n"); });
        EXPECT_TRUE(ReadSmtpReply(Link(), reply, 30));
        writer.join();
        EXPECT_EQ(reply, big + "250 done\r\n");
    }
    // A reply that never ends is cut off once a mebibyte has been collected.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop && ::send(WriterFd(), longLine.data(), longLine.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    EXPECT_FALSE(ReadSmtpReply(Link(), reply, 30));
    EXPECT_GE(reply.size(), kReplyLimit);
    EXPECT_LT(reply.size(), 2 * kReplyLimit);
    stop = true;
    CloseReader(); // unblocks the flood
    flood.join();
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
    std::string reply;
    EXPECT_TRUE(ReadImapTagged(Link(), 12, reply));
    writer.join();
    EXPECT_EQ(reply, untagged + tagged);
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
    std::string reply;
    EXPECT_FALSE(ReadImapTagged(link, 3, reply));
    stop = true;
    drip.join();
    EXPECT_GE(sent.load(), 30);
    EXPECT_NE(reply.find("* OK busy\r\n* OK busy\r\n"), std::string::npos);
}

TEST_F(SocketPairTest, ImapReaderFailsWhenThePeerCloses) {
    Write("* OK hello\r\nA0005 OK");
    CloseWriter();
    std::string reply;
    EXPECT_FALSE(ReadImapTagged(Link(), 5, reply));
    EXPECT_EQ(reply, "* OK hello\r\nA0005 OK");
}

TEST(ImapTagCounter, CountsUpAcrossCalls) {
    unsigned first = NextImapTag();
    EXPECT_EQ(NextImapTag(), first + 1);
    EXPECT_EQ(NextImapTag(), first + 2);
}

} // namespace
} // namespace tarv
