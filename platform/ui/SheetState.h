#pragma once
// The values the pages of both sheets share, and the manual. They are plain values touched only by
// the window thread; start-up sets the process-wide ones once, the interactive loop and the pages
// keep the sheet-wide ones.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarv {

// The manual, in the real program directory.
inline constexpr const char kManualFileName[] = "TarvSMS Lite.pdf";

// CurrentModem keeps at most this many characters of [SMSGW] Modem1.
inline constexpr std::size_t kCurrentModemLength = 249;

// Sheet-wide flags.
extern int ConfigChanged; // 1 when some page holds edits not yet saved
extern int WizardActive;  // 1 while the setup wizard sheet runs
extern int RerunWizard;   // 1 when the main sheet was closed so that the wizard runs again
extern std::string CurrentModem;

// Sets CurrentModem to the first kCurrentModemLength characters of a modem name.
void SetCurrentModem(std::string_view modemName);

// True while the windows are rendered to pictures rather than used by an operator (the
// screenshot command, the console without a display): a page then shows what it would show but
// starts no thread, device probe or network traffic of its own.
extern bool RenderingOnly;

// Process-wide values set during start-up.
extern bool HelpAvailable; // the manual exists
extern bool QuietMode;     // a quiet switch was given

// The manual's full path (real program directory + kManualFileName).
std::string ManualPath();

// Sets HelpAvailable from whether the manual exists, and returns it.
bool DetectManual();

// Opens the manual with the configured opener, in the manual's own directory. A missing manual
// opens nothing and shows nothing.
void OpenManual();

// Returns the sheet-wide flags to their start values (tests run several sheets in one process).
void ResetSheetState();

} // namespace tarv
