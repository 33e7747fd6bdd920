#pragma once
// Time that runs factor times faster than real time, safe to read from any thread: a wait of factor
// milliseconds takes one, so the long limits of the modem code pass in a fraction of a second while
// the simulated modems and phones still answer in real time.

#include "platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace tarv::testing {

class FastClock : public Clock {
  public:
    explicit FastClock(unsigned factor) : factor_(factor), start_(std::chrono::steady_clock::now()) {}
    std::uint64_t NowMs() override {
        auto elapsed = std::chrono::steady_clock::now() - start_;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
        return kBaseMs + static_cast<std::uint64_t>(us) * factor_ / 1000;
    }
    void SleepMs(std::uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t{ms} * 1000 / factor_));
    }

  private:
    static constexpr std::uint64_t kBaseMs = 1000000;
    unsigned factor_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace tarv::testing
