#pragma once
// Time as the logic sees it. Waits and time-outs go through a Clock so that tests can run the
// long waits (120 s service waits, modem registration, mail time-outs) in no time, while the
// product waits for real.

#include <cstdint>

namespace tarv {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale (like the system tick count).
    virtual std::uint64_t NowMs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
};

// The real clock.
Clock& SystemClock();

// A clock that only moves when slept on or advanced: SleepMs returns at once.
class FakeClock : public Clock {
  public:
    std::uint64_t NowMs() override { return now_; }
    void SleepMs(std::uint32_t ms) override {
        now_ += ms;
        slept_ += ms;
    }
    void Advance(std::uint64_t ms) { now_ += ms; }
    std::uint64_t TotalSlept() const { return slept_; }

  private:
    std::uint64_t now_ = 1000000;
    std::uint64_t slept_ = 0;
};

} // namespace tarv
