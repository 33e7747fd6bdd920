/*
 * Tests the queue scanner. It walks a store folder and its first level of subfolders for files
 * matching a kind's wildcard, reads each small file as name=value sections, and builds a
 * QueueEntry row of texts keyed by the path relative to the store. A scan returns up to
 * kMaxQueueRows rows plus a total of every matching entry, including entries that are counted but
 * not listed. Received stores also prune stale empty subfolders during the walk, while outbound
 * stores are left alone. The parameterless scans and ScanQueue find their store through the
 * platform configuration and INI paths, which must be set first.
 */
#include "queues/QueueScanner.h"

#include "TempTree.h"
#include "config/Directories.h"
#include "platform/PlatformConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::TempTree;

// Indexes rows by their first text, the relative-path key. If two rows shared a key, only the last
// would be kept.
std::map<std::string, QueueEntry> RowsByKey(const QueueScan& scan) {
    std::map<std::string, QueueEntry> rows;
    for (const QueueEntry& row : scan.rows) {
        rows[std::string(row.Text(0))] = row;
    }
    return rows;
}

// Copies a row's texts from index from onward; from must not exceed the number of texts.
std::vector<std::string> Texts(const QueueEntry& row, std::size_t from) {
    return std::vector<std::string>(row.texts.begin() + static_cast<std::ptrdiff_t>(from), row.texts.end());
}

// The local-time text of a file written during the test lies between these two.
struct TimeWindow {
    // Captured two seconds early when the window is built. The comparison works because
    // FormatLocalTime text sorts in the same order as the times it shows.
    std::string before = FormatLocalTime(std::time(nullptr) - 2);
    bool Contains(std::string_view text) const {
        // The upper bound is computed at check time, so slow test steps still fall inside the
        // window.
        return text >= before && text <= FormatLocalTime(std::time(nullptr) + 2);
    }
};

// Matching ignores case, '*' may match nothing, and the pattern must reach the end of the name. So
// '.REQ' matches '*.REQ' and 'a.REQ.tmp' does not. 'a.REQ.REQ' matches by letting '*' take
// 'a.REQ'.
TEST(MatchesPattern, WildcardsIgnoreCase) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"TEST1.REQ", "*.REQ", true},  {"test1.req", "*.REQ", true}, {".REQ", "*.REQ", true},
        {"a.REQ.tmp", "*.REQ", false}, {"a.RE", "*.REQ", false},     {"a.IN", "*.IN", true},
        {"a.INI", "*.IN", false},      {"x.b.HDR", "*.HDR", true},   {"ab", "a?", true},
        {"abc", "a?", false},          {"anything", "*", true},      {"a.REQ.REQ", "*.REQ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
    }
}

TEST(QueueTexts, StatusAndRecipients) {
    // A count below ten is padded to two columns, giving two spaces after the dash. 12 and 123
    // print in full, and a count of zero ignores the error text.
    EXPECT_EQ(QueueStatusText(0, "ignored"), "Queued");
    EXPECT_EQ(QueueStatusText(2, ""), "Retry -  2 attempt(s)");
    EXPECT_EQ(QueueStatusText(12, "No carrier"), "Retry - 12 attempt(s) - No carrier");
    EXPECT_EQ(QueueStatusText(123, ""), "Retry - 123 attempt(s)");

    using namespace std::string_literals;
    // Sections are NUL-separated name=value entries. Each value is cut at '/TYPE=' in any case,
    // five values are joined with ', ', and six become a count. An entry without '=' is skipped,
    // an empty value still adds its separator, and only the first '=' splits name from value.
    const struct {
        std::string section;
        std::string text;
    } cases[] = {
        {"Recip1=+111/TYPE=PLMN\0Recip2=+222/type=VASP:x\0"s, "+111, +222"},
        {"Recip1=+1\0Recip2=+2\0Recip3=+3\0Recip4=+4\0Recip5=+5\0"s, "+1, +2, +3, +4, +5"},
        {"Recip1=+1\0Recip2=+2\0Recip3=+3\0Recip4=+4\0Recip5=+5\0Recip6=+6\0"s, "6 recipients"},
        {"A=a=b/TYPE=x\0novalue\0B=\0"s, "a=b, "},
        {""s, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecipientsText(c.section), c.text);
    }
}

TEST(FormatLocalTime, PrintsLocalTimeSortably) {
    // The current TZ is saved so it can be restored, or removed if it was unset, and tzset is
    // rerun so later tests see the original zone.
    const char* saved = std::getenv("TZ");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("TZ", "XST-05:30", 1);
    tzset();
    // With TZ five and a half hours ahead of UTC, epoch 0 prints as 05:30.
    EXPECT_EQ(FormatLocalTime(0), "1970-01-01 05:30:00");
    EXPECT_EQ(FormatLocalTime(1402835400), "2014-06-15 18:00:00");
    if (saved != nullptr) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// Row texts are key, file name, submitting user, phone number, file time and status. Only regular
// files in the store or one folder down count. Directories, other extensions and deeper files are
// ignored. A pipe, a link, an oversized file and a file without PhoneNumber count toward the total
// but get no row.
TEST(ScanOutboundSms, RowsOfRequestFiles) {
    TempTree tree;
    const TimeWindow window;
    tree.Write("plain.REQ", "[SMS]\r\nPhoneNumber=+4711111111\r\nData=Hi\r\nSubmitUser=alice\r\n");
    tree.Write("modem1/retry.REQ", "[SMS]\nPhoneNumber=22222222\n[ErrorDetail]\nRetryCount=2\n");
    tree.Write("modem1/failed.req",
               "[SMS]\nPhoneNumber=333\n[ErrorDetail]\nRetryCount=12\nLastErrorInfo=No carrier\n");
    tree.Write("nonumber.REQ", "[SMS]\nData=no recipient\n");         // counted, not listed
    tree.Write("modem1/deeper/deep.REQ", "[SMS]\nPhoneNumber=444\n"); // two levels down: never seen
    tree.Write("other.TXT", "[SMS]\nPhoneNumber=555\n");
    // A NUL ends the text: listed with what comes before it, as the service reads it.
    tree.Write("binary.REQ", std::string("[SMS]\nPhoneNumber=666\n\0PhoneNumber=999\n", 39));
    tree.Write("huge.REQ",
               "[SMS]\nPhoneNumber=777\n" + std::string(2 * 1024 * 1024, ' ')); // counted, not read
    tree.MakeDirectory("folder.REQ");
    ASSERT_EQ(mkfifo((tree.Root() + "pipe.REQ").c_str(), 0600), 0); // counted, never blocks the scan
    ASSERT_EQ(symlink((tree.Root() + "plain.REQ").c_str(), (tree.Root() + "link.REQ").c_str()), 0);

    const QueueScan scan = ScanOutboundSms(tree.Root());
    EXPECT_EQ(scan.total, 8u); // the four listed, nonumber, huge, pipe and link
    auto rows = RowsByKey(scan);
    ASSERT_EQ(rows.size(), 4u);
    // The NUL ends the text before the second PhoneNumber, so the first number is the one kept.
    EXPECT_EQ(rows["binary.REQ"].Text(3), "666");

    const QueueEntry& plain = rows["plain.REQ"];
    ASSERT_EQ(plain.texts.size(), 6u);
    EXPECT_EQ(plain.Text(1), "plain.REQ");
    EXPECT_EQ(plain.Text(2), "alice");
    EXPECT_EQ(plain.Text(3), "+4711111111");
    EXPECT_TRUE(window.Contains(plain.Text(4))) << plain.Text(4);
    EXPECT_EQ(plain.Text(5), "Queued");

    EXPECT_EQ(rows["modem1/retry.REQ"].Text(1), "retry.REQ");
    EXPECT_EQ(rows["modem1/retry.REQ"].Text(5), "Retry -  2 attempt(s)");
    EXPECT_EQ(rows["modem1/failed.req"].Text(5), "Retry - 12 attempt(s) - No carrier");
    EXPECT_TRUE(tree.Exists("folder.REQ")); // outbound stores are never pruned
}

// 5003 files split between the root and sub go over the row limit. Rows stop at kMaxQueueRows,
// each with a distinct key, while the total still counts every file.
TEST(ScanOutboundSms, FiveThousandRowsAndTheTotalOfAll) {
    TempTree tree;
    tree.MakeDirectory("sub");
    for (int i = 0; i < 5003; ++i) {
        char name[32];
        // Odd i go into sub, so both walk levels are filled.
        std::snprintf(name, sizeof name, "%sR%05d.REQ", i % 2 ? "sub/" : "", i);
        tree.Write(name, "[SMS]\r\nPhoneNumber=12345\r\nData=x\r\n");
    }
    const QueueScan scan = ScanOutboundSms(tree.Root());
    EXPECT_EQ(scan.rows.size(), kMaxQueueRows);
    EXPECT_EQ(scan.total, 5003u);
    std::set<std::string> keys;
    for (const QueueEntry& row : scan.rows) {
        keys.insert(std::string(row.Text(0)));
    }
    EXPECT_EQ(keys.size(), kMaxQueueRows);
}

// A remover thread deletes the files from the highest number down while scans repeat. A file that
// vanishes between listing and reading is skipped, so rows never exceed the total.
TEST(ScanOutboundSms, FilesRemovedDuringAScanAreSkipped) {
    TempTree tree;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        tree.Write("R" + std::to_string(i) + ".REQ", "[SMS]\nPhoneNumber=" + std::to_string(i) + "\n");
    }
    std::atomic<bool> done{false};
    std::thread remover([&] {
        for (int i = kFiles - 1; i >= 0; --i) {
            std::filesystem::remove(tree.Root() + "R" + std::to_string(i) + ".REQ");
        }
        done = true;
    });
    // Whatever the interleaving, a row names a file that was listed and read whole.
    do {
        const QueueScan scan = ScanOutboundSms(tree.Root());
        EXPECT_LE(scan.rows.size(), scan.total);
        for (const QueueEntry& row : scan.rows) {
            // R<i>.REQ holds PhoneNumber=i, so a row that mixed one file's name with another's
            // contents would break this equality.
            EXPECT_EQ(row.Text(1), "R" + std::string(row.Text(3)) + ".REQ");
        }
    } while (!done);
    remover.join();
    // Once every file is gone, the total falls back to zero.
    EXPECT_EQ(ScanOutboundSms(tree.Root()).total, 0u);
}

TEST(ScanOutboundSms, MissingStoreGivesNothing) {
    // A store that cannot be opened yields no rows and a zero total.
    const QueueScan scan = ScanOutboundSms("/nonexistent-tarv-store/");
    EXPECT_TRUE(scan.rows.empty());
    EXPECT_EQ(scan.total, 0u);
}

// An outbound MMS row needs a .MMS file and a .INI with the same stem. The INI supplies the sender
// from [Routing], recipients from [Recipients] and the retry status. A lone .MMS counts toward the
// total but is not listed.
TEST(ScanOutboundMms, RowsOfMessageAndControlPairs) {
    TempTree tree;
    const TimeWindow window;
    tree.Write("two.MMS", "binary message");
    tree.Write("two.INI", "[Routing]\r\nMessageID=M1\r\nSenderAddress=+4799999999\r\n"
                          "[Recipients]\r\nRecip1=+111/TYPE=PLMN\r\nRecip2=+222/type=VASP:tarvsmslite\r\n");
    tree.Write("route/seven.MMS", "m");
    std::string seven = "[Routing]\nRetryCount=2\nLastErrorInfo=Route down\n[Recipients]\n";
    for (int i = 1; i <= 7; ++i) {
        seven += "Recip" + std::to_string(i) + "=+" + std::to_string(i) + "/TYPE=PLMN\n";
    }
    tree.Write("route/seven.INI", seven);
    tree.Write("alone.MMS", "no control file"); // counted in the total, not listed
    tree.Write("route/deeper/deep.MMS", "m");
    tree.Write("route/deeper/deep.INI", "[Routing]\n");
    std::string crowded = "[Recipients]\n";
    for (int i = 1; i <= 10; ++i) {
        crowded += "Recip" + std::to_string(i) + "=+" + std::string(100, char('0' + i % 10)) + "/TYPE=PLMN\n";
    }
    tree.Write("crowded.MMS", "m");
    tree.Write("crowded.INI", crowded);

    std::string storeWithoutSlash = tree.Root();
    // Dropping the trailing slash checks that the scan joins the store and file names correctly
    // without it.
    storeWithoutSlash.pop_back();
    const QueueScan scan = ScanOutboundMms(storeWithoutSlash);
    EXPECT_EQ(scan.total, 4u);
    auto rows = RowsByKey(scan);
    ASSERT_EQ(rows.size(), 3u);
    const QueueEntry& two = rows["two.MMS"];
    ASSERT_EQ(two.texts.size(), 6u);
    EXPECT_EQ(two.Text(1), "two.MMS");
    EXPECT_EQ(two.Text(2), "+4799999999");
    EXPECT_EQ(two.Text(3), "+111, +222");
    EXPECT_TRUE(window.Contains(two.Text(4)));
    EXPECT_EQ(two.Text(5), "Queued");
    // Without SenderAddress the sender text is empty, and seven recipients become a count. The
    // time is copied from the row itself because only its presence matters here.
    EXPECT_EQ(Texts(rows["route/seven.MMS"], 1),
              (std::vector<std::string>{"seven.MMS", "", "7 recipients",
                                        std::string(rows["route/seven.MMS"].Text(4)),
                                        "Retry -  2 attempt(s) - Route down"}));
    // Only what fits into the section buffer is seen: fewer than ten recipients, so they are
    // joined instead of counted.
    const std::string_view crowdedText = rows["crowded.MMS"].Text(3);
    EXPECT_EQ(crowdedText.find("recipients"), std::string_view::npos);
    // The first recipient appears in full with its '/TYPE=' suffix removed.
    EXPECT_EQ(crowdedText.substr(0, 101), "+" + std::string(100, '1'));
    EXPECT_EQ(crowdedText.find("/TYPE="), std::string_view::npos);
}

TEST(ScanReceivedSms, PatternsStatusesAndMessageText) {
    TempTree tree;
    tree.Write("a.SMS", "[SMS-IN]\nSender=+4712\nPhoneNumber=+4734\nData=Line one\\r\\nLine two\n");
    tree.Write("sub/b.IN", "[SMS-IN]\nSender=s2\nbinary=Yes\ndcs=08\nData=00480069\n");
    tree.Write("c.REC", "[SMS]\nSender=s3\nbinary=Yes\ndcs=04\nData=48690A\n");
    tree.Write("d.SMS", "[SMS-IN]\nSender=s4\nbinary=1\ndcs=00\nData=E8329BFD06\n");
    tree.Write("e.SMS", "[SMS-IN]\nSender=s5\n");
    tree.Write("sub/deeper/f.SMS", "[SMS-IN]\nSender=s6\n");
    tree.Write("g.SMS", std::string("\0\0\0\0", 4)); // the text ends at once: listed as empty, as e.SMS

    const QueueScan scan = ScanReceivedSms(tree.Root());
    // f.SMS lies two levels down and is never seen, leaving six.
    EXPECT_EQ(scan.total, 6u);
    ASSERT_EQ(scan.rows.size(), 6u) << "rows and total agree";
    // The three listings follow one another: "*.IN", then "*.REC", then "*.SMS".
    EXPECT_EQ(scan.rows[0].Text(0), "sub/b.IN");
    EXPECT_EQ(scan.rows[1].Text(0), "c.REC");
    auto rows = RowsByKey(scan);
    const QueueEntry& a = rows["a.SMS"];
    ASSERT_EQ(a.texts.size(), 7u);
    EXPECT_EQ(a.Text(2), "+4712");
    EXPECT_EQ(a.Text(3), "+4734");
    EXPECT_EQ(a.Text(5), "Received");
    EXPECT_EQ(a.Text(6), "Line one\r\nLine two");
    EXPECT_EQ(rows["sub/b.IN"].Text(5), "Queued");
    EXPECT_EQ(rows["sub/b.IN"].Text(6), "Hi");
    EXPECT_EQ(rows["c.REC"].Text(5), "Queued");
    EXPECT_EQ(rows["c.REC"].Text(6), "48690A");
    EXPECT_EQ(rows["d.SMS"].Text(6), "hello");
    EXPECT_EQ(rows["e.SMS"].Text(3), ""); // received messages are listed without a recipient too
}

// A received scan removes an empty subfolder older than five minutes, and keeps a young one and a
// non-empty one. Outbound scans never prune, even a stale empty folder.
TEST(ScanReceivedStores, StaleEmptyFoldersArePruned) {
    TempTree sms;
    sms.MakeDirectory("old");
    sms.SetAge("old", 6 * 60);
    sms.MakeDirectory("fresh");
    sms.SetAge("fresh", 60);
    sms.Write("busy/x.TXT", "not a message, but the folder is not empty");
    sms.SetAge("busy", 6 * 60);
    ScanReceivedSms(sms.Root());
    EXPECT_FALSE(sms.Exists("old"));
    EXPECT_TRUE(sms.Exists("fresh"));
    EXPECT_TRUE(sms.Exists("busy"));

    TempTree mms;
    mms.MakeDirectory("old");
    mms.SetAge("old", 6 * 60);
    ScanReceivedMms(mms.Root());
    EXPECT_FALSE(mms.Exists("old"));

    TempTree outbound;
    outbound.MakeDirectory("old");
    outbound.SetAge("old", 6 * 60);
    ScanOutboundSms(outbound.Root());
    ScanOutboundMms(outbound.Root());
    EXPECT_TRUE(outbound.Exists("old"));
}

// The second argument is the time the age is judged against. One second short of the limit the
// folder stays, and two seconds past it, it goes. Files are never removed, and a missing path is
// tolerated.
TEST(PruneStaleFolder, OnlyEmptyDirectoriesOlderThanFiveMinutes) {
    TempTree tree;
    const std::time_t now = std::time(nullptr);
    tree.MakeDirectory("d");
    tree.SetAge("d", 0);
    PruneStaleFolder(tree.Root() + "d", now + kStaleFolderSeconds - 1);
    EXPECT_TRUE(tree.Exists("d"));
    PruneStaleFolder(tree.Root() + "d", now + kStaleFolderSeconds + 2);
    EXPECT_FALSE(tree.Exists("d"));

    tree.Write("f", "a file is never removed");
    tree.SetAge("f", 3600);
    PruneStaleFolder(tree.Root() + "f");
    EXPECT_TRUE(tree.Exists("f"));
    PruneStaleFolder(tree.Root() + "missing");
}

// Received MMS rows take From, To and Subject from the header. Names match in any case, a later
// line of the same name replaces an earlier one, and '/TYPE=' suffixes are cut.
TEST(ScanReceivedMms, HeaderColumns) {
    TempTree tree;
    const TimeWindow window;
    tree.Write("M1.HDR", "from: +4711111111/TYPE=PLMN\r\nTo:   +4722222222/type=plmn\r\nSubject: Holiday\r\n"
                         "X-TarvMMS-Content-Location: M1\\img.jpg;image/jpeg\r\nFrom: +4733333333\r\n");
    tree.MakeDirectory("M1");
    // Over-long values are cut: the 600-character subject keeps 499 and the 200-character To keeps
    // 149.
    tree.Write("sub/M2.HDR", "Subject:" + std::string(600, 's') + "\nTo: " + std::string(200, 't') + "\n");
    tree.Write("sub/deeper/M3.HDR", "From: nobody\n");
    // The From line sits after 8200 bytes of padding, past what is read, so the sender stays
    // empty.
    tree.Write("late.HDR", std::string(8200, ' ') + "\nFrom: too late\n");
    tree.Write("bin.HDR", std::string("From: x\n\0", 9));

    const QueueScan scan = ScanReceivedMms(tree.Root());
    EXPECT_EQ(scan.total, 4u);
    auto rows = RowsByKey(scan);
    ASSERT_EQ(rows.size(), 3u);
    const QueueEntry& m1 = rows["M1.HDR"];
    ASSERT_EQ(m1.texts.size(), 6u);
    EXPECT_EQ(m1.Text(1), "M1.HDR");
    EXPECT_EQ(m1.Text(2), "+4733333333"); // a later line of the same name wins
    EXPECT_EQ(m1.Text(3), "+4722222222");
    EXPECT_TRUE(window.Contains(m1.Text(4)));
    EXPECT_EQ(m1.Text(5), "Holiday");
    EXPECT_EQ(rows["sub/M2.HDR"].Text(5), std::string(499, 's'));
    EXPECT_EQ(rows["sub/M2.HDR"].Text(3), std::string(149, 't'));
    EXPECT_EQ(rows["late.HDR"].Text(2), "");
    EXPECT_TRUE(tree.Exists("M1")); // a content folder is not empty-pruned while it is fresh
}

// The walk yields files in the root and one folder level down, and does not follow a symlinked
// folder. RelativePath is Subdirectory, '/' and FileName, or just FileName at the root. After the
// last file NextFile keeps returning false.
TEST(FolderWalk, RootAndFirstLevelOnlyWithoutFollowingLinks) {
    TempTree tree;
    TempTree outside;
    outside.Write("escaped.X", "");
    tree.Write("r.X", "");
    tree.Write("s/t.X", "");
    tree.Write("s/u/v.X", "");
    tree.Write("s/w.Y", "");
    ASSERT_EQ(symlink(outside.Root().c_str(), (tree.Root() + "linked").c_str()), 0);

    std::set<std::string> seen;
    // FolderPruning::None, so this walk removes nothing it passes.
    FolderWalk walk(FolderPruning::None);
    for (bool found = walk.FirstFile(tree.Root(), "*.X"); found; found = walk.NextFile()) {
        seen.insert(walk.RelativePath());
        EXPECT_EQ(walk.RelativePath(), walk.Subdirectory().empty()
                                           ? walk.FileName()
                                           : walk.Subdirectory() + "/" + walk.FileName());
    }
    EXPECT_EQ(seen, (std::set<std::string>{"r.X", "s/t.X"}));
    EXPECT_FALSE(walk.NextFile());
    FolderWalk none;
    EXPECT_FALSE(none.FirstFile(tree.Root() + "missing/", "*"));
}

// With the platform config and INI paths pointed into the temporary tree, each kind's default
// store resolves inside it. ScanQueue scans that store unless a store is passed.
TEST(QueueScans, StoresResolvedThroughTheConfiguration) {
    TempTree tree;
    SetPlatformConfig(PlatformConfigForRoot(tree.Root()));
    SetIniPaths(tree.Root() + "data/SMSGW.INI", tree.Root() + "data/MMSC.INI");
    const std::string smsIn = SmsInDirectory();
    std::filesystem::create_directories(smsIn);
    // Stripping the tree root turns the configured absolute directory into the relative path Write
    // expects.
    tree.Write(QueueDirectory().substr(tree.Root().size()) + "q.REQ", "[SMS]\nPhoneNumber=1\n");
    tree.Write(VaspQueueDirectory().substr(tree.Root().size()) + "m.MMS", "m");
    tree.Write(VaspQueueDirectory().substr(tree.Root().size()) + "m.INI", "[Recipients]\nRecip1=2\n");
    tree.Write(smsIn.substr(tree.Root().size()) + "r.SMS", "[SMS-IN]\nSender=3\n");
    tree.Write(MmsInDirectory().substr(tree.Root().size()) + "h.HDR", "From: 4\n");

    EXPECT_EQ(ScanOutboundSms().rows.at(0).Text(3), "1");
    EXPECT_EQ(ScanOutboundMms().rows.at(0).Text(3), "2");
    EXPECT_EQ(ScanReceivedSms().rows.at(0).Text(2), "3");
    EXPECT_EQ(ScanReceivedMms().rows.at(0).Text(2), "4");

    const struct {
        QueueKind kind;
        std::string store;
        std::string key;
    } kinds[] = {
        {QueueKind::OutboundSms, QueueDirectory(), "q.REQ"},
        {QueueKind::OutboundMms, VaspQueueDirectory(), "m.MMS"},
        {QueueKind::ReceivedSms, smsIn, "r.SMS"},
        {QueueKind::ReceivedMms, MmsInDirectory(), "h.HDR"},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(QueueStoreDirectory(k.kind), k.store);
        const QueueScan scan = ScanQueue(k.kind);
        ASSERT_EQ(scan.rows.size(), 1u);
        EXPECT_EQ(scan.rows[0].Text(0), k.key);
        EXPECT_EQ(ScanQueue(k.kind, k.store).total, 1u);
    }
}

} // namespace
} // namespace tarv
