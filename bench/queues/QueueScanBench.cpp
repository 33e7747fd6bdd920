// ScanOutboundSms over a queue of 5,003 and of 50,000 request files, against a plain loop that
// opens, reads and closes the same files (their names listed beforehand, so the loop does
// nothing but the file reads). The scan stops opening files after 5,000 rows but still counts
// every file, so the 50,000 case measures the listing cost of the files it does not open.
#include "queues/QueueScanner.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One queue directory per size, filled once and removed when the program ends.
class RequestQueue {
  public:
    explicit RequestQueue(int files) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarv-queue-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        directory_ = pattern + "/";
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Q%06d.REQ", i);
            const std::string text =
                "[SMS]\r\nPhoneNumber=+47" + std::to_string(10000000 + i) +
                "\r\nData=Meeting moved to 14:00, see you there\r\nSubmitUser=web" + std::to_string(i % 7) +
                "\r\n" + (i % 10 == 0 ? "[ErrorDetail]\r\nRetryCount=2\r\nLastErrorInfo=No carrier\r\n" : "");
            const int fd = open((directory_ + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                std::abort();
            }
            close(fd);
        }
        DIR* listing = opendir(directory_.c_str());
        while (const dirent* entry = readdir(listing)) {
            if (entry->d_name[0] != '.') {
                names_.emplace_back(entry->d_name);
            }
        }
        closedir(listing);
    }
    ~RequestQueue() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    const std::string& Directory() const { return directory_; }
    const std::vector<std::string>& Names() const { return names_; }

  private:
    std::string directory_;
    std::vector<std::string> names_;
};

const RequestQueue& Queue(int files) {
    static std::map<int, std::unique_ptr<RequestQueue>> queues;
    auto& queue = queues[files];
    if (!queue) {
        queue = std::make_unique<RequestQueue>(files);
    }
    return *queue;
}

void BM_ScanOutboundSms(benchmark::State& state) {
    const RequestQueue& queue = Queue(static_cast<int>(state.range(0)));
    std::size_t rows = 0;
    for (auto _ : state) {
        const tarv::QueueScan scan = tarv::ScanOutboundSms(queue.Directory());
        rows = scan.rows.size();
        benchmark::DoNotOptimize(scan.total);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The plain read of every file of the queue.
void BM_RawReadAll(benchmark::State& state) {
    const RequestQueue& queue = Queue(static_cast<int>(state.range(0)));
    char buffer[8192];
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const std::string& name : queue.Names()) {
            const int fd = open((queue.Directory() + name).c_str(), O_RDONLY);
            if (fd < 0) {
                continue;
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            bytes += n > 0 ? static_cast<std::size_t>(n) : 0;
            close(fd);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The plain read of every file, finding the names by listing the directory as the scan must.
void BM_RawListAndReadAll(benchmark::State& state) {
    const RequestQueue& queue = Queue(static_cast<int>(state.range(0)));
    char buffer[8192];
    for (auto _ : state) {
        std::size_t bytes = 0;
        DIR* listing = opendir(queue.Directory().c_str());
        while (const dirent* entry = readdir(listing)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const int fd = openat(dirfd(listing), entry->d_name, O_RDONLY);
            if (fd < 0) {
                continue;
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            bytes += n > 0 ? static_cast<std::size_t>(n) : 0;
            close(fd);
        }
        closedir(listing);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The plain read of as many files as the scan opens (it stops at 5,000 rows).
void BM_RawReadFirst5000(benchmark::State& state) {
    const RequestQueue& queue = Queue(static_cast<int>(state.range(0)));
    const std::size_t count = std::min(queue.Names().size(), tarv::kMaxQueueRows);
    char buffer[8192];
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const int fd = open((queue.Directory() + queue.Names()[i]).c_str(), O_RDONLY);
            if (fd < 0) {
                continue;
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            bytes += n > 0 ? static_cast<std::size_t>(n) : 0;
            close(fd);
        }
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_ScanOutboundSms)->Arg(5003)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadAll)->Arg(5003)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawListAndReadAll)->Arg(5003)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadFirst5000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
