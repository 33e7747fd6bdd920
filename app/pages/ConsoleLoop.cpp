#include "app/pages/ConsoleLoop.h"

#include "app/pages/ConsoleSheets.h"
#include "platform/ui/WaitWindow.h"
#include "services/ServiceController.h"

#include <QPointer>

#include <memory>

namespace tarv {

InteractiveHooks ConsoleInteractiveHooks() {
    InteractiveHooks hooks;
    hooks.isSmsServiceActive = [] { return IsSmsServiceActive(); };
    hooks.isMmscServiceActive = [] { return IsMmscServiceActive(); };
    hooks.stopServices = [] { StopServices(ServiceMode::Interactive); };
    hooks.installServices = [] { return InstallServices(ServiceMode::Interactive); };
    hooks.runWizard = [] { return RunSetupWizard(); };
    hooks.runMainSheet = [] { return RunMainSheet(); };
    auto window = std::make_shared<QPointer<ui::WaitWindow>>();
    hooks.openWaitWindow = [window](const std::string& caption, const std::string& text) {
        *window = ui::OpenWaitWindow(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
    };
    hooks.closeWaitWindow = [window] { ui::CloseWaitWindow(*window); };
    return hooks;
}

} // namespace tarv
