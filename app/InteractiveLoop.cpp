/*
 * Drives the console's session through the hooks and the shared sheet state. Each pass re-reads
 * [SMSGW] Modem1 as the current modem. When needed it runs the wizard, first stopping any active
 * service and switching on debug logs, and then runs the main sheet. A page that sets RerunWizard
 * to 1 sends control round again. Otherwise the loop ends by offering to install the services when
 * a modem is configured and either service is down. Every exit returns 0, including a cancelled
 * wizard.
 */
#include "app/InteractiveLoop.h"

#include "app/CommandLine.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"
#include "platform/ui/SheetState.h"

namespace tarv {
namespace {

// [SMSGW] Modem1 is read into a buffer of this many characters.
constexpr std::size_t kModemNameCapacity = 261;

std::string ReadConfiguredModem() {
    return ReadProfileString(SmsIniPath(), "SMSGW", "Modem1", "", kModemNameCapacity);
}

bool AnyServiceActive(const InteractiveHooks& hooks) {
    return hooks.isSmsServiceActive() || hooks.isMmscServiceActive();
}

// The cursor saved by BeginWaitCursor is restored after the stop; the wait-window hooks are
// optional and skipped when empty.
void StopServicesWhileWaiting(const InteractiveHooks& hooks) {
    const int previousCursor = BeginWaitCursor();
    if (hooks.openWaitWindow)
        hooks.openWaitWindow("Please wait...", "Stopping Services...");
    hooks.stopServices();
    if (hooks.closeWaitWindow)
        hooks.closeWaitWindow();
    EndWaitCursor(previousCursor);
}

// Each wizard run switches on the debug logs of all three components.
void SwitchOnDebugLogs() {
    WriteProfileString(SmsIniPath(), "SMSGW", "Debug", "Yes");
    WriteProfileString(MmscIniPath(), "MMSC", "Debug", "Yes");
    WriteProfileString(MmswapIniPath(), "MMSWAP", "Debug", "Yes");
}

} // namespace

bool WizardRequested(std::string_view commandLine) {
    return HasSwitch(commandLine, {"-WIZARD", "/WIZARD"});
}

int RunInteractiveLoop(std::string_view commandLine, const InteractiveHooks& hooks) {
    for (;;) {
        SetCurrentModem(ReadConfiguredModem());
        // RerunWizard is cleared before the wizard runs, so one request gives one run. A "-WIZARD"
        // switch, though, matches on every pass.
        if (CurrentModem.empty() || RerunWizard == 1 || WizardRequested(commandLine)) {
            RerunWizard = 0;
            if (AnyServiceActive(hooks))
                StopServicesWhileWaiting(hooks);
            SwitchOnDebugLogs();
            // WizardActive is 1 only while the wizard is up.
            WizardActive = 1;
            const int wizardResult = hooks.runWizard();
            WizardActive = 0;
            if (wizardResult <= 0)
                return 0;
        }

        // The main sheet starts with no recorded change.
        ConfigChanged = 0;
        hooks.runMainSheet();
        if (RerunWizard == 1)
            continue;

        // The modem is read again because the sheet may have changed it. The offer appears unless
        // both services are already active.
        if (!ReadConfiguredModem().empty() && (!hooks.isSmsServiceActive() || !hooks.isMmscServiceActive())) {
            if (ShowMessageBox("Service is not active, do you wish to activate the service?",
                               MessageIcon::Question, MessageButtons::YesNo) == MessageAnswer::Yes)
                hooks.installServices();
        }
        return 0;
    }
}

} // namespace tarv
