#include "testbed/gwsim/Simulator.h"

#include "config/Profile.h"
#include "config/Values.h"
#include "platform/Clock.h"
#include "platform/PlatformConfig.h"

#include <csignal>
#include <cstdio>
#include <ctime>

namespace tarv::gwsim {
namespace {

constexpr long kTickMs = 100;
constexpr std::size_t kValueCapacity = 16;

volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int) {
    stopSignal = 1;
}

// [Simulator] IgnoreStopSignal=Yes in tarvsms.conf makes the SMS role deaf to SIGTERM, so that only
// the stop request in its status block ends it (tests of the stop request use this).
bool IgnoresStopSignal(Role role) {
    const std::string& conf = GetPlatformConfig().confFile;
    return role == Role::Sms && !conf.empty() &&
           IsYes(ReadProfileString(conf, "Simulator", "IgnoreStopSignal", "", kValueCapacity));
}

void InstallSignalHandlers(Role role) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    if (IgnoresStopSignal(role))
        action.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace

const char* StatusBlockName(Role role) {
    return role == Role::Sms ? "Global\\TARV_SMSGW_ShMem" : "Global\\TARV_MMSC_ShMem";
}

int RunSimulator(Role role) {
    InstallSignalHandlers(role);
    Context context;
    context.role = role;
    context.nowMs = SystemClock().NowMs();
    std::vector<std::unique_ptr<Module>> modules = MakeModules(role);
    std::size_t started = 0;
    int exitCode = 0;
    for (; started < modules.size(); ++started) {
        if (!modules[started]->Start(context)) {
            std::fprintf(stderr, "gateway simulator: module %s cannot start\n", modules[started]->Name());
            exitCode = 1;
            break;
        }
    }
    while (exitCode == 0 && !stopSignal && !context.stopRequested) {
        context.nowMs = SystemClock().NowMs();
        for (std::unique_ptr<Module>& module : modules)
            module->Tick(context);
        if (context.stopRequested)
            break;
        timespec pause{0, kTickMs * 1000000L};
        ::nanosleep(&pause, nullptr); // a stop signal cuts the pause short
    }
    while (started > 0)
        modules[--started]->Stop(context);
    return exitCode;
}

} // namespace tarv::gwsim
