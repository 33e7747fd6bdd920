// The test SMS from "Send Test SMS" to "Status:  OK -- Message Sent", against the ideal simulated
// modem on a pseudo-terminal and the gateway simulator's SMS role run as a plain child process.
//
// - BM_SendToLogLine: from the send until the simulator has written the test's log line (polled
//   every millisecond): what the gateway side costs.
// - BM_SendToOutcomeOnPageTick: the page's own one-second tick beside it: ticks come every 1000 ms
//   after the send, and the time is taken at the tick that shows the outcome. The counter
//   ticks_after_log_line says on which tick after the log line was written the outcome showed
//   (the goal: the first, at worst the second).
#include "config/Directories.h"
#include "config/Profile.h"
#include "libs/acct/AcctLib.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "queues/MessageFiles.h"
#include "queues/TestSender.h"
#include "testbed/site/SiteTools.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarv {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char kNumber[] = "+4712345678";
constexpr auto kTick = std::chrono::milliseconds(1000);
constexpr auto kOutcomeLimit = std::chrono::seconds(30);

// A site of its own: the simulator's SMS role and the modem simulator, ended when the benchmark is.
class BenchSite {
  public:
    BenchSite() {
        char pattern[] = "/tmp/tarv-testmsg-bench-XXXXXX";
        root_ = std::string(::mkdtemp(pattern)) + "/";
        ::mkdir((root_ + "data").c_str(), 0775);
        std::ofstream(root_ + "tarvsms.conf")
            << "[Directories]\nProgramData=" << root_ << "data/\n[SharedMemory]\nPrefix=tarvbench."
            << ::getpid() << ".\n[Simulator]\nBindAddress=127.0.0.1\n[Modems]\nBench Modem=" << root_
            << "modem\n";
        std::ofstream(root_ + "data/SMSGW.INI")
            << "[SMSGW]\r\nModem1=Bench Modem\r\nWebPort=" << site::FreeLoopbackPort() << "\r\n";
        SetPlatformConfig(LoadPlatformConfig(root_, root_ + "tarvsms.conf"));
        SetIniPaths(root_ + "data/SMSGW.INI", root_ + "data/MMSC.INI");
        ok_ = site::PlaceProgram(TARV_BIN_DIR "/gwsvc", root_ + "gwsvc");
        modem_ = Start({TARV_BIN_DIR "/modemsim", "--link", root_ + "modem"}, "modemsim.out");
        ok_ = ok_ && modem_ > 0 &&
              site::WaitUntil([&] { return ::access((root_ + "modem").c_str(), F_OK) == 0; },
                              std::chrono::seconds(10));
        simulator_ = Start({root_ + "gwsvc"}, "gwsvc.out");
        // The simulator listens for wakes once it runs.
        ok_ = ok_ && simulator_ > 0 &&
              site::WaitUntil([&] { return FileExists(WakeSocket()); }, std::chrono::seconds(10));
    }
    ~BenchSite() {
        for (pid_t pid : {simulator_, modem_}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                if (!site::WaitForChild(pid, std::chrono::seconds(10)))
                    ::kill(pid, SIGKILL);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    bool Ok() const { return ok_; }

  private:
    pid_t Start(const std::vector<std::string>& argv, const std::string& output) {
        ProcessOptions options;
        options.inputFromNull = true;
        options.outputFile = root_ + output;
        tarv::OsError error;
        return StartProcess(argv, options, error);
    }
    static bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
    static std::string WakeSocket();

    std::string root_;
    pid_t modem_ = 0, simulator_ = 0;
    bool ok_ = false;
};

std::string BenchSite::WakeSocket() {
    std::string path = WakeSocketPath("SMSOut", "Bench Modem");
    // A socket in the abstract namespace cannot be seen as a file: then nothing is waited for, and
    // the first send may wait for the simulator's first poll.
    return path.rfind('@', 0) == 0 ? "/dev/shm" : path;
}

class RealSite : public SystemTestSenderSite {
  public:
    // The services run outside any service manager here: they count as installed and active.
    TestServiceStates Services() override { return {true, true, true, true}; }
    void InstallServices() override {}
    void StartServices() override {}
};

bool LogLineWritten(std::uint32_t tag) {
    return FindSmsOutLogOutcome(GetProgramDataDirectory() + SmsOutLogFileNameFor(std::time(nullptr)),
                                TestMessageId(tag))
        .found;
}

void BM_SendToLogLine(benchmark::State& state) {
    BenchSite site;
    if (!site.Ok()) {
        state.SkipWithError("the simulated site did not start");
        return;
    }
    TestMessageState tests;
    RealSite real;
    TestSender sender(tests, real);
    for (auto _ : state) {
        auto begin = Clock::now();
        sender.SendTestSms(kNumber, nullptr);
        std::uint32_t tag = tests.smsTag;
        while (!LogLineWritten(tag) && Clock::now() - begin < kOutcomeLimit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        if (!LogLineWritten(tag)) {
            state.SkipWithError("no log line");
            return;
        }
        // The next tick completes the test, so that the next send starts afresh.
        sender.Tick(kNumber);
        // Distinct tags: the tick count moves on by at least a millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
BENCHMARK(BM_SendToLogLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SendToOutcomeOnPageTick(benchmark::State& state) {
    BenchSite site;
    if (!site.Ok()) {
        state.SkipWithError("the simulated site did not start");
        return;
    }
    TestMessageState tests;
    RealSite real;
    TestSender sender(tests, real);
    double ticksAfterLogLine = 0;
    for (auto _ : state) {
        auto begin = Clock::now();
        sender.SendTestSms(kNumber, nullptr);
        std::uint32_t tag = tests.smsTag;
        int ticks = 0, lineTick = -1;
        std::optional<std::string> status;
        while (Clock::now() - begin < kOutcomeLimit) {
            std::this_thread::sleep_until(begin + kTick * (ticks + 1));
            ++ticks;
            // Whether the line was there before this tick looked.
            if (lineTick < 0 && LogLineWritten(tag))
                lineTick = ticks;
            status = sender.Tick(kNumber).smsStatus;
            if (!tests.smsPending)
                break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        if (status != std::optional<std::string>(kStatusSent) || lineTick < 0) {
            state.SkipWithError("the test did not end with the sent status");
            return;
        }
        ticksAfterLogLine += ticks - lineTick + 1;
    }
    state.counters["ticks_after_log_line"] =
        benchmark::Counter(ticksAfterLogLine, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SendToOutcomeOnPageTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace tarv
