// The outbound SMS window over a queue of 50,000 request files, of which it shows 5,000 rows:
// opening it up to its first paint, a click on each column (sort and repaint), and the minute's
// refresh, beside the scan alone over the same queue in the same run. Goals: a sort under 50 ms,
// a refresh within 1.5 times the scan.
#include "queues/QueueScanner.h"
#include "queues/pages/QueueViewer.h"
#include "ui_DIALOG_SMSQ.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kStoreFiles = 50000;
constexpr int kSubdirectories = 10;

QApplication& Application() {
    static int argc = 1;
    static char name[] = "queue_viewer_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

// The queue, filled once (root and ten subdirectories, as the services spread it) and removed
// when the program ends.
class Store {
  public:
    Store() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarv-viewer-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        directory_ = pattern + "/";
        for (int i = 0; i < kStoreFiles; ++i) {
            const int folder = i % (kSubdirectories + 1);
            const std::string sub = folder == 0 ? std::string() : "S" + std::to_string(folder) + "/";
            if (i <= kSubdirectories)
                std::filesystem::create_directories(directory_ + sub);
            char name[32];
            std::snprintf(name, sizeof name, "Q%06d.REQ", (i * 7919) % kStoreFiles);
            const std::string text =
                "[SMS]\r\nPhoneNumber=+47" + std::to_string(10000000 + (i * 31) % 99991) +
                "\r\nData=Meeting moved to 14:00\r\nSubmitUser=web" + std::to_string(i % 7) + "\r\n" +
                (i % 10 == 0 ? "[ErrorDetail]\r\nRetryCount=2\r\nLastErrorInfo=No carrier\r\n" : "");
            const int fd =
                open((directory_ + sub + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                std::abort();
            close(fd);
        }
    }
    ~Store() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    const std::string& Directory() const { return directory_; }

  private:
    std::string directory_;
};

const Store& TheStore() {
    static Store store;
    return store;
}

void Paint(tarv::QueueViewer& viewer) {
    QApplication::processEvents();
    benchmark::DoNotOptimize(viewer.grab());
}

void BM_ScanAlone(benchmark::State& state) {
    const std::string& store = TheStore().Directory();
    for (auto _ : state) {
        tarv::QueueScan scan = tarv::ScanOutboundSms(store);
        benchmark::DoNotOptimize(scan.rows.data());
        state.counters["rows"] = static_cast<double>(scan.rows.size());
        state.counters["total"] = scan.total;
    }
}
BENCHMARK(BM_ScanAlone)->Unit(benchmark::kMillisecond);

void BM_OpenToFirstPaint(benchmark::State& state) {
    Application();
    const std::string& store = TheStore().Directory();
    for (auto _ : state) {
        tarv::QueueViewer viewer(tarv::QueueKind::OutboundSms, store);
        viewer.show();
        Paint(viewer);
    }
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond);

// Each iteration is one click on the column: ascending and descending alternate.
void BM_SortColumn(benchmark::State& state) {
    Application();
    tarv::QueueViewer viewer(tarv::QueueKind::OutboundSms, TheStore().Directory());
    viewer.show();
    Paint(viewer);
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        viewer.SortByColumn(column);
        Paint(viewer);
    }
    state.SetLabel(tarv::TraitsOf(tarv::QueueKind::OutboundSms).columns[static_cast<std::size_t>(column)]);
}
BENCHMARK(BM_SortColumn)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Refresh(benchmark::State& state) {
    Application();
    tarv::QueueViewer viewer(tarv::QueueKind::OutboundSms, TheStore().Directory());
    viewer.show();
    Paint(viewer);
    viewer.SortByColumn(2); // a key that is not the opening's
    for (auto _ : state) {
        viewer.Refresh();
        Paint(viewer);
    }
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

} // namespace
