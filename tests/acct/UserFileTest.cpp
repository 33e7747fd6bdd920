// The user file and the MM7/EAIF account store: records kept byte for byte, name order and
// typed-text search, read handles, modes, and several processes writing at once.
#include "libs/acct/UserFile.h"

#include "TempSite.h"
#include "config/Text.h"
#include "libs/acct/AcctLib.h"
#include "libs/vasp/VaspLib.h"
#include "testbed/site/SiteTools.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarv {
namespace {

// Each test builds its own site_ before its body runs and drops it afterwards, so records added by
// one test are not seen by the next.
class UserFileTest : public ::testing::Test {
  protected:
    // Every byte other than the user name and full name stays zero, because the record is
    // value-initialised before either text is set.
    static UserRecord Record(const std::string& name, const std::string& fullName = {}) {
        UserRecord record{};
        SetRecordText(record, kUserNameOffset, kUserNameSlot, name);
        SetRecordText(record, kFullNameOffset, kFullNameSlot, fullName);
        return record;
    }
    // Returns SMSAddUser's result unchanged: the tests treat nonzero as an accepted record and
    // zero as a refused one.
    static int Add(UserFileHandle handle, const std::string& name, const std::string& fullName = {}) {
        UserRecord record = Record(name, fullName);
        return SMSAddUser(handle, &record);
    }
    // EXPECT rather than ASSERT, since an ASSERT cannot sit in a function that returns a value; if
    // the open fails the handle stays nullptr, and the later calls then fail as
    // UnopenedHandleFailsEveryCall requires.
    static UserFileHandle Open(std::uint32_t access) {
        UserFileHandle handle = nullptr;
        EXPECT_NE(SMSOpenUserFile(&handle, access), 0);
        return handle;
    }
    // Walks indices from 0 until a fetch fails, so the names come back in the file's own order;
    // this relies on a fetch at index == count failing, which
    // OrderIgnoresCaseAndFindFirstMatchesTypedPrefix checks.
    static std::vector<std::string> Names(UserFileHandle handle) {
        std::vector<std::string> names;
        UserRecord record{};
        for (long i = 0; SMSGetUserRecord(handle, i, &record); ++i)
            names.push_back(RecordUserName(record));
        return names;
    }
    // Runs body in a child process that ends with its result as exit status.
    static pid_t Child(const std::function<bool()>& body) {
        // In the child, _exit rather than exit, so the child skips the atexit handlers it
        // inherited and does not flush stdio buffers the parent also holds.
        pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(body() ? 0 : 1);
        return pid;
    }
    // Blocks until the child ends; a child ended by a signal gives -1, so it never passes an
    // EXPECT_EQ against 0.
    static int ExitStatus(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testing::TempSite site_{"users"};
};

TEST_F(UserFileTest, RecordComesBackByteForByteThroughEveryFetch) {
    // Every byte set, so that a field kept at the wrong place or a byte left out shows.
    UserRecord stored{};
    // Bytes run 1..251 and wrap back to 1 (i = 250 gives 251, i = 251 gives 1), so no byte is zero
    // and a byte replaced by zero shows in the memcmp.
    for (std::size_t i = 0; i < kUserRecordSize; ++i)
        stored.bytes[i] = static_cast<std::uint8_t>(1 + i % 251);
    SetRecordText(stored, kUserNameOffset, kUserNameSlot, "Ada");
    SetRecordText(stored, kPasswordOffset, kPasswordSlot, "s3cret");
    SetRecordText(stored, kFullNameOffset, kFullNameSlot, "Ada Lovelace");
    SetRecordText(stored, kAllowedIpOffset, kAllowedIpSlot, "192.168.1.10,10.0.0.0/8");
    stored.bytes[kWebLoginDisabledOffset] = 1;
    stored.bytes[kSmppLoginOffset] = 1;
    stored.bytes[kWebMenuOffset] = 179;
    stored.bytes[kAdminAccessOffset] = kAdminAccessCode;
    stored.bytes[kAcceptReceivedOffset] = 1;

    // "Zed" is added first yet "Ada" must sit at index 0, so the fetch by index checks name order
    // as well as the bytes.
    UserFileHandle writer = Open(kUserFileReadWrite);
    ASSERT_NE(Add(writer, "Zed"), 0);
    ASSERT_NE(SMSAddUser(writer, &stored), 0);
    SMSCloseUserFile(writer);

    UserFileHandle reader = Open(kUserFileRead);
    UserRecord byIndex{}, byName{}, byPrefix{};
    ASSERT_NE(SMSGetUserRecord(reader, 0, &byIndex), 0);
    // The exact-name lookup is given "ADA" to show that it ignores case; SMSFindFirstUserRecord
    // returns the match's index, so 0 here means the prefix "ad" found the first record.
    ASSERT_NE(SMSFindUserRecord(reader, "ADA", &byName), 0);
    ASSERT_EQ(SMSFindFirstUserRecord(reader, "ad", &byPrefix), 0);
    for (const UserRecord* fetched : {&byIndex, &byName, &byPrefix})
        EXPECT_EQ(std::memcmp(fetched->bytes, stored.bytes, kUserRecordSize), 0);
    // The first byte of the allowed-IP slot must be the text's own '1', not the fill pattern,
    // which proves the text was written at that offset.
    EXPECT_EQ(byIndex.bytes[kAllowedIpOffset], '1');
    EXPECT_EQ(RecordText(byIndex, kAllowedIpOffset, kAllowedIpSlot), "192.168.1.10,10.0.0.0/8");
    SMSCloseUserFile(reader);
}

TEST_F(UserFileTest, OrderIgnoresCaseAndFindFirstMatchesTypedPrefix) {
    UserFileHandle file = Open(kUserFileReadWrite);
    for (const char* name : {"bob", "Carol", "alfred", "bOBBY", "Alice"})
        ASSERT_NE(Add(file, name), 0) << name;
    EXPECT_EQ(SMSGetRecordCount(file), 5);
    // Order ignores case: "alfred" comes before "Alice" because 'f' < 'i', and "bob" comes before
    // "bOBBY" because a name sorts before any longer name it starts.
    EXPECT_EQ(Names(file), (std::vector<std::string>{"alfred", "Alice", "bob", "bOBBY", "Carol"}));

    struct Case {
        const char* typed;
        // -1 means no record starts with the typed text; the expected name is then not checked.
        long index;
        const char* name;
    };
    // The empty text matches the first record. "alfredo" is longer than every name and so matches
    // none. "0" sorts before every name here but starts none of them, so it gives -1 and not 0.
    for (const Case& c : {Case{"AL", 0, "alfred"}, Case{"ali", 1, "Alice"}, Case{"B", 2, "bob"},
                          Case{"bobb", 3, "bOBBY"}, Case{"c", 4, "Carol"}, Case{"", 0, "alfred"},
                          Case{"d", -1, ""}, Case{"alfredo", -1, ""}, Case{"0", -1, ""}}) {
        UserRecord found{};
        EXPECT_EQ(SMSFindFirstUserRecord(file, c.typed, &found), c.index) << c.typed;
        if (c.index >= 0) {
            EXPECT_EQ(RecordUserName(found), c.name) << c.typed;
        }
    }
    // An index equal to the count and a negative index both fail; the record pointer is null, so
    // these calls must fail without writing a record.
    EXPECT_EQ(SMSGetUserRecord(file, 5, nullptr), 0);
    EXPECT_EQ(SMSGetUserRecord(file, -1, nullptr), 0);
    SMSCloseUserFile(file);
}

// The user file sorts and searches its names in memory with CompareNoCase, and in the store with
// SQLite's NOCASE collation; the two orders must agree, or a prefix search misses names.
TEST(CompareNoCaseTest, OrdersAsSqliteNocaseDoes) {
    // '[', '^', '_' and '~' sit outside the letters, and '[', '^' and '_' sit between 'Z' and 'a'
    // in ASCII. NOCASE folds only ASCII to lower case, so "_x" must sort before "al"; folding to
    // upper case would put it after. "a\xC3\xA9" and "a\xC3\x89" are not folded together, and the
    // second sorts first on its bytes.
    const std::vector<std::string> names = {"alice",     "Alice",     "ALICE_2", "alice2", "al", "_x",
                                            "[x]",       "Zed",       "zed",     "z",      "",   "a b",
                                            "a\xC3\xA9", "a\xC3\x89", "~",       "^x"};
    sqlite3* db = nullptr;
    // An in-memory database is enough here, because only NOCASE's comparison is used and nothing
    // is stored.
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            sqlite3_stmt* statement = nullptr;
            // The expression gives 1, 0 or -1. CompareNoCase's result is reduced to its sign
            // before comparing, since only its sign is checked.
            ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (?1 > ?2 COLLATE NOCASE) - (?1 < ?2 COLLATE NOCASE)", -1,
                                         &statement, nullptr),
                      SQLITE_OK);
            // The length is passed explicitly, so the empty name binds as empty text.
            // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
            sqlite3_bind_text(statement, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
            const int sqliteOrder = sqlite3_column_int(statement, 0);
            // Each statement is finalised inside the loop, so the 16 × 16 pairs do not leave
            // prepared statements open.
            sqlite3_finalize(statement);
            const int order = CompareNoCase(a, b);
            EXPECT_EQ((order > 0) - (order < 0), sqliteOrder) << "\"" << a << "\" vs \"" << b << "\"";
        }
    }
    sqlite3_close(db);
}

TEST_F(UserFileTest, SameNameInOtherCaseReplacesAndDeleteIgnoresCase) {
    UserFileHandle file = Open(kUserFileReadWrite);
    ASSERT_NE(Add(file, "Bob", "old"), 0);
    // The same name in another case replaces the record: the count stays 1, the stored name takes
    // the new case, and the full name becomes "new".
    ASSERT_NE(Add(file, "BOB", "new"), 0);
    UserRecord found{};
    ASSERT_EQ(SMSGetRecordCount(file), 1);
    ASSERT_NE(SMSGetUserRecord(file, 0, &found), 0);
    EXPECT_EQ(RecordUserName(found), "BOB");
    EXPECT_EQ(RecordText(found, kFullNameOffset, kFullNameSlot), "new");

    EXPECT_NE(SMSDeleteUser(file, "bob"), 0);
    EXPECT_EQ(SMSGetRecordCount(file), 0);
    // A null record pointer is passed, so the lookup only reports whether the name still exists.
    EXPECT_EQ(SMSFindUserRecord(file, "Bob", nullptr), 0);
    SMSCloseUserFile(file);
}

TEST_F(UserFileTest, ReadHandleRefusesWritesAndSeesOtherWriters) {
    UserFileHandle writer = Open(kUserFileReadWrite);
    ASSERT_NE(Add(writer, "kept"), 0);
    UserFileHandle reader = Open(kUserFileRead);
    EXPECT_EQ(SMSGetRecordCount(reader), 1);

    // Writes through a read handle fail and change nothing; the writer's own view shows this.
    EXPECT_EQ(Add(reader, "intruder"), 0);
    EXPECT_EQ(SMSDeleteUser(reader, "kept"), 0);
    EXPECT_EQ(Names(writer), std::vector<std::string>{"kept"});

    // A change made through another handle shows at the reader's next call.
    ASSERT_NE(Add(writer, "added"), 0);
    // The reader was opened before "added" existed, yet it lists it, in name order.
    EXPECT_EQ(Names(reader), (std::vector<std::string>{"added", "kept"}));
    SMSCloseUserFile(reader);
    SMSCloseUserFile(writer);

    EXPECT_EQ(SMSOpenUserFile(nullptr, kUserFileRead), 0);
    UserFileHandle unknown = nullptr;
    // An access value outside the two modes these tests use is refused, as is a null handle
    // pointer.
    EXPECT_EQ(SMSOpenUserFile(&unknown, 0x40000000u), 0);
}

TEST_F(UserFileTest, NamesThatCouldLeaveTheUsersDirectoryAreRefused) {
    UserFileHandle file = Open(kUserFileReadWrite);
    // The refused names are the empty name, "." and "..", names holding a slash, and names holding
    // a control byte: tab, bell or DEL (0x7f).
    for (const char* name : {"", ".", "..", "../etc", "a/b", "tab\there", "bell\a", "del\x7f"})
        EXPECT_EQ(Add(file, name), 0) << name;
    UserRecord unterminated{};
    // Every byte of the name slot is 'x', with no zero byte inside it, so the name has no end
    // within the slot.
    std::memset(unterminated.bytes, 'x', kUserNameSlot);
    EXPECT_EQ(SMSAddUser(file, &unterminated), 0);
    EXPECT_EQ(SMSGetRecordCount(file), 0);

    // Dots inside a longer name, non-ASCII UTF-8, spaces and a backslash are all allowed, so each
    // of the four is stored.
    for (const char* name : {"a.b", "...", "Jörg Ölund", "back\\slash"})
        EXPECT_NE(Add(file, name), 0) << name;
    EXPECT_EQ(SMSGetRecordCount(file), 4);
    SMSCloseUserFile(file);
}

TEST_F(UserFileTest, TextsAreCutAtWholeUtf8Characters) {
    UserRecord record{};
    std::string name = std::string(49, 'a') + "\xC3\xA9"; // 51 bytes: "é" would straddle the end
    SetRecordText(record, kUserNameOffset, kUserNameSlot, name);
    // Both bytes of "é" are dropped together: the name keeps its 49 'a's, and bytes 49 and 50 read
    // zero rather than holding a lone lead byte 0xC3.
    EXPECT_EQ(RecordUserName(record), std::string(49, 'a'));
    EXPECT_EQ(record.bytes[49], 0);
    EXPECT_EQ(record.bytes[50], 0);
}

TEST_F(UserFileTest, UnopenedHandleFailsEveryCall) {
    UserRecord record = Record("x");
    EXPECT_EQ(SMSGetRecordCount(nullptr), 0);
    EXPECT_EQ(SMSGetUserRecord(nullptr, 0, &record), 0);
    // FindFirst reports failure as -1 rather than 0, because 0 is a valid index.
    EXPECT_EQ(SMSFindFirstUserRecord(nullptr, "x", &record), -1);
    EXPECT_EQ(SMSFindUserRecord(nullptr, "x", &record), 0);
    EXPECT_EQ(SMSAddUser(nullptr, &record), 0);
    EXPECT_EQ(SMSDeleteUser(nullptr, "x"), 0);
    SMSCloseUserFile(nullptr);
}

TEST_F(UserFileTest, FileIsReadableByOwnerAndGroupOnly) {
    ::umask(022);
    UserFileHandle file = Open(kUserFileReadWrite);
    ASSERT_NE(Add(file, "someone"), 0);
    for (const std::string& path : {UserFilePath(), UserFilePath() + "-wal", UserFilePath() + "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0640u) << path;
    }
    SMSCloseUserFile(file);
}

TEST_F(UserFileTest, TwoProcessesAddingAtOnceLoseNoAccount) {
    // Each child adds 500 names with its own prefix, so the names never clash and 1000 records
    // must survive.
    constexpr int kPerProcess = 500;
    auto adder = [](char prefix) {
        // The closure returns false at the first refused add, and the loop stops there, so the
        // child exits with status 1.
        return [prefix] {
            UserFileHandle file = nullptr;
            if (!SMSOpenUserFile(&file, kUserFileReadWrite))
                return false;
            bool ok = true;
            for (int i = 0; i < kPerProcess && ok; ++i)
                ok = Add(file, prefix + std::to_string(i)) != 0;
            SMSCloseUserFile(file);
            return ok;
        };
    };
    // Both children are forked before either is waited on, so their adds overlap.
    pid_t first = Child(adder('a'));
    pid_t second = Child(adder('b'));
    EXPECT_EQ(ExitStatus(first), 0);
    EXPECT_EQ(ExitStatus(second), 0);

    UserFileHandle file = Open(kUserFileRead);
    EXPECT_EQ(SMSGetRecordCount(file), 2 * kPerProcess);
    for (char prefix : {'a', 'b'})
        for (int i = 0; i < kPerProcess; ++i)
            EXPECT_NE(SMSFindUserRecord(file, (prefix + std::to_string(i)).c_str(), nullptr), 0)
                << prefix << i;
    SMSCloseUserFile(file);
}

TEST_F(UserFileTest, ProcessKilledWhileWritingLeavesOldOrNewRecord) {
    UserFileHandle file = Open(kUserFileReadWrite);
    ASSERT_NE(Add(file, "victim", "version 0"), 0);
    // The child keeps replacing the record, each version filling the full-name slot.
    pid_t writer = Child([] {
        // The child opens its own handle instead of using the parent's.
        UserFileHandle own = nullptr;
        if (!SMSOpenUserFile(&own, kUserFileReadWrite))
            return false;
        // The loop never ends on its own: the child stops only when the parent sends SIGKILL.
        for (unsigned long i = 1;; ++i) {
            std::string text = "version " + std::to_string(i);
            // Dots pad every version to kFullNameSlot - 1 bytes; "version 12" is 10 bytes and gets
            // kFullNameSlot - 11 dots. A write torn by the kill would show as a shorter text.
            Add(own, "victim", text + std::string(kFullNameSlot - 1 - text.size(), '.'));
            // Each pass adds one new "extra" record while "victim" is only replaced, so the count
            // is 1 + i and a count above 100 means at least 100 passes.
            Add(own, "extra" + std::to_string(i));
        }
    });
    ASSERT_TRUE(site::WaitUntil([&] { return SMSGetRecordCount(file) > 100; }, std::chrono::seconds(60)));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    // The parent's handle is closed before the store is opened directly with SQLite.
    SMSCloseUserFile(file);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(UserFilePath().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    // integrity_check returns a single row reading "ok" when it finds no problems.
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    file = Open(kUserFileRead);
    UserRecord victim{};
    ASSERT_NE(SMSFindUserRecord(file, "victim", &victim), 0);
    std::string fullName = RecordText(victim, kFullNameOffset, kFullNameSlot);
    // rfind with a start position of 0 checks that the text begins with "version ".
    EXPECT_EQ(fullName.rfind("version ", 0), 0u) << fullName;
    EXPECT_EQ(fullName.size(), kFullNameSlot - 1) << "a record cut short: " << fullName;
    SMSCloseUserFile(file);
}

TEST_F(UserFileTest, Mm7AccountsAndOutboundAccountsAreKeptApart) {
    Mm7AccountRecord account{};
    // The pattern runs 1..13 and never reaches zero, so the memcmp catches any byte dropped or
    // moved.
    for (std::size_t i = 0; i < kMm7AccountRecordSize; ++i)
        account.bytes[i] = static_cast<std::uint8_t>(1 + i % 13);
    // The name comes first in the record and ends with a zero byte; the rest keeps the pattern.
    std::memcpy(account.bytes, "Vasp1\0", 6);
    EXPECT_EQ(VASPFindUserRecord("vasp1", nullptr), 0);
    ASSERT_NE(VASPAddUser(&account), 0);

    Mm7AccountRecord found{};
    ASSERT_NE(VASPFindUserRecord("VASP1", &found), 0);
    EXPECT_EQ(std::memcmp(found.bytes, account.bytes, kMm7AccountRecordSize), 0);
    EXPECT_EQ(VASPOutFindUser("Vasp1"), 0);

    // An outbound account, named in a zero-filled record-sized buffer as the modem page passes it.
    char buffer[kMm7AccountRecordSize] = "operator-mmsc";
    EXPECT_NE(VASPOutAddUser(buffer), 0);
    EXPECT_NE(VASPOutAddUser(buffer), 0); // adding again keeps one
    EXPECT_NE(VASPOutFindUser("Operator-MMSC"), 0);
    EXPECT_EQ(VASPFindUserRecord("operator-mmsc", nullptr), 0);
    // The delete is given the name in another case and still removes the account.
    EXPECT_NE(VASPOutDeleteUser("OPERATOR-mmsc"), 0);
    EXPECT_EQ(VASPOutFindUser("operator-mmsc"), 0);

    EXPECT_NE(VASPDeleteUser("vasp1"), 0);
    EXPECT_EQ(VASPFindUserRecord("Vasp1", nullptr), 0);

    Mm7AccountRecord unnamed{};
    // A record with an empty name is refused.
    EXPECT_EQ(VASPAddUser(&unnamed), 0);
    struct stat st {};
    ASSERT_EQ(::stat(VaspStorePath().c_str(), &st), 0);
    // Others get no permission bits on the account store.
    EXPECT_EQ(st.st_mode & 0007, 0u);
}

} // namespace
} // namespace tarv
