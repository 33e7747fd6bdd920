/*
 * Tests the helpers that name, write and read the gateway's message files. These cover queue,
 * control and content paths, test request and control files, per-connection error files, daily
 * outcome logs, and MMS headers with their content locations. Written files are read back through
 * the queue scanners and the profile reader, so writers and readers are checked against each
 * other. Two tests change process-wide state: one sets the platform config, and one sets TZ and
 * restores it before ending.
 */
#include "queues/MessageFiles.h"

#include "TempTree.h"
#include "config/Profile.h"
#include "libs/acct/AcctLib.h"
#include "platform/PlatformConfig.h"
#include "queues/QueueScanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::TempTree;

// Gives the file names only, as a set, so the comparison ignores directory order.
std::set<std::string> Listing(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(MessagePaths, FullControlAndContentPaths) {
    EXPECT_EQ(QueueFullPath("/q/", "sub/A.REQ"), "/q/sub/A.REQ");
    const struct {
        const char* message;
        const char* control;
    } controls[] = {
        {"/q/sub/A.MMS", "/q/sub/A.INI"},
        {"/q/a.b.MMS", "/q/a.b.INI"},
        {"/q/x.y/ABC", "/q/x.y/ABC.INI"}, // a "." in a directory name is no extension
        {"/q/lower.mms", "/q/lower.INI"},
    };
    // The extension after the last dot of the final component is replaced by ".INI". A name
    // without one gets ".INI" appended, and a lower-case extension is replaced too.
    for (const auto& c : controls) {
        EXPECT_EQ(MmsControlFilePath(c.message), c.control);
    }
    // The content folder is the message path without its extension. A path without one is returned
    // as it is.
    EXPECT_EQ(MmsContentFolderPath("/in/sub/M1.HDR"), "/in/sub/M1");
    EXPECT_EQ(MmsContentFolderPath("/in.d/M1"), "/in.d/M1");
}

TEST(TestFiles, NamesAndExactContents) {
    // The identifier is "TEST" plus the low 16 bits as four upper-case hex digits: 0x1234ABCD
    // gives ABCD, 0x10000 gives 0000, and 0xbeef gives BEEF.
    EXPECT_EQ(TestMessageId(0x1234ABCD), "TESTABCD");
    EXPECT_EQ(TestRequestFileName(0xF), "TEST000F.REQ");
    EXPECT_EQ(TestMmsMessageFileName(0x10000), "TEST0000.MMS");
    EXPECT_EQ(TestMmsControlFileName(0xbeef), "TESTBEEF.INI");

    EXPECT_EQ(TestSmsRequestText("+4712345678"),
              "[SMS]\r\nPhoneNumber=+4712345678\r\nData=TarvSMS Test Message\r\n");
    EXPECT_EQ(TestMmsControlText(0x2A, "5551234"),
              "[Routing]\r\nMessageID=TEST002A\r\n"
              "[Recipients]\r\nRecip1=5551234/TYPE=VASP:tarvsmslite\r\n");
}

TEST(TestFiles, WrittenFilesAreListedAsTheyWereMeant) {
    TempTree tree;
    const std::string request = tree.Root() + TestRequestFileName(0xAB);
    // The longer first contents are written first, so the check after the second write shows that
    // the file is replaced whole. No tail of the old text remains.
    ASSERT_TRUE(WriteMessageFile(request, "old contents that are longer"));
    ASSERT_TRUE(WriteMessageFile(request, TestSmsRequestText("+4700000001")));
    const std::string control = tree.Root() + TestMmsControlFileName(0xAB);
    ASSERT_TRUE(WriteMessageFile(control, TestMmsControlText(0xAB, "+4700000002")));
    ASSERT_TRUE(WriteMessageFile(tree.Root() + TestMmsMessageFileName(0xAB), "template"));
    // No temporary file is left beside them.
    EXPECT_EQ(Listing(tree.Root()), (std::set<std::string>{"TEST00AB.REQ", "TEST00AB.INI", "TEST00AB.MMS"}));

    // Column 3 of a scanned row is the recipient number, read back from the file just written.
    const QueueScan sms = ScanOutboundSms(tree.Root());
    ASSERT_EQ(sms.rows.size(), 1u);
    EXPECT_EQ(sms.rows[0].Text(3), "+4700000001");
    const QueueScan mms = ScanOutboundMms(tree.Root());
    ASSERT_EQ(mms.rows.size(), 1u);
    EXPECT_EQ(mms.rows[0].Text(3), "+4700000002");
    EXPECT_EQ(ReadProfileString(control, "Routing", "MessageID", "", 100), "TEST00AB");

    // Writing into a directory that does not exist fails, and the directory is not created.
    EXPECT_FALSE(WriteMessageFile(tree.Root() + "missing/TEST.REQ", "x"));
    EXPECT_FALSE(tree.Exists("missing"));
}

// Each ':', '/' and '\\' becomes '-', and spaces stay. Route names get the "MMSCROUTE--" prefix.
TEST(ErrorFiles, NamesReplaceSeparators) {
    const struct {
        const char* name;
        ErrorSource source;
        const char* file;
    } cases[] = {
        {"COM1:", ErrorSource::Connection, "COM1-.ERR"},
        {"tarvsmslite", ErrorSource::MmscRoute, "MMSCROUTE--tarvsmslite.ERR"},
        {"a/b\\c:d", ErrorSource::Connection, "a-b-c-d.ERR"},
        {"smpp:host/1", ErrorSource::MmscRoute, "MMSCROUTE--smpp-host-1.ERR"},
        {"TarvSMSModem - Phone", ErrorSource::Connection, "TarvSMSModem - Phone.ERR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorFileName(c.name, c.source), c.file);
    }
}

TEST(ErrorFiles, ReadAtMostTheFirstBytes) {
    TempTree tree;
    tree.Write("COM1-.ERR", "No response from modem");
    tree.Write("EMPTY.ERR", "");
    // A 300-byte file is cut to kMaxErrorFileBytes.
    tree.Write("LONG.ERR", std::string(300, 'e'));
    // The text ends at the first NUL byte, so "after" is dropped.
    tree.Write("NUL.ERR", std::string("before\0after", 12));
    tree.Write("MMSCROUTE--tarvsmslite.ERR", "Connection refused\r\n");

    EXPECT_EQ(ReadErrorFile(tree.Root(), "COM1:", ErrorSource::Connection), "No response from modem");
    // An empty file and a missing one both read as an empty string.
    EXPECT_EQ(ReadErrorFile(tree.Root(), "EMPTY", ErrorSource::Connection), "");
    EXPECT_EQ(ReadErrorFile(tree.Root(), "MISSING", ErrorSource::Connection), "");
    EXPECT_EQ(ReadErrorFile(tree.Root(), "LONG", ErrorSource::Connection),
              std::string(kMaxErrorFileBytes, 'e'));
    EXPECT_EQ(ReadErrorFile(tree.Root(), "NUL", ErrorSource::Connection), "before");
    EXPECT_EQ(ReadErrorFile(tree.Root(), "tarvsmslite", ErrorSource::MmscRoute), "Connection refused\r\n");

    // The overload without a directory reads from the private-data directory of the current
    // platform config.
    SetPlatformConfig(PlatformConfigForRoot(tree.Root()));
    const std::string privateDir = GetPrivateDataDirectory();
    // tree.Write takes a path relative to the root, so the root prefix is stripped from the
    // private-data directory.
    tree.Write(privateDir.substr(tree.Root().size()) + "COM2-.ERR", "SIM PIN required");
    EXPECT_EQ(ReadErrorFile("COM2:", ErrorSource::Connection), "SIM PIN required");
}

TEST(DailyLogs, NamesCarryTheDate) {
    // The date is written as YYYYMMDD, zero-padded: June 5 becomes 0605.
    EXPECT_EQ(SmsOutLogFileName(2014, 6, 5), "SMSOUT-20140605.LOG");
    EXPECT_EQ(MmscLogFileName(2026, 12, 31), "MMSC-20261231.LOG");

    // The day is the local one: 23:30 UTC on 2014-06-15 is already the 16th two hours east.
    const char* saved = std::getenv("TZ");
    // The old value is copied before setenv, because setenv may invalidate the pointer that getenv
    // returned.
    const std::string previous = saved != nullptr ? saved : "";
    // POSIX TZ signs are inverted, so "XST-02" is two hours east of UTC.
    setenv("TZ", "XST-02", 1);
    tzset();
    const std::time_t lateEvening = 1402875000; // 2014-06-15 23:30:00 UTC
    // 21:30 UTC is 23:30 local time, still the 15th. Two hours later, at 01:30 local, the file
    // name moves to the 16th.
    EXPECT_EQ(SmsOutLogFileNameFor(lateEvening - 2 * 3600), "SMSOUT-20140615.LOG");
    EXPECT_EQ(SmsOutLogFileNameFor(lateEvening), "SMSOUT-20140616.LOG");
    EXPECT_EQ(MmscLogFileNameFor(lateEvening), "MMSC-20140616.LOG");
    // TZ is restored so that other tests in this process see the original zone.
    if (saved != nullptr) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// In these cases, the second field must match the identifier without regard to case, or start with
// it followed by "-". The fifth field gives ok when it starts with OK. Otherwise the fifth field
// up to the next comma is the detail. A line without a fifth field does not count.
TEST(DailyLogs, SmsOutLinesNameTheirMessage) {
    const struct {
        const char* line;
        bool found;
        bool ok;
        const char* detail;
    } cases[] = {
        {"12:00:01,TEST00AB,COM1:,+4712,OK,extra", true, true, ""},
        {"12:00:01,test00ab-1,COM1:,+4712,ok sent", true, true, ""},
        {"12:00:01,TEST00AB,COM1:,+4712,CMS ERROR 500,x", true, false, "CMS ERROR 500"},
        {"12:00:01,TEST00AB,COM1:,+4712,", true, false, ""},
        {"12:00:01,TEST00AB,COM1:,+4712", false, false, ""}, // no fifth field
        {"12:00:01,TEST00AC,COM1:,+4712,OK", false, false, ""},
        {"TEST00AB,x,y,z,OK", false, false, ""}, // the identifier must be the second field
        {"", false, false, ""},
    };
    for (const auto& c : cases) {
        LogOutcome outcome;
        ApplySmsOutLogLine(c.line, "TEST00AB", outcome);
        EXPECT_EQ(outcome.found, c.found) << c.line;
        EXPECT_EQ(outcome.ok, c.ok) << c.line;
        EXPECT_EQ(outcome.detail, c.detail) << c.line;
    }
}

// Here the identifier is the seventh field and the status is the sixth. A failure's detail is the
// sixth and seventh fields joined by a comma. With only six fields the identifier never matches.
TEST(DailyLogs, MmscLinesNameTheirMessage) {
    const struct {
        const char* line;
        bool found;
        bool ok;
        const char* detail;
    } cases[] = {
        {"a,b,c,d,e,OK,TEST0001,more", true, true, ""},
        {"a,b,c,d,e,Failed: no route,test0001-x,more", true, false, "Failed: no route,test0001-x"},
        {"a,b,c,d,e,Failed,TEST0001", true, false, "Failed,TEST0001"},
        {"a,b,c,d,e,OK,TEST0002", false, false, ""},
        {"a,b,c,d,OK,TEST0001", false, false, ""},
    };
    for (const auto& c : cases) {
        LogOutcome outcome;
        ApplyMmscLogLine(c.line, "TEST0001", outcome);
        EXPECT_EQ(outcome.found, c.found) << c.line;
        EXPECT_EQ(outcome.ok, c.ok) << c.line;
        EXPECT_EQ(outcome.detail, c.detail) << c.line;
    }
}

TEST(DailyLogs, TheLastLineNamingTheMessageDecides) {
    TempTree tree;
    const std::string sms = tree.Write("SMSOUT-20140615.LOG", "t,TEST00AB,m,n,ERROR busy\r\n"
                                                              "t,TEST00AC,m,n,OK\r\n"
                                                              "t,TEST00AB,m,n,OK\r\n"
                                                              "t,OTHER,m,n,ERROR\r\n");
    // The whole file is read, and the last matching line wins: ERROR busy and then OK gives ok.
    LogOutcome outcome = FindSmsOutLogOutcome(sms, "TEST00AB");
    EXPECT_TRUE(outcome.found);
    EXPECT_TRUE(outcome.ok);
    outcome = FindSmsOutLogOutcome(sms, "TEST00AD");
    EXPECT_FALSE(outcome.found);
    // A log file that does not exist gives "not found" rather than an error.
    EXPECT_FALSE(FindSmsOutLogOutcome(tree.Root() + "SMSOUT-20000101.LOG", "TEST00AB").found);

    // Lines ending in "\n" alone are read as well. The later failure overrides the earlier OK.
    const std::string mms = tree.Write("MMSC-20140615.LOG", "a,b,c,d,e,OK,TEST0001\n"
                                                            "a,b,c,d,e,No route,TEST0001,z\n");
    outcome = FindMmscLogOutcome(mms, "TEST0001");
    EXPECT_TRUE(outcome.found);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.detail, "No route,TEST0001");
}

// Header names match without regard to case and after any spaces or tabs, but "Fromage" is not
// taken for "From". Addresses stop at "/TYPE=" in any case, and subjects keep their trailing
// spaces. A content type stops at ';', so "text/plain;charset=utf-8" gives "text/plain", and a
// location without ';' has no type.
TEST(MmsHeader, HeadersAndContentLocations) {
    MmsHeader header;
    const std::string text = "FROM:\t+4711/TYPE=PLMN\r\n"
                             "  to: +4722/Type=PLMN\r\n"
                             "Subject:   Hello there  \r\n"
                             "X-TarvMMS-Content-Location: M1\\smil.smil;application/smil\r\n"
                             "x-tarvmms-content-location:M1\\text.txt;text/plain;charset=utf-8\r\n"
                             "X-TarvMMS-Content-Location: M1\\raw\r\n"
                             "Fromage: not a sender\r\n";
    ASSERT_TRUE(ParseMmsHeader(text, header));
    EXPECT_EQ(header.from, "+4711");
    EXPECT_EQ(header.to, "+4722");
    EXPECT_EQ(header.subject, "Hello there  ");
    EXPECT_EQ(header.text, text);
    ASSERT_EQ(header.contents.size(), 3u);
    EXPECT_EQ(header.contents[0].location, "M1\\smil.smil");
    EXPECT_EQ(header.contents[0].contentType, "application/smil");
    EXPECT_EQ(header.contents[1].location, "M1\\text.txt");
    EXPECT_EQ(header.contents[1].contentType, "text/plain");
    EXPECT_EQ(header.contents[2].location, "M1\\raw");
    EXPECT_EQ(header.contents[2].contentType, "");
    EXPECT_EQ(MmsContentName(header.contents[1].location), "text.txt");
    EXPECT_EQ(MmsContentName("plain"), "plain");

    // Only the first 8191 bytes count; an address is cut to its capacity before "/TYPE=" is
    // looked for.
    const std::string longHeader =
        "To: " + std::string(146, '1') + "/TYPE=PLMN\n" + std::string(8200, ' ') + "Subject: late\n";
    // The recipient holds 149 characters: 146 digits plus "/TY". The cut leaves no "/TYPE=", so
    // nothing is trimmed. The subject lies past kMaxMmsHeaderBytes and is not seen.
    ASSERT_TRUE(ParseMmsHeader(longHeader, header));
    EXPECT_EQ(header.to, std::string(146, '1') + "/TY");
    EXPECT_EQ(header.subject, "");
    EXPECT_EQ(header.text.size(), kMaxMmsHeaderBytes);

    // An embedded NUL makes parsing fail, and fields from earlier calls are cleared.
    EXPECT_FALSE(ParseMmsHeader(std::string("From: a\n\0", 9), header));
    EXPECT_EQ(header.from, "");
}

TEST(MmsHeader, ContentLocationsStayInsideTheStore) {
    TempTree store;
    TempTree outside;
    store.Write("M1/image.jpg", "jpeg");
    outside.Write("secret.txt", "secret");
    ASSERT_EQ(symlink((outside.Root() + "secret.txt").c_str(), (store.Root() + "M1/escape.txt").c_str()), 0);
    ASSERT_EQ(symlink((store.Root() + "M1/image.jpg").c_str(), (store.Root() + "M1/alias.jpg").c_str()), 0);

    // Both '\\' and '/' separate components. Refused locations are those that are absolute, carry
    // a drive letter, or contain "..", "." or an empty component. A link that leads outside the
    // store is refused too. A link inside it, or a file that does not exist yet, resolves under
    // the store root.
    const struct {
        const char* location;
        const char* relative; // nullptr: refused
    } cases[] = {
        {"M1\\image.jpg", "M1/image.jpg"},
        {"M1/image.jpg", "M1/image.jpg"},
        {"M1\\not-yet-there.txt", "M1/not-yet-there.txt"},
        {"M1\\alias.jpg", "M1/alias.jpg"},
        {"M1\\escape.txt", nullptr},
        {"..\\secret.txt", nullptr},
        {"M1\\..\\..\\secret.txt", nullptr},
        {"M1/./image.jpg", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"C:\\Windows\\win.ini", nullptr},
        {"M1\\\\image.jpg", nullptr},
        {"M1\\", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // Starting with "unchanged" shows that the result is written on refusal too, as an empty
        // string.
        std::string path = "unchanged";
        const bool resolved = ResolveContentLocation(store.Root(), c.location, path);
        EXPECT_EQ(resolved, c.relative != nullptr) << c.location;
        EXPECT_EQ(path, c.relative != nullptr ? store.Root() + c.relative : "") << c.location;
    }
}

TEST(MmsHeader, ReadFromAnOpenFile) {
    TempTree tree;
    const std::string path = tree.Write("M.HDR", "Subject: from a file\n");
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    MmsHeader header;
    EXPECT_TRUE(ReadMmsHeaderFile(fd, header));
    EXPECT_EQ(header.subject, "from a file");
    close(fd);
    // An invalid descriptor makes reading fail.
    EXPECT_FALSE(ReadMmsHeaderFile(-1, header));
}

} // namespace
} // namespace tarv
