// What one collecting discovery run costs the processor: a run with a 20-second limit in a private
// network whose console side has a /24 (swept) and a /16 (broadcast only), with a phone on each.
// The figure is the run's CPU time (user and system, of the thread that runs it) as a share of its
// wall time; the rhythm of the run is set by its pauses, so the share stays small. Needs root (it
// makes its own network namespaces, removed when it ends).

#include "PrivateNetwork.h"
#include "modem/NetModemDiscovery.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace tarv {
namespace {

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_CollectingRunCpuShare(benchmark::State& state) {
    std::string unavailable = testing::PrivateNetworkUnavailable();
    if (!unavailable.empty()) {
        state.SkipWithError(unavailable.c_str());
        return;
    }
    testing::PrivateNetwork network;
    std::string error;
    std::string console = network.AddNamespace("c", error);
    std::string phones = console.empty() ? "" : network.AddNamespace("p", error);
    if (phones.empty() ||
        !network.AddLink(console, "c24", "10.24.0.2/24", phones, "p24", "10.24.0.1/24", error) ||
        !network.AddLink(console, "c16", "10.16.0.2/16", phones, "p16", "10.16.0.1/16", error) ||
        !network.AddAddress(phones, "p24", "10.24.0.10/24", error) ||
        !network.AddAddress(phones, "p16", "10.16.5.5/16", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    char pattern[] = "/tmp/tarv-nmbench-XXXXXX";
    std::string directory = ::mkdtemp(pattern) != nullptr ? std::string(pattern) + "/" : "/tmp/";
    testing::PhoneProcess phone24(phones, {"--name", "Phone24", "--address", "10.24.0.10"},
                                  directory + "p24.out");
    testing::PhoneProcess phone16(phones, {"--name", "Phone16", "--address", "10.16.5.5"},
                                  directory + "p16.out");
    if (!phone24.Ready() || !phone16.Ready()) {
        state.SkipWithError("phonesim did not start");
        return;
    }

    for (auto _ : state) {
        AddressCache cache;
        DiscoveryCounters counters;
        NetModemEnvironment environment;
        environment.cache = &cache;
        environment.counters = &counters;
        environment.smsIni = directory + "SMSGW.INI";
        double cpu = 0;
        double wall = 0;
        bool entered = false;
        std::thread run([&] {
            testing::InsideNamespace inside(console);
            entered = inside.Entered();
            if (!entered)
                return;
            auto start = std::chrono::steady_clock::now();
            double cpuStart = ThreadCpuSeconds();
            DiscoverNetModems("", nullptr, 20, environment);
            cpu = ThreadCpuSeconds() - cpuStart;
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        run.join();
        if (!entered) {
            state.SkipWithError("could not enter the console namespace");
            break;
        }
        state.SetIterationTime(wall);
        state.counters["cpu_ms"] = cpu * 1000;
        state.counters["cpu_share_pct"] = wall > 0 ? 100 * cpu / wall : 0;
        state.counters["broadcast_probes"] = static_cast<double>(counters.broadcastProbes);
        state.counters["sweep_probes"] = static_cast<double>(counters.sweepProbes);
        state.counters["unsent_probes"] = static_cast<double>(counters.unsentProbes);
        state.counters["datagrams"] = static_cast<double>(counters.datagrams);
        state.counters["phones_found"] = static_cast<double>(cache.Names().size());
    }
    std::remove((directory + "SMSGW.INI").c_str());
    std::remove((directory + "p24.out").c_str());
    std::remove((directory + "p16.out").c_str());
    ::rmdir(directory.c_str());
}

BENCHMARK(BM_CollectingRunCpuShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace tarv
