/*
 * Tests QueueTable and the deletion of queued messages. A table holds one kind's scanned rows in a
 * chosen order, getting them from a scan function given its kind and store. Open scans and sorts
 * by the kind's remembered sort key, and column clicks change that key. The key is kept per kind
 * outside any table and outlives it, so the fixture resets it before and after each test. Deletion
 * removes a message's files and hands any file still in use to a retry launcher, whose worker
 * retries on a clock until a time limit.
 */
#include "queues/QueueTable.h"

#include "FileInUse.h"
#include "queues/DeleteRetry.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarv {
namespace {

using testing::FileInUse;
using testing::TempTree;

// Wraps texts as a row whose first text is its key.
QueueEntry Row(std::vector<std::string> texts) {
    return QueueEntry{std::move(texts)};
}

// Rows of a received SMS store: key, ID, sender, recipient, time, status, text.
QueueScan ReceivedRows() {
    QueueScan scan;
    scan.rows = {
        Row({"b/2.IN", "2.IN", "bob", "+300", "2026-01-02 10:00:00", "Queued", "zebra"}),
        Row({"1.SMS", "1.SMS", "Alice", "+100", "2026-01-03 09:00:00", "Received", "apple"}),
        Row({"3.REC", "3.REC", "carol", "+200", "2026-01-01 11:00:00", "Queued", "Mango"}),
    };
    // The total is one more than the rows, as when a scan counts a file it does not list.
    scan.total = 4;
    return scan;
}

// Cell's column index skips the key, so column 0 reads the ID and column 1 the sender.
std::vector<std::string> Column(const QueueTable& table, int column) {
    std::vector<std::string> texts;
    for (std::size_t row = 0; row < table.Count(); ++row)
        texts.push_back(table.Cell(row, column));
    return texts;
}

class QueueTableTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetQueueSortKeys(); }
    void TearDown() override { ResetQueueSortKeys(); }
};

// At zero, outbound kinds say Empty and received kinds say None. One message is singular, and
// larger totals print in full.
TEST_F(QueueTableTest, StatusLineOfEachKind) {
    const struct {
        QueueKind kind;
        std::uint32_t total;
        const char* line;
    } cases[] = {
        {QueueKind::OutboundSms, 0, "Outbound SMS Message Queue:  Empty"},
        {QueueKind::OutboundSms, 1, "Outbound SMS Message Queue:  1 message"},
        {QueueKind::OutboundSms, 2, "Outbound SMS Message Queue:  2 messages"},
        {QueueKind::OutboundMms, 0, "Outbound MMS Message Queue:  Empty"},
        {QueueKind::OutboundMms, 5003, "Outbound MMS Message Queue:  5003 messages"},
        {QueueKind::ReceivedSms, 0, "Received SMS Messages:  None"},
        {QueueKind::ReceivedSms, 1, "Received SMS Messages:  1 message"},
        {QueueKind::ReceivedMms, 0, "Received MMS Messages:  None"},
        {QueueKind::ReceivedMms, 7, "Received MMS Messages:  7 messages"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QueueStatusLine(c.kind, c.total), c.line);
}

// A key k sorts on display column k-1, ascending when positive. The received table opens with key
// 2, sender ascending: Alice, bob, carol. Outbound SMS opens with its default 4, time ascending:
// 01-01, 01-02, 01-03.
TEST_F(QueueTableTest, OpeningSortsByTheKindsDefaultAndLeavesTheSortKey) {
    // Received stores open newest first; the outbound queues oldest first.
    SetQueueSortKey(QueueKind::ReceivedSms, 2);
    QueueTable received(QueueKind::ReceivedSms, "/store/",
                        [](QueueKind, const std::string&) { return ReceivedRows(); });
    received.Open();
    EXPECT_EQ(Column(received, 0), (std::vector<std::string>{"1.SMS", "2.IN", "3.REC"}));
    EXPECT_EQ(QueueSortKey(QueueKind::ReceivedSms), 2);
    EXPECT_EQ(received.Total(), 4u);

    QueueTable outbound(QueueKind::OutboundSms, "/store/",
                        [](QueueKind, const std::string&) { return ReceivedRows(); });
    outbound.Open();
    EXPECT_EQ(Column(outbound, 0), (std::vector<std::string>{"3.REC", "2.IN", "1.SMS"}));
    EXPECT_EQ(QueueSortKey(QueueKind::OutboundSms), 4);
}

// Clicking the column already sorted flips the key's sign, and another column starts ascending.
// Case is folded, so Alice sorts before bob, and apple before Mango before zebra.
TEST_F(QueueTableTest, ColumnClicksSortAscendingThenDescendingIgnoringCase) {
    QueueTable table(QueueKind::ReceivedSms, "/store/",
                     [](QueueKind, const std::string&) { return ReceivedRows(); });
    table.Open();
    const struct {
        int column;
        int key;
        std::vector<std::string> ids;
    } clicks[] = {
        {1, 2, {"1.SMS", "2.IN", "3.REC"}},  // Sender: Alice, bob, carol
        {1, -2, {"3.REC", "2.IN", "1.SMS"}}, // again: descending
        {2, 3, {"1.SMS", "3.REC", "2.IN"}},  // Recipient starts ascending again
        {2, -3, {"2.IN", "3.REC", "1.SMS"}},
        {5, 6, {"1.SMS", "3.REC", "2.IN"}}, // Text: apple, Mango, zebra
        {0, 1, {"1.SMS", "2.IN", "3.REC"}}, // ID
        {0, -1, {"3.REC", "2.IN", "1.SMS"}},
        {3, 4, {"3.REC", "2.IN", "1.SMS"}}, // Receive Time (the default is descending: a click sorts up)
    };
    for (const auto& click : clicks) {
        ASSERT_TRUE(table.SortByColumn(click.column));
        EXPECT_EQ(QueueSortKey(QueueKind::ReceivedSms), click.key) << "column " << click.column;
        EXPECT_EQ(Column(table, 0), click.ids) << "column " << click.column;
    }
    // A column the kind does not have changes nothing.
    EXPECT_FALSE(table.SortByColumn(6));
    // The rejected click leaves key 4 from the last valid click.
    EXPECT_EQ(QueueSortKey(QueueKind::ReceivedSms), 4);
}

// With no rows the click returns false, and the outbound default of 4 is kept.
TEST_F(QueueTableTest, ClickOnAnEmptyListKeepsTheKey) {
    QueueTable table(QueueKind::OutboundSms, "/store/",
                     [](QueueKind, const std::string&) { return QueueScan{}; });
    table.Open();
    EXPECT_FALSE(table.SortByColumn(1));
    EXPECT_EQ(QueueSortKey(QueueKind::OutboundSms), 4);
}

// ScanSorted reruns the scan and sorts it by the kept key, here sender ascending, before Replace
// installs it. FindKey matches keys in any case and gives the row index. Cells out of range read
// as empty.
TEST_F(QueueTableTest, RefreshScanUsesTheKeptKeyAndRowsAreFoundByKey) {
    QueueScan next = ReceivedRows();
    QueueTable table(QueueKind::ReceivedSms, "/store/", [&](QueueKind, const std::string&) { return next; });
    table.Open();
    table.SortByColumn(1); // Sender ascending
    next.rows.erase(next.rows.begin());
    next.rows.push_back(Row({"b/0.IN", "0.IN", "aaron", "+1", "2026-01-04 00:00:00", "Queued", ""}));
    next.total = 3;
    table.Replace(table.ScanSorted());
    EXPECT_EQ(Column(table, 1), (std::vector<std::string>{"aaron", "Alice", "carol"}));
    EXPECT_EQ(table.Total(), 3u);
    EXPECT_EQ(table.FindKey("B/0.in"), std::optional<std::size_t>(0));
    EXPECT_EQ(table.FindKey("b/2.IN"), std::nullopt);
    // FullPath joins the store and the row's key.
    EXPECT_EQ(table.FullPath(2), "/store/3.REC");
    EXPECT_EQ(table.Cell(3, 0), "");
    EXPECT_EQ(table.Cell(0, 6), ""); // beyond the row's texts
    EXPECT_TRUE(table.RemoveRow(0));
    // After row 0 is removed only two rows remain, so index 2 is past the end.
    EXPECT_FALSE(table.RemoveRow(2));
    EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"1.SMS", "3.REC"}));
}

// Texts compare byte by byte after ASCII letters are folded to lower case, and a prefix sorts
// first. '[' (0x5B) is below 'a' (0x61), and the UTF-8 lead byte 0xC3 is above any ASCII byte.
TEST_F(QueueTableTest, TimesSortInTimeOrderAndCaseOnlyFoldsAsciiLetters) {
    EXPECT_LT(CompareRowTexts("2026-01-02 09:59:59", "2026-01-02 10:00:00"), 0);
    EXPECT_EQ(CompareRowTexts("ABC", "abc"), 0);
    EXPECT_LT(CompareRowTexts("ab", "abc"), 0);
    EXPECT_GT(CompareRowTexts("\xc3\xa9", "z"), 0); // UTF-8 after ASCII
    EXPECT_LT(CompareRowTexts("[", "A"), 0);        // letters compare as lower case: "[" comes before "A"
}

// ---- Deleting --------------------------------------------------------------------------------

struct Launches {
    // Collects each path handed to the launcher in place of starting a worker.
    std::vector<std::string> paths;
    // The lambda captures this, so the Launches object must outlive every launcher it returns.
    DeleteRetryLauncher Launcher() {
        return [this](const std::string& path) { paths.push_back(path); };
    }
};

// Outbound SMS deletes its request, and outbound MMS its .MMS and same-stem .INI. Received MMS
// deletes the .HDR and, recursively, the folder of the same stem, leaving other folders alone. A
// message already gone launches nothing.
TEST(DeleteQueueMessage, EachKindRemovesItsFiles) {
    TempTree tree;
    Launches launches;
    const std::string request = tree.Write("sub/A.REQ", "[SMS]\r\nPhoneNumber=1\r\n");
    DeleteQueueMessage(QueueKind::OutboundSms, request, launches.Launcher());
    EXPECT_FALSE(tree.Exists("sub/A.REQ"));

    const std::string message = tree.Write("M.MMS", "mms");
    tree.Write("M.INI", "[Routing]\r\n");
    DeleteQueueMessage(QueueKind::OutboundMms, message, launches.Launcher());
    EXPECT_FALSE(tree.Exists("M.MMS"));
    EXPECT_FALSE(tree.Exists("M.INI"));

    const std::string header = tree.Write("d/X.HDR", "From: 1\r\n");
    tree.Write("d/X/part.txt", "hello");
    tree.Write("d/X/sub/deeper.jpg", "jpg");
    tree.Write("d/Y/keep.txt", "another message's content");
    DeleteQueueMessage(QueueKind::ReceivedMms, header, launches.Launcher());
    EXPECT_FALSE(tree.Exists("d/X.HDR"));
    EXPECT_FALSE(tree.Exists("d/X"));
    EXPECT_TRUE(tree.Exists("d/Y/keep.txt"));

    // A message that vanished before the deletion needs no worker.
    DeleteQueueMessage(QueueKind::ReceivedSms, tree.Root() + "gone.IN", launches.Launcher());
    EXPECT_TRUE(launches.paths.empty());
}

// Each held request or control file goes to the launcher, in call order, and stays on disk, while
// the .MMS beside a held .INI is still deleted. A held .HDR is neither deleted nor launched, and
// its content folder is kept with it.
TEST(DeleteQueueMessage, FilesInUseGoToRetryWorkersButAHeaderInUseKeepsItsFolder) {
    TempTree tree;
    Launches launches;
    const std::string request = tree.Write("A.REQ", "[SMS]\r\nPhoneNumber=1\r\n");
    const std::string message = tree.Write("M.MMS", "mms");
    const std::string control = tree.Write("M.INI", "[Routing]\r\n");
    const std::string header = tree.Write("X.HDR", "From: 1\r\n");
    tree.Write("X/part.txt", "hello");
    {
        // All three holders are released when the block ends, after the deletions were tried.
        FileInUse requestInUse(request), controlInUse(control), headerInUse(header);
        DeleteQueueMessage(QueueKind::OutboundSms, request, launches.Launcher());
        DeleteQueueMessage(QueueKind::OutboundMms, message, launches.Launcher());
        DeleteQueueMessage(QueueKind::ReceivedMms, header, launches.Launcher());
    }
    EXPECT_EQ(launches.paths, (std::vector<std::string>{request, control}));
    EXPECT_TRUE(tree.Exists("A.REQ"));
    EXPECT_FALSE(tree.Exists("M.MMS"));
    EXPECT_TRUE(tree.Exists("M.INI"));
    EXPECT_TRUE(tree.Exists("X.HDR"));
    EXPECT_TRUE(tree.Exists("X/part.txt"));
}

// A fake clock that lets a test act at a given sleep of the worker.
class ScriptedClock : public FakeClock {
  public:
    // Called after every sleep with the count so far, so a test can check state or release a file
    // at a chosen retry.
    std::function<void(unsigned sleeps)> onSleep;
    unsigned sleeps = 0;
    void SleepMs(std::uint32_t ms) override {
        // The base clock advances first, so TotalSlept already includes this sleep when the
        // callback runs.
        FakeClock::SleepMs(ms);
        ++sleeps;
        if (onSleep)
            onSleep(sleeps);
    }
};

// The worker sleeps one interval before each retry. Releasing at the third sleep lets the next
// attempt succeed, so exactly three intervals pass and the file still exists at every sleep.
TEST(DeleteRetryWorker, DeletesTheFileOnceItsHolderLetsGo) {
    TempTree tree;
    const std::string path = tree.Write("A.REQ", "[SMS]\r\n");
    FileInUse inUse(path);
    ScriptedClock clock;
    clock.onSleep = [&](unsigned sleeps) {
        EXPECT_TRUE(tree.Exists("A.REQ"));
        if (sleeps == 3)
            inUse.Release();
    };
    DeleteRetryWorker(path, clock);
    EXPECT_FALSE(tree.Exists("A.REQ"));
    EXPECT_EQ(clock.sleeps, 3u);
    EXPECT_EQ(clock.TotalSlept(), 3u * kDeleteRetryIntervalMs);
}

// With the file held throughout, the worker sleeps until kDeleteRetryLimitMs has passed and then
// leaves the file in place.
TEST(DeleteRetryWorker, GivesUpAfterTwoMinutes) {
    TempTree tree;
    const std::string path = tree.Write("A.REQ", "[SMS]\r\n");
    FileInUse inUse(path);
    ScriptedClock clock;
    DeleteRetryWorker(path, clock);
    EXPECT_TRUE(tree.Exists("A.REQ"));
    EXPECT_EQ(clock.TotalSlept(), kDeleteRetryLimitMs);
}

// Deleting a symlink removes the link itself and reports success; its target is untouched.
TEST(DeleteQueueFile, RemovesALinkNotItsTarget) {
    TempTree tree;
    const std::string target = tree.Write("outside/keep.txt", "keep");
    const std::string link = tree.Root() + "L.REQ";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_TRUE(DeleteQueueFile(link));
    EXPECT_FALSE(tree.Exists("L.REQ"));
    EXPECT_TRUE(tree.Exists("outside/keep.txt"));
}

} // namespace
} // namespace tarv
