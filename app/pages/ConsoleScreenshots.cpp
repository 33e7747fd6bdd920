#include "app/pages/ConsoleScreenshots.h"

#include "app/pages/ConsoleSheets.h"
#include "config/AddressCache.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "libs/acct/chooser/OperatorChooser.h"
#include "messaging/pages/AuthorisedSendersDialog.h"
#include "messaging/pages/KeywordEditor.h"
#include "messaging/pages/MailboxDialog.h"
#include "messaging/pages/Mm7Dialog.h"
#include "messaging/pages/ReceivePage.h"
#include "messaging/pages/UserEditor.h"
#include "modem/ModemTranscript.h"
#include "platform/MessageBox.h"
#include "platform/ui/QtFacilities.h"
#include "platform/ui/SheetState.h"
#include "platform/ui/WaitWindow.h"
#include "queues/QueueScanner.h"
#include "queues/pages/MmsDetailsDialog.h"
#include "queues/pages/QueueViewer.h"
#include "status/pages/CounterChartDialog.h"
#include "status/pages/EventLogDialog.h"
#include "status/pages/StatusPage.h"
#include "ui_DIALOG_MM7.h"
#include "ui_DIALOG_RECV.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>

#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <memory>

namespace tarv {
namespace {

// The details of the site's newest received MMS (an empty window when it has none).
QWidget* NewestReceivedMms() {
    const std::string store = MmsInDirectory();
    QueueScan scan = ScanReceivedMms(store);
    std::string newest;
    std::string newestTime;
    for (const QueueEntry& row : scan.rows) {
        if (newest.empty() || row.Text(4) > newestTime) {
            newest = std::string(row.Text(0));
            newestTime = std::string(row.Text(4));
        }
    }
    return new MmsDetailsDialog(newest.empty() ? std::string() : store + newest, store);
}

// The latest modem test transcript in a plain text view, as an editor shows the file.
QWidget* TranscriptView() {
    auto* view = new QPlainTextEdit;
    QFile file(QString::fromStdString(LatestModemTranscript(ModemTranscriptDirectory())));
    if (file.open(QIODevice::ReadOnly))
        view->setPlainText(QString::fromUtf8(file.readAll()));
    view->setReadOnly(true);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->resize(760, 420);
    return view;
}

struct DialogShot {
    const char* templateName;
    std::function<QWidget*()> create;
};

// Every dialog outside the two sheets, named after its template: one line per window.
const DialogShot kDialogs[] = {
    {"DIALOG_EVENT", [] { return new EventLogDialog; }},
    {"WAITDLG", [] { return new ui::WaitWindow; }},
    {"DIALOG_SMSQ-Outbound_SMS_Queue", [] { return new QueueViewer(QueueKind::OutboundSms); }},
    {"DIALOG_SMSQ-Outbound_MMS_Queue", [] { return new QueueViewer(QueueKind::OutboundMms); }},
    {"DIALOG_SMSQ-Received_SMS_Messages", [] { return new QueueViewer(QueueKind::ReceivedSms); }},
    {"DIALOG_SMSQ-Received_MMS_Messages", [] { return new QueueViewer(QueueKind::ReceivedMms); }},
    {"DIALOG_MMSVIEW", [] { return NewestReceivedMms(); }},
    // Windows of our own, beyond the templates: the status page's chart of a statistics row and the
    // latest modem test transcript as the Debug Logs page opens it.
    {"CHART-SMS_Sent",
     [] { return new CounterChartDialog(kStatisticsRows[1], StatusPage::ChartHistory(1)); }},
    {"MODEMTEST-Transcript", [] { return TranscriptView(); }},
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
    {"DIALOG_EDIT_KW", [] { return new KeywordEditor("INFO"); }},
    // The 2-way page in its other main state: SMS to a local user, MMS forwarded by e-mail.
    {"DIALOG_RECV-Local_user_and_e-mail",
     [] {
         auto* page = new ReceivePage;
         page->OnInitDialog();
         Ui::DIALOG_RECV& form = page->Form();
         form.routeLocalRadio->click();
         form.userCombo->setCurrentIndex(1);
         form.emailRadio->click();
         form.emailEdit->setText("mms-in@example.net");
         ConfigChanged = 0;
         return page;
     }},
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
