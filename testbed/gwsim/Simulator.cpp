#include "testbed/gwsim/Simulator.h"

#include "config/Profile.h"
#include "config/Values.h"
#include "platform/Clock.h"
#include "platform/PlatformConfig.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tarv::gwsim {
namespace {

constexpr long kTickMs = 100;
constexpr std::size_t kSettingCapacity = 260;

constexpr long kContinueWaitMs = 5000;

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t continueSignal = 0;

void OnStopSignal(int signal) {
    stopSignal = signal;
}

void OnContinueSignal(int) {
    continueSignal = 1;
}

// True when a service supervisor started the simulator: runsv, or the init system. Both stop a
// service with TERM followed by CONT.
bool StartedBySupervisor() {
    const pid_t parent = ::getppid();
    if (parent == 1)
        return true;
    std::ifstream comm("/proc/" + std::to_string(parent) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == "runsv";
}

// When the sanitizer builds check for leaks at exit, they stop the process for a moment; a CONT
// that arrives then cancels that stop and the check waits for it for ever (the service never
// ends). So a supervised simulator stopped by TERM waits for the CONT that follows (at most
// kContinueWaitMs) before it ends.
void WaitForTheContinueAfterTerm(bool supervised) {
    if (!supervised || stopSignal != SIGTERM)
        return;
    for (long waited = 0; !continueSignal && waited < kContinueWaitMs; waited += kTickMs / 10) {
        timespec pause{0, kTickMs / 10 * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
}

// [Simulator] IgnoreStopSignal=Yes in tarvsms.conf makes the SMS role deaf to SIGTERM, so that only
// the stop request in its status block ends it (tests of the stop request use this).
bool IgnoresStopSignal(Role role) {
    return role == Role::Sms && IsYes(SimulatorSetting("IgnoreStopSignal"));
}

void InstallSignalHandlers(Role role) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    if (IgnoresStopSignal(role))
        action.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &action, nullptr);
    struct sigaction onContinue {};
    onContinue.sa_handler = OnContinueSignal;
    sigemptyset(&onContinue.sa_mask);
    ::sigaction(SIGCONT, &onContinue, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace

const char* StatusBlockName(Role role) {
    return role == Role::Sms ? "Global\\TARV_SMSGW_ShMem" : "Global\\TARV_MMSC_ShMem";
}

std::string SimulatorSetting(const char* key, const char* fallback) {
    const std::string& conf = GetPlatformConfig().confFile;
    return conf.empty() ? std::string(fallback)
                        : ReadProfileString(conf, "Simulator", key, fallback, kSettingCapacity);
}

int RunSimulator(Role role) {
    const bool supervised = StartedBySupervisor();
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
    WaitForTheContinueAfterTerm(supervised);
    return exitCode;
}

} // namespace tarv::gwsim
