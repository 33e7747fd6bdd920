// The AT channel's read: a modem answer of any bytes, delivered in pieces of any size into a
// buffer of any capacity. The read keeps the text terminated and within the buffer, stops only at
// a final result whose line has ended (or when the answer runs out), and the final-result parser
// keeps its positions inside the text.
#include "modem/AtChannel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// A port that hands out a fixed answer a piece at a time and takes every write.
class PiecePort : public tarv::SerialPort {
  public:
    PiecePort(std::string answer, std::size_t piece) : answer_(std::move(answer)), piece_(piece) {}
    bool SetupQueues(std::size_t, std::size_t) override { return true; }
    bool GetLineSettings(tarv::LineSettings&) override { return true; }
    bool SetLineSettings(const tarv::LineSettings&) override { return true; }
    bool AcceptsSpeed(unsigned) override { return true; }
    void SetTimeouts(const tarv::CommTimeouts&) override {}
    long Write(const char*, std::size_t size, std::uint32_t) override { return static_cast<long>(size); }
    long Read(char* buffer, std::size_t size, std::uint32_t) override {
        std::size_t n = std::min({size, piece_, answer_.size() - taken_});
        std::memcpy(buffer, answer_.data() + taken_, n);
        taken_ += n;
        return static_cast<long>(n);
    }
    void ClearErrors() override {}
    tarv::OsError LastError() const override { return {}; }
    std::size_t Taken() const { return taken_; }

  private:
    std::string answer_;
    std::size_t piece_;
    std::size_t taken_ = 0;
};

class NoPorts : public tarv::SerialPortOpener {
  public:
    std::unique_ptr<tarv::SerialPort> Open(const std::string&, tarv::OsError& error) override {
        error.code = 2;
        return nullptr;
    }
};

void CheckParser(std::string_view text) {
    tarv::FinalResult result = tarv::ParseFinalResult(text);
    if (result.kind == tarv::FinalResultKind::None) {
        Check(!tarv::HasOk(text));
        return;
    }
    Check(result.line <= result.at && result.at < text.size() && result.at <= result.end &&
          result.end <= text.size());
    Check(result.complete == (result.end < text.size()));
    if (result.kind == tarv::FinalResultKind::Ok)
        Check(tarv::HasOk(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::size_t piece = 1 + data[0] % 32;
    const std::size_t capacity = 1 + (static_cast<std::size_t>(data[1]) << 8 | data[2]) % 700;
    const std::string answer(reinterpret_cast<const char*>(data) + 3, size - 3);
    CheckParser(answer);

    tarv::FakeClock clock;
    NoPorts opener;
    tarv::AtChannel channel(opener, clock);
    auto port = std::make_unique<PiecePort>(answer, piece);
    PiecePort* raw = port.get();
    channel.TakeOver(std::move(port), "COM1:");
    std::vector<char> buffer(capacity + 1, 'Z');
    buffer[capacity] = '\0';
    std::size_t got = channel.ReadResponse(buffer.data(), capacity, 1);
    Check(buffer[capacity] == '\0'); // nothing written past the capacity
    Check(got <= capacity - 1 && buffer[capacity - 1] == '\0' && buffer[got] == '\0');
    CheckParser(std::string_view(buffer.data(), got));
    // The read ended early only at the end of a final result's line.
    std::string_view taken(answer.data(), raw->Taken());
    if (raw->Taken() < answer.size())
        Check(tarv::FinalResultEnded(taken));
    // What fits is kept as it came.
    if (raw->Taken() <= capacity - 1)
        Check(got == raw->Taken() && std::memcmp(buffer.data(), answer.data(), got) == 0);
    return 0;
}
