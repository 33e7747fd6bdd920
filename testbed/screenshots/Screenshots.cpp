// Renders every page of both sheets and every dialog of the console offscreen to PNG files, against
// a site of its own with the simulated services running, and prints where they are. Usage:
// tarvsms-screenshots [output directory] (default "screenshots"). It needs no display: it always renders
// offscreen. The windows it renders are listed in app/pages/ConsoleScreenshots.cpp.

#include "app/pages/ConsoleScreenshots.h"
#include "platform/ui/ProgramIcon.h"
#include "platform/ui/QtFacilities.h"
#include "testbed/screenshots/ScreenshotSite.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    const QDir directory(QDir(output).absolutePath());
    tarv::screenshots::ScreenshotSite site(directory.filePath(QStringLiteral("site")).toStdString() + "/");
    if (!site.StartServices())
        std::printf("The simulated services could not be started; the pages show them stopped.\n");

    tarv::ui::InstallQtFacilities();
    tarv::ui::LoadProgramIcon();
    const int written = tarv::RenderConsoleWindows(directory.absolutePath());
    if (written < 0)
        return 1;
    std::printf("%d screenshots in %s\n", written, qPrintable(directory.absolutePath()));
    return 0;
}
