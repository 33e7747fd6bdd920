/*
 * Checks the file helpers. FileExists and IsFile are tried with plain names and wildcard patterns,
 * DeleteTree with what it must leave, and WriteText and SetFilePos by their return values.
 * ReadTextLine is checked for how it splits bytes into lines under a capacity. Each fixture works
 * in its own TempTree, and Lines reads through a real file descriptor as callers do.
 */
#include "config/Files.h"

#include "TempTree.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarv {
namespace {

class FilesTest : public ::testing::Test {
  protected:
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ + name, std::ios::binary) << bytes;
    }
    void MakeDir(const std::string& name) { ASSERT_EQ(::mkdir((dir_ + name).c_str(), 0755), 0); }
    // Uses lstat, so a symbolic link counts as existing even when it dangles.
    bool Exists(const std::string& name) {
        struct stat st {};
        return ::lstat((dir_ + name).c_str(), &st) == 0;
    }
    // All lines ReadTextLine gives for the bytes, then checks that it reports the end.
    std::vector<std::string> Lines(const std::string& bytes, std::size_t capacity) {
        Put("lines.txt", bytes);
        int fd = ::open((dir_ + "lines.txt").c_str(), O_RDONLY);
        std::vector<std::string> lines;
        std::string line;
        // The 100-line cap stops a ReadTextLine that never reports the end from looping forever.
        while (lines.size() < 100 && ReadTextLine(fd, line, capacity))
            lines.push_back(line);
        EXPECT_EQ(line, ""); // the failed read leaves the buffer empty
        ::close(fd);
        return lines;
    }
    testing::TempTree tree_{"files"};
    const std::string dir_ = tree_.Root();
};

TEST_F(FilesTest, FileExistsAndIsFileWithNamesAndPatterns) {
    Put("TEST0001.REQ", "x");
    Put("README", "x");
    MakeDir("SUB.DIR");
    MakeDir("empty");
    struct Case {
        std::string path;
        bool exists;
        bool isFile;
    } cases[] = {
        {dir_ + "TEST0001.REQ", true, true},
        {dir_ + "test0001.req", false, false}, // a plain name is looked up as it stands
        {dir_ + "*.REQ", true, true},
        {dir_ + "*.req", true, true}, // patterns match without regard to case
        {dir_ + "TEST????.REQ", true, true},
        {dir_ + "TEST???.REQ", false, false},
        {dir_ + "*.MMS", false, false},
        {dir_ + "*.*", true, true},     // README has no dot and still matches
        {dir_ + "READ*.*", true, true}, // likewise
        {dir_ + "*.DIR", true, false},  // only a directory matches
        {dir_ + "SUB.DIR", true, false},
        {dir_ + "empty/*", false, false}, // "." and ".." are not entries found by a pattern
        {dir_ + "missing/*", false, false},
        {"", false, false},
    };
    // A plain name matches with its case while patterns ignore case. "*.*" also matches README,
    // which has no dot. "*.DIR" finds only a directory, so IsFile is false. An empty or missing
    // directory yields nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
        EXPECT_EQ(IsFile(c.path), c.isFile) << c.path;
    }
}

TEST_F(FilesTest, DeleteTreeRemovesContentsButLeavesDotDirectoriesAndLinkTargets) {
    MakeDir("outside");
    Put("outside/keep.txt", "x");

    MakeDir("tree");
    MakeDir("tree/a");
    MakeDir("tree/a/b");
    Put("tree/f1", "x");
    Put("tree/a/f2", "x");
    Put("tree/a/b/.hidden-file", "x");
    ASSERT_EQ(::symlink((dir_ + "outside").c_str(), (dir_ + "tree/link").c_str()), 0);
    // The doubled trailing slash is accepted. tree/link is deleted as an entry, while
    // outside/keep.txt, reached through the link, survives.
    DeleteTree(dir_ + "tree//");
    EXPECT_FALSE(Exists("tree"));
    EXPECT_TRUE(Exists("outside/keep.txt")); // the link was removed, not followed

    MakeDir("dotted");
    MakeDir("dotted/.git");
    Put("dotted/.git/config", "x");
    Put("dotted/file", "x");
    // Entries whose names begin with "." are left, so .git and its config survive and dotted, no
    // longer empty, stays.
    DeleteTree(dir_ + "dotted");
    EXPECT_FALSE(Exists("dotted/file"));
    EXPECT_TRUE(Exists("dotted/.git/config"));
    EXPECT_TRUE(Exists("dotted"));

    DeleteTree(""); // nothing happens
    DeleteTree(dir_ + "missing");
    EXPECT_TRUE(Exists("outside"));
}

TEST_F(FilesTest, DeleteTreeLeavesEntriesBeyondThePathLimit) {
    // The tree's own path is short enough; one entry's full path is 260 characters.
    MakeDir("long");
    // name is sized so that dir_ + "long/" + name is exactly 260 characters; with base 40, name
    // has 220 characters.
    std::size_t base = (dir_ + "long/").size();
    std::string name(260 - base, 'n');
    Put("long/" + name, "x");
    Put("long/short", "x");
    DeleteTree(dir_ + "long");
    EXPECT_FALSE(Exists("long/short"));
    EXPECT_TRUE(Exists("long/" + name));
    EXPECT_TRUE(Exists("long"));
}

TEST_F(FilesTest, WriteTextAndSetFilePos) {
    int fd = ::open((dir_ + "w.txt").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // WriteText returns the number of bytes written: 7 here, and 0 for an empty string, a
    // read-only descriptor or -1.
    EXPECT_EQ(WriteText(fd, "hello\r\n"), 7u);
    EXPECT_EQ(WriteText(fd, ""), 0u);
    EXPECT_EQ(SetFilePos(fd, 0, SeekOrigin::Current), 7u);
    // SetFilePos returns the new offset: -2 from the end of the 7-byte file gives 5, and a move
    // before the start fails and yields 0.
    EXPECT_EQ(SetFilePos(fd, -2, SeekOrigin::End), 5u);
    EXPECT_EQ(SetFilePos(fd, 1, SeekOrigin::Begin), 1u);
    EXPECT_EQ(SetFilePos(fd, -10, SeekOrigin::Begin), 0u); // a failed move
    ::close(fd);
    int readOnly = ::open((dir_ + "w.txt").c_str(), O_RDONLY);
    EXPECT_EQ(WriteText(readOnly, "x"), 0u);
    ::close(readOnly);
    EXPECT_EQ(WriteText(-1, "x"), 0u);
}

TEST_F(FilesTest, ReadTextLineFollowsTheLineRules) {
    using LineList = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t capacity;
        LineList lines;
    } cases[] = {
        {"crlf, lf, no end", "a\r\nb\nc", 4096, {"a", "b", "c"}},
        {"cr cr lf", "a\r\r\nb", 4096, {"a ", "b"}},
        {"cr cr cr", "a\r\r\r", 4096, {"a ", ""}},
        {"lf cr", "a\n\rb", 4096, {"a", "", "b"}},
        {"lone cr", "a\rb\r", 4096, {"a", "b"}},
        {"empty lines", "\r\n\n", 4096, {"", ""}},
        {"leading ctrl-z",
         "\x1a\x1a"
         "abc\n\x1a",
         4096,
         {"abc", ""}},
        {"cut after the last blank", "hello world again\n", 8, {"hello ", "world ", "again"}},
        {"cut without a blank", "abcdefgh\n", 5, {"abcd", "efgh", ""}},
        {"capacity limited to 4096",
         std::string(5000, 'x'),
         100000,
         {std::string(4095, 'x'), std::string(905, 'x')}},
        {"empty file", "", 4096, {}},
        {"capacity too small to read", "abc", 1, {}},
    };
    // CRLF, LF and a lone CR each end a line, and in CR CR LF the extra CR becomes a blank. LF
    // then CR gives an empty line, and leading Ctrl-Z bytes are skipped. A line longer than
    // capacity - 1 is cut after its last blank: with capacity 8, "hello w" becomes "hello ". With
    // no blank it is cut at capacity - 1: capacity 5 gives "abcd". Capacity is limited to 4096, so
    // 5000 x's come back as 4095 and then 905, and capacity 1 reads nothing.
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.bytes, c.capacity), c.lines) << c.name;
}

TEST_F(FilesTest, ReadTextLineLeavesThePositionAfterTheLine) {
    Put("pos.txt", "first\r\nsecond\n");
    int fd = ::open((dir_ + "pos.txt").c_str(), O_RDONLY);
    std::string line;
    ASSERT_TRUE(ReadTextLine(fd, line, 4096));
    // Position 7 lies just past "first\r\n", so the whole CRLF is consumed by the first read; 14
    // is the end of the file.
    EXPECT_EQ(SetFilePos(fd, 0, SeekOrigin::Current), 7u);
    ASSERT_TRUE(ReadTextLine(fd, line, 4096));
    EXPECT_EQ(line, "second");
    EXPECT_EQ(SetFilePos(fd, 0, SeekOrigin::Current), 14u);
    EXPECT_FALSE(ReadTextLine(fd, line, 4096));
    ::close(fd);
}

} // namespace
} // namespace tarv
