#include "app/pages/ConsoleScreenshots.h"

#include "app/pages/ConsoleSheets.h"
#include "config/AddressCache.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "libs/acct/chooser/OperatorChooser.h"
#include "messaging/pages/AuthorisedSendersDialog.h"
#include "messaging/pages/MailboxDialog.h"
#include "messaging/pages/Mm7Dialog.h"
#include "messaging/pages/UserEditor.h"
#include "platform/MessageBox.h"
#include "platform/ui/QtFacilities.h"
#include "platform/ui/SheetState.h"
#include "platform/ui/WaitWindow.h"
#include "status/pages/EventLogDialog.h"
#include "ui_DIALOG_MM7.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>

#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <memory>

namespace tarv {
namespace {

struct DialogShot {
    const char* templateName;
    std::function<QWidget*()> create;
};

// Every dialog outside the two sheets, named after its template: one line per window.
const DialogShot kDialogs[] = {
    {"DIALOG_EVENT", [] { return new EventLogDialog; }},
    {"WAITDLG", [] { return new ui::WaitWindow; }},
    {"EDIT_MAILBOX-SMS_Mailbox", [] { return new MailboxDialog(MailboxKind::Sms); }},
    {"EDIT_MAILBOX-MMS_Mailbox", [] { return new MailboxDialog(MailboxKind::Mms); }},
    {"AUTHEMAILSMS_DIALOG", [] { return new AuthorisedSendersDialog; }},
    {"DIALOG_MM7-Standard_MM7", [] { return new Mm7Dialog; }},
    // The PHP upload hides every MM7 field.
    {"DIALOG_MM7-PHP_Multipart_File_Upload",
     [] {
         auto* dialog = new Mm7Dialog;
         dialog->Form().protocolCombo->setCurrentIndex(static_cast<int>(Mm7Variation::PhpMultipart));
         return dialog;
     }},
    {"DIALOG_USERINFO", [] { return MakeSampleUserEditor(); }},
    // The operator chooser over the installed provider database, one operator picked.
    {"OPERATOR_CHOOSER",
     [] {
         auto* dialog = new OperatorChooserDialog(LoadOperatorDatabase(OperatorDatabasePath()));
         dialog->SearchEdit()->setText(QStringLiteral("Andorra"));
         dialog->OperatorList()->setCurrentRow(0);
         return dialog;
     }},
};

class Renderer {
  public:
    explicit Renderer(const QDir& directory) : directory_(directory) {}

    bool Save(QWidget* window, const QString& name) {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        const QString path = directory_.filePath(name + QStringLiteral(".png"));
        if (!window->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        ++written_;
        std::printf("%s\n", qPrintable(path));
        std::fflush(stdout);
        return true;
    }

    // Shows every page once so that the sheet takes the size of its largest page, then saves
    // each page.
    bool Sheet(ui::PropertySheet& sheet, const std::vector<SheetPageInfo>& pages, const QString& prefix) {
        sheet.Start();
        sheet.show();
        for (int i = 0; i < sheet.PageCount(); ++i)
            sheet.ShowPageUnasked(i);
        sheet.adjustSize();
        bool ok = true;
        for (int i = 0; i < sheet.PageCount(); ++i) {
            sheet.ShowPageUnasked(i);
            const QString name = QStringLiteral("%1-%2-%3-%4")
                                     .arg(prefix)
                                     .arg(i + 1)
                                     .arg(pages[i].templateName, FileSafe(pages[i].title));
            ok = Save(&sheet, name) && ok;
        }
        sheet.hide();
        return ok;
    }

    int Written() const { return written_; }

  private:
    // A page title as part of a file name: the wizard's common prefix up to the colon is left out.
    static QString FileSafe(QString text) {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0)
            text = text.mid(colon + 1).trimmed();
        text.replace(QLatin1Char(' '), QLatin1Char('_'));
        text.remove(QLatin1Char('/'));
        return text;
    }

    QDir directory_;
    int written_ = 0;
};

// The wizard once more as it looks for a network modem: a phone in the list of found modems, and
// the modem page of that phone with its MMS settings. The site's modem is put back afterwards.
bool RenderNetworkModemWizard(Renderer& renderer) {
    const std::string sms = SmsIniPath();
    const std::string saved = ReadProfileString(sms, "SMSGW", "Modem1", "", 250);
    const char* modem = "TarvSMSModem - Phone1";
    sockaddr_in phone{};
    phone.sin_family = AF_INET;
    phone.sin_port = htons(8990);
    phone.sin_addr.s_addr = htonl(0x0A0000C8); // 10.0.0.200, never contacted while rendering
    NetworkModemAddresses().CacheSetAddress("Phone1", phone);
    WriteProfileString(sms, "SMSGW", "Modem1", modem);
    WriteProfileString(sms, modem, "TarvsmsModemMMSURL", "http://mms.example.net/mms");
    WriteProfileString(sms, modem, "TarvsmsModemMMSProxy", "10.10.10.10:8080");
    WizardActive = 1;
    bool ok = false;
    {
        std::unique_ptr<ui::PropertySheet> sheet = BuildSetupWizard();
        ok = renderer.Sheet(*sheet, WizardSheetPages(), QStringLiteral("wizard-network"));
    }
    WizardActive = 0;
    ConfigChanged = 0;
    DeleteProfileSection(sms, modem);
    if (saved.empty())
        DeleteProfileKey(sms, "SMSGW", "Modem1");
    else
        WriteProfileString(sms, "SMSGW", "Modem1", saved);
    NetworkModemAddresses().CacheRemoveAddress("Phone1");
    return ok;
}

} // namespace

bool DisplayAvailable() {
    // Qt's platform setting decides when it is given; the offscreen and minimal platforms show
    // nothing to anyone.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        return !platform.startsWith("offscreen") && !platform.startsWith("minimal");
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int RenderConsoleWindows(const QString& directoryPath) {
    QDir directory(directoryPath);
    if (!directory.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(directoryPath));
        return -1;
    }
    directory.setPath(directory.absolutePath());
    Renderer renderer(directory);

    // Nobody is there to answer: a box is saved as a picture too, and answered with its default.
    int boxes = 0;
    MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& request) {
        std::unique_ptr<QMessageBox> box = ui::BuildMessageBox(request);
        box->show();
        renderer.Save(box.get(), QStringLiteral("messagebox-%1").arg(++boxes));
        return DefaultAnswer(request.buttons, request.defaultButton);
    });

    RenderingOnly = true;
    bool ok = true;
    {
        std::unique_ptr<ui::PropertySheet> sheet = BuildMainSheet();
        ConfigChanged = 0;
        ok = renderer.Sheet(*sheet, MainSheetPages(), QStringLiteral("main")) && ok;
    }
    {
        WizardActive = 1;
        std::unique_ptr<ui::PropertySheet> sheet = BuildSetupWizard();
        ok = renderer.Sheet(*sheet, WizardSheetPages(), QStringLiteral("wizard")) && ok;
        WizardActive = 0;
    }
    ok = RenderNetworkModemWizard(renderer) && ok;
    for (const DialogShot& dialog : kDialogs) {
        std::unique_ptr<QWidget> window(dialog.create());
        window->show();
        ok = renderer.Save(window.get(), QString::fromLatin1(dialog.templateName)) && ok;
    }
    RenderingOnly = false;
    SetMessageBoxHandler(std::move(previous));
    return ok ? renderer.Written() : -1;
}

} // namespace tarv
