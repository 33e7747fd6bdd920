/*
 * Keeps the sheets' shared flags and the selected modem name as process globals and locates the
 * manual. ResetSheetState clears only the sheet-wide values and leaves RenderingOnly,
 * HelpAvailable and QuietMode as they were set.
 */
#include "platform/ui/SheetState.h"

#include "config/Files.h"
#include "libs/acct/AcctLib.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"

namespace tarv {

int ConfigChanged = 0;
int WizardActive = 0;
int RerunWizard = 0;
std::string CurrentModem;

bool RenderingOnly = false;
bool HelpAvailable = false;
bool QuietMode = false;

void SetCurrentModem(std::string_view modemName) {
    CurrentModem.assign(modemName.substr(0, kCurrentModemLength));
}

std::string ManualPath() {
    return GetRealProgramDirectory() + kManualFileName;
}

bool DetectManual() {
    HelpAvailable = FileExists(ManualPath());
    return HelpAvailable;
}

void OpenManual() {
    const std::string path = ManualPath();
    // Existence is checked again at open time rather than taken from HelpAvailable.
    if (!FileExists(path))
        return;
    OpenWithCommand(GetPlatformConfig().openerCommand, path, GetRealProgramDirectory());
}

void ResetSheetState() {
    ConfigChanged = 0;
    WizardActive = 0;
    RerunWizard = 0;
    CurrentModem.clear();
}

} // namespace tarv
