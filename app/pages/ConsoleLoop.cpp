/*
 * Connects the interactive loop to the real console. ConsoleInteractiveHooks binds each hook to
 * the service controller in interactive mode, the setup wizard, the main sheet and the wait
 * window. RunInteractiveConsole creates the QApplication, installs the Qt facilities and the icon,
 * runs the loop, and removes the facilities while the application still exists. Without a display
 * it instead renders every window as pictures into "screenshots" under the program-data directory.
 */
#include "app/pages/ConsoleLoop.h"

#include "app/pages/ConsoleScreenshots.h"
#include "app/pages/ConsoleSheets.h"
#include "libs/acct/AcctLib.h"
#include "platform/MessageBox.h"
#include "platform/ui/ProgramIcon.h"
#include "platform/ui/QtFacilities.h"
#include "platform/ui/WaitWindow.h"
#include "services/ServiceController.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <memory>

namespace tarv {
namespace {

int RenderInsteadOfShowing() {
    const std::string directory = GetProgramDataDirectory() + "screenshots";
    std::printf("No display is available, so the console cannot open its windows.\n"
                "Rendering every page and dialog offscreen instead, against this site:\n");
    std::fflush(stdout);
    // Set before QApplication is constructed, so Qt picks the offscreen platform instead of
    // looking for a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so these locals must outlive the application
    // object below.
    int argc = 1;
    char name[] = "tarvsms-console";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ui::InstallQtFacilities();
    ui::LoadProgramIcon();
    const int written = RenderConsoleWindows(QString::fromStdString(directory));
    ui::RemoveQtFacilities();
    // RenderConsoleWindows returns -1 on failure, which becomes exit code 1.
    if (written < 0)
        return 1;
    std::printf("%d pictures of the console are in %s/\n"
                "Run the console where a display is available (DISPLAY set) to use it.\n",
                written, directory.c_str());
    return 0;
}

} // namespace

void LoadIconOrSay(const std::string& resource) {
    const bool loaded =
        resource.empty() ? ui::LoadProgramIcon() : ui::LoadProgramIcon(QString::fromStdString(resource));
    if (loaded)
        return;
    // Only caption and text are set; the request's other fields keep their defaults.
    MessageBoxRequest request;
    request.caption = "Debug";
    request.text = "Error loading Icon";
    ShowMessageBox(request);
}

InteractiveHooks ConsoleInteractiveHooks() {
    InteractiveHooks hooks;
    hooks.isSmsServiceActive = [] { return IsSmsServiceActive(); };
    hooks.isMmscServiceActive = [] { return IsMmscServiceActive(); };
    hooks.stopServices = [] { StopServices(ServiceMode::Interactive); };
    hooks.installServices = [] { return InstallServices(ServiceMode::Interactive); };
    hooks.runWizard = [] { return RunSetupWizard(); };
    hooks.runMainSheet = [] { return RunMainSheet(); };
    // Both lambdas share one QPointer, so close finds the window that open stored; if the window
    // is destroyed first, the pointer turns null.
    auto window = std::make_shared<QPointer<ui::WaitWindow>>();
    hooks.openWaitWindow = [window](const std::string& caption, const std::string& text) {
        *window = ui::OpenWaitWindow(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
    };
    hooks.closeWaitWindow = [window] { ui::CloseWaitWindow(*window); };
    return hooks;
}

int RunInteractiveConsole(int& argc, char** argv, const std::string& commandLine) {
    if (!DisplayAvailable())
        return RenderInsteadOfShowing();
    QApplication application(argc, argv);
    ui::InstallQtFacilities();
    // A failed icon load raises a "Debug" box through the handler installed at that time.
    LoadIconOrSay();
    const int exitCode = RunInteractiveLoop(commandLine, ConsoleInteractiveHooks());
    ui::RemoveQtFacilities();
    return exitCode;
}

} // namespace tarv
