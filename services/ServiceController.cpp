/*
 * Installs, removes, stops, starts and restarts the two services, always SMS first and then MMSC.
 * It works through a `ServiceManager`, an `Elevator` and a `Clock`; each can be replaced, and null
 * falls back to the system one. Every operation opens a full-access session. When that session, or
 * one of the services, cannot be opened, the operation counts as lacking rights. In interactive
 * mode, and only if elevation is available and the user says Yes, it then reruns itself in an
 * elevated copy with a command switch; otherwise it shows an error. Stopping polls once per second
 * for up to 120 rounds and rewrites the stop byte in the SMS status block each time.
 */
#include "services/ServiceController.h"

#include "config/Files.h"
#include "platform/Clock.h"
#include "platform/Elevation.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "platform/ServiceManager.h"
#include "platform/WaitCursor.h"
#include "services/StatusBlock.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tarv {
namespace {

// Both `executable` and `firewallArgument` are appended to the executable directory to form full
// paths.
struct ServiceDefinition {
    const char* name;
    const char* displayName;
    const char* executable;       // beside the console's executable
    const char* firewallArgument; // the interactive counterpart handed to the firewall tool
};

constexpr ServiceDefinition kSmsService = {kSmsServiceName, "Tarv SMS Gateway Lite Edition", "gwsvc",
                                           "gwapp"};
constexpr ServiceDefinition kMmscService = {kMmscServiceName, "Tarv MMS Gateway Lite Edition", "mmscsvc",
                                            "mmscapp"};
constexpr const char kFirewallTool[] = "fwconfig";

// Each wait polls at most 120 times, 1000 ms apart, so it lasts at most about two minutes.
constexpr int kWaitRounds = 120;
constexpr std::uint32_t kRoundMs = 1000;
// How long `RunElevated` waits for the elevated copy: 60000 ms.
constexpr unsigned kElevatedWaitMs = 60000;
constexpr std::uint32_t kRestartPauseMs = 2000;

// One switch per operation; the elevated copy is started with the switch of the operation it
// repeats.
constexpr const char kInstallSwitch[] = "/INSTALLSERVICE";
constexpr const char kRemoveSwitch[] = "/REMOVESERVICE";
constexpr const char kStopSwitch[] = "/STOPSERVICE";
constexpr const char kStartSwitch[] = "/STARTSERVICE";
constexpr const char kRestartSwitch[] = "/RESTARTSERVICE";

constexpr const char kModificationRightsText[] =
    "Administrator rights are required for service installation or "
    "modification.";

// Null selects the system implementation; the setters below replace these.
Clock* serviceClock = nullptr;
ServiceManager* serviceManager = nullptr;
Elevator* elevator = nullptr;

Clock& Time() {
    return serviceClock != nullptr ? *serviceClock : SystemClock();
}
ServiceManager& Manager() {
    return serviceManager != nullptr ? *serviceManager : SystemServiceManager();
}
Elevator& Elevation() {
    return elevator != nullptr ? *elevator : SystemElevator();
}

// Pending states count as active, so a service that is still stopping keeps the stop waits going.
bool IsActiveState(ServiceState state) {
    return state == ServiceState::Running || state == ServiceState::StartPending ||
           state == ServiceState::StopPending;
}

// A failed session, a missing service and a failed state query all read as inactive.
bool IsServiceActive(const char* name) {
    std::unique_ptr<ServiceManagerSession> session = Manager().Open(ManagerAccess::ReadOnly);
    if (!session)
        return false;
    std::unique_ptr<Service> service = session->OpenService(name);
    ServiceState state = ServiceState::Stopped;
    return service && service->QueryState(state) && IsActiveState(state);
}

bool IsServiceInstalled(const char* name) {
    std::unique_ptr<ServiceManagerSession> session = Manager().Open(ManagerAccess::ReadOnly);
    return session && session->OpenService(name) != nullptr;
}

// Without a session (no full access) this returns null, which callers count as lacking rights.
std::unique_ptr<Service> OpenForChange(ServiceManagerSession* session, const char* name) {
    return session != nullptr ? session->OpenService(name) : nullptr;
}

// The interactive repeat of an operation in an elevated copy of the console. True when the user
// agreed to it; the copy has then been started and waited for (or failed to start).
bool TryElevatedRepeat(ServiceMode mode, const char* switchText) {
    // Evaluation stops early, so the question is asked only in interactive mode where elevation
    // exists. What `RunElevated` returns is ignored; install and remove re-query the installed
    // state afterwards.
    if (mode != ServiceMode::Interactive || !IsVistaOrLater() || !AskToElevate())
        return false;
    Elevation().RunElevated({switchText}, kElevatedWaitMs);
    return true;
}

void ShowModificationRightsError() {
    ShowMessageBox(kModificationRightsText, MessageIcon::Error, MessageButtons::Ok,
                   kMessageTaskModal | kMessageForeground);
}

// The firewall tool is told about each service's program; it runs on its own and is not waited
// for, and a failure to start it is no failure of the installation.
void RunFirewallTool(const ServiceDefinition& service) {
    // Paths are formed by plain concatenation, so `executableDir` must already end with a
    // separator.
    const std::string dir = GetPlatformConfig().executableDir;
    const std::string tool = dir + kFirewallTool;
    if (!IsFile(tool))
        return;
    StartDetached({tool, dir + service.firewallArgument, service.displayName});
}

// Services are registered to start automatically.
ServiceConfig ConfigFor(const ServiceDefinition& service) {
    ServiceConfig config;
    config.executable = GetPlatformConfig().executableDir + service.executable;
    config.displayName = service.displayName;
    config.startType = StartType::Auto;
    return config;
}

} // namespace

void SetServiceClock(Clock* clock) {
    serviceClock = clock;
}
void SetServiceManager(ServiceManager* manager) {
    serviceManager = manager;
}
void SetElevator(Elevator* replacement) {
    elevator = replacement;
}

bool IsSmsServiceActive() {
    return IsServiceActive(kSmsService.name);
}
bool IsMmscServiceActive() {
    return IsServiceActive(kMmscService.name);
}
bool IsSmsServiceInstalled() {
    return IsServiceInstalled(kSmsService.name);
}
bool IsMmscServiceInstalled() {
    return IsServiceInstalled(kMmscService.name);
}

// The full-access session is released as soon as the check is made.
bool HasAdminRights() {
    return Manager().Open(ManagerAccess::Full) != nullptr;
}

bool IsVistaOrLater() {
    return Elevation().Available();
}

bool AskToElevate() {
    MessageAnswer answer = ShowMessageBox("Administrator rights are required for service installation or "
                                          "modification.\r\n\r\nIf you continue, the "
                                          "system will ask you to confirm that you will allow this "
                                          "application to assume administrator rights to "
                                          "perform this task.\r\n\r\nDo you wish to continue?",
                                          MessageIcon::None, MessageButtons::YesNoCancel,
                                          kMessageTaskModal | kMessageForeground);
    // No and Cancel both decline.
    return answer == MessageAnswer::Yes;
}

void RequestStop() {
    // The one write of the console to a status block.
    SharedMemoryBlock block = OpenSmsStatusBlock(StatusBlockAccess::ReadWrite);
    // A missing block (for example, no running service) or one too small for the offset is left
    // untouched.
    if (!block.IsOpen() || block.Size() <= kStopRequestOffset)
        return;
    // A single byte the service reads whole; volatile so that the store is not dropped before
    // the view is unmapped.
    *static_cast<volatile std::uint8_t*>(block.Data() + kStopRequestOffset) = 1;
}

// Without a session, success after an elevated repeat means both services are now reported
// installed. With a session, existing services are reconfigured and missing ones created; each is
// then started, and the result of `Start` is ignored.
bool InstallServices(ServiceMode mode) {
    std::unique_ptr<ServiceManagerSession> session = Manager().Open(ManagerAccess::Full);
    if (!session) {
        if (TryElevatedRepeat(mode, kInstallSwitch))
            return IsSmsServiceInstalled() && IsMmscServiceInstalled();
        ShowMessageBox("Administrator rights are required for service installation.", MessageIcon::None,
                       MessageButtons::Ok, kMessageForeground);
        return false;
    }
    // A service whose reconfiguration fails keeps its old configuration and is started anyway;
    // the installation then reports failure instead of success.
    bool allConfigured = true;
    for (const ServiceDefinition* definition : {&kSmsService, &kMmscService}) {
        // The firewall tool runs for a service before that service is configured or created.
        RunFirewallTool(*definition);
        ServiceConfig config = ConfigFor(*definition);
        std::unique_ptr<Service> service = session->OpenService(definition->name);
        if (service) {
            if (!service->ChangeConfig(config))
                allConfigured = false;
        } else {
            // If creation fails, the whole call stops here. When MMSC fails, the SMS service stays
            // installed and started.
            service = session->CreateService(definition->name, config);
            if (!service) {
                // The message is cut to fit 160 bytes, including the error code.
                char text[160];
                std::snprintf(text, sizeof text,
                              "CreateService Failed, %lu\r\nAdministrator rights are required for service "
                              "installation.",
                              static_cast<unsigned long>(session->LastError().code));
                ShowMessageBox(text, MessageIcon::None, MessageButtons::Ok, kMessageForeground);
                return false;
            }
        }
        service->Start();
    }
    return allConfigured;
}

bool RemoveServices(ServiceMode mode) {
    std::unique_ptr<ServiceManagerSession> session = Manager().Open(ManagerAccess::Full);
    // Nothing installed is nothing to remove, for a user who could have removed it; a user
    // without the rights is told so and gets a failure, not "successfully removed".
    if (!IsSmsServiceInstalled() && session)
        return true;
    // The call counts as lacking rights when there is no session, or when either service does not
    // open with full access.
    bool lackingRights = !session;
    bool result = false;

    // After `SendStop`, each round rewrites the stop byte and sleeps one second. `Delete` is
    // called even if the service is still active after 120 rounds.
    if (std::unique_ptr<Service> sms = OpenForChange(session.get(), kSmsService.name)) {
        sms->SendStop();
        for (int round = 0; round < kWaitRounds && IsSmsServiceActive(); ++round) {
            RequestStop();
            Time().SleepMs(kRoundMs);
        }
        // Only a deletion that happened counts as removal.
        if (sms->Delete())
            result = true;
    } else {
        lackingRights = true;
    }

    // The MMSC has no stop byte in a status block, so the loop only waits.
    if (std::unique_ptr<Service> mmsc = OpenForChange(session.get(), kMmscService.name)) {
        mmsc->SendStop();
        for (int round = 0; round < kWaitRounds && IsMmscServiceActive(); ++round)
            Time().SleepMs(kRoundMs);
        if (mmsc->Delete())
            result = true;
    } else {
        lackingRights = true;
    }

    // `result` is true when at least one deletion succeeded. For example, SMS deleted and MMSC not
    // gives true.
    if (!lackingRights)
        return result;
    // The session is closed before the elevated copy runs; after it finishes, success is re-read
    // from the installed state.
    session.reset();
    if (TryElevatedRepeat(mode, kRemoveSwitch))
        return !IsSmsServiceInstalled() && !IsMmscServiceInstalled();
    ShowMessageBox("Administrator rights are required for service modification.", MessageIcon::None,
                   MessageButtons::Ok, kMessageForeground);
    // Without elevation, `result` reflects only the deletions made here, which is false when there
    // was no session.
    return result;
}

void StopServices(ServiceMode mode) {
    bool lackingRights = false;
    std::unique_ptr<ServiceManagerSession> session = Manager().Open(ManagerAccess::Full);
    if (!session)
        lackingRights = true;

    // For SMS, both the service manager's stop and the status block's stop byte are sent.
    if (std::unique_ptr<Service> sms = OpenForChange(session.get(), kSmsService.name)) {
        sms->SendStop();
        RequestStop();
    } else {
        lackingRights = true;
    }
    if (std::unique_ptr<Service> mmsc = OpenForChange(session.get(), kMmscService.name))
        mmsc->SendStop();
    else
        lackingRights = true;

    if (!lackingRights) {
        // Loops while either service is active, rewriting the stop byte each round, for at most
        // 120 rounds.
        for (int round = 0; round < kWaitRounds && (IsSmsServiceActive() || IsMmscServiceActive()); ++round) {
            RequestStop();
            Time().SleepMs(kRoundMs);
        }
        return;
    }
    session.reset();
    // The stop requests already sent to any service that did open are not undone.
    if (!TryElevatedRepeat(mode, kStopSwitch))
        ShowModificationRightsError();
}

void StartServices(ServiceMode mode) {
    bool lackingRights = false;
    std::unique_ptr<ServiceManagerSession> session = Manager().Open(ManagerAccess::Full);
    if (!session)
        lackingRights = true;

    for (const ServiceDefinition* definition : {&kSmsService, &kMmscService}) {
        std::unique_ptr<Service> service = OpenForChange(session.get(), definition->name);
        if (!service) {
            lackingRights = true;
            continue;
        }
        // A service that is already running is not an error and shows no message.
        if (!service->Start() && service->LastError().code != kServiceAlreadyRunning) {
            char text[64];
            // The message fits in 64 bytes, including the error code.
            std::snprintf(text, sizeof text, "Error %lu starting service",
                          static_cast<unsigned long>(service->LastError().code));
            ShowMessageBox(text, MessageIcon::Error);
        }
    }

    if (!lackingRights) {
        // Only the SMS service is waited for; the MMSC is not polled.
        for (int sleeps = 0; !IsSmsServiceActive() && sleeps < kWaitRounds; ++sleeps)
            Time().SleepMs(kRoundMs);
        return;
    }
    session.reset();
    if (!TryElevatedRepeat(mode, kStartSwitch))
        ShowModificationRightsError();
}

// Whether a restart is possible depends only on opening the SMS service with full access. That
// session closes at the end of the block, before `StopServices` opens its own.
void RestartServices(ServiceMode mode) {
    bool mayRestart = false;
    {
        std::unique_ptr<ServiceManagerSession> session = Manager().Open(ManagerAccess::Full);
        mayRestart = session && session->OpenService(kSmsService.name) != nullptr;
    }
    if (mayRestart) {
        // The wait cursor covers the stop wait, a 2000 ms pause and the start wait.
        ScopedWaitCursor waitCursor;
        StopServices(mode);
        Time().SleepMs(kRestartPauseMs);
        StartServices(mode);
        return;
    }
    // Without rights, the whole restart is repeated elevated under one switch, instead of separate
    // stop and start repeats that would each ask.
    if (!TryElevatedRepeat(mode, kRestartSwitch))
        ShowModificationRightsError();
}

} // namespace tarv
