// How long a whole modem test takes with real waits against the ideal simulated modem (PDU
// mode, answers at the first speed tried). The reads that cannot end early (the wake-up read and
// the message-prompt probe) make up most of it.

#include "ModemSite.h"
#include "SimulatedModem.h"
#include "modem/ModemTester.h"
#include "platform/MessageBox.h"

#include <benchmark/benchmark.h>

namespace tarv {
namespace {

void RunAgainstIdealModem(benchmark::State& state, const std::string& name, const char* oldTimeouts) {
    testing::ModemSite site;
    testing::SimulatedModem modem({});
    if (modem.SlavePath().empty()) {
        state.SkipWithError("modemsim did not start");
        return;
    }
    site.Configure({{"COM7", modem.SlavePath()}}, {{"Ideal GSM", modem.SlavePath()}});
    site.SetOldModemTimeouts(oldTimeouts);
    MessageBoxHandler previous =
        SetMessageBoxHandler([](const MessageBoxRequest&) { return MessageAnswer::Ok; });
    for (auto _ : state) {
        if (!RunModemTest(nullptr, name, ""))
            state.SkipWithError("the modem test failed");
    }
    SetMessageBoxHandler(previous);
}

void BM_PduModemTestOnComPort(benchmark::State& state) {
    RunAgainstIdealModem(state, "COM7:", "No");
}
void BM_PduModemTestOnComPortOldTimeouts(benchmark::State& state) {
    RunAgainstIdealModem(state, "COM7:", "Yes");
}
void BM_PduModemTestOnListedModem(benchmark::State& state) {
    RunAgainstIdealModem(state, "Ideal GSM", "No");
}

BENCHMARK(BM_PduModemTestOnComPort)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PduModemTestOnComPortOldTimeouts)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PduModemTestOnListedModem)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace tarv
