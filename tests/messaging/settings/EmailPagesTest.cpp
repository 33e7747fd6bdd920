// The E-Mail page, its mailbox and senders dialogs and the MM7/PHP receiver dialog, offscreen,
// driven as a person would and read back from MMSC.INI, SMSGW.INI and VASP.INI. The mailbox
// dialog logs in to the real dovecot and SMTP servers of MailPeers; the MM7 dialog reaches a real
// HTTP server on loopback.

#include "MailPeers.h"
#include "ScriptedMessageBoxes.h"
#include "ScriptedServer.h"
#include "SettingsSite.h"
#include "WebPeers.h"
#include "messaging/EmailSettings.h"
#include "messaging/Mm7Settings.h"
#include "messaging/pages/AuthorisedSendersDialog.h"
#include "messaging/pages/EmailPage.h"
#include "messaging/pages/MailboxDialog.h"
#include "messaging/pages/Mm7Dialog.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SheetState.h"
#include "tests/messaging/SuitePeers.h"
#include "tests/support/GuiTest.h"
#include "ui_AUTHEMAILSMS_DIALOG.h"
#include "ui_DIALOG_EMAIL.h"
#include "ui_DIALOG_MM7.h"
#include "ui_EDIT_MAILBOX.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace tarv {
namespace {

using testing::MailPeers;
using testing::ScriptedMessageBoxes;
using testing::SettingsSite;
using testing::WebPeers;
using Lines = std::vector<std::string>;

// The message box text the mailbox dialog shows for an empty required field.
constexpr const char kRequired[] = "Field is required!";
// The CR LF pairs are part of the text the recorded boxes are compared with.
constexpr const char kRemoveQuestion[] = "All Mailbox Settings will be removed.\r\n\r\nAre you sure?";

// Reads one key of MMSC.INI; the tests expect "<absent>" where the key must be missing.
std::string Mmsc(const std::string& section, const std::string& key) {
    return SettingsSite::Value(MmscIniPath(), section, key);
}

// A mailbox with only its address set, used with SaveMailboxSettings to seed a stored mailbox
// without any login.
MailboxSettings AddressOnly(const std::string& address) {
    MailboxSettings settings;
    settings.address = address;
    return settings;
}

// Reads one key of the [VASP] section of VASP.INI.
std::string Vasp(const std::string& key) {
    return SettingsSite::Value(VaspIniPath(), "VASP", key);
}

// Runs act on the modal dialog of type Dialog as soon as it is shown.
template <typename Dialog> void WhenShown(std::function<void(Dialog*)> act) {
    // A zero-delay single shot runs once the event loop turns, which is inside the modal loop the
    // following click starts, so activeModalWidget is the new dialog by then.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // A failed ASSERT here returns only from this lambda, so act is skipped.
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

class EmailPagesTest : public ::testing::Test {
  protected:
    // TestApplication comes before any widget is made; ResetSheetState at both ends keeps one
    // test's sheet state out of the next.
    void SetUp() override {
        testing::TestApplication();
        ResetSheetState();
    }
    void TearDown() override { ResetSheetState(); }

    // A main sheet holding the page.
    EmailPage* ShowPage(ui::PropertySheet& sheet) {
        // The page is created through the factory when the sheet starts, so Page(0) is only valid
        // after Start.
        sheet.AddPage("E-Mail", [] { return static_cast<ui::SheetPage*>(new EmailPage); });
        sheet.Start();
        return static_cast<EmailPage*>(sheet.Page(0));
    }

    SettingsSite site_;
    // Captures the message boxes the code shows, so tests can read their texts, icons, buttons and
    // owners and queue answers with Expect.
    ScriptedMessageBoxes boxes_;
};

// ---- E-Mail page ------------------------------------------------------------------------------

TEST_F(EmailPagesTest, PageShowsTheStoredOptionsAndAppliesWhatWasChanged) {
    // The stored SMSPerEMail=0 shows as 1 below. The stored receipt key shows unchecked because
    // track sender is off.
    SettingsSite::Put(MmscIniPath(), "[MMSC]\r\nSMSMailbox=sms@example.org\r\nSMSPerEMail=0\r\n"
                                     "SMSEMailReceiptRequested=Yes\r\nSMSEMailForceMMS=1\r\n"
                                     "[Mailbox-sms@example.org]\r\nEMailAddress=sms@example.org\r\n");
    ui::PropertySheet sheet(ui::SheetKind::Main);
    EmailPage* page = ShowPage(sheet);
    Ui::DIALOG_EMAIL& f = page->Form();
    EXPECT_EQ(f.smsMailboxLabel->text(), "sms@example.org");
    // This page offers only the SMS mailbox; the MMS mailbox controls stay hidden.
    EXPECT_TRUE(f.mmsMailboxButton->isHidden());
    EXPECT_TRUE(f.mmsMailboxLabel->isHidden());
    EXPECT_EQ(f.smsPerEmailEdit->text(), "1");
    EXPECT_TRUE(f.forceMmsCheck->isChecked());
    // Delivery reports only count with reply routing, which is off.
    EXPECT_FALSE(f.receiptRequestedCheck->isChecked());
    EXPECT_FALSE(f.receiptRequestedCheck->isEnabled());
    // Three templates are offered, and the first is shown when the file has no SMSEMailTemplate
    // key.
    ASSERT_EQ(f.templateCombo->count(), 3);
    EXPECT_EQ(f.templateCombo->itemText(0), "@@FromAddress@@ /@@Subject@@ /@@Text@@");
    EXPECT_EQ(f.templateCombo->currentText(), "@@FromAddress@@ /@@Subject@@ /@@Text@@");
    EXPECT_FALSE(page->Changed());

    // Typing into the template field is no change of its own.
    f.templateCombo->setEditText("@@Text@@ (typed)");
    EXPECT_FALSE(page->Changed());

    f.trackSenderCheck->click();
    EXPECT_TRUE(page->Changed());
    // ConfigChanged counts change notices; the first real change raises it to 1.
    EXPECT_EQ(ConfigChanged, 1);
    EXPECT_TRUE(f.receiptRequestedCheck->isEnabled());
    f.receiptRequestedCheck->click();
    f.smsPerEmailEdit->setText("3");
    // Apply writes every page field at once and clears Changed.
    ASSERT_TRUE(sheet.Apply());
    EXPECT_FALSE(page->Changed());
    // SMSEMail is Yes here, with a mailbox configured, and No once it is removed in the mailbox
    // test below. SMSEMailForceMMS was stored as 1 and is written back as Yes.
    EXPECT_EQ(Mmsc("MMSC", "SMSEMail"), "Yes");
    EXPECT_EQ(Mmsc("MMSC", "SMSPerEMail"), "3");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailTrackSender"), "Yes");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailReceiptRequested"), "Yes");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailForceMMS"), "Yes");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailUseMMS"), "<absent>");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailTemplate"), "@@Text@@ (typed)");
    // Apply also turns on SMS receiving in SMSGW.INI.
    EXPECT_EQ(SettingsSite::Value(SmsIniPath(), "SMSGW", "ReceiveSMS"), "Yes");

    // Routing off: the delivery-report box is disabled and its key goes, whatever it shows.
    f.trackSenderCheck->click();
    EXPECT_FALSE(f.receiptRequestedCheck->isEnabled());
    EXPECT_TRUE(f.receiptRequestedCheck->isChecked());
    // An empty per-email count is saved as 1.
    f.smsPerEmailEdit->clear();
    // Choosing the default template (in another letter case: typed) removes the key.
    f.templateCombo->setEditText("@@FROMADDRESS@@ /@@Subject@@ /@@Text@@");
    ASSERT_TRUE(sheet.Apply());
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailReceiptRequested"), "<absent>");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailTrackSender"), "<absent>");
    EXPECT_EQ(Mmsc("MMSC", "SMSPerEMail"), "1");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailTemplate"), "<absent>");
}

TEST_F(EmailPagesTest, ChoosingATemplateIsAChangeAndCancelAsksBeforeLosingIt) {
    ui::PropertySheet sheet(ui::SheetKind::Main);
    EmailPage* page = ShowPage(sheet);
    Ui::DIALOG_EMAIL& f = page->Form();
    EXPECT_EQ(f.smsMailboxLabel->text(), "(Not Configured)");
    // setCurrentIndex alone sends no activated signal, so it is emitted by hand; only activated
    // marks a chosen template as a change.
    f.templateCombo->setCurrentIndex(2);
    emit f.templateCombo->activated(2);
    EXPECT_TRUE(page->Changed());
    // The sheet's unsaved-changes query answers 1 while a page holds changes.
    EXPECT_EQ(sheet.QuerySiblings(ui::kQueryUnsavedChanges, 0), 1);

    // The first answer, No, keeps the sheet open. The second, Yes, closes it without writing, so
    // the keys stay absent.
    boxes_.Expect(MessageAnswer::No, "Exit without saving configuration changes?");
    sheet.ClickButton(ui::SheetButton::Cancel);
    EXPECT_FALSE(sheet.Finished());
    boxes_.Expect(MessageAnswer::Yes, "Exit without saving configuration changes?");
    sheet.ClickButton(ui::SheetButton::Cancel);
    EXPECT_TRUE(sheet.Finished());
    EXPECT_EQ(Mmsc("MMSC", "SMSEMailTemplate"), "<absent>");
    EXPECT_EQ(Mmsc("MMSC", "SMSEMail"), "<absent>");
}

TEST_F(EmailPagesTest, UnchangedPageCancelsWithoutAQuestion) {
    ui::PropertySheet sheet(ui::SheetKind::Main);
    ShowPage(sheet);
    sheet.ClickButton(ui::SheetButton::Cancel);
    EXPECT_TRUE(sheet.Finished());
    // With nothing changed, Cancel closes the sheet and shows no box at all.
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(EmailPagesTest, MailboxButtonOpensTheDialogAndTheLabelFollowsItsOutcome) {
    // A stored SMS mailbox gives the page a label to show and the dialog an address to prefill.
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "", AddressOnly("old@example.org")));
    ui::PropertySheet sheet(ui::SheetKind::Main);
    EmailPage* page = ShowPage(sheet);
    EXPECT_EQ(page->Form().smsMailboxLabel->text(), "old@example.org");

    boxes_.Expect(MessageAnswer::Yes, kRemoveQuestion);
    // The dialog runs modally inside the click below, so what it should do is queued first.
    WhenShown<MailboxDialog>([](MailboxDialog* dialog) {
        EXPECT_EQ(dialog->Form().addressEdit->text(), "old@example.org");
        dialog->Form().removeButton->click();
    });
    page->Form().smsMailboxButton->click();
    // Removal in the dialog writes at once and updates the label, before any Apply.
    EXPECT_EQ(page->Form().smsMailboxLabel->text(), "(Not Configured)");
    EXPECT_EQ(Mmsc("MMSC", "SMSMailbox"), "<absent>");
    // The next Apply tells the gateway that no mailbox is configured.
    ASSERT_TRUE(sheet.Apply());
    EXPECT_EQ(Mmsc("MMSC", "SMSEMail"), "No");
}

TEST_F(EmailPagesTest, SendersButtonOpensTheSendersDialog) {
    ui::PropertySheet sheet(ui::SheetKind::Main);
    EmailPage* page = ShowPage(sheet);
    // OK in the senders dialog saves the list itself; no sheet Apply is needed.
    WhenShown<AuthorisedSendersDialog>([](AuthorisedSendersDialog* dialog) {
        dialog->Form().senderEdit->setText("boss@example.org");
        dialog->Form().addButton->click();
        dialog->Form().okButton->click();
    });
    page->Form().authorisedSendersButton->click();
    EXPECT_EQ(Mmsc("AuthEMailSMS", "User1"), "boss@example.org");
}

// ---- Mailbox dialog without servers -----------------------------------------------------------

TEST_F(EmailPagesTest, MailboxDialogRequiresLoginAndServersInOrder) {
    // Each case empties one of the four required fields and leaves the others filled. The single
    // box shown must then belong to that field, and focus must move to it.
    struct Case {
        const char* emptied;
        QLineEdit* Ui::EDIT_MAILBOX::*field;
    } cases[] = {
        {"user", &Ui::EDIT_MAILBOX::userEdit},
        {"password", &Ui::EDIT_MAILBOX::passwordEdit},
        {"incoming host", &Ui::EDIT_MAILBOX::incomingHostEdit},
        {"SMTP host", &Ui::EDIT_MAILBOX::smtpHostEdit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emptied);
        // A recorder for each case, so each case compares only its own box.
        ScriptedMessageBoxes boxes;
        MailboxDialog dialog(MailboxKind::Sms);
        dialog.show();
        Ui::EDIT_MAILBOX& f = dialog.Form();
        f.userEdit->setText("u");
        f.passwordEdit->setText("p");
        f.incomingHostEdit->setText("127.0.0.1");
        f.smtpHostEdit->setText("127.0.0.1");
        (f.*(c.field))->clear();
        f.okButton->click();
        EXPECT_EQ(boxes.Texts(), Lines{kRequired});
        // f.*(c.field) picks the emptied field through the member pointer.
        EXPECT_EQ(dialog.focusWidget(), f.*(c.field));
        EXPECT_EQ(dialog.result(), 0);
    }
    // None of the refused OKs wrote a mailbox.
    EXPECT_EQ(Mmsc("MMSC", "SMSMailbox"), "<absent>");
}

TEST_F(EmailPagesTest, MailboxDialogRefusesAnAddressTheFileCannotHoldBeforeAnyLogin) {
    MailboxDialog dialog(MailboxKind::Sms);
    dialog.show();
    Ui::EDIT_MAILBOX& f = dialog.Form();
    // The address becomes part of a section name such as [Mailbox-address], where a "]" cannot
    // stand.
    f.addressEdit->setText("gw]x@example.org");
    f.userEdit->setText("u");
    f.passwordEdit->setText("p");
    // No server listens here: a login attempt would show a connection failure instead.
    f.incomingHostEdit->setText("127.0.0.1");
    f.incomingPortEdit->setText("1");
    f.smtpHostEdit->setText("127.0.0.1");
    f.smtpPortEdit->setText("1");
    f.okButton->click();
    EXPECT_EQ(boxes_.Texts(), Lines{"The e-mail address must not contain \"]\" or a line break."});
    EXPECT_EQ(boxes_.Boxes()[0].icon, MessageIcon::Error);
    EXPECT_EQ(dialog.focusWidget(), f.addressEdit);
    EXPECT_EQ(dialog.result(), 0);
    // The address is checked before any login or write, so MMSC.INI is never created.
    EXPECT_FALSE(std::filesystem::exists(MmscIniPath()));
}

TEST_F(EmailPagesTest, ServerTypeAndTlsClicksResetThePorts) {
    MailboxDialog dialog(MailboxKind::Sms);
    Ui::EDIT_MAILBOX& f = dialog.Form();
    // Defaults for a new mailbox: IMAP, ports 143 and 25, and a poll interval of 120.
    EXPECT_TRUE(f.imapRadio->isChecked());
    EXPECT_EQ(f.incomingPortEdit->text(), "143");
    EXPECT_EQ(f.smtpPortEdit->text(), "25");
    EXPECT_EQ(f.pollIntervalEdit->text(), "120");
    EXPECT_EQ(f.passwordEdit->echoMode(), QLineEdit::Password);
    f.incomingPortEdit->setText("1143");
    f.smtpPortEdit->setText("2525");
    // Ticking TLS replaces the typed ports with 993 for IMAP and 587 for SMTP. POP3 with TLS gives
    // 995, and clearing TLS gives the plain 110 and 25.
    f.useTlsCheck->click();
    EXPECT_EQ(f.incomingPortEdit->text(), "993");
    EXPECT_EQ(f.smtpPortEdit->text(), "587");
    f.pop3Radio->click();
    EXPECT_EQ(f.incomingPortEdit->text(), "995");
    f.useTlsCheck->click();
    EXPECT_EQ(f.incomingPortEdit->text(), "110");
    EXPECT_EQ(f.smtpPortEdit->text(), "25");
}

TEST_F(EmailPagesTest, RemoveAsksFirstAndCancelWritesNothing) {
    // Seeds an MMS mailbox and keeps the file's bytes, to show that No and Cancel leave them
    // untouched.
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Mms, "", AddressOnly("mms@example.org")));
    const std::string before = SettingsSite::Contents(MmscIniPath());
    {
        MailboxDialog dialog(MailboxKind::Mms);
        boxes_.Expect(MessageAnswer::No, kRemoveQuestion);
        // Answering No keeps the dialog open with result 0.
        dialog.Form().removeButton->click();
        EXPECT_EQ(dialog.result(), 0);
        // A change followed by Cancel is not saved either.
        dialog.Form().passwordEdit->setText("changed");
        dialog.Form().cancelButton->click();
        EXPECT_EQ(dialog.result(), 0);
    }
    EXPECT_EQ(SettingsSite::Contents(MmscIniPath()), before);
    EXPECT_EQ(boxes_.Boxes()[0].icon, MessageIcon::Question);
    // The removal question offers Yes, No and Cancel with a question icon.
    EXPECT_EQ(boxes_.Boxes()[0].buttons, MessageButtons::YesNoCancel);

    MailboxDialog dialog(MailboxKind::Mms);
    boxes_.Expect(MessageAnswer::Yes, kRemoveQuestion);
    // Yes removes both the MMSMailbox key and the mailbox section, and accepts the dialog.
    dialog.Form().removeButton->click();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(Mmsc("MMSC", "MMSMailbox"), "<absent>");
    EXPECT_EQ(Mmsc("Mailbox-mms@example.org", "EMailAddress"), "<absent>");
}

// ---- Authorised senders dialog ----------------------------------------------------------------

TEST_F(EmailPagesTest, SendersAreAddedReplacedRemovedAndSavedOnOk) {
    // The list shows senders sorted without regard to letter case, whatever the order of the
    // stored User keys.
    SettingsSite::Put(MmscIniPath(),
                      "[AuthEMailSMS]\r\nUser1=zed@example.org\r\nUser2=amy@example.org,Amy\r\n");
    AuthorisedSendersDialog dialog;
    Ui::AUTHEMAILSMS_DIALOG& f = dialog.Form();
    auto listed = [&f] {
        Lines lines;
        for (int i = 0; i < f.sendersList->count(); ++i)
            lines.push_back(f.sendersList->item(i)->text().toStdString());
        return lines;
    };
    EXPECT_EQ(listed(), (Lines{"amy@example.org,Amy", "zed@example.org"}));

    // The address matches amy's apart from letter case, so the entry replaces it rather than
    // adding a second. The new entry is selected and the edit cleared.
    f.senderEdit->setText("AMY@example.org,Amy Lee");
    f.addButton->click();
    EXPECT_EQ(listed(), (Lines{"AMY@example.org,Amy Lee", "zed@example.org"}));
    EXPECT_EQ(f.sendersList->currentRow(), 0);
    EXPECT_TRUE(f.senderEdit->text().isEmpty());

    // OK with a sender still typed adds it and stays open.
    f.senderEdit->setText("bob@example.org");
    f.okButton->click();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(listed(), (Lines{"AMY@example.org,Amy Lee", "bob@example.org", "zed@example.org"}));
    // Nothing is written while the dialog stays open.
    EXPECT_EQ(Mmsc("AuthEMailSMS", "User3"), "<absent>");

    // Removing the last row of three selects the row now last, row 1.
    f.sendersList->setCurrentRow(2);
    f.removeButton->click();
    EXPECT_EQ(f.sendersList->currentRow(), 1);
    f.okButton->click();
    EXPECT_EQ(dialog.result(), 1);
    // Keys are rewritten from User1 in list order, so no User3 is left for the removed sender.
    EXPECT_EQ(Mmsc("AuthEMailSMS", "User1"), "AMY@example.org,Amy Lee");
    EXPECT_EQ(Mmsc("AuthEMailSMS", "User2"), "bob@example.org");
    EXPECT_EQ(Mmsc("AuthEMailSMS", "User3"), "<absent>");
}

// ---- Mailbox dialog against real mail servers -------------------------------------------------

class MailboxLoginTest : public testing::WithSuitePeers<MailPeers, EmailPagesTest> {
  protected:
    // The base setup runs first, so the application and sheet state exist even when the server
    // check fails.
    void SetUp() override {
        EmailPagesTest::SetUp();
        // Missing servers are a failure, not a skip: CI installs them.
        ASSERT_TRUE(startError_.empty()) << "mail test servers unavailable: " << startError_;
    }
    // Types a server text ("127.0.0.1:port") into a host and a port field.
    static void Type(const std::string& server, QLineEdit* host, QLineEdit* port) {
        const std::size_t colon = server.find(':');
        host->setText(QString::fromStdString(server.substr(0, colon)));
        port->setText(QString::fromStdString(server.substr(colon + 1)));
    }
    static void FillLogin(Ui::EDIT_MAILBOX& f, const std::string& password) {
        f.addressEdit->setText("gateway@example.org");
        f.fullNameEdit->setText("SMS Gateway");
        f.userEdit->setText(MailPeers::kUser);
        f.passwordEdit->setText(QString::fromStdString(password));
    }
};

TEST_F(MailboxLoginTest, PlainImapAndSmtpLoginsSaveTheMailbox) {
    MailboxDialog dialog(MailboxKind::Sms);
    dialog.show();
    Ui::EDIT_MAILBOX& f = dialog.Form();
    FillLogin(f, MailPeers::kPassword);
    Type(peers_->Imap(), f.incomingHostEdit, f.incomingPortEdit);
    Type(peers_->Smtp(), f.smtpHostEdit, f.smtpPortEdit);
    // With the poll interval cleared, no PollInterval key is written.
    f.pollIntervalEdit->clear();
    f.okButton->click();
    EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
    EXPECT_EQ(dialog.result(), 1);
    const std::string section = "Mailbox-gateway@example.org";
    EXPECT_EQ(Mmsc("MMSC", "SMSMailbox"), "gateway@example.org");
    EXPECT_EQ(Mmsc(section, "EMailFullName"), "SMS Gateway");
    EXPECT_EQ(Mmsc(section, "Username"), MailPeers::kUser);
    EXPECT_EQ(Mmsc(section, "Password"), MailPeers::kPassword);
    EXPECT_EQ(Mmsc(section, "IMAPServer"), peers_->Imap());
    EXPECT_EQ(Mmsc(section, "SMTPServer"), peers_->Smtp());
    // UseSSL is written only when TLS is ticked.
    EXPECT_EQ(Mmsc(section, "UseSSL"), "<absent>");
    EXPECT_EQ(Mmsc(section, "PollInterval"), "<absent>");
}

TEST_F(MailboxLoginTest, Pop3AndSmtpOverTlsSaveWithUseSsl) {
    // Moving an existing mailbox to a new address at the same time.
    ASSERT_TRUE(SaveMailboxSettings(MailboxKind::Sms, "", AddressOnly("old@example.org")));
    MailboxDialog dialog(MailboxKind::Sms);
    dialog.show();
    Ui::EDIT_MAILBOX& f = dialog.Form();
    FillLogin(f, MailPeers::kPassword);
    // POP3 and TLS are chosen before the servers are typed, since each of these clicks resets the
    // ports.
    f.pop3Radio->click();
    f.useTlsCheck->click();
    Type(peers_->Pop3s(), f.incomingHostEdit, f.incomingPortEdit);
    // One UseSSL flag covers both servers: POP3 with TLS from the first byte, and SMTP with the
    // in-band upgrade.
    Type(peers_->SmtpStartTls(), f.smtpHostEdit, f.smtpPortEdit);
    f.okButton->click();
    EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
    EXPECT_EQ(dialog.result(), 1);
    const std::string section = "Mailbox-gateway@example.org";
    EXPECT_EQ(Mmsc(section, "POP3Server"), peers_->Pop3s());
    EXPECT_EQ(Mmsc(section, "IMAPServer"), "<absent>");
    EXPECT_EQ(Mmsc(section, "SMTPServer"), peers_->SmtpStartTls());
    EXPECT_EQ(Mmsc(section, "UseSSL"), "Yes");
    EXPECT_EQ(Mmsc(section, "PollInterval"), "120");
    // Saving under the new address removes the old mailbox's section.
    EXPECT_EQ(Mmsc("Mailbox-old@example.org", "EMailAddress"), "<absent>");
    // Of the one POP3 login dovecot saw, one came over TLS.
    EXPECT_EQ(peers_->DovecotTlsLogins("pop3", 1), 1);
}

TEST_F(MailboxLoginTest, FailedLoginsKeepTheDialogOpenWithNothingWritten) {
    {
        // The incoming server refuses the password: the SMTP server is not asked.
        MailboxDialog dialog(MailboxKind::Sms);
        dialog.show();
        Ui::EDIT_MAILBOX& f = dialog.Form();
        FillLogin(f, "wrong");
        f.useTlsCheck->click();
        Type(peers_->Imaps(), f.incomingHostEdit, f.incomingPortEdit);
        Type(peers_->Smtps(), f.smtpHostEdit, f.smtpPortEdit);
        f.okButton->click();
        EXPECT_EQ(boxes_.Texts(), Lines{"IMAP login failed - Invalid username and/or password?"});
        // The box is owned by the dialog.
        EXPECT_EQ(boxes_.Boxes()[0].owner, &dialog);
        // Focus goes to the host field of the server that failed.
        EXPECT_EQ(dialog.focusWidget(), f.incomingHostEdit);
        EXPECT_EQ(dialog.result(), 0);
    }
    {
        // The incoming login passes, the SMTP server is not there.
        ScriptedMessageBoxes boxes;
        MailboxDialog dialog(MailboxKind::Sms);
        dialog.show();
        Ui::EDIT_MAILBOX& f = dialog.Form();
        FillLogin(f, MailPeers::kPassword);
        Type(peers_->Imap(), f.incomingHostEdit, f.incomingPortEdit);
        // A port with nothing listening on it, so the SMTP connection is refused.
        const std::string closed = "127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
        Type(closed, f.smtpHostEdit, f.smtpPortEdit);
        f.okButton->click();
        EXPECT_EQ(boxes.Texts(), Lines{"Connection failed for SMTP server (" + closed + ")"});
        EXPECT_EQ(dialog.focusWidget(), f.smtpHostEdit);
        EXPECT_EQ(dialog.result(), 0);
    }
    // Neither failure wrote a file.
    EXPECT_FALSE(std::filesystem::exists(MmscIniPath()));
}

// ---- MM7/PHP receiver dialog ------------------------------------------------------------------

class Mm7DialogTest : public testing::WithSuitePeers<WebPeers, EmailPagesTest> {
  protected:
    void SetUp() override {
        EmailPagesTest::SetUp();
        ASSERT_TRUE(startError_.empty()) << "web test servers unavailable: " << startError_;
    }
    // URL of the loopback HTTP server from WebPeers, which the dialog must reach before it saves.
    static QString HttpUrl() { return QStringLiteral("http://127.0.0.1:%1/mm7").arg(peers_->HttpPort()); }
    // The fields the PHP upload hides, and whether each is hidden.
    static std::vector<bool> Hidden(Ui::DIALOG_MM7& f) {
        std::vector<bool> hidden;
        for (QWidget* w : std::initializer_list<QWidget*>{
                 f.userNameEdit, f.passwordEdit, f.vaspIdEdit, f.vasIdEdit, f.serviceCodeEdit, f.versionCombo,
                 f.schemaCombo, f.stripWhiteSpaceCheck, f.versionLabel, f.schemaLabel})
            hidden.push_back(w->isHidden());
        return hidden;
    }
};

TEST_F(Mm7DialogTest, OpensWithTheStoredVariationAndUnofferedValues) {
    // AnnyWay=Yes alongside Protocol=MM7 selects the AnnyWay entry. The unlisted schema shows as
    // (Custom) while its value is kept.
    SettingsSite::Put(VaspIniPath(),
                      "[VASP]\r\nProtocol=MM7\r\nAnnyWay=Yes\r\nServer=http://x.example.org/mm7\r\n"
                      "MM7Version=7.0.0\r\nMM7Schema=urn:own:schema\r\nStripWhiteSpace=Yes\r\n");
    Mm7Dialog dialog;
    Ui::DIALOG_MM7& f = dialog.Form();
    EXPECT_EQ(dialog.windowTitle(), "Configure MM7 or PHP Receiver");
    ASSERT_EQ(f.protocolCombo->count(), 5);
    EXPECT_EQ(f.protocolCombo->currentText(), "AnnyWay");
    EXPECT_EQ(f.serverUrlEdit->text(), "http://x.example.org/mm7");
    // 19 versions and 11 schemas are offered.
    EXPECT_EQ(f.versionCombo->count(), 19);
    EXPECT_EQ(f.versionCombo->currentText(), "7.0.0");
    EXPECT_EQ(f.schemaCombo->count(), 11);
    EXPECT_EQ(f.schemaCombo->currentText(), "(Custom)");
    EXPECT_TRUE(f.stripWhiteSpaceCheck->isChecked());
    // Outside the PHP upload, all ten fields show.
    EXPECT_EQ(Hidden(f), std::vector<bool>(10, false));
}

TEST_F(Mm7DialogTest, PhpUploadHidesTheMm7FieldsAndStillSavesThem) {
    Mm7Dialog dialog;
    Ui::DIALOG_MM7& f = dialog.Form();
    // Without a VASP.INI the dialog starts on standard MM7, 5.3.0 and REL-5-MM7-1-2. These
    // defaults are not written, as the checks below show.
    EXPECT_EQ(f.protocolCombo->currentText(), "None - Use Standard MM7");
    EXPECT_EQ(f.versionCombo->currentText(), "5.3.0");
    EXPECT_EQ(f.schemaCombo->currentText(), "REL-5-MM7-1-2");
    f.userNameEdit->setText("php-user");
    f.serviceCodeEdit->setText("77");
    f.protocolCombo->setCurrentIndex(f.protocolCombo->findText("PHP Multipart File Upload"));
    // The PHP upload hides all ten MM7 fields but keeps the URL and protocol fields.
    EXPECT_EQ(Hidden(f), std::vector<bool>(10, true));
    EXPECT_FALSE(f.serverUrlEdit->isHidden());
    EXPECT_FALSE(f.protocolCombo->isHidden());
    f.serverUrlEdit->setText(HttpUrl());
    f.okButton->click();
    EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(Vasp("PHPMultipartPost"), "Yes");
    // The PHP upload is stored as Protocol=MM7 plus PHPMultipartPost=Yes, and the hidden fields'
    // values are still saved.
    EXPECT_EQ(Vasp("Protocol"), "MM7");
    EXPECT_EQ(Vasp("UserName"), "php-user");
    EXPECT_EQ(Vasp("ServiceCode"), "77");
    EXPECT_EQ(Vasp("Server"), HttpUrl().toStdString());
    EXPECT_EQ(Vasp("mm7DeliverReq"), "Yes");
    // The defaults of both lists leave no key behind.
    EXPECT_EQ(Vasp("MM7Version"), "<absent>");
    EXPECT_EQ(Vasp("MM7Schema"), "<absent>");

    // Back to standard MM7: the fields show again.
    Mm7Dialog again;
    EXPECT_EQ(again.Form().protocolCombo->currentText(), "PHP Multipart File Upload");
    again.Form().protocolCombo->setCurrentIndex(0);
    EXPECT_EQ(Hidden(again.Form()), std::vector<bool>(10, false));
}

TEST_F(Mm7DialogTest, EricssonAfterAnnyWayWithCustomSchemaKept) {
    SettingsSite::Put(VaspIniPath(), "[VASP]\r\nProtocol=MM7\r\nAnnyWay=Yes\r\nMM7Schema=urn:own:schema\r\n");
    Mm7Dialog dialog;
    Ui::DIALOG_MM7& f = dialog.Form();
    // Choosing Ericsson stores Protocol=EricssonMM7 and drops the AnnyWay flag; the custom schema
    // stays as stored.
    f.protocolCombo->setCurrentIndex(f.protocolCombo->findText("Ericsson"));
    f.versionCombo->setCurrentIndex(f.versionCombo->findText("6.1.0"));
    f.serverUrlEdit->setText(HttpUrl());
    f.okButton->click();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(Vasp("Protocol"), "EricssonMM7");
    EXPECT_EQ(Vasp("AnnyWay"), "<absent>");
    EXPECT_EQ(Vasp("MM7Version"), "6.1.0");
    EXPECT_EQ(Vasp("MM7Schema"), "urn:own:schema");
}

TEST_F(Mm7DialogTest, UnreachableOrMissingUrlKeepsTheDialogOpenWithNothingWritten) {
    Mm7Dialog dialog;
    dialog.show();
    Ui::DIALOG_MM7& f = dialog.Form();
    // The first OK, with no URL, asks for one. Focus is then moved away, so the second failure
    // must put it back on the URL field.
    f.okButton->click();
    f.vaspIdEdit->setFocus();
    const unsigned refusing = testing::UnusedLoopbackPort();
    // A URL without a scheme on a refused port; the failure text names only host and port.
    f.serverUrlEdit->setText(QStringLiteral("127.0.0.1:%1/mm7").arg(refusing));
    f.okButton->click();
    EXPECT_EQ(boxes_.Texts(), (Lines{"Please define a URL for connecting to the server",
                                     "Unable to connect to server 127.0.0.1:" + std::to_string(refusing)}));
    EXPECT_EQ(dialog.focusWidget(), f.serverUrlEdit);
    EXPECT_EQ(dialog.result(), 0);
    // VASP.INI is not written when the URL is missing or unreachable.
    EXPECT_FALSE(std::filesystem::exists(VaspIniPath()));

    // Cancel after the failures writes nothing either.
    f.cancelButton->click();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_FALSE(std::filesystem::exists(VaspIniPath()));
}

} // namespace
} // namespace tarv
