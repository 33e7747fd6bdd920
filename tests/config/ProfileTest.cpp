#include "config/Profile.h"

#include "TempTree.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarv {
namespace {

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = tree_.Root();
        dir_.pop_back(); // without the closing "/"
        file_ = dir_ + "/TEST.INI";
    }
    void Put(const std::string& bytes) { Put(file_, bytes); }
    static void Put(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::string Contents() const { return testing::ReadFile(file_); }
    std::string Read(const char* section, const char* key, std::size_t capacity = 260) {
        return ReadProfileString(file_, section, key, "<default>", capacity);
    }
    std::vector<std::string> DirectoryEntries() const { return testing::ListDirectory(dir_); }
    testing::TempTree tree_{"profile"};
    std::string dir_, file_;
};

TEST_F(ProfileTest, ReadsWithDefaultCapacityAndCaseInsensitiveNames) {
    Put("[SMSGW]\r\nModem1=Wavecom\r\nWebPort = 8801 \n[Other]\rKey=x\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::size_t capacity;
        const char* expected;
    } cases[] = {
        {"SMSGW", "Modem1", 260, "Wavecom"}, {"smsgw", "MODEM1", 260, "Wavecom"},
        {"SMSGW", "Modem1", 4, "Wav"},       {"SMSGW", "WebPort", 10, "8801"},
        {"Other", "Key", 10, "x"},           {"SMSGW", "Missing", 10, "dflt"},
        {"Nope", "Modem1", 3, "df"},         {"SMSGW", "Modem1", 0, ""},
        {"SMSGW", "Modem1", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadProfileString(file_, c.section, c.key, "dflt", c.capacity), c.expected)
            << c.section << "/" << c.key << "/" << c.capacity;
    EXPECT_EQ(ReadProfileString(dir_ + "/MISSING.INI", "SMSGW", "Modem1", "dflt", 260), "dflt");
    // Trailing blanks of a default are not returned.
    EXPECT_EQ(ReadProfileString(file_, "SMSGW", "Missing", "100  ", 260), "100");
}

TEST_F(ProfileTest, LineSyntaxChoices) {
    Put("\xEF\xBB\xBF[Main]\r\n"
        "; Modem1=commented out\r\n"
        "  ;Debug=Yes\r\n"
        "\t Key One \t=\t spaced value \t\r\n"
        "Quoted=\"  kept blanks \"\r\n"
        "Single='x'\r\n"
        "Unbalanced=\"x\r\n"
        "Empty=\r\n"
        "a line without an equals sign\r\n"
        "=no key\r\n"
        "Dup=first\r\n"
        "dup=second\r\n"
        "Url=http://host/?a=b\r\n"
        "[ Spaced Section ]trailing\r\n"
        "K=v\r\n"
        "[main]\r\n"
        "Dup=from the duplicate section\r\n"
        "OnlyInSecond=x\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Main", "Modem1", "<default>"},       // comment lines hold no keys
        {"Main", ";Debug", "<default>"},       //
        {"Main", "Key One", "spaced value"},   // blanks around names and "=" do not count
        {"Main", "Quoted", "  kept blanks "},  // one pair of enclosing quotes is removed
        {"Main", "Single", "x"},               //
        {"Main", "Unbalanced", "\"x"},         //
        {"Main", "Empty", ""},                 // present but empty: not the default
        {"Main", "Dup", "first"},              // the first of duplicate keys wins
        {"Main", "Url", "http://host/?a=b"},   // the value runs from the first "="
        {"Spaced Section", "K", "v"},          //
        {"Main", "OnlyInSecond", "<default>"}, // only the first of duplicate sections is read
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, SectionReadFormAndCapacityCut) {
    Put("[Recipients]\r\n; comment\r\nRecip1 = 111/TYPE=PLMN\r\n\r\nRecip2=\"22\"\r\nloose line\r\n"
        "[Other]\r\nX=1\r\n");
    using namespace std::string_literals;
    struct Case {
        std::size_t capacity;
        std::string expected; // without the final terminator
    } cases[] = {
        {500, "Recip1=111/TYPE=PLMN\0Recip2=\"22\"\0loose line\0"s},
        {22, "Recip1=111/TYPE=PLMN\0"s},     // exactly room for the first entry and both NULs
        {21, "Recip1=111/TYPE=PLM\0"s},      // an entry that does not fit is cut
        {25, "Recip1=111/TYPE=PLMN\0Re\0"s}, // and so is the one after it
        {2, "\0"s},
        {1, ""s},
        {0, ""s},
    };
    for (const Case& c : cases) {
        std::string got = ReadProfileSection(file_, "recipients", c.capacity);
        EXPECT_EQ(got, c.expected) << c.capacity;
        EXPECT_LE(got.size() + 1, std::max<std::size_t>(c.capacity, 1)) << c.capacity;
    }
    EXPECT_EQ(ReadProfileSection(file_, "Missing", 500), "");
    EXPECT_EQ(ReadProfileSection(dir_ + "/MISSING.INI", "Other", 500), "");
}

TEST_F(ProfileTest, WritesChangeOnlyWhatTheyName) {
    struct Case {
        const char* name;
        const char* before; // nullptr: no file
        void (*change)(const std::string& file);
        const char* after; // nullptr: no file
    } cases[] = {
        {"creates file and section", nullptr,
         [](const std::string& f) { WriteProfileString(f, "SMSGW", "Debug", "Yes"); },
         "[SMSGW]\r\nDebug=Yes\r\n"},
        {"replaces a value keeping the key's spelling", "[SMSGW]\nDEBUG = No\nWebPort=1\n",
         [](const std::string& f) { WriteProfileString(f, "smsgw", "debug", "Yes"); },
         "[SMSGW]\r\nDEBUG=Yes\r\nWebPort=1\r\n"},
        {"adds a key after the section's last line, before blank lines", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2",
         [](const std::string& f) { WriteProfileString(f, "A", "z", "3"); },
         "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"adds a section at the end", "; header comment\r\n[A]\r\nx=1\r\n",
         [](const std::string& f) { WriteProfileString(f, "B", "y", ""); },
         "; header comment\r\n[A]\r\nx=1\r\n[B]\r\ny=\r\n"},
        {"changes the first of duplicates", "[A]\r\nk=1\r\n[A]\r\nk=2\r\n",
         [](const std::string& f) { WriteProfileString(f, "A", "K", "9"); }, "[A]\r\nk=9\r\n[A]\r\nk=2\r\n"},
        {"keeps comments, other lines and a byte-order mark",
         "\xEF\xBB\xBF[A]\r\n;c=1\r\nfree text\r\nk=1\r\n",
         [](const std::string& f) { WriteProfileString(f, "A", "k", "2"); },
         "\xEF\xBB\xBF[A]\r\n;c=1\r\nfree text\r\nk=2\r\n"},
        {"deletes a key and its duplicates", "[A]\r\nk=1\r\nx=1\r\nK=2\r\n[B]\r\nk=3\r\n",
         [](const std::string& f) { DeleteProfileKey(f, "a", "k"); }, "[A]\r\nx=1\r\n[B]\r\nk=3\r\n"},
        {"deletes every section of the name", "[A]\r\nk=1\r\n[B]\r\nx=1\r\n[a]\r\nk=2\r\n",
         [](const std::string& f) { DeleteProfileSection(f, "A"); }, "[B]\r\nx=1\r\n"},
        {"deleting what is missing leaves the file alone", "[A]\nk=1",
         [](const std::string& f) { DeleteProfileKey(f, "A", "other"); }, "[A]\nk=1"},
        {"deleting in a missing file creates nothing", nullptr,
         [](const std::string& f) {
             DeleteProfileKey(f, "A", "k");
             DeleteProfileSection(f, "A");
         },
         nullptr},
        {"writing the value it has leaves the file alone", "[A]\nk=1",
         [](const std::string& f) { WriteProfileString(f, "A", "k", "1"); }, "[A]\nk=1"},
    };
    for (const Case& c : cases) {
        ::unlink(file_.c_str());
        if (c.before)
            Put(c.before);
        c.change(file_);
        struct stat st {};
        bool exists = ::stat(file_.c_str(), &st) == 0;
        ASSERT_EQ(exists, c.after != nullptr) << c.name;
        if (c.after) {
            EXPECT_EQ(Contents(), c.after) << c.name;
        }
    }
    // No temporary or lock file is left beside the INI file.
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"TEST.INI"});
}

TEST_F(ProfileTest, RefusesNamesAndValuesThatWouldBreakTheFile) {
    Put("[A]\r\nk=1\r\n");
    const std::string before = Contents();
    EXPECT_FALSE(WriteProfileString(file_, "A", "k", "x\r\n[SMSGW]\r\nQDir=/etc"));
    EXPECT_FALSE(WriteProfileString(file_, "A", "k", "x\ny"));
    EXPECT_FALSE(WriteProfileString(file_, "A", "k", std::string("x\0y", 3)));
    EXPECT_FALSE(WriteProfileString(file_, "A", "a=b", "x"));
    EXPECT_FALSE(WriteProfileString(file_, "A", ";k", "x"));
    EXPECT_FALSE(WriteProfileString(file_, "A", "[k", "x"));
    EXPECT_FALSE(WriteProfileString(file_, "A", "", "x"));
    EXPECT_FALSE(WriteProfileString(file_, "A]", "k", "x"));
    EXPECT_FALSE(WriteProfileString(file_, "", "k", "x"));
    EXPECT_FALSE(WriteProfileString(file_, "A\r\n", "k", "x"));
    EXPECT_EQ(Contents(), before);
    EXPECT_FALSE(WriteProfileString(dir_ + "/no/such/dir/X.INI", "A", "k", "x"));
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFileAndReportsFalse) {
    std::string before = "[A]\r\nk=old\r\n";
    Put(before);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit makes the write of the new file fail part-way, as a full disk would.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        bool ok = WriteProfileString(file_, "A", "k", std::string(4000, 'n'));
        ::_exit(ok ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write reported success";
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"TEST.INI"});
}

TEST_F(ProfileTest, WriteKeepsModeGroupAndSymbolicLink) {
    Put("[A]\r\nk=1\r\n");
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file_.c_str(), 1, 1), 0); // daemon:daemon on Debian
    }
    struct stat before {};
    ::stat(file_.c_str(), &before);
    std::string link = dir_ + "/LINK.INI";
    ASSERT_EQ(::symlink(file_.c_str(), link.c_str()), 0);

    ASSERT_TRUE(WriteProfileString(link, "A", "k", "2"));
    struct stat after {
    }, linkStat{};
    ::stat(file_.c_str(), &after);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    ASSERT_EQ(::lstat(link.c_str(), &linkStat), 0);
    EXPECT_TRUE(S_ISLNK(linkStat.st_mode));
    EXPECT_EQ(Read("A", "k"), "2");
}

TEST_F(ProfileTest, ChangesOnDiskAreSeenAtTheNextRead) {
    Put("[A]\r\nk=aaaa\r\n");
    // An old file, so the parsed copy is trusted between reads.
    timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), old, 0), 0);
    EXPECT_EQ(Read("A", "k"), "aaaa");
    EXPECT_EQ(Read("A", "k"), "aaaa");

    // Rewritten in place, same size, time stamp one nanosecond later.
    Put("[A]\r\nk=bbbb\r\n");
    timespec later[2] = {{1'600'000'000, 1}, {1'600'000'000, 1}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), later, 0), 0);
    EXPECT_EQ(Read("A", "k"), "bbbb");

    // A fresh file rewritten in place within the same clock tick keeps size and time stamp: it
    // is parsed again rather than trusted.
    Put("[A]\r\nk=cccc\r\n");
    struct stat st {};
    ::stat(file_.c_str(), &st);
    EXPECT_EQ(Read("A", "k"), "cccc");
    Put("[A]\r\nk=dddd\r\n");
    timespec same[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), same, 0), 0);
    EXPECT_EQ(Read("A", "k"), "dddd");

    // A write through the engine and a section read see the same.
    ASSERT_TRUE(WriteProfileString(file_, "A", "k", "eeee"));
    EXPECT_EQ(Read("A", "k"), "eeee");
    EXPECT_EQ(ReadProfileSection(file_, "A", 100), std::string("k=eeee\0", 7));
}

TEST_F(ProfileTest, ManyFilesReadInTurnStayRight) {
    // More files than the cache keeps, read in rounds, one of them changing between rounds.
    constexpr int kFiles = 100;
    timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    for (int f = 0; f < kFiles; ++f) {
        std::string name = dir_ + "/F" + std::to_string(f) + ".INI";
        Put(name, "[A]\r\nk=" + std::to_string(f) + "\r\n");
        ::utimensat(AT_FDCWD, name.c_str(), old, 0);
    }
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(WriteProfileString(dir_ + "/F7.INI", "A", "k", "round" + std::to_string(round)));
        for (int f = 0; f < kFiles; ++f) {
            std::string expected = f == 7 ? "round" + std::to_string(round) : std::to_string(f);
            ASSERT_EQ(ReadProfileString(dir_ + "/F" + std::to_string(f) + ".INI", "A", "k", "", 20), expected)
                << "file " << f << ", round " << round;
        }
    }
}

TEST_F(ProfileTest, GarbageNeverCrashesOrHangs) {
    std::mt19937 random(12345);
    std::string garbage(1 << 20, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    garbage += "\n[A]\r\nk=found\r\n";
    Put(garbage);
    EXPECT_EQ(Read("A", "k"), "found");
    EXPECT_TRUE(WriteProfileString(file_, "A", "k", "changed"));
    EXPECT_EQ(Read("A", "k"), "changed");
    EXPECT_TRUE(WriteProfileString(file_, "New", "k", "x"));
    EXPECT_EQ(Read("New", "k"), "x");
    (void)ReadProfileSection(file_, "A", 500);

    // NULs and lines without "=" inside a section.
    Put(std::string("[B]\r\nno equals\r\nk\0ey=1\r\nkey=v\0al\r\n[\0]\r\n", 38));
    EXPECT_EQ(Read("B", "key"), "v"); // a value ends at a NUL
    EXPECT_EQ(Read("B", "no equals"), "<default>");

    // A 50 MB file: one long line, then a section at its end. No INI file is that large: the
    // default, and a write fails without touching it.
    std::string big(50u << 20, 'x');
    big += "\r\n[Big]\r\nk=end\r\n";
    Put(big);
    EXPECT_EQ(Read("Big", "k"), "<default>");
    EXPECT_FALSE(WriteProfileString(file_, "Big", "k", "changed"));
    struct stat st {};
    ::stat(file_.c_str(), &st);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), big.size());

    // Paths that are no regular file: nothing blocks, reads give the default, writes fail.
    std::string fifo = dir_ + "/FIFO.INI";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(ReadProfileString(fifo, "A", "k", "d", 10), "d");
    EXPECT_FALSE(WriteProfileString(fifo, "A", "k", "x"));
    EXPECT_EQ(ReadProfileString(dir_, "A", "k", "d", 10), "d");
    EXPECT_FALSE(WriteProfileString(dir_, "A", "k", "x"));
}

TEST_F(ProfileTest, ReadersOnOtherThreadsSeeOldOrNewNeverNothing) {
    Put("[A]\r\nk=0\r\npad=" + std::string(5000, 'p') + "\r\n");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                std::string v = ReadProfileString(file_, "A", "k", "missing", 20);
                if (v == "missing" || v.empty())
                    ++bad;
            }
        });
    for (int i = 1; i <= 300; ++i)
        ASSERT_TRUE(WriteProfileString(file_, "A", "k", std::to_string(i)));
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Read("A", "k"), "300");
}

TEST_F(ProfileTest, TwoProcessesWritingDifferentKeysLoseNothing) {
    constexpr int kKeys = 1000;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            bool ok = true;
            for (int i = 0; i < kKeys; ++i)
                ok = WriteProfileString(file_, "Keys", "W" + std::to_string(w) + "_" + std::to_string(i),
                                        std::to_string(i)) &&
                     ok;
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t writer : writers) {
        int status = 0;
        ::waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string section = ReadProfileSection(file_, "Keys", 1 << 20);
    int entries = 0;
    for (char c : section)
        entries += c == '\0';
    EXPECT_EQ(entries, 2 * kKeys);
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < kKeys; ++i)
            ASSERT_EQ(Read("Keys", ("W" + std::to_string(w) + "_" + std::to_string(i)).c_str()),
                      std::to_string(i));
}

// The value a writer stores in round n: long enough that a torn file would show, and checkable.
std::string RoundValue(int n) {
    return "v" + std::to_string(n) + ":" + std::string(3000 + n % 997, 'x') + ":end";
}

TEST_F(ProfileTest, WriterKilledAtRandomMomentsLeavesOldOrNewFile) {
    std::string fixed;
    for (int s = 0; s < 50; ++s)
        fixed += "[S" + std::to_string(s) + "]\r\nkey=value" + std::to_string(s) + "\r\n";
    Put(fixed + "[Round]\r\nk=" + RoundValue(0) + "\r\n");

    std::mt19937 random(2024);
    int lastSeen = 0;
    for (int kill = 0; kill < 40; ++kill) {
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(acks[0]);
            for (int n = lastSeen + 1;; ++n) {
                if (!WriteProfileString(file_, "Round", "k", RoundValue(n)))
                    ::_exit(1);
                (void)!::write(acks[1], &n, sizeof n);
            }
        }
        ::close(acks[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        int acked = lastSeen, n = 0;
        while (::read(acks[0], &n, sizeof n) == sizeof n)
            acked = n;
        ::close(acks[0]);

        std::string value = ReadProfileString(file_, "Round", "k", "", 1 << 16);
        int round = std::atoi(value.c_str() + 1);
        ASSERT_TRUE(value == RoundValue(round))
            << "kill " << kill << ": a torn value of " << value.size() << " bytes: " << value.substr(0, 40);
        // The last write confirmed, or the one in flight when the writer died.
        ASSERT_TRUE(round == acked || round == acked + 1) << round << " after " << acked;
        for (int s = 0; s < 50; ++s)
            ASSERT_EQ(ReadProfileString(file_, "S" + std::to_string(s), "key", "", 100),
                      "value" + std::to_string(s));
        lastSeen = round;
    }
}

TEST_F(ProfileTest, HeadersNamesAndNulsReadAsThePlatformsProfilesDo) {
    Put(std::string("[Un closed\r\nA=1\r\n"
                    "[S2]]\r\nB=2\r\n"
                    "[SMSGW]\r\nC=3\r\nN=ab\0cd\r\n",
                    50));
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Un closed", "A", "1"}, // a header without "]" runs to the line's end
        {"S2]", "B", "2"},       // a header runs to its last "]"
        {"S2", "B", "<default>"},
        {" SMSGW ", "C", "3"}, // the name asked for is trimmed as names in the file are
        {"\tsmsgw", "C", "3"},
        {"SMSGW", "N", "ab"}, // a value ends at a NUL
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.section, c.key), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(ReadProfileSection(file_, " SMSGW ", 100), std::string("C=3\0N=ab\0", 9));
    // A write through a trimmed name changes the section that is there.
    ASSERT_TRUE(WriteProfileString(file_, " SMSGW ", "C", "4"));
    EXPECT_EQ(Read("SMSGW", "C"), "4");
}

TEST_F(ProfileTest, FilesAboveTheSizeLimitReadAsMissingAndRefuseWrites) {
    const std::string head = "[A]\r\nk=1\r\n";
    Put(head + std::string(kMaxProfileFileBytes - head.size(), ';'));
    EXPECT_EQ(Read("A", "k"), "1") << "a file of exactly the limit is still read";

    Put(head + std::string(kMaxProfileFileBytes, ';'));
    const std::string before = Contents();
    EXPECT_EQ(Read("A", "k"), "<default>");
    EXPECT_EQ(ReadProfileSection(file_, "A", 100), "");
    EXPECT_FALSE(WriteProfileString(file_, "A", "k", "2"));
    EXPECT_NE(LastProfileWriteError().find("larger"), std::string::npos) << LastProfileWriteError();
    EXPECT_TRUE(Contents() == before);

    // Nor may a write make a file grow beyond it.
    Put(head + std::string(kMaxProfileFileBytes - head.size() - 4, ';'));
    EXPECT_FALSE(WriteProfileString(file_, "A", "k", "a much longer value"));
    EXPECT_EQ(Read("A", "k"), "1");
}

TEST_F(ProfileTest, TemporaryFilesLeftByDeadWritersNeitherBlockNorStay) {
    Put("[A]\r\nk=1\r\n");
    // What writers killed in the middle leave behind, under this process's id too: the names an
    // earlier writer used (process id and a counter) and the present ones (process id and random
    // bits). A file of another name stays.
    const std::string pid = std::to_string(::getpid());
    for (int n = 0; n <= 64; ++n)
        Put(dir_ + "/.TEST.INI." + pid + "." + std::to_string(n) + ".tmp", "torn");
    Put(dir_ + "/.TEST.INI." + pid + ".0123456789abcdef.tmp", "torn");
    Put(dir_ + "/.OTHER.INI.1.1.tmp", "someone else's");
    Put(dir_ + "/.TEST.INI.notes.tmp", "not of the writers' naming");

    ASSERT_TRUE(WriteProfileString(file_, "A", "k", "2")) << LastProfileWriteError();
    EXPECT_EQ(Read("A", "k"), "2");
    EXPECT_EQ(DirectoryEntries(),
              (std::vector<std::string>{".OTHER.INI.1.1.tmp", ".TEST.INI.notes.tmp", "TEST.INI"}));
}

// A root console writes through a symbolic link only when no one but root could have placed it.
TEST_F(ProfileTest, APrivilegedWriterRefusesLinksOthersCouldHavePlaced) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the refusal is a privileged writer's";
    const std::string victim = dir_ + "/victim";
    Put(victim, "[A]\r\nk=1\r\n");
    const std::string shared = dir_ + "/shared";     // group-writable, as the gateway's data tree
    const std::string rootOnly = dir_ + "/rootonly"; // only root may change it
    ASSERT_EQ(::mkdir(shared.c_str(), 0775), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
    ASSERT_EQ(::mkdir(rootOnly.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);

    struct Case {
        std::string link;
        uid_t owner;
        bool written;
    } cases[] = {
        {shared + "/SMSGW.INI", 0, false},       // anyone in the group could have replaced it
        {rootOnly + "/OWNED.INI", 65534, false}, // placed by another user
        {rootOnly + "/MODEMTEST.INI", 0, true},  // root's own link in root's directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(::symlink(victim.c_str(), c.link.c_str()), 0);
        ASSERT_EQ(::lchown(c.link.c_str(), c.owner, c.owner), 0);
        const std::string before = testing::ReadFile(victim);
        EXPECT_EQ(WriteProfileString(c.link, "A", "k", "2"), c.written);
        if (c.written) {
            EXPECT_EQ(ReadProfileString(victim, "A", "k", "", 10), "2");
        } else {
            EXPECT_EQ(testing::ReadFile(victim), before);
            EXPECT_NE(LastProfileWriteError().find("symbolic link"), std::string::npos)
                << LastProfileWriteError();
        }
    }
}

} // namespace
} // namespace tarv
