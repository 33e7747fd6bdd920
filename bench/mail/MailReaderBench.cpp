// The mail reply readers on long replies: buffers grow geometrically and the IMAP reader looks at
// each line once, so collecting a reply costs time in proportion to its size. (Every reply stops
// at 1 MiB by design, so the sizes stay below it.)

#include "messaging/MailLink.h"
#include "messaging/MailText.h"

#include <benchmark/benchmark.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using tarv::MailLink;

// Writes text into one end of a socket pair from a thread while the reader runs on the other.
class Feed {
  public:
    explicit Feed(std::string text) : text_(std::move(text)) { socketpair(AF_UNIX, SOCK_STREAM, 0, fds_); }
    ~Feed() {
        if (writer_.joinable())
            writer_.join();
        close(fds_[0]);
        close(fds_[1]);
    }
    void Start(std::size_t chunk) {
        writer_ = std::thread([this, chunk] {
            for (std::size_t at = 0; at < text_.size(); at += chunk) {
                std::size_t size = std::min(chunk, text_.size() - at);
                if (send(fds_[1], text_.data() + at, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
                    return;
            }
        });
    }
    MailLink Link() const {
        MailLink link;
        link.socket = fds_[0];
        return link;
    }

  private:
    std::string text_;
    int fds_[2];
    std::thread writer_;
};

std::string Lines(const char* prefix, std::size_t bytes) {
    std::string line = std::string(prefix) + std::string(70, 'x') + "\r\n";
    std::string text;
    while (text.size() < bytes)
        text += line;
    return text;
}

void BM_ReadSmtpReply(benchmark::State& state) {
    std::string reply = Lines("250-", static_cast<std::size_t>(state.range(0))) + "250 done\r\n";
    for (auto _ : state) {
        Feed feed(reply);
        feed.Start(16384);
        tarv::MailReply got;
        if (!tarv::ReadSmtpReply(feed.Link(), got, 30))
            state.SkipWithError("reply not read");
        benchmark::DoNotOptimize(got.View().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_ReadSmtpReply)->RangeMultiplier(4)->Range(4 << 10, 512 << 10)->Unit(benchmark::kMillisecond);

void BM_ReadImapTagged(benchmark::State& state) {
    std::string reply = Lines("* ", static_cast<std::size_t>(state.range(0))) + "A0001 OK done\r\n";
    for (auto _ : state) {
        Feed feed(reply);
        feed.Start(4096);
        tarv::MailReply got;
        if (!tarv::ReadImapTagged(feed.Link(), 1, got))
            state.SkipWithError("reply not read");
        benchmark::DoNotOptimize(got.View().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_ReadImapTagged)->RangeMultiplier(4)->Range(4 << 10, 512 << 10)->Unit(benchmark::kMillisecond);

// The scanner alone, fed a growing buffer in 1 KiB steps as the reader would.
void BM_ScanImapTaggedGrowing(benchmark::State& state) {
    std::string reply = Lines("* ", static_cast<std::size_t>(state.range(0))) + "A0001 OK done\r\n";
    for (auto _ : state) {
        std::size_t from = 0;
        tarv::ReplyScan verdict = tarv::ReplyScan::Incomplete;
        for (std::size_t held = 1024; verdict == tarv::ReplyScan::Incomplete; held += 1024)
            verdict = tarv::ScanImapTagged(std::string_view(reply).substr(0, std::min(held, reply.size())),
                                           "A0001 ", from);
        benchmark::DoNotOptimize(verdict);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_ScanImapTaggedGrowing)->RangeMultiplier(4)->Range(4 << 10, 4 << 20);

} // namespace
