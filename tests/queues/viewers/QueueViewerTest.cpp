// The four queue windows, offscreen, driven as a person would: rows and status line, sorting by
// each column, the minute's refresh, opening and deleting.
#include "queues/pages/QueueViewer.h"
#include "FileInUse.h"
#include "ScriptedMessageBoxes.h"
#include "ViewerTestSupport.h"
#include "config/Directories.h"
#include "queues/DeleteRetry.h"
#include "queues/MessageFiles.h"
#include "queues/pages/MmsDetailsDialog.h"
#include "status/pages/StatusPage.h"
#include "testbed/site/SiteTools.h"
#include "ui_DIALOG_MMSVIEW.h"
#include "ui_DIALOG_SMSQ.h"
#include "ui_DIALOG_STATUS.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace tarv {
namespace {

using testing::ClickHeader;
using testing::ClickRow;
using testing::ColumnTexts;
using testing::FileInUse;
using testing::KindStore;
using testing::QuickClock;
using testing::ScriptedMessageBoxes;
using testing::SelectedRows;
using testing::StartRecorder;

// Three messages of every kind and one the scan counts without a row (where the kind has such).
void FillStore(QueueKind kind, KindStore& store) {
    // Row times run against file order: B2 is 09:00, A1 10:00 and C3 11:00. Oldest-first order is
    // then B2, A1, C3, and newest-first is C3, A1, B2, so neither matches name order.
    switch (kind) {
    case QueueKind::OutboundSms:
        store.Add("A1.REQ", "carol", "+300", "2026-03-01 10:00:00");
        // B2 lies in a subfolder, so the scan has to descend into folders. Its ID column shows the
        // bare name B2.REQ, while the row's key keeps the relative path sub/B2.REQ.
        store.Add("sub/B2.REQ", "alice", "+100", "2026-03-01 09:00:00",
                  "[ErrorDetail]\r\nRetryCount=2\r\nLastErrorInfo=Modem busy\r\n");
        store.Add("C3.REQ", "Bob", "+200", "2026-03-01 11:00:00");
        // This file has no PhoneNumber or SubmitUser lines. The status line counts it ("4
        // messages"), but it gets no row, so only three IDs are listed.
        store.Tree().Write("NoNumber.REQ", "[SMS]\r\nData=x\r\n");
        break;
    case QueueKind::OutboundMms:
        store.Add("A1.MMS", "carol@example.net", "+300", "2026-03-01 10:00:00");
        store.Add("sub/B2.MMS", "alice@example.net", "+100", "2026-03-01 09:00:00", "RetryCount=3\r\n");
        store.Add("C3.MMS", "Bob@example.net", "+200", "2026-03-01 11:00:00");
        // This body has no .INI control file beside it. It is counted in the status line's 4 but
        // is shown in no row.
        store.Tree().Write("NoControl.MMS", "mms body");
        break;
    // The received kinds have no such extra file, so their status lines say 3. This kind accepts
    // .IN, .REC and .SMS names, since all three appear as rows.
    case QueueKind::ReceivedSms:
        store.Add("A1.IN", "+300", "carol", "2026-03-01 10:00:00", "zebra");
        store.Add("sub/B2.REC", "+100", "alice", "2026-03-01 09:00:00", "apple");
        store.Add("C3.SMS", "+200", "Bob", "2026-03-01 11:00:00", "Mango");
        break;
    case QueueKind::ReceivedMms:
        store.Add("A1.HDR", "+300", "carol", "2026-03-01 10:00:00", "zebra");
        store.Add("sub/B2.HDR", "+100", "alice", "2026-03-01 09:00:00", "apple");
        store.Add("C3.HDR", "+200", "Bob", "2026-03-01 11:00:00", "Mango");
        break;
    }
}

// These are all four kinds, looped over by the sorting test.
constexpr QueueKind kKinds[] = {QueueKind::OutboundSms, QueueKind::OutboundMms, QueueKind::ReceivedSms,
                                QueueKind::ReceivedMms};

class QueueViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Sort keys are remembered per kind beyond a single window, so they are reset on both
        // sides of every test. Otherwise a key left by one test would reorder the next test's
        // default rows.
        testing::TestApplication();
        testing::UseTestCommands();
        ResetQueueSortKeys();
    }
    void TearDown() override {
        // Empty functions drop the launcher and runner a test installed. No later test then calls
        // into objects that belonged to a finished test.
        QueueViewer::SetDeleteRetryLauncher({});
        QueueViewer::SetMmsDetailsRunner({});
        ResetQueueSortKeys();
    }

    // A window over a store, shown offscreen so that it can be clicked.
    std::unique_ptr<QueueViewer> Open(QueueKind kind, const KindStore& store) {
        // The store's scanner replaces each row's time column with the time the test gave. Files
        // written within one second would otherwise all show the same time.
        auto viewer = std::make_unique<QueueViewer>(kind, store.Root(), nullptr, store.Scanner());
        viewer->show();
        // Events posted while showing are handled here, before the test reads column widths or
        // clicks at row positions.
        testing::ProcessPostedEvents();
        return viewer;
    }

    // This supplies the data directory behind QueueDirectory() and the other paths the tests use.
    testing::SiteWithDataDir site_;
};

TEST_F(QueueViewerTest, EachKindShowsItsRowsColumnsAndStatusLine) {
    const struct {
        QueueKind kind;
        const char* title;
        std::vector<std::string> columns;
        const char* status;
        std::vector<std::string> ids;    // oldest first for the queues, newest first for received
        std::vector<std::string> second; // the row sub/B2 as shown
    } cases[] = {
        {QueueKind::OutboundSms,
         "Outbound SMS Queue",
         {"ID", "Submit User", "Recipient", "Submit Time", "Status"},
         "Outbound SMS Message Queue:  4 messages",
         {"B2.REQ", "A1.REQ", "C3.REQ"},
         {"B2.REQ", "alice", "+100", "2026-03-01 09:00:00", "Retry -  2 attempt(s) - Modem busy"}},
        {QueueKind::OutboundMms,
         "Outbound MMS Queue",
         {"ID", "Sender", "Recipient", "Submit Time", "Status"},
         "Outbound MMS Message Queue:  4 messages",
         {"B2.MMS", "A1.MMS", "C3.MMS"},
         {"B2.MMS", "alice@example.net", "+100", "2026-03-01 09:00:00", "Retry -  3 attempt(s)"}},
        {QueueKind::ReceivedSms,
         "Received SMS Messages",
         {"ID", "Sender", "Recipient", "Receive Time", "Status", "Text"},
         "Received SMS Messages:  3 messages",
         {"C3.SMS", "A1.IN", "B2.REC"},
         {"B2.REC", "+100", "alice", "2026-03-01 09:00:00", "Queued", "apple"}},
        {QueueKind::ReceivedMms,
         "Received MMS Messages",
         {"ID", "Sender", "Recipient", "Receive Time", "Subject"},
         "Received MMS Messages:  3 messages",
         {"C3.HDR", "A1.HDR", "B2.HDR"},
         {"B2.HDR", "+100", "alice", "2026-03-01 09:00:00", "apple"}},
    };
    // Each case builds a fresh store and window, so one kind's files never show in another kind's
    // list.
    for (const auto& c : cases) {
        KindStore store(c.kind);
        FillStore(c.kind, store);
        auto viewer = Open(c.kind, store);
        QTableView* list = viewer->Form().queueList;
        EXPECT_EQ(viewer->windowTitle().toStdString(), c.title);
        EXPECT_EQ(viewer->Form().statusLine->text().toStdString(), c.status);
        std::vector<std::string> columns;
        for (int column = 0; column < list->model()->columnCount(); ++column)
            columns.push_back(list->model()->headerData(column, Qt::Horizontal).toString().toStdString());
        EXPECT_EQ(columns, c.columns) << c.title;
        EXPECT_EQ(ColumnTexts(list, 0), c.ids) << c.title;
        // This finds the index of B2's row in the default order. It is 0 for the outbound kinds
        // (B2, A1, C3) and 2 for the received kinds (C3, A1, B2).
        const int row = static_cast<int>(std::find(c.ids.begin(), c.ids.end(), c.second[0]) - c.ids.begin());
        std::vector<std::string> shown;
        for (int column = 0; column < list->model()->columnCount(); ++column)
            shown.push_back(ColumnTexts(list, column)[static_cast<std::size_t>(row)]);
        EXPECT_EQ(shown, c.second) << c.title;
        // A window opens with no row selected.
        EXPECT_TRUE(SelectedRows(list).empty()) << c.title;
        // The last column is as wide as the list, the others a sixth of it.
        const int width = list->viewport()->width();
        EXPECT_EQ(list->columnWidth(0), width / 6) << c.title;
        EXPECT_EQ(list->columnWidth(static_cast<int>(c.columns.size()) - 1), width) << c.title;
    }
}

TEST_F(QueueViewerTest, EmptyStoresAndTheRowLimit) {
    KindStore empty(QueueKind::OutboundSms);
    // An empty outbound queue reads "Empty", while an empty received list reads "None".
    EXPECT_EQ(Open(QueueKind::OutboundSms, empty)->Form().statusLine->text(),
              "Outbound SMS Message Queue:  Empty");
    EXPECT_EQ(Open(QueueKind::ReceivedMms, empty)->Form().statusLine->text(), "Received MMS Messages:  None");

    // The scan stops at 5000 rows; the status line counts every file.
    QueueViewer full(QueueKind::OutboundSms, "/nowhere/", nullptr, [](QueueKind, const std::string&) {
        // The scanner ignores its kind and root, so "/nowhere/" is never read. It returns exactly
        // kMaxQueueRows rows but reports a larger total, so the status line and the row count can
        // be checked apart.
        QueueScan scan;
        for (std::size_t i = 0; i < kMaxQueueRows; ++i)
            scan.rows.push_back(QueueEntry{{std::to_string(i), std::to_string(i), "u", "+1", "t", "Queued"}});
        // The status text comes from this total, not from the number of rows: 5003 is shown while
        // 5000 rows are listed.
        scan.total = 5003;
        return scan;
    });
    EXPECT_EQ(full.Form().statusLine->text(), "Outbound SMS Message Queue:  5003 messages");
    EXPECT_EQ(full.Form().queueList->model()->rowCount(), 5000);
}

// Each column, clicked twice: ascending, then descending; the sort key is remembered per kind.
TEST_F(QueueViewerTest, ClickingEachColumnSortsItUpThenDown) {
    for (QueueKind kind : kKinds) {
        KindStore store(kind);
        FillStore(kind, store);
        auto viewer = Open(kind, store);
        QTableView* list = viewer->Form().queueList;
        for (int column = 0; column < list->model()->columnCount(); ++column) {
            for (bool ascending : {true, false}) {
                // The first click on a column sorts ascending and the second descending. The
                // expected order is a stable sort of the shown texts using the window's own
                // CompareRowTexts, so equal texts may stay in any shown order.
                ClickHeader(list, column);
                std::vector<std::string> texts = ColumnTexts(list, column);
                std::vector<std::string> expected = texts;
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const std::string& a, const std::string& b) {
                                     return ascending ? CompareRowTexts(a, b) < 0 : CompareRowTexts(a, b) > 0;
                                 });
                EXPECT_EQ(texts, expected) << TraitsOf(kind).windowTitle << " column " << column;
                // The stored key is the one-based column, negated when descending. For example,
                // column 2 descending is stored as -3, which keeps column 0 distinguishable from
                // "no key".
                EXPECT_EQ(QueueSortKey(kind), ascending ? column + 1 : -(column + 1));
                EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), column);
            }
        }
        // ID ascending puts A1 first, which neither the scan nor the default order does.
        ClickHeader(list, 1);
        ClickHeader(list, 0);
        EXPECT_EQ(ColumnTexts(list, 0)[0].substr(0, 2), "A1") << TraitsOf(kind).windowTitle;
    }
}

TEST_F(QueueViewerTest, SortingKeepsTheSelectedRow) {
    KindStore store(QueueKind::OutboundSms);
    FillStore(QueueKind::OutboundSms, store);
    auto viewer = Open(QueueKind::OutboundSms, store);
    QTableView* list = viewer->Form().queueList;
    ClickRow(list, 0);    // B2.REQ, the oldest
    ClickHeader(list, 2); // Recipient: +100 first
    ClickHeader(list, 2); // descending: B2 last
    // Recipients descending are +300, +200, +100, which gives A1, C3, B2. The selection follows B2
    // to its new row 2.
    EXPECT_EQ(ColumnTexts(list, 0), (std::vector<std::string>{"A1.REQ", "C3.REQ", "B2.REQ"}));
    EXPECT_EQ(SelectedRows(list), std::vector<int>{2});
    EXPECT_EQ(list->currentIndex().row(), 2);
}

TEST_F(QueueViewerTest, RefreshKeepsTheSelectedRowAndThePlaceInTheList) {
    KindStore store(QueueKind::OutboundSms);
    // This makes 80 messages, M00 to M79, one minute apart from 10:00. For example, i = 65 gives
    // 11:05. Their recipients run from +1000 to +1079.
    for (int i = 0; i < 80; ++i) {
        char name[32], time[32];
        std::snprintf(name, sizeof name, "sub/M%02d.REQ", i);
        std::snprintf(time, sizeof time, "2026-03-01 %02d:%02d:00", 10 + i / 60, i % 60);
        store.Add(name, "user", "+" + std::to_string(1000 + i), time);
    }
    auto viewer = Open(QueueKind::OutboundSms, store);
    QTableView* list = viewer->Form().queueList;
    // Centring row 40 scrolls the list away from its top, so the test can see whether the refresh
    // keeps the scroll position.
    list->scrollTo(list->model()->index(40, 0), QAbstractItemView::PositionAtCenter);
    ClickRow(list, 40);
    // The key is the file's path relative to the store root, here sub/M40.REQ.
    const std::string key = viewer->Table().KeyOf(40);
    const int scroll = list->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    // Files come and go: two older ones (rows above), a newer one, and one below.
    std::filesystem::remove(store.Root() + "sub/M00.REQ");
    std::filesystem::remove(store.Root() + "sub/M79.REQ");
    store.Add("sub/N01.REQ", "user", "+1", "2026-03-01 09:00:00");
    store.Add("sub/N02.REQ", "user", "+2", "2026-03-01 09:30:00");
    // In total, two files went and two came, so the count stays at 80.
    viewer->Refresh();

    // N01 and N02 are older than every M file, so they sort to the top. M00 and M79 are gone,
    // leaving M01 to M78.
    std::vector<std::string> expected = {"N01.REQ", "N02.REQ"};
    for (int i = 1; i < 79; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "M%02d.REQ", i);
        expected.push_back(name);
    }
    EXPECT_EQ(ColumnTexts(list, 0), expected);
    ASSERT_EQ(SelectedRows(list).size(), 1u);
    EXPECT_EQ(viewer->Table().KeyOf(static_cast<std::size_t>(SelectedRows(list)[0])), key);
    // The scroll bar keeps its old value, although M40 has moved from row 40 to row 41: M00 left
    // and N01 and N02 arrived above it.
    EXPECT_EQ(list->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(viewer->Form().statusLine->text(), "Outbound SMS Message Queue:  80 messages");

    // The selected message is gone: nothing is selected and the list shows its top.
    std::filesystem::remove(store.Root() + key);
    viewer->Refresh();
    EXPECT_TRUE(SelectedRows(list).empty());
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    // Only the deleted message's row is gone, so 79 rows remain.
    EXPECT_EQ(list->model()->rowCount(), 79);
}

TEST_F(QueueViewerTest, RefreshLeavesTwoSelectedRowsAlone) {
    KindStore store(QueueKind::ReceivedSms);
    FillStore(QueueKind::ReceivedSms, store);
    auto viewer = Open(QueueKind::ReceivedSms, store);
    QTableView* list = viewer->Form().queueList;
    // In newest-first order, row 0 is C3.SMS and row 2 is B2.REC. A1.IN, in row 1, is left
    // unselected.
    ClickRow(list, 0);
    ClickRow(list, 2, Qt::ControlModifier);
    std::filesystem::remove(store.Root() + "A1.IN");
    viewer->Refresh();
    // With two rows selected, the refresh changes nothing at all. A1.IN keeps its row, the
    // selection stays and the status line still says 3, although the file is gone.
    EXPECT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(SelectedRows(list), (std::vector<int>{0, 2}));
    EXPECT_EQ(viewer->Form().statusLine->text(), "Received SMS Messages:  3 messages");
}

// A scan during which a listed file vanishes: the refresh shows what is there, no stale row.
TEST_F(QueueViewerTest, AFileVanishingDuringARefreshLeavesNoStaleRow) {
    KindStore store(QueueKind::ReceivedMms);
    FillStore(QueueKind::ReceivedMms, store);
    bool vanish = false;
    // The wrapper removes C3.HDR and its C3 folder just before scanning, but only once vanish is
    // set. The first scan, while the window is being built, still lists C3.
    const QueueTable::Scanner scan = store.Scanner();
    QueueViewer viewer(QueueKind::ReceivedMms, store.Root(), nullptr,
                       [&](QueueKind kind, const std::string& root) {
                           if (vanish) {
                               std::filesystem::remove(root + "C3.HDR");
                               std::filesystem::remove_all(root + "C3");
                           }
                           return scan(kind, root);
                       });
    viewer.show();
    QTableView* list = viewer.Form().queueList;
    ClickRow(list, 0); // C3.HDR
    vanish = true;
    viewer.Refresh();
    EXPECT_EQ(ColumnTexts(list, 0), (std::vector<std::string>{"A1.HDR", "B2.HDR"}));
    // The selected row's file vanished, so after the refresh nothing is selected.
    EXPECT_TRUE(SelectedRows(list).empty());
    // Opening and deleting with nothing selected do nothing.
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->model()->rowCount(), 2);
}

TEST_F(QueueViewerTest, DeleteAsksThenRemovesTheMessagesFiles) {
    const struct {
        QueueKind kind;
        // An outbound MMS is its body plus its .INI control file. A received MMS is its .HDR plus
        // the folder holding its parts.
        std::vector<std::string> gone; // relative paths of row B2's files
    } cases[] = {
        {QueueKind::OutboundSms, {"sub/B2.REQ"}},
        {QueueKind::OutboundMms, {"sub/B2.MMS", "sub/B2.INI"}},
        {QueueKind::ReceivedSms, {"sub/B2.REC"}},
        {QueueKind::ReceivedMms, {"sub/B2.HDR", "sub/B2"}},
    };
    for (const auto& c : cases) {
        KindStore store(c.kind);
        FillStore(c.kind, store);
        auto viewer = Open(c.kind, store);
        QTableView* list = viewer->Form().queueList;
        ClickHeader(list, 1); // by the second column: B2 comes first
        // The status line is saved to show that deleting does not recount it.
        const std::string status = viewer->Form().statusLine->text().toStdString();
        // Each Expect scripts the answer to the next message box and the text it must show.
        ScriptedMessageBoxes boxes;
        ClickRow(list, 0);
        // If B2 were not in row 0, the test stops here rather than deleting another message's
        // files.
        ASSERT_EQ(viewer->Table().KeyOf(0).substr(0, 6), "sub/B2");

        // Answering No leaves both the rows and the files as they were.
        boxes.Expect(MessageAnswer::No, "Delete Message?");
        QTest::keyClick(list, Qt::Key_Delete);
        EXPECT_EQ(list->model()->rowCount(), 3);
        for (const std::string& file : c.gone)
            EXPECT_TRUE(store.Tree().Exists(file)) << file;

        boxes.Expect(MessageAnswer::Yes, "Delete Message?");
        QTest::keyClick(list, Qt::Key_Delete);
        for (const std::string& file : c.gone)
            EXPECT_FALSE(store.Tree().Exists(file)) << file;
        EXPECT_EQ(ColumnTexts(list, 0).size(), 2u);
        EXPECT_TRUE(SelectedRows(list).empty());
        EXPECT_EQ(viewer->Form().statusLine->text().toStdString(), status); // until the next refresh
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[1].icon, MessageIcon::Question);
        EXPECT_EQ(boxes.Boxes()[1].buttons, MessageButtons::YesNo);
        // The confirmation box is a Yes/No question titled with the program's title.
        EXPECT_EQ(boxes.Boxes()[1].caption, kProgramTitle);

        // Two at once, and the store holds only the message nobody selected.
        ClickRow(list, 0);
        ClickRow(list, 1, Qt::ControlModifier);
        boxes.Expect(MessageAnswer::Yes, "Delete 2 messages?");
        QTest::keyClick(list, Qt::Key_Delete);
        // The rows go at once, with no refresh needed.
        EXPECT_EQ(list->model()->rowCount(), 0);
        viewer->Refresh();
        // The recount after the refresh shows what is left. For the outbound kinds, the file
        // without a row (NoNumber.REQ or NoControl.MMS) still counts as 1 message; for the
        // received kinds the count is 0.
        EXPECT_EQ(viewer->Form().statusLine->text().toStdString(),
                  QueueStatusLine(
                      c.kind, c.kind == QueueKind::OutboundSms || c.kind == QueueKind::OutboundMms ? 1 : 0));
    }
}

TEST_F(QueueViewerTest, AFileInUseIsDeletedByTheRetryWorkerOnceReleased) {
    KindStore store(QueueKind::OutboundSms);
    FillStore(QueueKind::OutboundSms, store);
    // On this clock a retry waits 20 ms of real time, so the worker keeps trying for far longer
    // than the test needs.
    QuickClock clock;
    testing::TestWorkers workers; // joined after the file is let go
    // Workers started by the window run DeleteRetryWorker on the quick clock, and the test can
    // count them.
    QueueViewer::SetDeleteRetryLauncher(workers.Launcher(clock));
    auto viewer = Open(QueueKind::OutboundSms, store);
    QTableView* list = viewer->Form().queueList;
    ClickRow(list, 0); // sub/B2.REQ
    // The file is held in use from before the delete until inUse is reset.
    auto inUse = std::make_unique<FileInUse>(store.Root() + "sub/B2.REQ");
    ScriptedMessageBoxes boxes;
    boxes.Expect(MessageAnswer::Yes, "Delete Message?");
    QTest::keyClick(list, Qt::Key_Delete);

    // The row is gone at once; the file stays while it is in use.
    EXPECT_EQ(ColumnTexts(list, 0), (std::vector<std::string>{"A1.REQ", "C3.REQ"}));
    // Exactly one worker is started, for the one file that could not be removed at once.
    ASSERT_EQ(workers.Started(), 1u);
    EXPECT_TRUE(store.Tree().Exists("sub/B2.REQ"));
    // For 300 ms, the worker's retries fail while the file is held, and WaitUntil times out with
    // false.
    EXPECT_FALSE(
        site::WaitUntil([&] { return !store.Tree().Exists("sub/B2.REQ"); }, std::chrono::milliseconds(300)));
    // Once the file is released, a later retry removes it. The 10 s limit leaves room for a loaded
    // machine.
    inUse.reset();
    EXPECT_TRUE(site::WaitUntil([&] { return !store.Tree().Exists("sub/B2.REQ"); },
                                std::chrono::milliseconds(10000)));
}

TEST_F(QueueViewerTest, EnterAndDoubleClickOpenTheFileTypingDoesNotSearch) {
    // Received MMS is not in these cases; it opens in its own window, as tested below.
    const struct {
        QueueKind kind;
        const char* opened; // relative path of row B2's file in the editor
    } cases[] = {
        {QueueKind::OutboundSms, "sub/B2.REQ"},
        {QueueKind::OutboundMms, "sub/B2.INI"},
        {QueueKind::ReceivedSms, "sub/B2.REC"},
    };
    for (const auto& c : cases) {
        KindStore store(c.kind);
        FillStore(c.kind, store);
        auto viewer = Open(c.kind, store);
        QTableView* list = viewer->Form().queueList;
        StartRecorder starts;
        // Sorting by the second column puts B2 in row 0.
        ClickHeader(list, 1);
        ClickRow(list, 0);
        // A letter that begins another row's texts does not move the selection.
        QTest::keyClicks(list, "cC");
        EXPECT_EQ(SelectedRows(list), std::vector<int>{0});
        QTest::keyClick(list, Qt::Key_Return);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                           list->visualRect(list->model()->index(0, 0)).center());
        const auto started = starts.Starts();
        ASSERT_EQ(started.size(), 2u) << TraitsOf(c.kind).windowTitle;
        // The configured editor command is split at spaces, and the file's full path is added as
        // the last argument.
        const std::vector<std::string> argv = {"test-editor", "--new-window", store.Root() + c.opened};
        EXPECT_EQ(started[0].argv, argv);
        // Enter and a double-click each start the editor once, on the same file.
        EXPECT_EQ(started[1].argv, argv);
    }
}

TEST_F(QueueViewerTest, AReceivedMmsOpensInTheDetailsWindow) {
    KindStore store(QueueKind::ReceivedMms);
    FillStore(QueueKind::ReceivedMms, store);
    auto viewer = Open(QueueKind::ReceivedMms, store);
    QTableView* list = viewer->Form().queueList;
    StartRecorder starts;
    std::vector<std::string> seen;
    // The runner takes the place of showing the dialog. It returns at once with 1, so the test can
    // read the dialog's text.
    QueueViewer::SetMmsDetailsRunner([&](MmsDetailsDialog& dialog) {
        // The details window belongs to the queue window.
        EXPECT_EQ(dialog.parentWidget(), viewer.get());
        seen.push_back(dialog.Form().headerText->toPlainText().toStdString());
        return 1;
    });
    ClickRow(list, 2); // B2.HDR, the oldest
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(seen.size(), 1u);
    // The header text begins with the From line that KindStore wrote for B2.
    EXPECT_EQ(seen[0].substr(0, 20), "From: +100/TYPE=PLMN");
    // A received MMS starts no outside program.
    EXPECT_TRUE(starts.Starts().empty());
}

// The status page's "View" buttons open the windows as the product installs them.
TEST_F(QueueViewerTest, StatusPageViewButtonsOpenTheQueueWindows) {
    // An empty opener is set, so no opener left by another test handles the buttons.
    StatusPage::SetQueueViewerOpener({});
    // One outbound SMS file in the queue directory gives that window 1 row and the other windows
    // 0.
    ASSERT_TRUE(WriteMessageFile(QueueDirectory() + "T1.REQ", TestSmsRequestText("+123")));
    StatusPage page;
    const struct {
        QPushButton* button;
        const char* title;
        int rows;
    } buttons[] = {
        {page.Form().viewSmsQueueButton, "Outbound SMS Queue", 1},
        {page.Form().viewSmsReceivedButton, "Received SMS Messages", 0},
        {page.Form().viewMmsQueueButton, "Outbound MMS Queue", 0},
        {page.Form().viewMmsReceivedButton, "Received MMS Messages", 0},
    };
    for (const auto& b : buttons) {
        std::string title;
        int rows = -1;
        QWidget* owner = nullptr;
        // The window is modal, so click() does not return until it closes. This zero-delay timer
        // runs inside the modal loop, records the window's title, rows and parent, and closes it
        // with OK. If no modal QueueViewer is found, the defaults stay and the checks below fail.
        QTimer::singleShot(0, [&] {
            auto* viewer = qobject_cast<QueueViewer*>(QApplication::activeModalWidget());
            if (viewer == nullptr)
                return;
            title = viewer->windowTitle().toStdString();
            rows = viewer->Form().queueList->model()->rowCount();
            owner = viewer->parentWidget();
            viewer->Form().okButton->click();
        });
        b.button->click();
        EXPECT_EQ(title, b.title);
        EXPECT_EQ(rows, b.rows) << b.title;
        EXPECT_EQ(owner, &page) << b.title;
    }
}

} // namespace
} // namespace tarv
