// The status page and the event viewer against the gateway simulator running as the two services
// under a runsvdir of the test's own; pictures of both are saved for people to look at.
#include "GatewaySite.h"
#include "GuiTest.h"
#include "ScriptedMessageBoxes.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "libs/acct/AcctLib.h"
#include "platform/ServiceManager.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SheetState.h"
#include "services/ServiceController.h"
#include "status/pages/EventLogDialog.h"
#include "status/pages/StatusPage.h"
#include "testbed/gwsim/MonitorModules.h"
#include "ui_DIALOG_EVENT.h"
#include "ui_DIALOG_STATUS.h"

#include <QDir>
#include <QPixmap>
#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::GatewaySite;
using testing::WaitUntil;

constexpr int kServiceWaitMs = 60000;

void Put(const std::string& path, const std::string& text) {
    testing::WriteFile(path, text);
}

bool IsRed(QWidget* control) {
    return control->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
}

// Saves a picture of the window into the build's screenshots directory.
void SavePicture(QWidget* window, const char* name) {
    QDir directory(QString::fromUtf8(TARV_BIN_DIR "/../screenshots"));
    directory.mkpath(QStringLiteral("."));
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    QString path = directory.absoluteFilePath(QString::fromLatin1(name));
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    std::printf("picture: %s\n", qPrintable(path));
}

class StatusPageLiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApplication();
        SetIniPaths(site_.DataDir() + "SMSGW.INI", site_.DataDir() + "MMSC.INI");
        ResetSheetState();
        StatusPage::SetSources(nullptr);
        StatusPage::ResetProcessState();
    }
    // Refreshes the page until condition holds (the services change in their own time).
    bool RefreshUntil(StatusPage* page, const std::function<bool()>& condition) {
        return WaitUntil(
            [&] {
                page->Refresh();
                return condition();
            },
            kServiceWaitMs);
    }

    GatewaySite site_{GatewaySite::Options{}};
    tarv::testing::ScriptedMessageBoxes boxes_;
};

TEST_F(StatusPageLiveTest, FollowsTheSimulatedServicesPortsModemsQueuesAndCounters) {
    std::string ini = "[SMSGW]\r\nWebPort=" + std::to_string(site_.SmsWebPort()) +
                      "\r\nModem5=Modem5\r\nModem201=COM2:\r\nModem202=\r\nModem205=Modem205\r\n";
    Put(site_.DataDir() + "SMSGW.INI", ini);
    std::string smsQueue = QueueDirectory(), mmsQueue = VaspQueueDirectory();
    for (int i = 0; i < 101; ++i)
        Put(smsQueue + "MSG" + std::to_string(i) + ".REQ", "[Message]\r\n");
    for (int i = 0; i < 100; ++i) {
        Put(mmsQueue + "M" + std::to_string(i) + ".MMS", "x");
        Put(mmsQueue + "M" + std::to_string(i) + ".INI", "[Routing]\r\n");
    }

    ui::PropertySheet sheet(ui::SheetKind::Main);
    sheet.AddPage("Status", [] { return static_cast<ui::SheetPage*>(new StatusPage); });
    sheet.Start();
    auto* page = static_cast<StatusPage*>(sheet.Page(0));
    Ui::DIALOG_STATUS& f = page->Form();

    // Nothing installed yet.
    EXPECT_EQ(f.serviceStatus->text(), "Service is NOT Installed");
    EXPECT_TRUE(IsRed(f.serviceStatus));
    EXPECT_EQ(f.modemInformation->text(), "Service is NOT active");
    EXPECT_FALSE(f.runAsServiceCheck->isChecked());
    EXPECT_FALSE(f.startButton->isEnabled());
    EXPECT_FALSE(f.stopButton->isEnabled());
    // The queues were counted at the first refresh: red only above the threshold of 100.
    EXPECT_EQ(f.smsQueueCount->text(), "101");
    EXPECT_TRUE(IsRed(f.smsQueueCount));
    EXPECT_TRUE(IsRed(f.smsQueueLabel));
    EXPECT_EQ(f.mmsQueueCount->text(), "100");
    EXPECT_FALSE(IsRed(f.mmsQueueCount));

    ASSERT_TRUE(InstallServices(ServiceMode::NonInteractive));
    ASSERT_TRUE(RefreshUntil(page, [&] { return f.serviceStatus->text() == "Service is Active"; }));
    EXPECT_FALSE(IsRed(f.serviceStatus));
    EXPECT_TRUE(f.runAsServiceCheck->isChecked());
    EXPECT_TRUE(f.stopButton->isEnabled());
    EXPECT_FALSE(f.startButton->isEnabled());
    EXPECT_EQ(f.modemInformation->text(), "");

    // The simulator raises modem errors and counts when its test controls say so.
    ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Sms, "Action=ModemError\nModem=Modem5\nText=No network"));
    ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Sms, "Action=ModemError\nModem=Modem205\nText=never shown"));
    ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Sms, "Action=Count\nCounter=SMSSENT\nAmount=3"));
    ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Mmsc, "Action=Count\nCounter=MMSOUT-VASP\nAmount=1"));
    ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Mmsc, "Action=Count\nCounter=MMSOUT-MMSC\nAmount=2"));
    ASSERT_TRUE(RefreshUntil(page, [&] {
        // A simulator may take the commands in more than one tick: wait for all of their work.
        return f.mmsSentToday->text() == "3" && f.smsSentToday->text() == "3" &&
               !f.modemInformation->text().isEmpty();
    }));
    EXPECT_TRUE(
        WaitUntil([&] { return ::access((GetPrivateDataDirectory() + "Modem205.ERR").c_str(), F_OK) == 0; },
                  kServiceWaitMs));
    page->Refresh();
    EXPECT_EQ(f.modemInformation->text(), "Modem5 : No network\n");
    EXPECT_TRUE(IsRed(f.modemInformation));
    EXPECT_EQ(f.smsSentToday->text(), "3");
    EXPECT_EQ(f.smsSentLast7->text(), "3");
    EXPECT_EQ(f.smsSubmittedToday->text(), ""); // 0 shows as an empty field
    EXPECT_EQ(f.mmsReceivedLast30->text(), "");

    sheet.show();
    SavePicture(&sheet, "status-page-live.png");

    {
        EventLogDialog viewer(page);
        viewer.show();
        auto top = [&] { return viewer.Form().eventList->item(0)->text().toStdString().substr(22); };
        // Each simulator reports its start once it runs, which may be a moment after runit
        // counts it as up.
        ASSERT_TRUE(WaitUntil(
            [&] {
                viewer.Refresh();
                return viewer.Form().eventList->count() >= 2;
            },
            kServiceWaitMs));
        ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Sms,
                                       "Action=Event\nType=Warning\nText=Outbound queue above 100"));
        ASSERT_TRUE(WaitUntil(
            [&] {
                viewer.Refresh();
                return top() == "Warning: Outbound queue above 100";
            },
            kServiceWaitMs));
        EXPECT_EQ(viewer.Form().eventList->item(1)->text().toStdString().substr(22).rfind("Info: Tarv ", 0),
                  0u);
        SavePicture(&viewer, "event-viewer-live.png");
    }

    // Only the SMS gateway service running: Start on, Stop off, and the MMSC named.
    {
        std::unique_ptr<ServiceManager> manager = MakeRunitServiceManager(GetPlatformConfig().serviceDir);
        std::unique_ptr<ServiceManagerSession> session = manager->Open(ManagerAccess::Full);
        ASSERT_TRUE(session);
        std::unique_ptr<Service> mmsc = session->OpenService(kMmscServiceName);
        ASSERT_TRUE(mmsc);
        ASSERT_TRUE(mmsc->SendStop());
    }
    ASSERT_TRUE(RefreshUntil(page, [&] { return f.serviceStatus->text() == "Service is NOT Active"; }));
    EXPECT_TRUE(f.startButton->isEnabled());
    EXPECT_FALSE(f.stopButton->isEnabled());

    // The web port taken on 127.0.0.1: the SMS gateway's conflict comes first.
    unsigned takenPort = site::FreeLoopbackPort();
    int holder = testing::ListenOn(takenPort);
    ASSERT_GE(holder, 0);
    WriteProfileString(SmsIniPath(), "SMSGW", "WebPort", std::to_string(takenPort));
    EXPECT_TRUE(
        RefreshUntil(page, [&] { return f.serviceStatus->text() == "ERROR:  Web Port already in use"; }));
    EXPECT_TRUE(IsRed(f.serviceStatus));
    ::close(holder);

    // "Run as a service" cleared and answered No: still installed, ticked again at the next refresh.
    boxes_.Expect(MessageAnswer::No);
    f.runAsServiceCheck->click();
    EXPECT_FALSE(f.runAsServiceCheck->isChecked());
    page->Refresh();
    EXPECT_TRUE(f.runAsServiceCheck->isChecked());
    EXPECT_TRUE(IsSmsServiceInstalled());
}

} // namespace
} // namespace tarv
