// The queue windows over stores the gateway simulator fills while it runs: queued messages that
// stay (its modem is slow), a request it holds while working on it, received SMS and MMS as the
// gateway writes them.
#include "ScriptedMessageBoxes.h"
#include "TempSite.h"
#include "ViewerTestSupport.h"
#include "config/Directories.h"
#include "platform/PlatformConfig.h"
#include "queues/DeleteRetry.h"
#include "queues/pages/MmsDetailsDialog.h"
#include "queues/pages/QueueViewer.h"
#include "testbed/gwsim/MessageStoreModule.h"
#include "testbed/site/SiteTools.h"
#include "ui_DIALOG_MMSVIEW.h"
#include "ui_DIALOG_SMSQ.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarv {
namespace {

using gwsim::Role;
using gwsim::SendStoreCommand;
using testing::ClickRow;
using testing::ColumnTexts;
using testing::QuickClock;
using testing::ScriptedMessageBoxes;
using testing::StartRecorder;

// The two simulated services run from copies beside the site's tarvsms.conf (with status blocks
// of the site's own), ended by their process ids when the test ends.
class SimulatedGateway {
  public:
    explicit SimulatedGateway(testing::TempSite& tree) {
        const std::string& root = tree.Root();
        // The shared-memory prefix carries this process's id, so test processes running at once
        // keep separate status blocks.
        tree.UsePlatformConf("[Directories]\nProgramData=" + root +
                             "data/\n[SharedMemory]\nPrefix=tarvviewer" + std::to_string(::getpid()) + "-\n");
        const std::string data = tree.DataDir();
        testing::MakeDirectories(data);
        SetIniPaths(data + "SMSGW.INI", data + "MMSC.INI");
        // A program is started only if it can be copied beside the site's configuration; if a copy
        // fails, fewer than two ids are stored and `Running` reports false.
        for (const char* program : {"gwsvc", "mmscsvc"}) {
            OsError error;
            if (site::PlaceProgram(std::string(TARV_BIN_DIR) + "/" + program, root + program))
                pids_.push_back(StartProcess({root + program}, ProcessOptions{}, error));
        }
    }
    // Each service gets SIGTERM and up to 20 seconds to exit, then SIGKILL and another wait to
    // reap it; ids that failed to start (zero or negative) are skipped.
    ~SimulatedGateway() {
        for (pid_t pid : pids_) {
            if (pid <= 0)
                continue;
            ::kill(pid, SIGTERM);
            if (!site::WaitForChild(pid, std::chrono::seconds(20))) {
                ::kill(pid, SIGKILL);
                site::WaitForChild(pid, std::chrono::seconds(20));
            }
        }
    }
    bool Running() const { return pids_.size() == 2 && pids_[0] > 0 && pids_[1] > 0; }

  private:
    std::vector<pid_t> pids_;
};

// Tries a non-blocking exclusive `flock` on a fresh descriptor; failure means another open
// description holds a lock. A missing file counts as not held, and a lock won here is dropped
// again on close.
bool HeldByAnother(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Counts the rows a fresh scan of the queue's store finds, independent of any window.
std::size_t Rows(QueueKind kind) {
    return ScanQueue(kind).rows.size();
}

class QueueViewerLiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApplication();
        // Sort keys persist between viewers, so each test starts from the default order.
        ResetQueueSortKeys();
    }
    void TearDown() override {
        // Clears the static hooks this test installs, so later tests get the default delete and
        // details behaviour.
        QueueViewer::SetDeleteRetryLauncher({});
        QueueViewer::SetMmsDetailsRunner({});
    }
    testing::TempSite site_{"viewer-live"};
};

TEST_F(QueueViewerLiveTest, TheFourWindowsShowWhatTheSimulatorWrote) {
    auto gateway = std::make_unique<SimulatedGateway>(site_);
    ASSERT_TRUE(gateway->Running());
    testing::UseTestCommands();
    // Store commands are newline-separated key=value lines. SLOW1 carries a retry count and an
    // error; SLOW2 has neither and sits in a `web` folder.
    ASSERT_TRUE(SendStoreCommand(Role::Sms,
                                 "Action=Queue\nName=SLOW1\nUser=web1\nNumber=+4790000001\n"
                                 "Text=Waiting for the modem\nRetries=3\nError=Modem not responding"));
    ASSERT_TRUE(SendStoreCommand(Role::Sms,
                                 "Action=Queue\nName=SLOW2\nFolder=web\nUser=web2\nNumber=+4790000002\n"
                                 "Text=Second"));
    ASSERT_TRUE(SendStoreCommand(Role::Sms, "Action=Receive\nName=IN1\nFolder=20261212\nFrom=+4791111111\n"
                                            "To=+4790000000\nText=Reply YES"));
    ASSERT_TRUE(SendStoreCommand(Role::Mmsc,
                                 "Action=Queue\nName=MMS1\nFrom=shop@example.net\nNumber=+4790000003\n"
                                 "Retries=1\nError=WAP gateway timeout"));
    ASSERT_TRUE(SendStoreCommand(Role::Mmsc, "Action=Receive\nName=RX1\nFolder=20261212\nFrom=+4792222222\n"
                                             "To=+4790000000\nSubject=Holiday picture\nText=Greetings"));
    // The simulator writes in its own time, so the test waits up to 30 seconds until a scan sees
    // two outbound SMS and one message in each of the other three queues.
    ASSERT_TRUE(site::WaitUntil(
        [] {
            return Rows(QueueKind::OutboundSms) == 2 && Rows(QueueKind::ReceivedSms) == 1 &&
                   Rows(QueueKind::OutboundMms) == 1 && Rows(QueueKind::ReceivedMms) == 1;
        },
        std::chrono::seconds(30)));

    {
        QueueViewer viewer(QueueKind::OutboundSms);
        viewer.show();
        EXPECT_EQ(viewer.Form().statusLine->text(), "Outbound SMS Message Queue:  2 messages");
        QTableView* list = viewer.Form().queueList;
        ClickRow(list, 0);
        // Sorting by the ID column puts SLOW1 first, whatever order the scan gave.
        viewer.SortByColumn(0); // by ID: SLOW1 first
        EXPECT_EQ(ColumnTexts(list, 0), (std::vector<std::string>{"SLOW1.REQ", "SLOW2.REQ"}));
        // The status column joins the retry count and the last error; SLOW2, with neither, reads
        // only Queued.
        EXPECT_EQ(ColumnTexts(list, 4)[0], "Retry -  3 attempt(s) - Modem not responding");
        EXPECT_EQ(ColumnTexts(list, 4)[1], "Queued");
        EXPECT_EQ(ColumnTexts(list, 1)[1], "web2");
    }
    {
        QueueViewer viewer(QueueKind::OutboundMms);
        // For outbound MMS, column 1 holds the sender given as From.
        EXPECT_EQ(ColumnTexts(viewer.Form().queueList, 1), std::vector<std::string>{"shop@example.net"});
        EXPECT_EQ(ColumnTexts(viewer.Form().queueList, 4)[0], "Retry -  1 attempt(s) - WAP gateway timeout");
    }
    {
        QueueViewer viewer(QueueKind::ReceivedSms);
        // With a single message, the status line uses the singular.
        EXPECT_EQ(viewer.Form().statusLine->text(), "Received SMS Messages:  1 message");
        EXPECT_EQ(ColumnTexts(viewer.Form().queueList, 5), std::vector<std::string>{"Reply YES"});
    }
    {
        QueueViewer viewer(QueueKind::ReceivedMms);
        viewer.show();
        QTableView* list = viewer.Form().queueList;
        EXPECT_EQ(ColumnTexts(list, 4), std::vector<std::string>{"Holiday picture"});
        StartRecorder starts;
        std::vector<std::string> items;
        // Replaces running the details dialog: it records each listed part and presses View on it,
        // then returns 1 as if OK had been pressed.
        QueueViewer::SetMmsDetailsRunner([&](MmsDetailsDialog& dialog) {
            QListWidget* contents = dialog.Form().contentList;
            for (int row = 0; row < contents->count(); ++row) {
                items.push_back(contents->item(row)->text().toStdString());
                contents->setCurrentRow(row);
                dialog.View();
            }
            return 1;
        });
        ClickRow(list, 0);
        viewer.OpenSelected();
        EXPECT_EQ(items, (std::vector<std::string>{"text.txt (text/plain)", "image.gif (image/gif)",
                                                   "pres.smil (application/smil)"}));
        // Received parts lie in the MMS inbound directory under the message's folder and name.
        const std::string folder = MmsInDirectory() + "20261212/RX1/";
        const auto started = starts.Starts();
        ASSERT_EQ(started.size(), 3u);
        // The text and GIF parts go to the opener, and the SMIL part to the editor in a new
        // window.
        EXPECT_EQ(started[0].argv, (std::vector<std::string>{"test-opener", folder + "text.txt"}));
        EXPECT_EQ(started[1].argv, (std::vector<std::string>{"test-opener", folder + "image.gif"}));
        EXPECT_EQ(started[2].argv,
                  (std::vector<std::string>{"test-editor", "--new-window", folder + "pres.smil"}));
    }

    // The simulator works on SLOW1: deleting it leaves it to a retry worker until it lets go.
    const std::string slow = QueueDirectory() + "SLOW1.REQ";
    // Hold makes the simulator lock SLOW1, and the next line waits until that lock can be seen
    // from here.
    ASSERT_TRUE(SendStoreCommand(Role::Sms, "Action=Hold\nFile=SLOW1.REQ"));
    ASSERT_TRUE(site::WaitUntil([&] { return HeldByAnother(slow); }, std::chrono::seconds(30)));
    QuickClock clock;
    testing::TestWorkers workers; // joined after the file is let go
    // Deletes that cannot happen at once are handed to these workers, timed by the quick clock.
    QueueViewer::SetDeleteRetryLauncher(workers.Launcher(clock));
    {
        QueueViewer viewer(QueueKind::OutboundSms);
        viewer.show();
        QTableView* list = viewer.Form().queueList;
        const std::optional<std::size_t> row = viewer.Table().FindKey("SLOW1.REQ");
        ASSERT_TRUE(row.has_value());
        ClickRow(list, static_cast<int>(*row));
        ScriptedMessageBoxes boxes;
        boxes.Expect(MessageAnswer::Yes, "Delete Message?");
        // With Yes scripted, the row leaves the window at once, even though the locked file stays
        // until the worker manages to remove it.
        viewer.DeleteSelected();
        EXPECT_EQ(ColumnTexts(list, 0), std::vector<std::string>{"SLOW2.REQ"});
    }
    // Exactly one retry worker was started, and the file still exists.
    ASSERT_EQ(workers.Started(), 1u);
    EXPECT_TRUE(std::filesystem::exists(slow));
    // Once the simulator lets go of SLOW1, the worker's next try removes it.
    ASSERT_TRUE(SendStoreCommand(Role::Sms, "Action=Release\nFile=SLOW1.REQ"));
    EXPECT_TRUE(site::WaitUntil([&] { return !std::filesystem::exists(slow); }, std::chrono::seconds(30)));
    // Stops and reaps both services here, before the workers and the clock go out of scope.
    gateway.reset();
}

} // namespace
} // namespace tarv
