/*
 * Exercises the SMS message file reader and the small text helpers it is built from: hex digits
 * and numbers, data coding scheme checks, UCS-2 hex to UTF-8, line splitting, compact timestamps
 * and line-break escapes. The Read helper feeds raw bytes to ReadSmsMessageBytes and returns the
 * record even when the read is expected to fail, so a test can check what a rejected input leaves
 * behind. Separate tests cover section bounds, key case and indent, line ends, value truncation,
 * receipt flags, the number rules, and reading from an open descriptor.
 */
#include "queues/SmsMessageRecord.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::TempTree;

// Checks the read's success against expectRead with a non-fatal EXPECT, so a mismatch is reported
// and the record still comes back for the caller's own checks.
std::unique_ptr<SmsMessageRecord> Read(std::string_view bytes, bool expectRead = true) {
    auto record = std::make_unique<SmsMessageRecord>();
    EXPECT_EQ(ReadSmsMessageBytes(bytes, *record), expectRead);
    return record;
}

// Starts from a value-initialized CalendarTime so any field not set here compares as zero, then
// narrows each int to the struct's 16-bit fields.
CalendarTime Time(int year, int month, int day, int hour, int minute, int second) {
    CalendarTime time{};
    time.year = static_cast<std::uint16_t>(year);
    time.month = static_cast<std::uint16_t>(month);
    time.day = static_cast<std::uint16_t>(day);
    time.hour = static_cast<std::uint16_t>(hour);
    time.minute = static_cast<std::uint16_t>(minute);
    time.second = static_cast<std::uint16_t>(second);
    return time;
}

// Any character outside 0-9, a-f and A-F maps to 0, including a byte with the high bit set;
// ParseHexNumber reads leading hex digits only, so "7F" gives 7*16+15=127, " 8" stops at the blank
// with 0, and "1g5" stops after the 1.
TEST(HexText, DigitsAndNumbers) {
    const struct {
        char c;
        unsigned value;
    } digits[] = {{'0', 0},  {'9', 9}, {'a', 10}, {'f', 15},  {'A', 10},
                  {'F', 15}, {'g', 0}, {' ', 0},  {'\xE9', 0}};
    for (const auto& d : digits) {
        EXPECT_EQ(HexDigitValue(d.c), d.value) << d.c;
    }
    const struct {
        const char* text;
        std::uint32_t value;
    } numbers[] = {
        {"7F", 127},
        {"08", 8},
        {" 8", 0},
        {"1g5", 1},
        {"", 0},
        {"ffffffff", 0xFFFFFFFFu},
        {"123456789", 0x23456789u}, // the leading digit wraps out of 32 bits
        {"1FF", 0x1FF},
    };
    for (const auto& n : numbers) {
        EXPECT_EQ(ParseHexNumber(n.text), n.value) << n.text;
    }
}

// Each byte is checked against both predicates; rows such as 0x04, 0xF4 and 0x48 satisfy neither,
// so the two checks are not complements of one another.
TEST(DataCodingScheme, Gsm7AndUcs2Groups) {
    const struct {
        std::uint8_t dcs;
        bool gsm7;
        bool ucs2;
    } cases[] = {
        {0x00, true, false}, {0xF1, true, false},  {0xC0, true, false},  {0xD3, true, false},
        {0x10, true, false}, {0x04, false, false}, {0xF4, false, false}, {0x08, false, true},
        {0x18, false, true}, {0xE0, false, true},  {0xE8, false, true},  {0x48, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsGsm7Dcs(c.dcs), c.gsm7) << std::hex << int(c.dcs);
        EXPECT_EQ(IsUcs2Dcs(c.dcs), c.ucs2) << std::hex << int(c.dcs);
    }
}

// Every four hex digits form one unit written as UTF-8: 0x20AC needs three bytes, E2 82 AC, and
// 0x00E9 needs two; the text stops at the first character that is not a hex digit, a blank
// included, or at a zero unit.
TEST(Ucs2HexToUtf8, UnitsBecomeUtf8) {
    const struct {
        const char* hex;
        std::string utf8;
    } cases[] = {
        {"00410042", "AB"},
        {"20AC", "\xE2\x82\xAC"},
        {"00E9", "\xC3\xA9"},
        {"0041Z0042", "A"},                       // a letter beyond F ends the text
        {"004100000042", "A"},                    // a zero unit ends the text
        {"D83DDE00", "\xED\xA0\xBD\xED\xB8\x80"}, // surrogate halves, each on its own
        {"0041042", "A\x42"},                     // a short last group is a unit of its own
        {"0041 0042", "A"},
        {"", ""},
        {"zz", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ucs2HexToUtf8(std::string_view(c.hex)), c.utf8) << c.hex;
    }
}

// A unit of four hex digits never becomes more than three UTF-8 bytes, so the output can overwrite
// its own input; 0800 and FFFF each take the full three bytes here, and the strlen check shows the
// result is NUL-terminated.
TEST(Ucs2HexToUtf8, WorksInPlaceAndStopsAtTheUnitLimit) {
    char text[] = "00410800FFFF";
    const std::size_t length = Ucs2HexToUtf8(text, text);
    EXPECT_EQ(std::string(text, length), "A\xE0\xA0\x80\xEF\xBF\xBF");
    EXPECT_EQ(std::strlen(text), length);

    std::string many;
    // Ten units more than kMaxUcs2Units go in, yet only kMaxUcs2Units letters come out.
    for (std::size_t i = 0; i < kMaxUcs2Units + 10; ++i) {
        many += "0041";
    }
    EXPECT_EQ(Ucs2HexToUtf8(many), std::string(kMaxUcs2Units, 'A'));
}

// SplitLine stops at the first CR or LF, records that character in saved and writes a NUL there,
// so writing saved back undoes the cut; on "cd" at offset 4, which has no line end, it returns the
// terminator at offset 6 and saves NUL.
TEST(SplitLine, CutsAtTheFirstLineEndAndSavesIt) {
    char text[] = "ab\r\ncd";
    char saved = 'x';
    char* end = SplitLine(text, saved);
    EXPECT_EQ(end, text + 2);
    EXPECT_EQ(saved, '\r');
    EXPECT_STREQ(text, "ab");
    *end = saved;
    end = SplitLine(text + 4, saved);
    EXPECT_EQ(saved, '\0');
    EXPECT_EQ(end, text + 6);
}

// Only text that starts with exactly fourteen digits is read: four for the year, then two each for
// month, day, hour, minute and second. Anything after them is ignored. A leading blank, a
// separator, thirteen digits or a letter in fourteenth place all give the same fixed default.
TEST(ParseCompactTimestamp, FourteenDigitsOrTheDefault) {
    EXPECT_EQ(ParseCompactTimestamp("20140615123000"), Time(2014, 6, 15, 12, 30, 0));
    EXPECT_EQ(ParseCompactTimestamp("20140615123000 trailing"), Time(2014, 6, 15, 12, 30, 0));
    EXPECT_EQ(ParseCompactTimestamp("99999999999999"), Time(9999, 99, 99, 99, 99, 99)); // no range check
    for (const char* bad :
         {"2014-06-15 12:30:00", "2014061512300", "", " 20140615123000", "2014061512300x"}) {
        EXPECT_EQ(ParseCompactTimestamp(bad), Time(2000, 1, 1, 0, 0, 0)) << bad;
    }
}

// Escaping turns CR and LF into backslash-r and backslash-n and leaves other backslash pairs such
// as backslash-x alone; unescaping reverses only those two pairs, so a path ending in backslashes
// comes back unchanged.
TEST(LineBreakEscapes, EscapeAndUnescape) {
    std::string text = "one\r\ntwo\nthree\\x";
    EscapeLineBreaks(text);
    EXPECT_EQ(text, "one\\r\\ntwo\\nthree\\x");
    UnescapeLineBreaks(text);
    EXPECT_EQ(text, "one\r\ntwo\nthree\\x");

    std::string plain = "C:\\temp\\\\";
    UnescapeLineBreaks(plain);
    EXPECT_EQ(plain, "C:\\temp\\\\");

    // No escape exists for a backslash: a literal backslash + "n" comes back as a line feed.
    std::string literal = "a\\nb";
    EscapeLineBreaks(literal);
    UnescapeLineBreaks(literal);
    EXPECT_EQ(literal, "a\nb");
}

// The section name and keys match in any case, and spaces or a tab before them are skipped, as is
// a blank first line. Data gets its escaped line breaks back, pid and dcs are read as hex,
// binary=Yes gives 1 and an unknown key is dropped. RetryCount stays 0 because there is no retry
// section.
TEST(ReadSmsMessage, ReadsEveryKeyWhateverItsCaseAndIndent) {
    const auto record = Read("\r\n  [sms]\r\n"
                             "  phonenumber=+4712345678\r\n"
                             "\tSENDER=Operator\r\n"
                             "Data=Hello\\r\\nWorld\r\n"
                             "udh=050003A70201\r\n"
                             "SubmittedBy=web\r\n"
                             "SubmitUser=alice\r\n"
                             "ServiceType=CMT\r\n"
                             "BillingInfo=bill\r\n"
                             "Validity=1d\r\n"
                             "SMSCRoute=route1\r\n"
                             "SMPPOptions=opt\r\n"
                             "RouteToLocalUser=bob\r\n"
                             "pid=7F\r\n"
                             "dcs=08\r\n"
                             "binary=Yes\r\n"
                             "ReceiptMessageId=abc123\r\n"
                             "ModemName=COM1:\r\n"
                             "Unknown=ignored\r\n");
    EXPECT_STREQ(record->PhoneNumber, "+4712345678");
    EXPECT_STREQ(record->Sender, "Operator");
    EXPECT_STREQ(record->Data, "Hello\r\nWorld");
    EXPECT_STREQ(record->udh, "050003A70201");
    EXPECT_STREQ(record->SubmittedBy, "web");
    EXPECT_STREQ(record->SubmitUser, "alice");
    EXPECT_STREQ(record->ServiceType, "CMT");
    EXPECT_STREQ(record->BillingInfo, "bill");
    EXPECT_STREQ(record->Validity, "1d");
    EXPECT_STREQ(record->SMSCRoute, "route1");
    EXPECT_STREQ(record->SMPPOptions, "opt");
    EXPECT_STREQ(record->RouteToLocalUser, "bob");
    EXPECT_EQ(record->pid, 127);
    EXPECT_EQ(record->dcs, 8);
    EXPECT_TRUE(IsUcs2Dcs(record->dcs));
    EXPECT_EQ(record->binary, 1);
    EXPECT_STREQ(record->ReceiptMessageId, "abc123");
    EXPECT_STREQ(record->ModemName, "COM1:");
    EXPECT_EQ(record->RetryCount, 0);
}

TEST(ReadSmsMessage, SectionsBoundTheKeys) {
    // Only lines between the message section line and the next section line are the message;
    // the retry section counts wherever it stands.
    const auto record = Read("[Other]\nPhoneNumber=999\n"
                             "[ErrorDetail]\nRetryCount=4\nLastErrorInfo=No carrier\n"
                             "[SMS-IN]\nSender=111\n"
                             "[ErrorDetail]\nRetryCount=9\n"
                             "PhoneNumber=222\n");
    // PhoneNumber=999 sits under another section and PhoneNumber=222 comes after the message
    // section has ended, so neither is read.
    EXPECT_STREQ(record->PhoneNumber, "");
    EXPECT_STREQ(record->Sender, "111");
    // The expected 4 comes from the retry section placed before the message section; RetryCount=9
    // in the later one does not replace it.
    EXPECT_EQ(record->RetryCount, 4);
    EXPECT_STREQ(record->LastErrorInfo, "No carrier");

    // With no message section only the retry keys are read; FirstAttemptTime uses dashes and
    // colons, which the compact parser rejects, so it gets the default.
    const auto onlyRetry = Read("[ErrorDetail]\r\nRetryCount=3\r\nLastRetryTime=20140615123000\r\n"
                                "FirstAttemptTime=2014-06-15 12:00:00\r\nLastErrorInfo=CMS ERROR 500\r\n");
    EXPECT_STREQ(onlyRetry->PhoneNumber, "");
    EXPECT_EQ(onlyRetry->RetryCount, 3);
    EXPECT_EQ(onlyRetry->LastRetryTime, Time(2014, 6, 15, 12, 30, 0));
    EXPECT_EQ(onlyRetry->FirstAttemptTime, Time(2000, 1, 1, 0, 0, 0));
    EXPECT_STREQ(onlyRetry->LastErrorInfo, "CMS ERROR 500");

    // Without any section line nothing is taken, and LastRetryTime stays value-initialized instead
    // of becoming the parser's default, so the timestamp parser runs only for a key that is
    // present.
    const auto none = Read("PhoneNumber=123\nData=x\n");
    EXPECT_STREQ(none->PhoneNumber, "");
    EXPECT_EQ(none->LastRetryTime, CalendarTime{});
}

TEST(ReadSmsMessage, LineEndsOfEveryKind) {
    // The same file is built with CRLF, a bare LF and a bare CR, and each one ends a line.
    for (const char* end : {"\r\n", "\n", "\r"}) {
        const std::string file = std::string("[SMS]") + end + "PhoneNumber=1" + end + "Sender=2" + end;
        const auto record = Read(file);
        EXPECT_STREQ(record->PhoneNumber, "1");
        EXPECT_STREQ(record->Sender, "2");
    }
}

// Text values keep their blanks, as " 12 " shows. dcs and pid are hex read up to the first
// non-digit, so a leading blank gives 0 and "1F8" keeps its low 8 bits, 0xF8. RetryCount is
// decimal: a blank and a sign may come before the digits, trailing letters end it, and it is
// clamped to the int32 range.
TEST(ReadSmsMessage, ValuesKeepBlanksAndNumbersFollowTheirRules) {
    const struct {
        const char* lines;
        std::uint8_t dcs;
        std::uint8_t pid;
        std::int32_t retries;
    } cases[] = {
        {"dcs= 08\npid=7f\n", 0, 127, 0},  // a dcs with a leading blank reads 0
        {"dcs=1F8\npid=zz\n", 0xF8, 0, 0}, // low 8 bits kept; no digits give 0
        {"[ErrorDetail]\nRetryCount= -3\n", 0, 0, -3},
        {"[ErrorDetail]\nRetryCount=+7x\n", 0, 0, 7},
        {"[ErrorDetail]\nRetryCount=abc\n", 0, 0, 0},
        {"[ErrorDetail]\nRetryCount=99999999999\n", 0, 0, INT32_MAX},
        {"[ErrorDetail]\nRetryCount=-99999999999\n", 0, 0, INT32_MIN},
    };
    for (const auto& c : cases) {
        const auto record = Read(std::string("[SMS]\nPhoneNumber= 12 \n") + c.lines);
        EXPECT_STREQ(record->PhoneNumber, " 12 ") << c.lines;
        EXPECT_EQ(record->dcs, c.dcs) << c.lines;
        EXPECT_EQ(record->pid, c.pid) << c.lines;
        EXPECT_EQ(record->RetryCount, c.retries) << c.lines;
    }
}

// A true value (1, TRUE, yes, Y or Yes here) sets the key's bit, and each of the three Receipt
// results also sets 0x04, so Delivered gives 0x08|0x04=0x0C; false values never clear a bit, so
// the mixed row keeps 0x04|0x08|0x20=0x2C.
TEST(ReadSmsMessage, ReceiptFlagsAreOnlyAdded) {
    const struct {
        const char* lines;
        std::uint32_t flags;
    } cases[] = {
        {"ReplyRequested=1\n", 0x01},
        {"ReceiptRequested=TRUE\n", 0x02},
        {"ReceiptDelivered=yes\n", 0x0C},
        {"ReceiptIntransit=Y\n", 0x14},
        {"ReceiptFailed=Yes\n", 0x24},
        {"NonDelReceiptRequested=1\n", 0x40},
        {"ReceiptDelivered=Yes\nReceiptFailed=Yes\nReceiptDelivered=No\n", 0x2C},
        {"ReplyRequested=No\nReceiptRequested=0\n", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read(std::string("[SMS]\n") + c.lines)->ReceiptFlags, c.flags) << c.lines;
    }
}

// A repeated key keeps its last value, and an over-long value is cut to its field's capacity
// constant; the 9000-byte Data still reads, because Read expects success here.
TEST(ReadSmsMessage, LaterKeyWinsAndValuesAreCutToCapacity) {
    const std::string longNumber(300, '7');
    const std::string longData(9000, 'd'); // makes the file larger than the fixed buffer
    const auto record =
        Read("[SMS]\nPhoneNumber=" + longNumber + "\nSender=first-sender\nSender=two\nData=" + longData +
             "\nValidity=" + std::string(80, 'v') + "\n");
    EXPECT_EQ(std::string(record->PhoneNumber), longNumber.substr(0, kSmsPhoneNumberChars));
    EXPECT_STREQ(record->Sender, "two");
    EXPECT_EQ(std::string(record->Data), longData.substr(0, kSmsDataChars));
    EXPECT_EQ(std::strlen(record->Validity), kSmsValidityChars);
}

// The parser cuts lines in place but puts each saved character back, so the caller's buffer is
// unchanged byte for byte, even with mixed CRLF, LF and a final bare CR.
TEST(ReadSmsMessage, ParsingLeavesTheBufferAsItWas) {
    std::string text = "[SMS]\r\nPhoneNumber=1\r\n[ErrorDetail]\nRetryCount=2\r";
    const std::string before = text;
    SmsMessageRecord record;
    ParseSmsMessageBuffer(text.data(), record);
    EXPECT_EQ(text, before);
    EXPECT_EQ(record.RetryCount, 2);
}

TEST(ReadSmsMessage, ANulEndsTheTextAndOversizedBytesGiveTheEmptyRecord) {
    // The explicit length 32 keeps the embedded NUL and the Data line after it in the string;
    // reading stops at that NUL.
    const auto binary = Read(std::string("[SMS]\nPhoneNumber=1\n\0Data=after\n", 32));
    EXPECT_STREQ(binary->PhoneNumber, "1");
    EXPECT_STREQ(binary->Data, "");
    // Twenty header bytes plus kMaxSmsMessageFileBytes more exceed the limit, so the read reports
    // failure and the record stays empty; an empty input, by contrast, reads successfully.
    const auto huge = Read("[SMS]\nPhoneNumber=1\n" + std::string(kMaxSmsMessageFileBytes, 'x'), false);
    EXPECT_STREQ(huge->PhoneNumber, "");
    const auto empty = Read("");
    EXPECT_STREQ(empty->PhoneNumber, "");
}

// The descriptor is moved to offset 7 first, yet the whole file is parsed, so ReadSmsMessageFile
// reads from the start whatever the current offset; the caller keeps the descriptor and closes it.
TEST(ReadSmsMessageFile, ReadsFromTheStartOfAnOpenFile) {
    TempTree tree;
    const std::string path = tree.Write("a.REQ", "[SMS]\r\nPhoneNumber=555\r\n");
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
    SmsMessageRecord record;
    EXPECT_TRUE(ReadSmsMessageFile(fd, record));
    EXPECT_STREQ(record.PhoneNumber, "555");
    close(fd);

    // Filling the record with 'x' first shows that a failed read on descriptor -1 still resets the
    // fields.
    std::memset(&record, 'x', sizeof record);
    EXPECT_FALSE(ReadSmsMessageFile(-1, record));
    EXPECT_STREQ(record.PhoneNumber, "");
    EXPECT_EQ(record.RetryCount, 0);

    // A file of more than 20000 bytes is still read, with Data cut to kSmsDataChars.
    const std::string big =
        tree.Write("big.REQ", "[SMS]\nPhoneNumber=9\nData=" + std::string(20000, 'q') + "\n");
    const int bigFd = open(big.c_str(), O_RDONLY);
    ASSERT_GE(bigFd, 0);
    EXPECT_TRUE(ReadSmsMessageFile(bigFd, record));
    EXPECT_STREQ(record.PhoneNumber, "9");
    EXPECT_EQ(std::strlen(record.Data), kSmsDataChars);
    close(bigFd);
}

} // namespace
} // namespace tarv
