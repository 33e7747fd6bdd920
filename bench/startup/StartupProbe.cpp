// The two programs the start-up benchmark times, as one executable:
//   tarv-startup-probe console <site root>   start-up, then the main sheet shown
//   tarv-startup-probe bare                   a bare dialog of eight tabs shown
// Each ends with exit code 0 as soon as its window has been shown and painted once.

#include "app/Startup.h"
#include "app/pages/ConsoleSheets.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "platform/PlatformConfig.h"
#include "platform/ui/ProgramIcon.h"
#include "platform/ui/QtFacilities.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

namespace {

// Runs the event loop until the window has been exposed and painted.
void ShowAndSettle(QWidget& window) {
    window.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

int Bare(int& argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* tabs = new QTabWidget(&dialog);
    const char* titles[] = {"Status", "Modem",  "Server",       "Users",
                            "2-Way",  "E-Mail", "Test Message", "Debug Logs"};
    for (const char* title : titles)
        tabs->addTab(new QLabel(QString::fromLatin1(title)), QString::fromLatin1(title));
    layout->addWidget(tabs);
    ShowAndSettle(dialog);
    return dialog.isVisible() ? 0 : 3;
}

int Console(int& argc, char** argv, const char* root) {
    tarv::SetPlatformConfig(tarv::PlatformConfigForRoot(std::string(root) + "/"));
    tarv::RunStartup("");
    // A configured modem: the console opens the main sheet, not the wizard.
    tarv::WriteProfileString(tarv::SmsIniPath(), "SMSGW", "Modem1", "USB GSM Modem");
    QApplication application(argc, argv);
    tarv::ui::InstallQtFacilities();
    tarv::ui::LoadProgramIcon();
    std::unique_ptr<tarv::ui::PropertySheet> sheet = tarv::BuildMainSheet();
    sheet->Start();
    ShowAndSettle(*sheet);
    const bool shown = sheet->isVisible() && sheet->PageCount() == 8 && sheet->Page(0) != nullptr;
    sheet.reset();
    tarv::ui::RemoveQtFacilities();
    return shown ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "console") == 0)
        return Console(argc, argv, argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "bare") == 0)
        return Bare(argc, argv);
    return 2;
}
