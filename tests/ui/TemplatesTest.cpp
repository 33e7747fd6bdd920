// The dialog templates: every page and dialog carries the texts of its template exactly, the
// sheets carry their titles in order, and every control has a name of its own.

#include "GuiTest.h"
#include "app/pages/ConsoleSheets.h"
#include "app/pages/ServerPage.h"
#include "messaging/pages/AuthorisedSendersDialog.h"
#include "messaging/pages/EmailPage.h"
#include "messaging/pages/MailboxDialog.h"
#include "messaging/pages/Mm7Dialog.h"
#include "messaging/pages/ReceivePage.h"
#include "messaging/pages/UserEditor.h"
#include "messaging/pages/UsersPage.h"
#include "modem/pages/CompletePage.h"
#include "modem/pages/ModemPage.h"
#include "modem/pages/SelectModemPage.h"
#include "platform/ui/WaitWindow.h"
#include "queues/pages/MmsDetailsDialog.h"
#include "queues/pages/QueueViewer.h"
#include "queues/pages/TestMessagePage.h"
#include "status/pages/DebugLogPage.h"
#include "status/pages/EventLogDialog.h"
#include "status/pages/StatusPage.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarv {
namespace {

using testing::TempSite;
using testing::TestApplication;

// One row per template: the name shown in failure traces, a factory that builds a fresh window,
// and the texts that window must show.
struct TemplateCase {
    const char* templateName;
    // The factory returns an owning raw pointer. The test wraps it in a unique_ptr so each window
    // is destroyed before the next one is built.
    std::function<QWidget*()> create;
    // Every text the template shows, once per control that shows it.
    QStringList texts;
};

// The texts a window shows: its caption and the texts of its labels, buttons and group boxes.
QStringList ShownTexts(QWidget* window) {
    // The caption goes first so texts that appear only as a window title, such as "Event Log" or
    // "Edit User", can still be matched. findChildren searches recursively, so controls nested
    // inside group boxes count too. Labels, buttons and group boxes are separate classes, so no
    // control contributes twice.
    QStringList texts{window->windowTitle()};
    for (QLabel* label : window->findChildren<QLabel*>())
        texts << label->text();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        texts << button->text();
    for (QGroupBox* group : window->findChildren<QGroupBox*>())
        texts << group->title();
    return texts;
}

// Repeated entries, such as the four "View" strings of DIALOG_STATUS, are deliberate. The matching
// consumes one shown text per expected entry, so the window must show that text at least that many
// times.
std::vector<TemplateCase> Templates() {
    return {
        {"DIALOG_STATUS",
         [] { return new StatusPage; },
         {"TarvSMS Lite Service:",
          "Run as a service",
          "Start",
          "Stop",
          "Today",
          "Last 7",
          "Last 30",
          "Outbound SMS Queue:",
          "SMS Submitted:",
          "SMS Sent:",
          "SMS Received:",
          "SMS Failed:",
          "SMS Retried:",
          "Outbound MMS Queue:",
          "MMS Processed:",
          "MMS Sent:",
          "MMS Received",
          "View",
          "View",
          "View",
          "View",
          "View Log Files",
          "Event Log"}},
        {"DIALOG_MODEM",
         [] { return new ModemPage; },
         {"GSM/GPRS Modem:",
          "Change &Modem",
          "SMS Access:",
          "Default",
          "GSM",
          "GPRS",
          "Receive SMS Messages",
          "SMS Message Storage:",
          "Send MMS Messages",
          "Use Default MMS Settings",
          "&Lookup Operator Settings",
          "MMS APN:",
          "APN Login Name:",
          "APN Password:",
          "MMS Proxy Address:",
          "MMS Server URL:",
          "Use non-standard data connection for MMS",
          "Network Connection:",
          "&Test Connection",
          "Receive MMS Messages"}},
        {"DIALOG_SERVER",
         [] { return new ServerPage; },
         {"Web Interface Port Number:", "SMPP:", "MM7/EAIF:", "Enable", "Enable",
          "Port Number:", "Port Number:", "Server Status:"}},
        {"DIALOG_SMSUSERS",
         [] { return new UsersPage; },
         {"Require user login for web interface", "Edit", "Add", "Delete"}},
        {"DIALOG_USERINFO",
         [] {
             // The record is static, so it outlives the lambda and stays valid for as long as the
             // dialog exists.
             static UserRecord empty{};
             return new UserEditorDialog(nullptr, empty, nullptr);
         },
         {"Edit User", "User Name:", "Password:", "Full Name:", "Enable Web Login for this user",
          "Web Menu Options:", "Enable Admin Access (Edit User Accounts)", "Enable SMPP Login for this user",
          "Accept received messages for this user", "Recipient address(es) to route to this user:",
          "Enable MM7/EAIF Login for this user", "Restrict to IP Address(es):", "OK", "Cancel"}},
        {"DIALOG_RECV",
         [] { return new ReceivePage; },
         {"Process received SMS Messages", "View", "Route SMS to local user", "Use 2-way command processor",
          "&Add", "&Edit", "&Remove", "Command Character Set:", "Process received MMS Messages",
          "Receive to MMS-IN Directory", "View", "Use SMS 2-Way Commands", "Route via MM7 or PHP Upload",
          "Configure", "Forward to E-Mail Address", "HTTP File Upload POST URL",
          "Enable Local PHP Processing", "Allow External Web Access to PHP Scripts"}},
        {"DIALOG_EMAIL",
         [] { return new EmailPage; },
         {"SMS Mailbox Settings", "MMS Mailbox Settings", "Authorised E-Mail to SMS/MMS Senders",
          "Max SMS messages per e-mail:",
          "Use MMS if SMS E-Mail includes image or exceeds text length for SMS",
          "Use MMS for all messages from E-Mail", "Automatically Route SMS Replies to E-Mail",
          "Request Delivery Reports when sending from E-Mail", "SMS E-Mail Template:"}},
        {"DIALOG_TESTMSG",
         [] { return new TestMessagePage; },
         {"Phone Number:", "Send Test SMS", "Send Test MMS", "Cancel", "Test Using Web Interface"}},
        {"DIALOG_DEBUGLOGS",
         [] { return new DebugLogPage; },
         {"Enable Debug Logs:", "SMS Gateway (smsdebug.log, smppdebug.log, etc.)", "MMSC (mmscdebug.log)",
          "Operator MMSC over GPRS (mmswapdebug.log)", "View", "View", "View"}},
        {"DIALOG_WIZADDMODEM",
         [] { return new SelectModemPage; },
         {"TarvSMS Lite requires a GSM modem to send and/or receive SMS or MMS messages.\n\n"
          "If using an Android device, please ensure the TarvSMS Modem app is running.",
          "Select Available Modem:", "Or enter IP address and port: (example 10.0.0.200:8990)",
          "Test and Add Modem", "Cancel"}},
        {"DIALOG_WIZCOMPLETE",
         [] { return new CompletePage; },
         {"Initial Configuration Complete",
          "Would you like to send a test message to verify your configuration?", "Yes", "No"}},
        {"DIALOG_EVENT", [] { return new EventLogDialog; }, {"Event Log", "OK", "Cancel", "Clear Event Log"}},
        {"WAITDLG",
         [] { return new ui::WaitWindow; },
         {"Test in Progress", "Connection test in progress.\n\nPlease be patient..."}},
        {"DIALOG_SMSQ",
         [] { return new QueueViewer(QueueKind::OutboundSms); },
         {"Outbound SMS Queue", "OK", "Cancel"}},
        {"DIALOG_MMSVIEW",
         [] { return new MmsDetailsDialog("", ""); },
         {"MMS Message Details", "Message Header:", "Content Objects:", "View", "OK", "Cancel"}},
        {"EDIT_MAILBOX",
         [] { return new MailboxDialog(MailboxKind::Sms); },
         {"E-Mail Address:", "Full Name:", "User Account:", "Password:", "Server Type:", "IMAP", "POP3",
          "Use SSL/TLS", "IMAP or POP Server:", ":", "SMTP Server:", ":", "Poll Interval:", "seconds",
          "Remove Mailbox Settings", "OK", "Cancel"}},
        {"AUTHEMAILSMS_DIALOG",
         [] { return new AuthorisedSendersDialog; },
         {"Authorised E-Mail to SMS/MMS Senders", "Add", "Remove", "OK", "Cancel"}},
        {"DIALOG_MM7",
         [] { return new Mm7Dialog; },
         {"Configure MM7 or PHP Receiver", "MM7 Protocol Variations:", "Server URL:",
          "(optional parameters) VASP ID:", "VAS ID:", "Service Code:", "HTTP Auth Username:", "Password:",
          "3GPP MMS Version:", "MM7 Schema:", "Remove White Space from MM7 XML", "OK", "Cancel"}},
    };
}

TEST(TemplatesTest, EveryWindowShowsTheTextsOfItsTemplate) {
    // A Qt application must exist before any widget is built. The site lives for the whole loop,
    // so every window is built against the same temporary site.
    TestApplication();
    TempSite site;
    for (const TemplateCase& c : Templates()) {
        // Tags every failure raised in this iteration with the template name, so a missing text
        // can be traced to its window.
        SCOPED_TRACE(c.templateName);
        std::unique_ptr<QWidget> window(c.create());
        QStringList shown = ShownTexts(window.get());
        for (const QString& text : c.texts) {
            // Works as a multiset check: each hit is removed from the shown texts. For example,
            // DIALOG_SERVER expects "Enable" twice; if the page showed it once, the second lookup
            // would return -1 and fail. Shown texts that are not in the expected list are ignored.
            const qsizetype at = shown.indexOf(text);
            EXPECT_GE(at, 0) << "missing: " << text.toStdString();
            if (at >= 0)
                shown.removeAt(at);
        }
    }
}

// Checks the static page tables of both sheets first, then builds a real wizard to confirm the
// built sheet matches its table.
TEST(TemplatesTest, SheetsCarryTheirPagesInOrderWithTheirTitles) {
    const std::vector<std::pair<QString, QString>> main = {
        {"Status", "DIALOG_STATUS"},        {"Modem", "DIALOG_MODEM"},         {"Server", "DIALOG_SERVER"},
        {"Users", "DIALOG_SMSUSERS"},       {"2-Way", "DIALOG_RECV"},          {"E-Mail", "DIALOG_EMAIL"},
        {"Test Message", "DIALOG_TESTMSG"}, {"Debug Logs", "DIALOG_DEBUGLOGS"}};
    const std::vector<std::pair<QString, QString>> wizard = {
        {"TarvSMS Lite Setup Wizard:  Select Modem", "DIALOG_WIZADDMODEM"},
        {"TarvSMS Lite Setup Wizard:  Modem Settings", "DIALOG_MODEM"},
        {"TarvSMS Lite Setup Wizard:  Server Settings", "DIALOG_SERVER"},
        {"TarvSMS Lite Setup Wizard:  Configuration Complete", "DIALOG_WIZCOMPLETE"},
        {"TarvSMS Lite Setup Wizard:  Send Test Message", "DIALOG_TESTMSG"}};
    // The size assertion returns only from the lambda. A mismatch skips the per-index comparisons,
    // which would otherwise index past the shorter list, and the wizard check still runs.
    auto check = [](const std::vector<SheetPageInfo>& pages,
                    const std::vector<std::pair<QString, QString>>& expected) {
        ASSERT_EQ(pages.size(), expected.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].title, expected[i].first);
            EXPECT_EQ(pages[i].templateName, expected[i].second);
        }
    };
    check(MainSheetPages(), main);
    check(WizardSheetPages(), wizard);

    // An application is needed only from here on, because BuildSetupWizard creates widgets; the
    // table checks above create none.
    TestApplication();
    auto sheet = BuildSetupWizard();
    ASSERT_EQ(sheet->PageCount(), 5);
    // Page indices are zero-based, so 3 is the fourth wizard page, Configuration Complete.
    EXPECT_EQ(sheet->PageTitle(3), QStringLiteral("TarvSMS Lite Setup Wizard:  Configuration Complete"));
}

// Reads each .ui file as raw text instead of loading it. The pattern matches name="label" or
// name="label_3", but not name="labelStatus", because the closing quote must come right after the
// base name or its numeric suffix.
TEST(TemplatesTest, EveryControlHasANameOfItsOwn) {
    // Designer's default names ("label_3", "checkBox") say nothing to the code and tests that look
    // controls up; every template control is named after its label or role.
    const QRegularExpression defaultName(
        QStringLiteral("name=\"(label|pushButton|checkBox|radioButton|lineEdit|comboBox|listWidget|groupBox|"
                       "treeView|plainTextEdit|widget)(_\\d+)?\""));
    const QDir resources(QStringLiteral(TARV_SOURCE_DIR "/resources"));
    const QStringList templates = resources.entryList({QStringLiteral("*.ui")});
    // The floor of 12 keeps a wrong directory or glob from passing vacuously with no files to
    // check.
    EXPECT_GE(templates.size(), 12);
    for (const QString& name : templates) {
        QFile file(resources.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Only the first offending name in a file is reported, shown as the whole matched
        // attribute.
        const QRegularExpressionMatch match = defaultName.match(text);
        EXPECT_FALSE(match.hasMatch()) << name.toStdString() << ": " << match.captured(0).toStdString();
        // The base name of "DIALOG_MODEM.ui" is "DIALOG_MODEM", so that file must declare
        // <class>DIALOG_MODEM</class>. uic takes the generated form class name from this element.
        EXPECT_TRUE(text.contains(QStringLiteral("<class>") + QFileInfo(name).baseName() +
                                  QStringLiteral("</class>")))
            << name.toStdString() << " is not named after its template";
    }
}

} // namespace
} // namespace tarv
