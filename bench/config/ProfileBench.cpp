// Reading one key from a large, unchanged SMSGW.INI costs about one stat() of the file; the
// same reads while another process rewrites the file show the cost of parsing it again.

#include "config/Profile.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The loop below adds kSections - 1 modem sections between [SMSGW] and [Last].
constexpr int kSections = 1000;
// Each timed iteration makes this many calls, and the per_call_ns counters divide by it.
constexpr int kReadsPerRound = 200;

// An SMSGW.INI of 1,000 sections in a temporary directory, removed at exit.
class LargeIni {
  public:
    LargeIni() {
        char pattern[] = "/tmp/tarv-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        file_ = dir_ + "/SMSGW.INI";
        // CRLF line ends throughout.
        std::string text = "[SMSGW]\r\nModem1=Wavecom Fastrack\r\nWebPort=8800\r\nDebug=Yes\r\n";
        for (int s = 1; s < kSections; ++s) {
            text += "[Modem-COM" + std::to_string(s) + "]\r\n";
            text += "Port=COM" + std::to_string(s) + "\r\nSpeed=115200\r\nPIN=\r\nSMSC=+4479000000" +
                    std::to_string(s % 10) + "\r\nInitString=AT+CMEE=1\r\n";
        }
        // The key the benchmarks read lies in the file's last section.
        text += "[Last]\r\nKey=the value at the end\r\n";
        FILE* out = std::fopen(file_.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    // Removes the whole temporary directory, along with any file the benchmarks wrote there.
    ~LargeIni() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    const std::string& File() const { return file_; }

  private:
    std::string dir_, file_;
};

const LargeIni& Ini() {
    // Made at first use, so the first benchmark that runs pays for writing the file, and destroyed
    // at program exit.
    static LargeIni ini;
    return ini;
}

void BM_Stat200(benchmark::State& state) {
    const std::string& file = Ini().File();
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerRound; ++i) {
            struct stat st {};
            // Gives the floor for the unchanged-read case: the cost of the stat() call alone.
            benchmark::DoNotOptimize(::stat(file.c_str(), &st));
        }
    }
    // Total calls as an inverted rate gives seconds per call, not calls per second.
    state.counters["per_call_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kReadsPerRound,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Stat200)->Unit(benchmark::kMicrosecond);

void BM_ReadKey200Unchanged(benchmark::State& state) {
    const std::string& file = Ini().File();
    // An old time stamp, as a settled configuration file has.
    timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), old, 0);
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerRound; ++i)
            benchmark::DoNotOptimize(tarv::ReadProfileString(file, "Last", "Key", "", 260));
    }
    state.counters["per_call_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kReadsPerRound,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadKey200Unchanged)->Unit(benchmark::kMicrosecond);

// The price of one parse: the time stamp changes before every read.
void BM_ReadKeyAfterEachChange(benchmark::State& state) {
    const std::string& file = Ini().File();
    long tick = 0;
    for (auto _ : state) {
        // Only the nanoseconds change, by one each iteration, so every read sees a stamp it has
        // not seen before.
        timespec stamp[2] = {{1'600'000'000, ++tick}, {1'600'000'000, tick}};
        ::utimensat(AT_FDCWD, file.c_str(), stamp, 0);
        // One read per iteration, so each iteration's time is one full parse.
        benchmark::DoNotOptimize(tarv::ReadProfileString(file, "Last", "Key", "", 260));
    }
}
BENCHMARK(BM_ReadKeyAfterEachChange)->Unit(benchmark::kMicrosecond);

void BM_ReadKey200WhileRewritten(benchmark::State& state) {
    const std::string& file = Ini().File();
    // Writes the key before forking, so it exists before the child starts rewriting it.
    tarv::WriteProfileString(file, "SMSGW", "Counter", "0");
    pid_t writer = ::fork();
    // The child loops forever, rewriting Counter about every 10 ms, until the parent kills it with
    // SIGKILL.
    if (writer == 0) {
        for (unsigned n = 0;; ++n) {
            tarv::WriteProfileString(file, "SMSGW", "Counter", std::to_string(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerRound; ++i)
            benchmark::DoNotOptimize(tarv::ReadProfileString(file, "Last", "Key", "", 260));
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    // How many times the file was replaced while the reads ran.
    state.counters["rewrites"] = static_cast<double>(
        std::strtoul(tarv::ReadProfileString(file, "SMSGW", "Counter", "0", 20).c_str(), nullptr, 10));
    state.counters["per_call_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kReadsPerRound,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// A minimum run of two seconds gives the writer time for many rewrites while the reads run.
BENCHMARK(BM_ReadKey200WhileRewritten)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
