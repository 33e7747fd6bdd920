// Renders every page of both sheets and every dialog of the console offscreen to PNG files, against
// a site of its own, and prints where they are. Usage: tarvsms-screenshots [output directory]
// (default "screenshots"). It needs no display: it always renders offscreen.
//
// To add a window, add one line to kDialogs.

#include "app/pages/ConsoleSheets.h"
#include "config/Files.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"
#include "platform/ui/ProgramIcon.h"
#include "platform/ui/QtFacilities.h"
#include "platform/ui/SheetState.h"
#include "platform/ui/WaitWindow.h"
#include "status/pages/EventLogDialog.h"
#include "testbed/screenshots/ScreenshotSite.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace tarv;

struct DialogShot {
    const char* templateName;
    std::function<QWidget*()> create;
};

// Every dialog outside the two sheets, named after its template.
const DialogShot kDialogs[] = {
    {"DIALOG_EVENT", [] { return new EventLogDialog; }},
    {"WAITDLG", [] { return new ui::WaitWindow; }},
};

int written = 0;

void Settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

bool Save(QWidget* window, const QDir& directory, const QString& name) {
    Settle();
    const QString path = directory.filePath(name + QStringLiteral(".png"));
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    ++written;
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A page title as part of a file name: the wizard's common prefix up to the colon is left out.
QString FileSafe(QString text) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        text = text.mid(colon + 1).trimmed();
    text.replace(QLatin1Char(' '), QLatin1Char('_'));
    text.remove(QLatin1Char(':'));
    text.remove(QLatin1Char('/'));
    return text;
}

// Shows every page once, so the sheet takes the size of its largest page, then saves each page.
bool RenderSheet(ui::PropertySheet& sheet, const std::vector<SheetPageInfo>& pages, const QString& prefix,
                 const QDir& directory) {
    sheet.Start();
    sheet.show();
    for (int i = 0; i < sheet.PageCount(); ++i)
        sheet.SetCurrentPage(i);
    sheet.adjustSize();
    bool ok = true;
    for (int i = 0; i < sheet.PageCount(); ++i) {
        if (!sheet.SetCurrentPage(i) || sheet.CurrentIndex() != i) {
            std::fprintf(stderr, "%s page %d refused to be shown\n", qPrintable(prefix), i + 1);
            ok = false;
            continue;
        }
        const QString name = QStringLiteral("%1-%2-%3-%4")
                                 .arg(prefix)
                                 .arg(i + 1)
                                 .arg(pages[i].templateName, FileSafe(pages[i].title));
        ok = Save(&sheet, directory, name) && ok;
    }
    sheet.hide();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir directory(output);
    if (!directory.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(output));
        return 1;
    }
    directory.setPath(directory.absolutePath());
    screenshots::PrepareScreenshotSite(directory.filePath(QStringLiteral("site")).toStdString() + "/");

    ui::InstallQtFacilities();
    ui::LoadProgramIcon();
    DetectManual();
    // Nobody is there to answer: a box is saved as a picture too, and answered with its default.
    int boxes = 0;
    SetMessageBoxHandler([&](const MessageBoxRequest& request) {
        std::unique_ptr<QMessageBox> box = ui::BuildMessageBox(request);
        box->show();
        Save(box.get(), directory, QStringLiteral("messagebox-%1").arg(++boxes));
        return DefaultAnswer(request.buttons, request.defaultButton);
    });

    bool ok = true;
    {
        std::unique_ptr<ui::PropertySheet> sheet = BuildMainSheet();
        ok = RenderSheet(*sheet, MainSheetPages(), QStringLiteral("main"), directory) && ok;
    }
    {
        WizardActive = 1;
        std::unique_ptr<ui::PropertySheet> sheet = BuildSetupWizard();
        ok = RenderSheet(*sheet, WizardSheetPages(), QStringLiteral("wizard"), directory) && ok;
        WizardActive = 0;
    }
    for (const DialogShot& dialog : kDialogs) {
        std::unique_ptr<QWidget> window(dialog.create());
        window->show();
        ok = Save(window.get(), directory, QString::fromLatin1(dialog.templateName)) && ok;
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(directory.absolutePath()));
    return ok ? 0 : 1;
}
