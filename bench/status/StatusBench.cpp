// The status page's once-a-second work: one refresh without the queue count (201 modem keys, five
// of them with error files, ten counters, both status blocks), and separately the queue counts
// over 5,000 SMS request files and 5,000 complete MMS messages.
#include "config/Directories.h"
#include "platform/PlatformConfig.h"
#include "platform/SharedMemory.h"
#include "status/QueueCount.h"
#include "status/StatusRefresh.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

constexpr int kModemKeys = 201;
constexpr int kModemsWithErrors = 5;
constexpr int kQueuedMessages = 5000;
constexpr int kQueueSubdirectories = 4;
constexpr std::size_t kBlockSize = 4096; // as large as a service makes its block

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A site in a temporary directory, removed when the benchmark ends.
class BenchSite {
  public:
    BenchSite() {
        char pattern[] = "/tmp/tarv-status-bench-XXXXXX";
        root_ = std::string(::mkdtemp(pattern)) + "/";
        SetPlatformConfig(PlatformConfigForRoot(root_));
        const PlatformConfig& config = GetPlatformConfig();
        data_ = config.programDataDir;
        private_ = config.privateDataDir;
        ::mkdir(data_.c_str(), 0775);
        ::mkdir(private_.c_str(), 0775);
        ::mkdir((private_ + "STATS").c_str(), 0775);
    }
    ~BenchSite() { std::system(("rm -rf '" + root_ + "'").c_str()); }
    const std::string& Data() const { return data_; }
    const std::string& Private() const { return private_; }

  private:
    std::string root_, data_, private_;
};

// The site's own sources, with both services taken as active and the clock held still so that
// no refresh after the first counts the queues.
class BenchSources : public SystemStatusSources {
  public:
    ServiceStates Services() override { return {true, true, true, true}; }
    std::uint64_t NowSeconds() override { return 1; }
};

void BM_StatusRefreshWithoutQueueCount(benchmark::State& state) {
    BenchSite site;
    std::string ini = "[SMSGW]\r\nWebPort=8800\r\nAlertEMailQueueSize=100\r\n";
    for (int i = 1; i <= kModemKeys; ++i)
        ini += "Modem" + std::to_string(i) + "=GSM Modem " + std::to_string(i) + "\r\n";
    Put(site.Data() + "SMSGW.INI", ini);
    for (int i = 1; i <= kModemsWithErrors; ++i)
        Put(site.Private() + "GSM Modem " + std::to_string(i * 40) + ".ERR", "Modem not responding");
    std::string counts(kCounterFileSize, '\x01');
    CalendarDate today = LocalToday();
    for (const StatisticsRow& row : kStatisticsRows)
        for (const char* counter : row.counters)
            if (counter) {
                Put(CounterFilePath(site.Private(), counter, today.year), counts);
                Put(CounterFilePath(site.Private(), counter, today.year - 1), counts);
            }
    SharedMemoryBlock sms = CreateSharedMemory(kSmsGlobalStatusBlockName, kBlockSize);
    SharedMemoryBlock mmsc = CreateSharedMemory(kMmscGlobalStatusBlockName, kBlockSize);

    BenchSources sources;
    StatusMonitor monitor;
    monitor.Refresh(sources); // the first refresh counts the queues; the measured ones do not
    for (auto _ : state) {
        StatusView view = monitor.Refresh(sources);
        benchmark::DoNotOptimize(view);
        if (view.queuesCounted || view.modemText.empty())
            state.SkipWithError("refresh did not do the expected work");
    }
    RemoveSharedMemory(kSmsGlobalStatusBlockName);
    RemoveSharedMemory(kMmscGlobalStatusBlockName);
}
BENCHMARK(BM_StatusRefreshWithoutQueueCount)->Unit(benchmark::kMicrosecond);

void BM_QueueCounts(benchmark::State& state) {
    BenchSite site;
    std::string q = QueueDirectory();
    std::string vq = VaspQueueDirectory();
    for (int s = 0; s < kQueueSubdirectories; ++s) {
        ::mkdir((q + "conn" + std::to_string(s)).c_str(), 0775);
        ::mkdir((vq + "vasp" + std::to_string(s)).c_str(), 0775);
    }
    // A fifth of the messages in each queue's root, the rest spread over its subdirectories.
    for (int i = 0; i < kQueuedMessages; ++i) {
        int slot = i % (kQueueSubdirectories + 1);
        std::string sub = slot == 0 ? "" : std::to_string(slot - 1) + "/";
        std::string name = "MSG" + std::to_string(i);
        Put(q + (slot ? "conn" + sub : "") + name + ".REQ", "x");
        Put(vq + (slot ? "vasp" + sub : "") + name + ".MMS", "x");
        Put(vq + (slot ? "vasp" + sub : "") + name + ".INI", "x");
    }
    for (auto _ : state) {
        unsigned sms = CountSmsQueue();
        unsigned mms = CountMmsQueue();
        if (sms != kQueuedMessages || mms != kQueuedMessages)
            state.SkipWithError("wrong queue count");
        benchmark::DoNotOptimize(sms + mms);
    }
}
BENCHMARK(BM_QueueCounts)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarv
