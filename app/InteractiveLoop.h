#pragma once
// The interactive console: the setup wizard when no modem is configured or when asked for, then
// the main sheet, the wizard again whenever a page asks for it, and at the end the offer to start
// the services. The sheets, the service operations and the please-wait window are reached through
// hooks, so the loop runs in tests without windows or a service manager.

#include <functional>
#include <string>
#include <string_view>

namespace tarv {

struct InteractiveHooks {
    // Shows the setup wizard modally: greater than 0 when finished, 0 or less when cancelled.
    std::function<int()> runWizard;
    // Shows the main sheet modally; its result is not used.
    std::function<int()> runMainSheet;
    std::function<bool()> isSmsServiceActive;
    std::function<bool()> isMmscServiceActive;
    std::function<void()> stopServices;    // interactive mode
    std::function<bool()> installServices; // interactive mode: installs or reconfigures, then starts
    // The please-wait window around the service stop before the wizard; may be left empty.
    std::function<void(const std::string& caption, const std::string& text)> openWaitWindow;
    std::function<void()> closeWaitWindow;
};

// True when the command line asks for the wizard ("-WIZARD" or "/WIZARD", any case, anywhere).
bool WizardRequested(std::string_view commandLine);

// Runs the loop and returns the process's exit code.
int RunInteractiveLoop(std::string_view commandLine, const InteractiveHooks& hooks);

} // namespace tarv
