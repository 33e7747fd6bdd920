// The setup wizard driven offscreen as an operator would, through its five pages: once with the
// modem simulator on a pseudo-terminal (a listed modem, then a direct port), once with the phone
// simulator in a private network found by discovery.

#include "PrivateNetwork.h"
#include "SimulatedModem.h"
#include "WizardPages.h"
#include "app/pages/ConsoleSheets.h"
#include "config/AddressCache.h"
#include "config/Files.h"
#include "libs/acct/AcctLib.h"
#include "libs/vasp/VaspLib.h"
#include "modem/DiscoveryThread.h"
#include "modem/ModemTester.h"
#include "modem/pages/CompletePage.h"
#include "platform/PlatformConfig.h"
#include "testbed/site/SiteTools.h"
#include "ui_DIALOG_MODEM.h"
#include "ui_DIALOG_WIZADDMODEM.h"
#include "ui_DIALOG_WIZCOMPLETE.h"

#include <QListWidget>

namespace tarv {
namespace {

using namespace std::chrono_literals;
using testing::ModemPagesTest;
using testing::ProcessPostedEvents;

constexpr unsigned kSpeedUp = 5;

class WizardRunTest : public ModemPagesTest {
  protected:
    // Presses a wizard button and lets the posted button changes run.
    void Press(ui::SheetButton button) {
        sheet_->ClickButton(button);
        ProcessPostedEvents();
    }
    SelectModemPage& Select() { return *qobject_cast<SelectModemPage*>(sheet_->Page(0)); }
    ModemPage& Modem() { return *qobject_cast<ModemPage*>(sheet_->Page(1)); }
    CompletePage& Complete() { return *qobject_cast<CompletePage*>(sheet_->Page(3)); }
    QStringList ListEntries() {
        QStringList entries;
        for (int i = 0; i < Select().Form().modemList->count(); ++i)
            entries << Select().Form().modemList->item(i)->text();
        return entries;
    }

    // Configuration Complete: Back alone, Next after "Yes", Finish after "No"; "Yes" goes on to the
    // test-message page, and the wizard ends with Finish after "No".
    void FinishThroughCompletePage() {
        ASSERT_EQ(sheet_->CurrentIndex(), 3);
        EXPECT_EQ(sheet_->WizardButtonState(), ui::kWizardBack);
        Complete().Form().yesRadio->click();
        ProcessPostedEvents();
        EXPECT_EQ(sheet_->WizardButtonState(), ui::kWizardBack | ui::kWizardNext);
        Press(ui::SheetButton::Next);
        ASSERT_EQ(sheet_->CurrentIndex(), 4) << "the test-message page";
        Press(ui::SheetButton::Back);
        Complete().Form().noRadio->click();
        ProcessPostedEvents();
        EXPECT_EQ(sheet_->WizardButtonState(), ui::kWizardBack | ui::kWizardFinish);
        Press(ui::SheetButton::Finish);
        EXPECT_TRUE(sheet_->Finished());
        EXPECT_EQ(sheet_->Result(), 1);
    }

    std::unique_ptr<ui::PropertySheet> sheet_;
};

TEST_F(WizardRunTest, ModemSimulatorOnAPseudoTerminal) {
    testing::SimulatedModem modem({});
    ASSERT_FALSE(modem.SlavePath().empty());
    site_.UsePlatformConf("[ComPorts]\nCOM7=" + modem.SlavePath() + "\n[Modems]\nSimulated GSM=" +
                          modem.SlavePath() + "\nAnother Modem=" + site_.Root() + "absent\n");
    testing::FastClock fast(kSpeedUp);
    std::vector<std::string> tested;
    SelectModemPage::Hooks().runModemTest = [&](std::string_view name) {
        tested.emplace_back(name);
        ModemTestEnvironment environment;
        environment.clock = &fast;
        return RunModemTest(nullptr, name, "", environment);
    };

    for (const std::string choice : {"Simulated GSM", "COM7:"}) {
        SCOPED_TRACE(choice);
        sheet_ = BuildSetupWizard();
        sheet_->Start();
        ProcessPostedEvents();
        // Select Modem: the listed modems sorted, only Next offered, the page's own buttons hidden.
        EXPECT_EQ(ListEntries(), (QStringList{"Another Modem", "Simulated GSM"}));
        EXPECT_EQ(sheet_->WizardButtonState(), ui::kWizardNext);
        EXPECT_TRUE(Select().Form().testAndAddButton->isHidden());
        if (choice == "Simulated GSM")
            Select().Form().modemList->setCurrentRow(1); // copies the entry into the edit
        else
            Select().Form().addressEdit->setText(QString::fromStdString(choice));
        EXPECT_EQ(Select().Form().addressEdit->text().toStdString(), choice);
        const std::size_t before = boxes_.Boxes().size();
        Press(ui::SheetButton::Next);
        ASSERT_EQ(sheet_->CurrentIndex(), 1) << "the modem test passed";
        EXPECT_EQ(tested.back(), choice);
        EXPECT_EQ(boxes_.Texts().back(), "Modem successfully tested!");
        EXPECT_GT(boxes_.Boxes().size(), before);
        EXPECT_EQ(Sms("SMSGW", "Modem1"), choice);

        // Modem Settings: a GSM modem with no keys yet receives SMS and sends and receives MMS.
        Ui::DIALOG_MODEM& form = Modem().Form();
        EXPECT_EQ(form.modemEdit->text().toStdString(), choice);
        EXPECT_TRUE(form.sendMmsCheck->isChecked());
        EXPECT_TRUE(form.receiveMmsCheck->isChecked());
        EXPECT_FALSE(form.testConnectionButton->isHidden());
        EXPECT_TRUE(form.useDefaultMmsCheck->isHidden());
        // Next without a URL stays.
        Press(ui::SheetButton::Next);
        EXPECT_EQ(sheet_->CurrentIndex(), 1);
        EXPECT_EQ(boxes_.Texts().back(), "MMS Server URL is Required!");
        form.apnEdit->setText("mms.example.net");
        form.proxyEdit->setText("http://10.10.10.10:8080");
        form.mmsUrlEdit->setText("http://mms.example.net/mms");
        form.storageCombo->setCurrentIndex(3);
        // Next runs the connection test in the elevated child, then saves.
        childRuns_.clear();
        Press(ui::SheetButton::Next);
        ASSERT_EQ(sheet_->CurrentIndex(), 2) << "the server page";
        EXPECT_EQ(childRuns_, std::vector<bool>{true});
        EXPECT_EQ(childSaw_, choice + "|10.10.10.10:8080") << "the proxy without its http:// prefix";
        EXPECT_EQ(boxes_.Boxes().back().icon, MessageIcon::Information);
        EXPECT_FALSE(FileExists(ModemTestIniPath()));

        Press(ui::SheetButton::Next);
        FinishThroughCompletePage();

        // Read back.
        const std::string section = "Modem - " + choice;
        EXPECT_EQ(Sms(section, "ReceiveTo"), "Direct");
        EXPECT_EQ(Sms(section, "APN"), "mms.example.net");
        EXPECT_EQ(Sms(section, "DialUpProfile"), "Modem: " + choice);
        EXPECT_EQ(Sms(section, "ReceiveMMS"), "Yes");
        const std::string vasp = MmsAccountVaspIni("tarvsmslite");
        EXPECT_EQ(ReadProfileString(vasp, "VASP", "Server", "", 256), "http://mms.example.net/mms");
        EXPECT_EQ(ReadProfileString(vasp, "VASP", "WAPGatewayIP", "", 256), "http://10.10.10.10:8080");
        EXPECT_EQ(ReadProfileString(MmscIniPath(), "MMSC", "DefaultOutboundRoute", "", 256), "tarvsmslite");
        EXPECT_NE(VASPOutFindUser("tarvsmslite"), 0);
        sheet_.reset();
    }
}

TEST_F(WizardRunTest, PhoneSimulatorInAPrivateNetwork) {
    const std::string unavailable = testing::PrivateNetworkUnavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    testing::PrivateNetwork network;
    std::string error;
    const std::string console = network.AddNamespace("c", error);
    const std::string phones = console.empty() ? "" : network.AddNamespace("p", error);
    ASSERT_TRUE(!phones.empty() &&
                network.AddLink(console, "c24", "10.24.0.2/24", phones, "p24", "10.24.0.1/24", error) &&
                network.AddAddress(phones, "p24", "10.24.0.10/24", error))
        << error;
    const std::string url = "http://mms.phone.example/mms";
    const std::string proxy = "10.9.9.9:8080";
    testing::PhoneProcess phone(phones,
                                {"--name", "Phone1", "--address", "10.24.0.10", "--mms-url", url,
                                 "--mms-proxy", proxy, "--log", site_.Root() + "phone.log"},
                                site_.Root() + "phone.out");
    ASSERT_TRUE(phone.Ready());

    // The window thread works inside the console's namespace; the discovery thread the page starts
    // there inherits it. Nothing reaches the machine's own network.
    const ino_t outside = testing::CurrentNetworkNamespace();
    testing::InsideNamespace inside(console);
    ASSERT_TRUE(inside.Entered());
    ASSERT_NE(testing::CurrentNetworkNamespace(), outside);
    SelectModemPage::DiscoveryEnvironment().reset(); // every interface of this namespace

    sheet_ = BuildSetupWizard();
    sheet_->Start();
    ProcessPostedEvents();
    ASSERT_NE(Select().Discovery(), nullptr);
    EXPECT_TRUE(Select().Discovery()->Running());
    const QString entry = QStringLiteral("TarvSMSModem - Phone1");
    ASSERT_TRUE(site::WaitUntil(
        [&] {
            QApplication::processEvents();
            return ListEntries().contains(entry);
        },
        30s))
        << "the phone was found and listed by the one-second timer";
    // Found again by later probes, it stays listed once.
    for (int i = 0; i < 30; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    Select().AddNetworkModems();
    EXPECT_EQ(ListEntries().count(entry), 1);

    Select().Form().modemList->setCurrentRow(static_cast<int>(ListEntries().indexOf(entry)));
    Press(ui::SheetButton::Next);
    ASSERT_EQ(sheet_->CurrentIndex(), 1) << "the phone answered its identity query";
    EXPECT_EQ(Sms("SMSGW", "Modem1"), "TarvSMSModem - Phone1");
    EXPECT_EQ(Sms("TarvSMSModem - Phone1", "RouteName"), "Phone1");

    // Modem Settings for a network modem: the phone's own MMS settings, taken as the default.
    Ui::DIALOG_MODEM& form = Modem().Form();
    EXPECT_EQ(form.mmsUrlEdit->text().toStdString(), url);
    EXPECT_EQ(form.proxyEdit->text().toStdString(), proxy);
    EXPECT_TRUE(form.useDefaultMmsCheck->isChecked());
    EXPECT_FALSE(form.useDefaultMmsCheck->isHidden());
    EXPECT_FALSE(form.mmsUrlEdit->isEnabled());
    EXPECT_TRUE(form.apnEdit->isHidden());
    EXPECT_TRUE(form.testConnectionButton->isHidden());
    childRuns_.clear();
    Press(ui::SheetButton::Next);
    ASSERT_EQ(sheet_->CurrentIndex(), 2);
    EXPECT_TRUE(childRuns_.empty()) << "a network modem is not tested over GPRS";
    Press(ui::SheetButton::Next);
    FinishThroughCompletePage();

    // The discovery ends with the page, at once rather than after its run.
    sheet_.reset();

    const std::string vasp = MmsAccountVaspIni("Phone1");
    EXPECT_EQ(ReadProfileString(vasp, "VASP", "Server", "", 256), "zideverizedo_Phone1");
    EXPECT_EQ(ReadProfileString(vasp, "VASP", "Protocol", "", 256), "MM1");
    EXPECT_EQ(ReadProfileString(vasp, "VASP", "MMSVersion", "", 256), "1.2");
    EXPECT_EQ(ReadProfileString(vasp, "VASP", "TarvsmsModemMMSURL", "", 256), url);
    EXPECT_EQ(Sms("TarvSMSModem - Phone1", "TarvsmsModemMMSProxy"), proxy);
    EXPECT_EQ(ReadProfileString(MmscIniPath(), "MMSC", "DefaultOutboundRoute", "", 256), "Phone1");
    EXPECT_NE(VASPOutFindUser("Phone1"), 0);
}

} // namespace
} // namespace tarv
