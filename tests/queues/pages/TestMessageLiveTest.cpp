// The test-message page end to end: the simulated services under a runsvdir of the test's own,
// the simulated modem on a pseudo-terminal and the MMSC stand-in on loopback. The page queues the
// tests, the simulator carries them, and the page follows them to their outcome. Pictures of the
// page's states are saved for people to look at.
#include "GatewaySite.h"
#include "ScriptedMessageBoxes.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SheetState.h"
#include "queues/MessageFiles.h"
#include "queues/pages/TestMessagePage.h"
#include "services/ServiceController.h"
#include "status/pages/StatusPage.h"
#include "testbed/pdu/SmsPdu.h"
#include "tests/support/GuiTest.h"
#include "ui_DIALOG_STATUS.h"
#include "ui_DIALOG_TESTMSG.h"

#include <QDir>
#include <QPixmap>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace tarv {
namespace {

using testing::GatewaySite;
using testing::WaitUntil;

constexpr int kServiceWaitMs = 60000;
constexpr int kOutcomeWaitMs = 60000;
constexpr const char kNumber[] = "+4712345678";

void SavePicture(QWidget* window, const char* name) {
    QDir directory(QString::fromUtf8(TARV_BIN_DIR "/../screenshots"));
    directory.mkpath(QStringLiteral("."));
    testing::ProcessPostedEvents();
    QString path = directory.absoluteFilePath(QString::fromLatin1(name));
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

// A program of the test (modem or MMSC stand-in), ended by its id when the test is done with it.
class Helper {
  public:
    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { End(); }

    bool Start(const std::vector<std::string>& argv, const std::string& output) {
        End();
        pid_ = testing::StartProgram(argv, output);
        return pid_ > 0;
    }
    void End() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (testing::WaitForExit(pid_, 10000) < 0)
                ::kill(pid_, SIGKILL);
            pid_ = 0;
        }
    }

  private:
    pid_t pid_ = 0;
};

class TestMessageLiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApplication();
        root_ = site_.Root();
        // Short polls and retries, the site's modem, the MMS route's server.
        std::string conf = root_ + "tarvsms.conf";
        for (auto [key, value] :
             {std::pair{"SmsPollMs", "500"}, {"MmsPollMs", "500"}, {"RetryMs", "1500"}, {"MaxAttempts", "3"}})
            ASSERT_TRUE(WriteProfileString(conf, "Simulator", key, value));
        ASSERT_TRUE(WriteProfileString(conf, "Modems", "Simulated Modem", root_ + "modem"));
        SetPlatformConfig(LoadPlatformConfig(root_, root_ + "tarvsms.conf"));
        SetIniPaths(site_.DataDir() + "SMSGW.INI", site_.DataDir() + "MMSC.INI");
        testing::WriteFile(site_.DataDir() + "SMSGW.INI",
                           "[SMSGW]\r\nWebPort=" + std::to_string(site_.SmsWebPort()) +
                               "\r\nModem1=Simulated Modem\r\n");
        mmscPort_ = site::FreeLoopbackPort();
        ::mkdir((site_.DataDir() + "VASPOUT").c_str(), 0755);
        ::mkdir((site_.DataDir() + "VASPOUT/tarvsmslite").c_str(), 0755);
        testing::WriteFile(site_.DataDir() + "VASPOUT/tarvsmslite/VASP.INI",
                           "[VASP]\r\nServer=http://127.0.0.1:" + std::to_string(mmscPort_) + "/mms\r\n");
        ASSERT_TRUE(site::PlaceProgram(TARV_BIN_DIR "/MMSTEST.MMS", root_ + "MMSTEST.MMS"));
        ResetSheetState();
        TestMessagePage::SetSite(nullptr);
        TestMessagePage::ResetProcessState();
        StatusPage::SetSources(nullptr);
        StatusPage::ResetProcessState();
    }

    // The simulated modem at the path the site's modem list names; extra options choose its kind.
    void StartModem(std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {TARV_BIN_DIR "/modemsim", "--link", root_ + "modem", "--messages",
                                         root_ + "messages"};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(modem_.Start(argv, root_ + "modemsim.out"));
        ASSERT_TRUE(WaitUntil([&] { return ::access((root_ + "modem").c_str(), F_OK) == 0; }, 10000));
    }
    void StartMmsc(std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {TARV_BIN_DIR "/mmsc-standin", "--port", std::to_string(mmscPort_),
                                         "--record", root_};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(mmsc_.Start(argv, root_ + "mmsc.out"));
        ASSERT_TRUE(WaitUntil([&] { return testing::CanConnect(mmscPort_); }, 10000));
    }

    // Ticks the page until condition holds (the services work in their own time).
    bool TickUntil(const std::function<bool()>& condition, int limitMs = kOutcomeWaitMs) {
        return WaitUntil(
            [&] {
                page_->Tick();
                return condition();
            },
            limitMs);
    }
    std::string SmsStatus() { return page_->Form().smsStatus->text().toStdString(); }
    std::string SmsDetail() { return page_->Form().smsDetail->toPlainText().toStdString(); }
    std::string MmsStatus() { return page_->Form().mmsStatus->text().toStdString(); }
    std::string MmsDetail() { return page_->Form().mmsDetail->toPlainText().toStdString(); }

    void OpenSheet() {
        sheet_ = std::make_unique<ui::PropertySheet>(ui::SheetKind::Main);
        sheet_->AddPage("Status", [] { return static_cast<ui::SheetPage*>(new StatusPage); });
        sheet_->AddPage("Test Message", [] { return static_cast<ui::SheetPage*>(new TestMessagePage); });
        sheet_->Start();
        status_ = static_cast<StatusPage*>(sheet_->Page(0));
        ASSERT_TRUE(sheet_->SetCurrentPage(1));
        page_ = static_cast<TestMessagePage*>(sheet_->Page(1));
        ASSERT_TRUE(InstallServices(ServiceMode::NonInteractive));
        page_->Form().phoneNumberEdit->setText(kNumber);
        ASSERT_TRUE(TickUntil([&] { return page_->Form().sendMmsButton->isEnabled(); }, kServiceWaitMs));
        ASSERT_TRUE(page_->Form().sendSmsButton->isEnabled());
    }

    GatewaySite site_{GatewaySite::Options{}};
    testing::ScriptedMessageBoxes boxes_;
    std::string root_;
    unsigned mmscPort_ = 0;
    Helper modem_, mmsc_;
    std::unique_ptr<ui::PropertySheet> sheet_;
    StatusPage* status_ = nullptr;
    TestMessagePage* page_ = nullptr;
};

TEST_F(TestMessageLiveTest, TestSmsIsSentRetriedAndFailsWithTheModemOffLine) {
    StartModem();
    OpenSheet();
    Ui::DIALOG_TESTMSG& f = page_->Form();

    // Sent: the modem gets a PDU for the number with the test's text.
    f.sendSmsButton->click();
    EXPECT_EQ(SmsStatus(), "Status:  Waiting");
    sheet_->show();
    SavePicture(sheet_.get(), "test-message-pending.png");
    page_->Tick(); // Cancel shows from the next tick on
    EXPECT_FALSE(f.cancelButton->isHidden());
    ASSERT_TRUE(TickUntil([&] { return SmsStatus() != "Status:  Waiting"; })) << SmsStatus();
    EXPECT_EQ(SmsStatus(), "Status:  OK -- Message Sent");
    EXPECT_EQ(SmsDetail(), "");
    // The buttons and Cancel follow at the next tick, as the tick enables them before it follows.
    page_->Tick();
    EXPECT_TRUE(f.cancelButton->isHidden());
    EXPECT_TRUE(f.sendSmsButton->isEnabled());
    SavePicture(sheet_.get(), "test-message-sent.png");
    std::vector<std::string> received = Lines(testing::ReadFile(root_ + "messages"));
    ASSERT_EQ(received.size(), 1u);
    std::vector<std::string> fields = Fields(received[0]);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "OK");
    pdu::DecodedSubmit decoded;
    std::string error;
    ASSERT_TRUE(pdu::DecodeSubmitPdu(fields[3], decoded, error)) << error;
    EXPECT_EQ(decoded.number, kNumber);
    EXPECT_EQ(decoded.text, "TarvSMS Test Message");
    // The status page counts it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            status_->Refresh();
            return status_->Form().smsSentToday->text() == "1";
        },
        kServiceWaitMs));

    // The modem refuses: the retries show, then the error.
    StartModem({"--refuse-messages", "--cms-error", "500"});
    f.sendSmsButton->click();
    ASSERT_TRUE(TickUntil([&] { return SmsStatus().rfind("Status:  Retry pending", 0) == 0; }))
        << SmsStatus();
    EXPECT_EQ(SmsStatus(), "Status:  Retry pending, 1 attempts");
    EXPECT_EQ(SmsDetail(), "Last Error Info:  +CMS ERROR: 500");
    SavePicture(sheet_.get(), "test-message-retry.png");
    ASSERT_TRUE(TickUntil([&] { return SmsStatus() == "Status:  ERROR"; })) << SmsStatus();
    EXPECT_EQ(SmsDetail(), "+CMS ERROR: 500");
    page_->Tick();
    EXPECT_EQ(Lines(testing::ReadFile(root_ + "messages")).size(), 1u + 3u); // three attempts

    // The modem unplugged: the error file's text, for as long as the request waits.
    modem_.End();
    f.sendSmsButton->click();
    ASSERT_TRUE(TickUntil([&] { return SmsStatus() == "Status:  Modem Off-Line"; })) << SmsStatus();
    EXPECT_EQ(SmsDetail().rfind("Unable to open modem Simulated Modem", 0), 0u) << SmsDetail();
    EXPECT_EQ(SmsDetail(), ReadErrorFile("Simulated Modem", ErrorSource::Connection));
    // Withdrawn: the next tick finds the request gone, and no log line names it.
    f.cancelButton->click();
    page_->Tick();
    EXPECT_EQ(SmsStatus(), "");
    EXPECT_EQ(SmsDetail(), "");
    page_->Tick();
    EXPECT_TRUE(f.cancelButton->isHidden());
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(TestMessageLiveTest, TestMmsIsDeliveredRetriedAndFailsWithoutItsServer) {
    StartMmsc();
    OpenSheet();
    Ui::DIALOG_TESTMSG& f = page_->Form();

    f.sendMmsButton->click();
    EXPECT_EQ(MmsStatus(), "Status:  Waiting");
    ASSERT_TRUE(TickUntil([&] { return MmsStatus() != "Status:  Waiting"; })) << MmsStatus();
    EXPECT_EQ(MmsStatus(), "Status:  OK -- Message Sent");
    EXPECT_EQ(MmsDetail(), "");
    page_->Tick();
    // The stand-in got the template with the recipient put in.
    std::vector<std::string> received = Lines(testing::ReadFile(root_ + "received.log"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].rfind("1 +4712345678/TYPE=PLMN ", 0), 0u) << received[0];
    std::string message = testing::ReadFile(root_ + "1.mms");
    EXPECT_NE(message.find("TarvSMS Test Message"), std::string::npos);
    EXPECT_NE(testing::ReadFile(root_ + "1.txt").find("POST /mms HTTP/1.0"), std::string::npos);
    ASSERT_TRUE(WaitUntil(
        [&] {
            status_->Refresh();
            return status_->Form().mmsSentToday->text() == "1";
        },
        kServiceWaitMs));

    // The server refuses every message: retries, then the error with the log's identifier.
    StartMmsc({"--status", "E3"});
    f.sendMmsButton->click();
    ASSERT_TRUE(TickUntil([&] { return MmsStatus().rfind("Status:  Retry pending", 0) == 0; }))
        << MmsStatus();
    EXPECT_EQ(MmsStatus(), "Status:  Retry pending, 1 attempts");
    EXPECT_EQ(MmsDetail(), "Last Error Info:  MMS server response status 0xE3");
    ASSERT_TRUE(TickUntil([&] { return MmsStatus() == "Status:  ERROR"; })) << MmsStatus();
    EXPECT_EQ(MmsDetail(),
              "ERROR MMS server response status 0xE3," + TestMessageId(TestMessagePage::State().mmsTag));
    page_->Tick();

    // No server at all: the route's error file shows while the message waits.
    mmsc_.End();
    f.sendMmsButton->click();
    ASSERT_TRUE(TickUntil([&] { return MmsStatus() == "Status:  Connection Error"; })) << MmsStatus();
    EXPECT_EQ(MmsDetail().rfind("Unable to connect to MMS server 127.0.0.1:", 0), 0u) << MmsDetail();
    f.cancelButton->click();
    page_->Tick();
    EXPECT_EQ(MmsStatus(), "");
    EXPECT_FALSE(std::filesystem::exists(VaspQueueDirectory() +
                                         TestMmsControlFileName(TestMessagePage::State().mmsTag)));
}

} // namespace
} // namespace tarv
