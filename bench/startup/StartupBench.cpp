// Start-up of the console beside a bare Qt dialog of eight tabs, each a whole process from its
// start to its window shown (offscreen), in the same run: the console's figure should stay within
// four times the bare dialog's.

#include "platform/Process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string kProbe = TARV_BIN_DIR "/tarv-startup-probe";

void Run(benchmark::State& state, const std::vector<std::string>& argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (auto _ : state) {
        const tarv::ProcessResult result = tarv::RunAndWait(argv, 60000);
        if (!result.started || !result.finished || result.exitCode != 0) {
            state.SkipWithError("the probe failed");
            break;
        }
    }
}

void BM_BareDialogOfEightTabs(benchmark::State& state) {
    Run(state, {kProbe, "bare"});
}

void BM_ConsoleToMainSheet(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarv-startup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    Run(state, {kProbe, "console", pattern});
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}

} // namespace

BENCHMARK(BM_BareDialogOfEightTabs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConsoleToMainSheet)->Unit(benchmark::kMillisecond)->UseRealTime();
