/*
 * Tests an event log kept in an SQLite store. Records are written with a type, a source and
 * strings, get numbers in sequence, and are read forwards into caller buffers as packed records
 * that EventRecordWalker splits apart. Clearing empties the log but never reuses a number. Before
 * each test the fixture opens a fresh store under a temporary site. Its Write helper returns the
 * number a write was given, and its Walk helper lists the records in a filled buffer. Other tests
 * reach the store from several processes, from raw SQLite connections and from a reader with no
 * write rights.
 */
#include "platform/EventLog.h"

#include "TempSite.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::TempSite;

class EventLogTest : public ::testing::Test {
  protected:
    // Every test starts from an open log. A failed open stops the test and shows the log's own
    // message.
    void SetUp() override { ASSERT_TRUE(log_.Open(path_)) << log_.Message(); }
    // Writes one record with a single string and time 0, which the round-trip test shows is
    // stamped with the current time. It returns the number reported through the out-parameter. A
    // failed write is marked as a test failure but does not stop the test.
    std::uint32_t Write(const char* source, const std::string& text, EventType type = EventType::Error) {
        std::uint32_t number = 0;
        EXPECT_TRUE(log_.Write(type, source, {text}, 0, &number)) << log_.Message();
        return number;
    }
    // Calls Next until the walker reports no more, so a record the walker rejects ends the list at
    // that point.
    std::vector<EventRecord> Walk(const std::uint8_t* buffer, std::size_t bytes) {
        std::vector<EventRecord> records;
        EventRecordWalker walker(buffer, bytes);
        EventRecord record;
        while (walker.Next(record))
            records.push_back(record);
        return records;
    }
    TempSite site_;
    // Declared after site_, so site_ is already constructed when this initializer calls its Root.
    std::string path_ = site_.Root() + "store/events.db"; // its directory is made on open
    EventLog log_;
};

TEST_F(EventLogTest, RecordsRoundTripWithNumbersTimesTypesAndStrings) {
    // The values 99 show that both queries really write their outputs: an empty store reports
    // oldest record 1 and count 0.
    std::uint32_t oldest = 99, count = 99;
    ASSERT_TRUE(log_.OldestRecord(oldest));
    ASSERT_TRUE(log_.NumberOfRecords(count));
    EXPECT_EQ(oldest, 1u);
    EXPECT_EQ(count, 0u);

    std::uint32_t first = 0;
    // The time is given explicitly. The empty middle string checks that an empty string keeps its
    // place in the round trip.
    ASSERT_TRUE(log_.Write(EventType::Warning, "TarvSMS", {"first", "", "third"}, 1400000000, &first));
    std::uint32_t second = Write("Other", "x");
    EXPECT_EQ(second, first + 1);

    std::uint8_t buffer[4096];
    std::size_t bytes = 0, needed = 0;
    ASSERT_TRUE(log_.ReadForwards(EventReadMode::Seek, first, buffer, sizeof buffer, bytes, needed));
    EXPECT_EQ(bytes % 8, 0u);
    std::vector<EventRecord> records = Walk(buffer, bytes);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].recordNumber, first);
    EXPECT_EQ(records[0].timeGenerated, 1400000000);
    EXPECT_EQ(records[0].eventType, static_cast<std::uint16_t>(EventType::Warning));
    EXPECT_EQ(records[0].source, "TarvSMS");
    EXPECT_EQ(records[0].strings, (std::vector<std::string>{"first", "", "third"}));
    EXPECT_EQ(records[1].source, "Other");
    EXPECT_GT(records[1].timeGenerated, 1600000000); // stamped with the current time
    // The seek read already returned both records, so a sequential read finds nothing further and
    // fails with EndOfLog.
    EXPECT_FALSE(log_.ReadForwards(EventReadMode::Sequential, 0, buffer, sizeof buffer, bytes, needed));
    EXPECT_EQ(log_.LastError(), EventLogError::EndOfLog);
}

TEST_F(EventLogTest, BoundedReadsTakeWholeRecordsAndGoOnSequentially) {
    for (int i = 0; i < 6; ++i)
        Write("TarvSMS", "event " + std::to_string(i));
    // All six records have the same source and a 7-byte string ("event 0" to "event 5"), so they
    // share this size. A buffer of two and a half records therefore holds exactly two whole
    // records per read.
    std::size_t one = EventRecordSize("TarvSMS", {"event 0"});
    std::vector<std::uint8_t> buffer(2 * one + one / 2);
    std::size_t bytes = 0, needed = 0;
    std::vector<std::uint32_t> seen;
    bool ok = log_.ReadForwards(EventReadMode::Seek, 2, buffer.data(), buffer.size(), bytes, needed);
    while (ok) {
        // Records 2 to 6 arrive as 2 and 3, then 4 and 5, then 6 alone. Before the third read seen
        // holds 4 numbers, so only one record's bytes are expected.
        EXPECT_EQ(bytes, seen.size() < 4 ? 2 * one : one); // two records a read, then the last one
        for (const EventRecord& r : Walk(buffer.data(), bytes))
            seen.push_back(r.recordNumber);
        ok = log_.ReadForwards(EventReadMode::Sequential, 0, buffer.data(), buffer.size(), bytes, needed);
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{2, 3, 4, 5, 6}));

    // A record larger than the whole buffer is reported with the size it needs.
    ASSERT_FALSE(log_.ReadForwards(EventReadMode::Seek, 1, buffer.data(), one - 1, bytes, needed));
    EXPECT_EQ(log_.LastError(), EventLogError::InsufficientBuffer);
    EXPECT_EQ(needed, one);
    // A failed read copies nothing: bytes is 0, while needed reports the full record size.
    EXPECT_EQ(bytes, 0u);
}

TEST_F(EventLogTest, ClearEmptiesTheLogWhileNumbersKeepGrowing) {
    Write("TarvSMS", "a");
    Write("TarvSMS", "b");
    ASSERT_TRUE(log_.Clear());
    std::uint32_t oldest = 0, count = 9;
    ASSERT_TRUE(log_.OldestRecord(oldest));
    ASSERT_TRUE(log_.NumberOfRecords(count));
    EXPECT_EQ(count, 0u);
    // Clear removes records 1 and 2 but keeps the counter, so the empty log's oldest record is 3,
    // the number the next write receives.
    EXPECT_EQ(oldest, 3u);
    EXPECT_EQ(Write("TarvSMS", "c"), 3u);
}

TEST_F(EventLogTest, WriterKeepsEveryRecordWithinAReadersBuffer) {
    std::string huge(100000, 'h');
    // The 'a's stop one byte short of the limit and a two-byte UTF-8 character follows, so a cut
    // at the limit would split that character. The expected first string keeps only the 'a's. The
    // two 100000-byte strings and the string with an embedded NUL push the record far past what a
    // reader's buffer holds.
    std::string accented = std::string(kMaxEventStringBytes - 1, 'a') + "\xC3\xA9"; // é across the cut
    ASSERT_TRUE(log_.Write(EventType::Error, "TarvSMS", {accented, huge, huge, std::string("nul\0cut", 7)}));
    // A buffer of the largest record size a reader needs: the writer must have shrunk the record
    // to fit it.
    std::vector<std::uint8_t> buffer(kMaxEventRecordBytes);
    std::size_t bytes = 0, needed = 0;
    ASSERT_TRUE(log_.ReadForwards(EventReadMode::Seek, 0, buffer.data(), buffer.size(), bytes, needed));
    std::vector<EventRecord> records = Walk(buffer.data(), bytes);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_GE(records[0].strings.size(), 1u);
    EXPECT_EQ(records[0].strings[0], std::string(kMaxEventStringBytes - 1, 'a'));
    EXPECT_LE(bytes, kMaxEventRecordBytes);
}

TEST_F(EventLogTest, WalkerStopsAtARecordThatClaimsMoreThanTheBuffer) {
    Write("TarvSMS", "a");
    Write("TarvSMS", "b");
    std::uint8_t buffer[1024];
    std::size_t bytes = 0, needed = 0;
    ASSERT_TRUE(log_.ReadForwards(EventReadMode::Seek, 1, buffer, sizeof buffer, bytes, needed));
    EventRecordHeader header;
    std::memcpy(&header, buffer, sizeof header);
    // The first record's real length, which is where the second record starts.
    std::size_t first = header.length;
    // The first header now claims far more bytes than the buffer holds. The walker must refuse it
    // and return nothing, while a walk from the second record's start still finds that one record.
    header.length = 0xFFFFFF;
    std::memcpy(buffer, &header, sizeof header);
    EXPECT_TRUE(Walk(buffer, bytes).empty());
    EXPECT_EQ(Walk(buffer + first, bytes - first).size(), 1u);
}

TEST_F(EventLogTest, AReaderNeverBlocksAWriter) {
    Write("TarvSMS", "before");
    // Another connection holds a read transaction open, as a viewer in the middle of a read does,
    // while a writer that does not wait at all appends: with a rollback journal it would get BUSY.
    sqlite3* reader = nullptr;
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
    // A zero busy timeout makes the insert fail at once with BUSY if the reader's transaction
    // blocks it, instead of waiting.
    sqlite3_busy_timeout(writer, 0);
    // BEGIN followed by a SELECT keeps a read transaction open on the reader until the COMMIT
    // below.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM events;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(
                  writer,
                  "INSERT INTO events(time_generated, type, source, strings) VALUES(1, 4, 'TarvSMS', x'00')",
                  nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    sqlite3_close(writer);

    std::uint32_t count = 0;
    ASSERT_TRUE(log_.NumberOfRecords(count));
    // The count includes the row inserted through the raw connection.
    EXPECT_EQ(count, 2u);
}

TEST(EventLogOpenTest, UnopenableStoreReportsOpenFailed) {
    EventLog log;
    // A path under /proc, where the store's directory cannot be created.
    EXPECT_FALSE(log.Open("/proc/no-such-dir/events.db"));
    EXPECT_EQ(log.LastError(), EventLogError::OpenFailed);
    std::uint32_t n = 0;
    // A log whose open failed answers no queries.
    EXPECT_FALSE(log.NumberOfRecords(n));
}

TEST(EventLogOpenTest, ReportEventWritesToTheSitesStore) {
    TempSite site;
    // ReportEvent takes no open log. It writes to EventStorePath, which the next line shows lies
    // in the site's data directory.
    ASSERT_TRUE(ReportEvent(EventType::Information, "TarvSMS", {"service started"}));
    EXPECT_EQ(EventStorePath(), site.DataDir() + "eventlog.db");
    EventLog log;
    ASSERT_TRUE(log.Open(EventStorePath()));
    std::uint32_t count = 0;
    ASSERT_TRUE(log.NumberOfRecords(count));
    EXPECT_EQ(count, 1u);
}

// Services open the store when they start, often at the same moment, and the first open sets the
// new store up; every one of them must get in and lose no event.
TEST(EventLogOpenTest, ProcessesOpeningANewStoreTogetherAllWriteEveryEvent) {
    TempSite site;
    const std::string path = site.Root() + "fresh/events.db";
    constexpr int kWriters = 4;
    constexpr int kEventsEach = 40;
    pid_t writers[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            EventLog log;
            bool ok = log.Open(path);
            // The child ends with _exit so that it skips the parent's test teardown and exit
            // handlers. Exit code 0 means the open and all 40 writes succeeded.
            for (int i = 0; ok && i < kEventsEach; ++i)
                ok = log.Write(EventType::Information, "TarvSMS", {"event " + std::to_string(i)});
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EventLog log;
    ASSERT_TRUE(log.Open(path)) << log.Message();
    std::uint32_t count = 0;
    ASSERT_TRUE(log.NumberOfRecords(count));
    // 4 writers times 40 events makes 160 records, so any event lost to a failed or racing setup
    // lowers the count.
    EXPECT_EQ(count, static_cast<std::uint32_t>(kWriters * kEventsEach));
}

// A console whose user may read the store but not write it or its directory: the reader opens
// read-only, lists the records and changes nothing, with the journal files left by a writer and
// without them.
TEST_F(EventLogTest, AReaderWithoutWriteAccessReadsAndChangesNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing a root service and an unprivileged console needs root";
    Write("TarvSMS", "one");
    Write("TarvSMS", "two");
    log_.Close();
    const std::string dir = site_.Root() + "store";
    // The store and its directory become readable by everyone but writable only by their owner.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(site_.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);

    // The first pass keeps whatever -wal and -shm files the writer left behind. The second pass
    // deletes them, so the reader must open without them.
    for (bool journalKept : {true, false}) {
        SCOPED_TRACE(journalKept ? "journal files kept" : "journal files gone");
        if (!journalKept) {
            ::unlink((path_ + "-wal").c_str());
            ::unlink((path_ + "-shm").c_str());
        }
        // Snapshots of the directory listing and the store's bytes, compared after the child ends,
        // prove the reader changed nothing.
        const std::vector<std::string> before = testing::ListDirectory(dir);
        const std::string bytes = testing::ReadFile(path_);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // setgid comes before setuid, because after giving up root the process can no longer
            // change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(10);
            if (::access(path_.c_str(), W_OK) == 0 || ::access(dir.c_str(), W_OK) == 0)
                ::_exit(11); // the rights were not dropped: the test would prove nothing
            EventLog reader;
            if (!reader.Open(path_, EventLogAccess::ReadOnly))
                ::_exit(12);
            std::uint32_t count = 0;
            std::uint8_t buffer[4096];
            std::size_t read = 0, needed = 0;
            // The child's exit code tells the parent which step failed: 10 to 13 for each stage, 0
            // for success.
            if (!reader.NumberOfRecords(count) || count != 2 ||
                !reader.ReadForwards(EventReadMode::Seek, 1, buffer, sizeof buffer, read, needed))
                ::_exit(13);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(testing::ListDirectory(dir), before);
        EXPECT_TRUE(testing::ReadFile(path_) == bytes);
    }
}

} // namespace
} // namespace tarv
