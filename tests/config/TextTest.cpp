/*
 * Table-driven unit tests for the text helpers and value conventions in the config library. Each
 * case table runs its inputs through one helper and checks the result, or the rewritten text,
 * against the expected value.
 */
#include "config/Text.h"
#include "config/Values.h"

#include <gtest/gtest.h>
#include <string>

namespace tarv {
namespace {

// FindNoCaseEnd is checked as the match start plus the pattern length, so "ok" found at 12 in
// "+CSQ: 12,0\r\nOK" must end at 14. A missing match must give kNotFound from both helpers. An
// empty pattern matches at 0.
TEST(FindNoCaseTest, FindsFirstOccurrenceWithoutRegardToCase) {
    struct Case {
        const char* text;
        const char* pattern;
        std::size_t at;
    } cases[] = {
        {"prog -startservice -q", "-STARTSERVICE", 5},
        {"-RESTARTSERVICE", "-STARTSERVICE", kNotFound}, // the texts do not contain each other
        {"-RESTARTSERVICE", "-R", 0},
        {"/install", "/I", 0},
        {"abc", "", 0},
        {"ab", "abc", kNotFound},
        {"+CSQ: 12,0\r\nOK", "ok", 12},
        // Only ASCII letters fold: the two UTF-8 characters differ in one byte and stay different.
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89", kNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindNoCase(c.text, c.pattern), c.at) << c.text << " / " << c.pattern;
        // Deriving the end from the pattern's byte length means both helpers must agree on every
        // case in the table.
        EXPECT_EQ(FindNoCaseEnd(c.text, c.pattern),
                  c.at == kNotFound ? kNotFound : c.at + std::string(c.pattern).size());
    }
}

// AppendBounded stops once the text reaches capacity minus one. For example, "ab" plus "cdefgh" in
// capacity 5 keeps "abcd". Capacities 0 and 1 leave an empty buffer empty.
TEST(AppendBoundedTest, KeepsRoomForTheTerminator) {
    struct Case {
        const char* buffer;
        const char* text;
        std::size_t capacity;
        const char* expected;
    } cases[] = {
        {"ab", "cd", 10, "abcd"}, {"ab", "cdefgh", 5, "abcd"},
        {"abcd", "x", 5, "abcd"}, {"abcdef", "x", 5, "abcdef"}, // already beyond the capacity: untouched
        {"", "xyz", 1, ""},       {"", "xyz", 0, ""},
    };
    for (const Case& c : cases) {
        std::string buffer = c.buffer;
        AppendBounded(buffer, c.text, c.capacity);
        EXPECT_EQ(buffer, c.expected) << c.buffer << " + " << c.text << " in " << c.capacity;
    }
}

// SkipBlanks counts byte 1 as a blank but not byte 0. TrimRight, by contrast, drops a trailing NUL
// and keeps byte 0x80.
TEST(BlankHelpersTest, SkipAndTrimByCharacterCode) {
    EXPECT_EQ(SkipSpaces("  \tx"), 2u);
    EXPECT_EQ(SkipBlanks(" \t\r\n\x01x"), 5u);
    EXPECT_EQ(SkipBlanks(std::string_view("\0x", 2)), 0u); // code 0 is no blank
    EXPECT_EQ(SkipBlanks("   "), 3u);
    std::string text = "value \t\r\n";
    TrimRight(text);
    EXPECT_EQ(text, "value");
    text = std::string("v\x80\0", 3); // bytes above 127 are text, NUL is trimmed
    TrimRight(text);
    EXPECT_EQ(text, "v\x80");
}

TEST(NormaliseIpAddressTest, AcceptsAndRewritesOrRejectsUnchanged) {
    struct Case {
        const char* input;
        bool accepted;
        const char* output; // the text afterwards
    } cases[] = {
        {"192.168.001.010", true, "192.168.1.10"},
        {"010.1", true, "10.1.0.0"},
        {"  10.0.0.1 \r\n", true, "10.0.0.1"},
        {"255.255.255.255", true, "255.255.255.255"},
        {"1..2", true, "1.0.2.0"},
        {"0000000000001.2.3.4", true, "1.2.3.4"},
        {"1.2.3.4.5", false, "1.2.3.4.5"},
        {"1.2.3.256", false, "1.2.3.256"},
        {"99999999999999999999.1", false, "99999999999999999999.1"},
        {"10.0.0.a", false, "10.0.0.a"},
        {"localhost", false, "localhost"},
        {"10.0.0.1:80", false, "10.0.0.1:80"},
        {"1 .2.3.4", false, "1 .2.3.4"},
        {"", false, ""},
        {"   ", false, "   "},
    };
    for (const Case& c : cases) {
        std::string text = c.input;
        EXPECT_EQ(NormaliseIpAddress(text), c.accepted) << '"' << c.input << '"';
        EXPECT_EQ(text, c.output) << '"' << c.input << '"';
    }
}

TEST(ValuesTest, IsYesAndNumberConventions) {
    // "yellow" and "10" count as yes, but "TRUE " and "truth" do not. So a leading y or 1 is
    // enough, while the word true must stand alone.
    for (const char* yes : {"Yes", "yes", "YES", "Y", "y", "1", "10", "true", "TRUE", "True", "yellow"})
        EXPECT_TRUE(IsYes(yes)) << yes;
    for (const char* no : {"", "No", "no", "on", "0", "TRUE ", " yes", "truth", "t"})
        EXPECT_FALSE(IsYes(no)) << no;

    EXPECT_EQ(ParseDecimal("8800"), 8800u);
    // ParseDecimal skips leading blanks and a plus sign, stops at the first non-digit, and gives 0
    // when no digit comes first.
    EXPECT_EQ(ParseDecimal("  42abc"), 42u);
    EXPECT_EQ(ParseDecimal("abc"), 0u);
    EXPECT_EQ(ParseDecimal(""), 0u);
    EXPECT_EQ(ParseDecimal("+7"), 7u);
    EXPECT_EQ(FormatUnsigned(0), "0");
    EXPECT_EQ(FormatUnsigned(4294967295ul), "4294967295");
}

} // namespace
} // namespace tarv
