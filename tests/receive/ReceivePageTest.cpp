// The 2-way page and the keyword editor offscreen, driven as a person would and read back from
// SMSGW.INI: without a modem, with a modem and users who accept received messages, the keyword
// list's Add, Edit and Remove through the real editor, and the PHP switch.
#include "messaging/pages/ReceivePage.h"
#include "ScriptedMessageBoxes.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "libs/acct/UserFile.h"
#include "messaging/KeywordTable.h"
#include "messaging/ReceiveSettings.h"
#include "messaging/pages/KeywordEditor.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SheetState.h"
#include "tests/support/GuiTest.h"
#include "ui_DIALOG_EDIT_KW.h"
#include "ui_DIALOG_RECV.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/support/ModalDialog.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarv {
namespace {

using testing::ScriptedMessageBoxes;

using testing::ReadFile;

// Reads a key from SMSGW.INI, giving "<absent>" when the key is missing, so the tests can tell a
// key that was never written from one written empty.
std::string Value(const std::string& section, const std::string& key) {
    return ReadProfileString(SmsIniPath(), section, key, "<absent>", 5000);
}

// A failed write ends only this helper, not the calling test, because a fatal gtest assertion
// returns from the function it sits in.
void Put(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(WriteProfileString(SmsIniPath(), section, key, value));
}

// Runs act on the keyword editor once trigger opened it; closes it when act left it open.
void WithEditor(const std::function<void()>& trigger, const std::function<void(KeywordEditor&)>& act) {
    testing::WithModalDialog<KeywordEditor>(trigger, act);
}

// Row texts from top to bottom, so a whole list can be compared with one QStringList, order
// included.
QStringList Lines(QListWidget* list) {
    QStringList lines;
    for (int row = 0; row < list->count(); ++row)
        lines << list->item(row)->text();
    return lines;
}

// Each test gets a fresh site with a data directory and scripted message boxes that record the
// text of every box the page raises instead of showing it.
class ReceivePageTest : public ::testing::Test {
  protected:
    // The test application must exist before any widget is built, and the sheet state is reset so
    // that counters such as ConfigChanged start over for each test.
    void SetUp() override {
        testing::TestApplication();
        ResetSheetState();
    }
    void TearDown() override {
        // The last test installs an opener that captures a local vector by reference, so it is
        // cleared here before that vector goes out of scope.
        ReceivePage::SetReceivedViewerOpener({});
        ResetSheetState();
    }
    // The 2-Way page comes first and a plain page second, so a test can try SetCurrentPage(1) and
    // see whether the 2-Way page lets itself be left; posted events are processed so the page has
    // loaded before it is returned.
    ReceivePage* ShowPage(ui::PropertySheet& sheet) {
        sheet.AddPage("2-Way", [] { return static_cast<ui::SheetPage*>(new ReceivePage); });
        sheet.AddPage("Other", [] { return new ui::SheetPage; });
        sheet.show();
        sheet.Start();
        testing::ProcessPostedEvents();
        return static_cast<ReceivePage*>(sheet.Page(0));
    }
    // Writes carol and Alice, who accept received messages, and dave, who does not; the test that
    // uses them expects dave to be left out and the others sorted, with Alice before carol.
    void AddUsers() {
        UserFileHandle file = nullptr;
        // SMSOpenUserFile and SMSAddUser report success with a nonzero result.
        ASSERT_NE(SMSOpenUserFile(&file, kUserFileReadWrite), 0);
        for (auto [name, accepts] :
             {std::pair{"carol", true}, std::pair{"dave", false}, std::pair{"Alice", true}}) {
            UserRecord record{};
            SetRecordText(record, kUserNameOffset, kUserNameSlot, name);
            record.bytes[kAcceptReceivedOffset] = accepts ? 1 : 0;
            ASSERT_NE(SMSAddUser(file, &record), 0);
        }
        SMSCloseUserFile(file);
    }

    testing::SiteWithDataDir site_;
    ScriptedMessageBoxes boxes_;
};

// No Modem1 key is written, so the page has no modem section to put route keys in.
TEST_F(ReceivePageTest, WithoutAModemOnlyTheServiceWideChoicesAreWritten) {
    Put("SMSGW", "ReceiveSMS", "No");
    ui::PropertySheet sheet(ui::SheetKind::Main);
    ReceivePage* page = ShowPage(sheet);
    Ui::DIALOG_RECV& f = page->Form();
    EXPECT_TRUE(f.commandProcessorRadio->isChecked());
    EXPECT_TRUE(f.mmsInRadio->isChecked());
    EXPECT_TRUE(f.uploadRadio->isHidden());
    EXPECT_TRUE(f.uploadUrlEdit->isHidden());
    EXPECT_EQ(f.charsetCombo->currentText(), "utf-8");
    // With SMS processing off every other SMS and MMS control is disabled.
    for (QWidget* w :
         {static_cast<QWidget*>(f.routeLocalRadio), static_cast<QWidget*>(f.commandProcessorRadio),
          static_cast<QWidget*>(f.processMmsCheck), static_cast<QWidget*>(f.userCombo),
          static_cast<QWidget*>(f.keywordList), static_cast<QWidget*>(f.addKeywordButton),
          static_cast<QWidget*>(f.charsetCombo), static_cast<QWidget*>(f.mmsInRadio),
          static_cast<QWidget*>(f.mm7Radio), static_cast<QWidget*>(f.configureButton),
          static_cast<QWidget*>(f.emailEdit)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // Loading the saved values does not count as a change.
    EXPECT_FALSE(page->Changed());

    // Ticking SMS processing enables the keyword list and the MMS box, but the MMS inbound choices
    // stay disabled until MMS processing is ticked too.
    f.processSmsCheck->click();
    EXPECT_TRUE(page->Changed());
    EXPECT_EQ(ConfigChanged, 1);
    EXPECT_TRUE(f.keywordList->isEnabled());
    EXPECT_TRUE(f.processMmsCheck->isEnabled());
    EXPECT_FALSE(f.mmsInRadio->isEnabled());
    f.processMmsCheck->click();
    EXPECT_TRUE(f.emailRadio->isEnabled());
    f.emailRadio->click();
    EXPECT_TRUE(f.emailEdit->isEnabled());
    QTest::keyClicks(f.emailEdit, "ops@example.net");
    // In Qt, setCurrentIndex does not emit activated, which only comes from user interaction, so
    // the signal is emitted by hand to act as a person would.
    f.charsetCombo->setCurrentIndex(f.charsetCombo->findText("iso-8859-1"));
    emit f.charsetCombo->activated(f.charsetCombo->currentIndex());

    // Apply writes only the service-wide keys; ConfigChanged returns from 1 to 0 and the page is
    // no longer marked changed.
    ASSERT_TRUE(sheet.Apply());
    EXPECT_EQ(Value("SMSGW", "ReceiveSMS"), "Yes");
    EXPECT_EQ(Value("SMSGW", "ReceiveMMS"), "Yes");
    EXPECT_EQ(Value("SMSGW", "ReceiveSMSCharset"), "iso-8859-1");
    EXPECT_EQ(Value("SMSGW", "2WayMMSToSMS"), "<absent>");
    EXPECT_EQ(Value("SMSGW", "2WayMMSPostURL"), "<absent>");
    // The raw file is searched, so these modem route keys must be absent from every section, not
    // just SMSGW.
    const std::string written = ReadFile(SmsIniPath());
    for (const char* key : {"RouteLocal", "MMSRouting", "2WayMMS"})
        EXPECT_EQ(written.find(key), std::string::npos) << key;
    EXPECT_EQ(ConfigChanged, 0);
    EXPECT_FALSE(page->Changed());

    // Unticking SMS processing writes MMS off whatever its box shows.
    f.processSmsCheck->click();
    // The MMS box stays ticked, yet Apply still writes ReceiveMMS=No.
    EXPECT_TRUE(f.processMmsCheck->isChecked());
    ASSERT_TRUE(sheet.Apply());
    EXPECT_EQ(Value("SMSGW", "ReceiveSMS"), "No");
    EXPECT_EQ(Value("SMSGW", "ReceiveMMS"), "No");
    EXPECT_TRUE(boxes_.Texts().empty());
}

// Modem1 names the modem, and its per-modem keys live in the section "Modem - USB GSM".
TEST_F(ReceivePageTest, WithAModemTheRouteKeysFollowTheChoices) {
    AddUsers();
    Put("SMSGW", "Modem1", "USB GSM");
    Put("SMSGW", "ReceiveSMS", "Yes");
    Put("SMSGW", "ReceiveMMS", "Yes");
    Put("Modem - USB GSM", "2WayMMSPostURL", "up.example.net/in");
    ui::PropertySheet sheet(ui::SheetKind::Main);
    ReceivePage* page = ShowPage(sheet);
    Ui::DIALOG_RECV& f = page->Form();
    // A blank entry first, then Alice and carol; dave is left out because he does not accept
    // received messages.
    ASSERT_EQ(f.userCombo->count(), 3);
    EXPECT_EQ(f.userCombo->itemText(0), "");
    EXPECT_EQ(f.userCombo->itemText(1), "Alice");
    EXPECT_EQ(f.userCombo->itemText(2), "carol");
    EXPECT_FALSE(f.uploadRadio->isHidden());
    // With a post URL in the modem's section, the page loads with the upload choice selected.
    EXPECT_TRUE(f.uploadRadio->isChecked());
    EXPECT_TRUE(f.uploadUrlEdit->isEnabled());

    // Local routing without a user keeps the page.
    f.routeLocalRadio->click();
    EXPECT_TRUE(f.userCombo->isEnabled());
    EXPECT_FALSE(f.keywordList->isEnabled());
    // Local routing with no user chosen keeps the page from being left and raises the kNoLocalUser
    // box.
    EXPECT_FALSE(sheet.SetCurrentPage(1));
    ASSERT_EQ(boxes_.Texts(), std::vector<std::string>{kNoLocalUser});
    // Index 2 is carol, the third entry after the blank one and Alice.
    f.userCombo->setCurrentIndex(2);
    emit f.userCombo->activated(2);

    // MM7 routing without a configured server keeps the page too.
    f.mm7Radio->click();
    EXPECT_TRUE(f.configureButton->isEnabled());
    EXPECT_FALSE(sheet.SetCurrentPage(1));
    EXPECT_EQ(boxes_.Texts().back(), kMm7NotConfigured);

    // Choosing 2-way MMS instead of MM7 lets Apply pass; 2WayMMSToSMS goes to SMSGW, while
    // RouteLocal goes to the modem's section.
    f.twoWayMmsRadio->click();
    ASSERT_TRUE(sheet.Apply());
    EXPECT_EQ(Value("Modem - USB GSM", "RouteLocal"), "carol");
    EXPECT_EQ(Value("Modem - USB GSM", "MMSRouting"), "<absent>");
    EXPECT_EQ(Value("SMSGW", "2WayMMSToSMS"), "Yes");
    EXPECT_EQ(Value("SMSGW", "2WayMMSPostURL"), "<absent>");

    f.uploadRadio->click();
    ASSERT_TRUE(sheet.Apply());
    // The upload choice writes 2WayMMSPostURL and drops 2WayMMSToSMS.
    EXPECT_EQ(f.uploadUrlEdit->text(), "http://up.example.net/in");
    EXPECT_EQ(Value("SMSGW", "2WayMMSPostURL"), "http://up.example.net/in");
    EXPECT_EQ(Value("SMSGW", "2WayMMSToSMS"), "<absent>");

    f.emailRadio->click();
    QTest::keyClicks(f.emailEdit, "desk@example.net");
    // Leaving local routing removes RouteLocal, and the email address becomes the modem's
    // MMSRouting.
    f.commandProcessorRadio->click();
    ASSERT_TRUE(sheet.Apply());
    EXPECT_EQ(Value("Modem - USB GSM", "MMSRouting"), "desk@example.net");
    EXPECT_EQ(Value("Modem - USB GSM", "RouteLocal"), "<absent>");
    EXPECT_TRUE(sheet.SetCurrentPage(1));

    // A user who accepts messages later joins the list when the page shows again.
    UserFileHandle file = nullptr;
    ASSERT_NE(SMSOpenUserFile(&file, kUserFileReadWrite), 0);
    UserRecord record{};
    SetRecordText(record, kUserNameOffset, kUserNameSlot, "bert");
    record.bytes[kAcceptReceivedOffset] = 1;
    ASSERT_NE(SMSAddUser(file, &record), 0);
    SMSCloseUserFile(file);
    // Showing the page again rereads the user file: blank, Alice, bert and carol make 4 entries.
    EXPECT_TRUE(sheet.SetCurrentPage(0));
    EXPECT_EQ(f.userCombo->count(), 4);
    EXPECT_NE(f.userCombo->findText("bert"), -1);
}

TEST_F(ReceivePageTest, KeywordsAreAddedEditedAndRemovedThroughTheEditor) {
    Put("SMSGW", "ReceiveSMS", "Yes");
    Put("2Way-Keywords", "Keyword1", "ZULU");
    Put("2Way-Keyword-ZULU", "MailTo", "z@example.net");
    ui::PropertySheet sheet(ui::SheetKind::Main);
    ReceivePage* page = ShowPage(sheet);
    Ui::DIALOG_RECV& f = page->Form();
    QListWidget* list = f.keywordList;
    // Each line is the keyword, a tab, then its first setting as key=value, and the first row is
    // selected on load.
    ASSERT_EQ(Lines(list), QStringList{"ZULU\tMailTo=z@example.net"});
    EXPECT_EQ(list->currentRow(), 0);

    WithEditor([&] { f.addKeywordButton->click(); },
               [&](KeywordEditor& editor) {
                   Ui::DIALOG_EDIT_KW& e = editor.Form();
                   EXPECT_EQ(editor.windowTitle(), "2-Way Keyword Processor");
                   EXPECT_TRUE(e.numbersEdit->isHidden());
                   // The check boxes follow their fields once loaded.
                   QTest::keyClicks(e.runEdit, "x");
                   EXPECT_TRUE(e.runCheck->isChecked());
                   e.runEdit->clear();
                   EXPECT_FALSE(e.runCheck->isChecked());
                   // A keyword that would break the file is refused with the dialog left open.
                   QTest::keyClicks(e.keywordEdit, "BAD]");
                   QTest::keyClicks(e.replyTextEdit, "Hello");
                   // appendPlainText starts a new line, so the reply text holds a line break,
                   // which is stored as the two-character escapes \r\n.
                   e.replyTextEdit->appendPlainText("World");
                   EXPECT_TRUE(e.replyTextCheck->isChecked());
                   e.buttonBox->button(QDialogButtonBox::Ok)->click();
                   EXPECT_TRUE(editor.isVisible());
                   EXPECT_EQ(boxes_.Texts().back(),
                             "A keyword cannot contain \"]\", \"##\" or a line break.");
                   e.keywordEdit->setText("ALPHA");
                   e.buttonBox->button(QDialogButtonBox::Ok)->click();
                   EXPECT_FALSE(editor.isVisible());
               });
    // The new keyword takes the next free number after Keyword1.
    EXPECT_EQ(Value("2Way-Keywords", "Keyword2"), "ALPHA");
    EXPECT_EQ(Value("2Way-Keyword-ALPHA", "ReplyText"), "Hello\\r\\nWorld");
    // Sorted by text, the new line selected.
    ASSERT_EQ(Lines(list), (QStringList{"ALPHA\tReplyText=Hello\\r\\nWorld", "ZULU\tMailTo=z@example.net"}));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_FALSE(page->Changed()); // keyword changes are written at once

    WithEditor([&] { f.editKeywordButton->click(); },
               [&](KeywordEditor& editor) {
                   Ui::DIALOG_EDIT_KW& e = editor.Form();
                   EXPECT_EQ(e.keywordEdit->text(), "ALPHA");
                   EXPECT_EQ(e.replyTextEdit->toPlainText(), "Hello\nWorld");
                   // Renaming rewrites Keyword2 and moves the settings to the new section; the old
                   // section keeps no key=value line.
                   e.keywordEdit->setText("BRAVO");
                   e.buttonBox->button(QDialogButtonBox::Ok)->click();
               });
    EXPECT_EQ(Value("2Way-Keywords", "Keyword2"), "BRAVO");
    EXPECT_EQ(Value("2Way-Keyword-BRAVO", "ReplyText"), "Hello\\r\\nWorld");
    EXPECT_EQ(ReadProfileSection(SmsIniPath(), "2Way-Keyword-ALPHA", 100).find('='), std::string::npos);
    EXPECT_EQ(list->currentItem()->text(), "BRAVO\tReplyText=Hello\\r\\nWorld");

    // Cancel writes nothing.
    WithEditor([&] { f.editKeywordButton->click(); },
               [](KeywordEditor& editor) {
                   editor.Form().keywordEdit->setText("CHARLIE");
                   // Rejecting leaves Keyword2 unchanged.
                   editor.reject();
               });
    EXPECT_EQ(Value("2Way-Keywords", "Keyword2"), "BRAVO");

    // Removing the last line selects the new last line; the section goes with it.
    list->setCurrentRow(1);
    f.removeKeywordButton->click();
    EXPECT_EQ(Lines(list), QStringList{"BRAVO\tReplyText=Hello\\r\\nWorld"});
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(Value("2Way-Keyword-ZULU", "MailTo"), "<absent>");
    EXPECT_EQ(Value("2Way-Keywords", "Keyword1"), "BRAVO");
    f.removeKeywordButton->click();
    EXPECT_EQ(list->count(), 0);
    // Removing the only keyword leaves no Keyword entries at all.
    EXPECT_EQ(Value("2Way-Keywords", "Keyword1"), "<absent>");
    // With nothing left, Edit and Remove do nothing.
    f.editKeywordButton->click();
    f.removeKeywordButton->click();
    EXPECT_EQ(list->count(), 0);
}

TEST_F(ReceivePageTest, BrowseKeepsImagesInsideFilesRelativeAndTicksTheBox) {
    // With no buffer for the identifier, RunKeywordEditor returns 0 without opening anything.
    EXPECT_EQ(RunKeywordEditor(nullptr, nullptr), 0); // no identifier buffer: nothing opens
    const std::string inside = ReplyFilesDirectory() + "promo/offer.png";
    const std::string outside = site_.Root() + "elsewhere.gif";
    for (const std::string& path : {inside, outside}) {
        testing::WriteFile(path, "GIF89a");
    }
    QString offered;
    QString answer = QString::fromStdString(inside);
    // The stub records the directory the editor offers and returns whatever path answer holds at
    // the time of the click.
    KeywordEditor::SetImageChooser([&](QWidget*, const QString& directory) {
        offered = directory;
        return answer;
    });
    KeywordEditor editor("");
    Ui::DIALOG_EDIT_KW& e = editor.Form();
    e.browseButton->click();
    EXPECT_EQ(offered.toStdString(), ReplyFilesDirectory());
    // A file inside the reply files directory is kept relative to it, and picking it ticks the
    // reply file box.
    EXPECT_EQ(e.replyFileEdit->text(), "promo/offer.png");
    EXPECT_TRUE(e.replyFileCheck->isChecked());
    answer = QString::fromStdString(outside);
    e.browseButton->click();
    // A file outside that directory is kept as its full path.
    EXPECT_EQ(e.replyFileEdit->text().toStdString(), outside);
    // A file that went away before it was taken changes nothing.
    answer = QString::fromStdString(site_.Root() + "gone.png");
    e.browseButton->click();
    EXPECT_EQ(e.replyFileEdit->text().toStdString(), outside);
    // Resets the chooser so the stub, which captures local variables by reference, is not used
    // after this test.
    KeywordEditor::SetImageChooser({});

    e.keywordEdit->setText("PROMO");
    e.buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(editor.Identifier(), "PROMO");
    // OK writes the keyword at once, with the outside file under its full path.
    EXPECT_EQ(Value("2Way-Keyword-PROMO", "ReplyFile"), outside);
}

TEST_F(ReceivePageTest, PhpSwitchShowsTheDirectoryAndIsApplied) {
    Put("SMSGW", "WebPort", "8801");
    ui::PropertySheet sheet(ui::SheetKind::Main);
    ReceivePage* page = ShowPage(sheet);
    Ui::DIALOG_RECV& f = page->Form();
    // PHP is off by default, and the remote option can only be set while PHP is on.
    EXPECT_FALSE(f.phpEnableCheck->isChecked());
    EXPECT_FALSE(f.phpAllowRemoteCheck->isEnabled());
    EXPECT_EQ(f.phpDirectoryLabel->text(), "");

    f.phpEnableCheck->click();
    // The box stays unticked when php-cgi cannot be found, so an unticked box here means it is
    // missing.
    ASSERT_TRUE(f.phpEnableCheck->isChecked()) << "php-cgi is not installed (scripts/setup.sh installs it)";
    EXPECT_TRUE(f.phpAllowRemoteCheck->isEnabled());
    // The label is built from WebPort 8801 and the PHP directory.
    EXPECT_EQ(f.phpDirectoryLabel->text().toStdString(),
              "http://localhost:8801/php/ resolves to " + PhpDirectory());
    f.phpAllowRemoteCheck->click();
    ASSERT_TRUE(sheet.Apply());
    EXPECT_EQ(Value("SMSGW", "PHPEnable"), "Yes");
    EXPECT_EQ(Value("SMSGW", "PHPAllowRemote"), "Yes");
    // Only the presence of the located php-cgi path is checked, not its value.
    EXPECT_NE(Value("SMSGW", "PHP-CGI.EXE"), "<absent>");

    // Unticking clears the label and disables the remote option again.
    f.phpEnableCheck->click();
    EXPECT_EQ(f.phpDirectoryLabel->text(), "");
    EXPECT_FALSE(f.phpAllowRemoteCheck->isEnabled());
    ASSERT_TRUE(sheet.Apply());
    EXPECT_EQ(Value("SMSGW", "PHPEnable"), "No");
}

TEST_F(ReceivePageTest, ViewButtonsOpenTheReceivedMessageWindows) {
    std::vector<bool> opened;
    // The opener stands in for the real windows and records the mms flag of each call.
    ReceivePage::SetReceivedViewerOpener([&](bool mms, QWidget*) { opened.push_back(mms); });
    ui::PropertySheet sheet(ui::SheetKind::Main);
    ReceivePage* page = ShowPage(sheet);
    page->Form().viewReceivedSmsButton->click();
    page->Form().viewReceivedMmsButton->click();
    // The SMS button passes false and the MMS button true, in the order they were clicked.
    EXPECT_EQ(opened, (std::vector<bool>{false, true}));
}

} // namespace
} // namespace tarv
