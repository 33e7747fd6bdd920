// The modem page and the Select Modem page in sheets of their own: the questions and moves that
// the wizard run does not pass through.

#include "WizardPages.h"
#include "config/AddressCache.h"
#include "config/Files.h"
#include "libs/acct/chooser/OperatorChooser.h"
#include "modem/DiscoveryThread.h"
#include "platform/PlatformConfig.h"
#include "ui_DIALOG_MODEM.h"
#include "ui_DIALOG_WIZADDMODEM.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

namespace tarv {
namespace {

using testing::ModemPagesTest;
using testing::ProcessPostedEvents;

// Fixture for the modem pages; Open builds a fresh property sheet per call and hands back the
// modem page inside it.
class ModemPageTest : public ModemPagesTest {
  protected:
    // A sheet with a blank first page and the modem page second, shown on the modem page.
    ModemPage& Open(ui::SheetKind kind) {
        // Assigning a new sheet destroys the previous one with all its pages, so a page reference
        // from an earlier Open must not be used after a later Open.
        sheet_ = std::make_unique<ui::PropertySheet>(kind);
        // The blank page at index 0 gives the modem page somewhere to go back to, which the Change
        // Modem test checks through CurrentIndex.
        sheet_->AddPage("Before", [] { return new ui::SheetPage; });
        sheet_->AddPage("Modem", [] { return new ModemPage; });
        sheet_->Start();
        // Posted events are processed before the page is returned so that the page has finished
        // showing before a test reads its fields.
        sheet_->ShowPageUnasked(1);
        ProcessPostedEvents();
        // The cast assumes page 1 is the ModemPage added above; any other page would yield null
        // here.
        return *qobject_cast<ModemPage*>(sheet_->Page(1));
    }
    std::unique_ptr<ui::PropertySheet> sheet_;
};

// A Modem1 value of "SMPP - Operator" leaves the modem field blank, so Next is refused and the
// sheet stays on index 1 with the ini entry untouched.
TEST_F(ModemPageTest, RouteNameCountsAsNoModemAndNextAsksForOne) {
    WriteProfileString(SmsIniPath(), "SMSGW", "Modem1", "SMPP - Operator");
    ModemPage& page = Open(ui::SheetKind::Wizard);
    EXPECT_EQ(page.Form().modemEdit->text(), "");
    boxes_.Expect(MessageAnswer::No, "Start the installation wizard to select a different modem?");
    sheet_->ClickButton(ui::SheetButton::Next);
    ProcessPostedEvents();
    EXPECT_EQ(sheet_->CurrentIndex(), 1);
    // The reminder is the first text shown; the queued No is then used by the Change Modem
    // question, which is why no answers remain unused.
    EXPECT_EQ(boxes_.Texts().front(), "Please select a modem");
    EXPECT_EQ(boxes_.UnusedAnswers(), 0u) << "the Change Modem question followed";
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "SMSGW", "Modem1", "", 64), "SMPP - Operator");
}

TEST_F(ModemPageTest, ChangeModemGoesBackInTheWizardAndRerunsItFromTheMainSheet) {
    WriteProfileString(SmsIniPath(), "SMSGW", "Modem1", "USB Modem");
    ModemPage& page = Open(ui::SheetKind::Wizard);
    // In the wizard, Yes moves the sheet back to index 0 rather than finishing it.
    boxes_.Expect(MessageAnswer::Yes);
    page.Form().changeModemButton->click();
    ProcessPostedEvents();
    EXPECT_EQ(sheet_->CurrentIndex(), 0);

    // Reopening as the main sheet discards the wizard sheet, so only main is used from here on.
    ModemPage& main = Open(ui::SheetKind::Main);
    boxes_.Expect(MessageAnswer::Yes, "Start the installation wizard to select a different modem?");
    // OK then asks about the untested MMS settings; "No" declines the test and the apply goes on.
    boxes_.Expect(MessageAnswer::No);
    main.Form().changeModemButton->click();
    ProcessPostedEvents();
    EXPECT_EQ(RerunWizard, 1);
    EXPECT_TRUE(sheet_->Finished());
    EXPECT_EQ(sheet_->Result(), 1);
}

TEST_F(ModemPageTest, ApplyAsksAboutUntestedSettingsAndCancelWritesNothing) {
    WriteProfileString(SmsIniPath(), "SMSGW", "Modem1", "USB Modem");
    ModemPage& page = Open(ui::SheetKind::Main);
    page.Form().apnEdit->setText("mms.example.net");
    // QLineEdit::setText does not emit textEdited, so the signal is emitted by hand to make the
    // page treat the APN as edited.
    page.Form().apnEdit->textEdited("mms.example.net");
    EXPECT_EQ(ConfigChanged, 1);
    const std::string question =
        "MMS configuration settings have not been tested.\r\n\r\nDo you wish to test "
        "these settings before saving configuration changes?";
    // Cancel makes OnApply return false, leaving both the APN entry and the VASP ini file absent.
    boxes_.Expect(MessageAnswer::Cancel, question);
    EXPECT_FALSE(page.OnApply());
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "Modem - USB Modem", "APN", "", 64), "");
    EXPECT_FALSE(FileExists(MmsAccountVaspIni("tarvsmslite")));

    // No skips the test but lets the apply write the APN and VASP file and mark the settings as
    // tested.
    boxes_.Expect(MessageAnswer::No, question);
    EXPECT_TRUE(page.OnApply());
    EXPECT_TRUE(MmsSettingsTested);
    EXPECT_EQ(ReadProfileString(SmsIniPath(), "Modem - USB Modem", "APN", "", 64), "mms.example.net");
    EXPECT_TRUE(FileExists(MmsAccountVaspIni("tarvsmslite")));
    // Once declined, a later apply does not ask again until an MMS field is edited.
    EXPECT_TRUE(page.OnApply());
    // Editing any MMS field clears the tested flag, so the next apply would ask again.
    page.Form().proxyEdit->textEdited("1.2.3.4");
    EXPECT_FALSE(MmsSettingsTested);
}

TEST_F(ModemPageTest, ReceiveRulesFollowTheBoxes) {
    WriteProfileString(SmsIniPath(), "SMSGW", "Modem1", "USB Modem");
    ModemPage& page = Open(ui::SheetKind::Main);
    Ui::DIALOG_MODEM& form = page.Form();
    ASSERT_TRUE(form.receiveMmsCheck->isChecked());
    // Turning SMS reception off disables storage and MMS reception and also unchecks the latter.
    form.receiveSmsCheck->click();
    EXPECT_FALSE(form.storageCombo->isEnabled());
    EXPECT_FALSE(form.receiveMmsCheck->isEnabled());
    EXPECT_FALSE(form.receiveMmsCheck->isChecked());
    // Turning MMS sending off disables every control that only sending uses.
    form.sendMmsCheck->click();
    EXPECT_FALSE(form.mmsUrlEdit->isEnabled());
    EXPECT_FALSE(form.lookupOperatorButton->isEnabled());
    EXPECT_FALSE(form.networkConnectionCombo->isEnabled());
}

// The operator chooser over the installed database fills the page's fields.
TEST_F(ModemPageTest, LookupOperatorSettingsFillsTheFields) {
    WriteProfileString(SmsIniPath(), "SMSGW", "Modem1", "USB Modem");
    ModemPage& page = Open(ui::SheetKind::Main);
    // The flag starts out true so that the false result later shows the lookup is what cleared it.
    MmsSettingsTested = true;
    // The click only returns once the chooser has closed, so this timer fires inside the chooser's
    // own event loop and drives it there.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<OperatorChooserDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "the chooser is shown";
        dialog->SearchEdit()->setText("Andorra Telecom");
        ASSERT_GE(dialog->OperatorList()->count(), 1);
        dialog->OperatorList()->setCurrentRow(0);
        dialog->accept();
    });
    page.Form().lookupOperatorButton->click();
    EXPECT_EQ(page.Form().apnEdit->text(), "mms");
    EXPECT_EQ(page.Form().proxyEdit->text(), "192.168.21.50:8080");
    EXPECT_EQ(page.Form().mmsUrlEdit->text(), "http://mms.ad/mmsc");
    EXPECT_FALSE(MmsSettingsTested) << "changed settings are untested";
    EXPECT_EQ(ConfigChanged, 1);
}

TEST_F(ModemPageTest, SelectModemListIsRebuiltKeepingTheChoice) {
    // The conf lists Zeta before Alpha; the page's list shows them in sorted order.
    site_.UsePlatformConf("[Modems]\nZeta=/dev/null\nAlpha=/dev/null\n");
    AddressCache cache;
    // The page takes its cache from this environment, so it has to be pointed at the local cache
    // before the page is built.
    SelectModemPage::DiscoveryEnvironment()->cache = &cache;
    SelectModemPage page;
    auto entries = [&] {
        QStringList list;
        for (int i = 0; i < page.Form().modemList->count(); ++i)
            list << page.Form().modemList->item(i)->text();
        return list;
    };
    EXPECT_EQ(entries(), (QStringList{"Alpha", "Zeta"}));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    cache.CacheSetAddress("PhoneR", address);
    page.AddNetworkModems();
    // Row 2 is the network modem, placed after the two installed modems; choosing it fills the
    // address field.
    page.Form().modemList->setCurrentRow(2);
    EXPECT_EQ(page.Form().addressEdit->text(), "TarvSMSModem - PhoneR");
    // A modem installed meanwhile appears in its sorted place; the choice stays.
    site_.UsePlatformConf("[Modems]\nZeta=/dev/null\nAlpha=/dev/null\nBeta=/dev/null\n");
    // After the rebuild the installed modems are sorted again, the network modem stays last, and
    // the selection is found again by its text.
    page.Rebuild();
    EXPECT_EQ(entries(), (QStringList{"Alpha", "Beta", "Zeta", "TarvSMSModem - PhoneR"}));
    ASSERT_NE(page.Form().modemList->currentItem(), nullptr);
    EXPECT_EQ(page.Form().modemList->currentItem()->text(), "TarvSMSModem - PhoneR");
}

TEST_F(ModemPageTest, RenderedSelectModemPageStartsNoDiscovery) {
    // While the flag is set, a page starts no discovery; it is cleared so that the second page
    // does start a thread, with its run flag set.
    RenderingOnly = true;
    SelectModemPage rendered;
    EXPECT_EQ(rendered.Discovery(), nullptr);
    RenderingOnly = false;
    SelectModemPage used;
    ASSERT_NE(used.Discovery(), nullptr);
    EXPECT_TRUE(used.Discovery()->RunFlag());
}

} // namespace
} // namespace tarv
