#include "messaging/MailText.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

TEST(SplitHostPort, HostAndPortFromServerText) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"mail.example.org", "mail.example.org", 7}, // no colon: port left as preset
        {"mail.example.org:2525", "mail.example.org", 2525},
        {"10.0.0.5:0", "10.0.0.5", 0},
        {"mail:", "mail", 0},
        {"mail:abc", "mail", 0},
        {"mail:25x", "mail", 25},
        {"mail:99999", "mail", 0},
        {"mail:143:7", "mail", 143},
        {":110", "", 110},
    };
    for (const Case& c : cases) {
        std::string host = "previous";
        std::uint16_t port = 7;
        SplitHostPort(c.text, host, port);
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(DefaultMailPort, FollowsProtocolAndTls) {
    EXPECT_EQ(DefaultMailPort(MailProtocol::Smtp, false), 25);
    EXPECT_EQ(DefaultMailPort(MailProtocol::Smtp, true), 587);
    EXPECT_EQ(DefaultMailPort(MailProtocol::Imap, false), 143);
    EXPECT_EQ(DefaultMailPort(MailProtocol::Imap, true), 993);
    EXPECT_EQ(DefaultMailPort(MailProtocol::Pop3, false), 110);
    EXPECT_EQ(DefaultMailPort(MailProtocol::Pop3, true), 995);
}

TEST(EncodeBase64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
        {"user@example.org", "dXNlckBleGFtcGxlLm9yZw=="},
    };
    for (const auto& [bytes, encoded] : cases)
        EXPECT_EQ(EncodeBase64(bytes), encoded);
    // Long input stays on one line.
    EXPECT_EQ(EncodeBase64(std::string(300, 'x')).find('\n'), std::string::npos);
}

TEST(ImapTagText, AtLeastFourDigitsAndASpace) {
    EXPECT_EQ(ImapTagText(1), "A0001 ");
    EXPECT_EQ(ImapTagText(42), "A0042 ");
    EXPECT_EQ(ImapTagText(12345), "A12345 ");
}

TEST(BuildImapLogin, QuotesAndEscapesOrUsesLiterals) {
    struct Case {
        const char* user;
        const char* password;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"bob", "secret", {"LOGIN \"bob\" \"secret\""}},
        {"", "", {"LOGIN \"\" \"\""}},
        // A quote or backslash cannot end the string early or add arguments.
        {"bob", "a\"b", {"LOGIN \"bob\" \"a\\\"b\""}},
        {"bob", "pa\\ss", {"LOGIN \"bob\" \"pa\\\\ss\""}},
        {"bob", "x\" LOGOUT", {"LOGIN \"bob\" \"x\\\" LOGOUT\""}},
        // CR or LF cannot stand in a quoted string: a synchronising literal carries it.
        {"bob", "two\r\nlines", {"LOGIN \"bob\" {10}", "two\r\nlines"}},
        {"a\nb", "pw", {"LOGIN {3}", "a\nb \"pw\""}},
        {"a\nb", "c\rd", {"LOGIN {3}", "a\nb {3}", "c\rd"}},
    };
    for (const Case& c : cases) {
        ImapLoginCommand command = BuildImapLogin(c.user, c.password);
        std::vector<std::string> pieces(command.pieces, command.pieces + command.count);
        EXPECT_EQ(pieces, c.pieces) << c.user << " / " << c.password;
    }
}

TEST(ScanSmtpReply, FinalLineDecides) {
    struct Case {
        const char* buffer;
        ReplyScan expected;
    };
    const Case cases[] = {
        {"", ReplyScan::Incomplete},
        {"220 ready", ReplyScan::Incomplete}, // not yet a whole line
        {"220 ready\r\n", ReplyScan::Positive},
        {"220 ready\n", ReplyScan::Positive},
        {"334 VXNlcm5hbWU6\r\n", ReplyScan::Positive},
        {"054 odd but positive\r\n", ReplyScan::Positive},
        {"554 go away\r\n", ReplyScan::Negative},
        {"250-first\r\n250-second\r\n", ReplyScan::Incomplete},
        {"250-first\r\n250-second\r\n250 last\r\n", ReplyScan::Positive},
        {"250-first\r\n550 refused\r\n", ReplyScan::Negative},
        {"250\r\n", ReplyScan::Incomplete}, // the fourth character must be a space
        {"25 x\r\n", ReplyScan::Incomplete},
        {"hello\r\n220 ready\r\n", ReplyScan::Positive},
        {"220 first\r\n550 second\r\n", ReplyScan::Positive}, // the first final line decides
    };
    for (const Case& c : cases) {
        std::size_t from = 0;
        EXPECT_EQ(ScanSmtpReply(c.buffer, from), c.expected) << c.buffer;
    }
}

TEST(ScanSmtpReply, ResumesWhereTheUnfinishedLineStarts) {
    std::string buffer = "250-one\r\n250-tw";
    std::size_t from = 0;
    EXPECT_EQ(ScanSmtpReply(buffer, from), ReplyScan::Incomplete);
    EXPECT_EQ(from, 9u);
    buffer += "o\r\n250 three\r\n";
    EXPECT_EQ(ScanSmtpReply(buffer, from), ReplyScan::Positive);
}

TEST(IsPop3Positive, LeadingSpacesAndCase) {
    EXPECT_TRUE(IsPop3Positive("+OK ready\r\n"));
    EXPECT_TRUE(IsPop3Positive("  +ok\r\n"));
    EXPECT_FALSE(IsPop3Positive("-ERR no\r\n"));
    EXPECT_FALSE(IsPop3Positive("\t+OK\r\n"));
    EXPECT_FALSE(IsPop3Positive(""));
    EXPECT_FALSE(IsPop3Positive("+O"));
}

TEST(ScanImapTagged, OnlyTheTagAtALineStartCounts) {
    struct Case {
        const char* buffer;
        ReplyScan expected;
    };
    const Case cases[] = {
        {"A0007 OK done\r\n", ReplyScan::Positive},
        {"A0007 ok done\r\n", ReplyScan::Positive},
        {"A0007    OK spaced\r\n", ReplyScan::Positive},
        {"A0007 NO [AUTHENTICATIONFAILED] nope\r\n", ReplyScan::Negative},
        {"A0007 BAD syntax\r\n", ReplyScan::Negative},
        {"A0007 OK done", ReplyScan::Incomplete}, // line not ended yet
        {"* OK greeting\r\n", ReplyScan::Incomplete},
        {"* OK greeting\r\nA0007 NO bad\r\n", ReplyScan::Negative},
        {"* 1 FETCH (X A0007 OK)\r\n", ReplyScan::Incomplete},          // tag text in mid-line
        {"* NO A0007 OK\r\nA0007 NO real\r\n", ReplyScan::Negative},    // only the line start counts
        {"A0006 OK earlier\r\nA0007 OK mine\r\n", ReplyScan::Positive}, // another tag is passed over
        {"A00070 OK other\r\n", ReplyScan::Incomplete},                 // the tag's space is part of it
        {"x\tA0007 OK\r\n", ReplyScan::Positive},                       // after any byte below 32
    };
    for (const Case& c : cases) {
        std::size_t from = 0;
        EXPECT_EQ(ScanImapTagged(c.buffer, "A0007 ", from), c.expected) << c.buffer;
    }
}

TEST(ScanImapTagged, LongTaggedLineArrivingInPiecesIsNotLost) {
    // A completion line far longer than any fixed rescan window: the scan must come back to
    // where the line began once its end arrives.
    std::string buffer = "* OK greeting\r\nA0003 OK [CAPABILITY " + std::string(3000, 'X');
    std::size_t from = 0;
    EXPECT_EQ(ScanImapTagged(buffer, "A0003 ", from), ReplyScan::Incomplete);
    buffer += std::string(3000, 'Y') + "] Logged in\r\n";
    EXPECT_EQ(ScanImapTagged(buffer, "A0003 ", from), ReplyScan::Positive);

    // The tag itself split between two arrivals.
    std::string split = "* OK hi\r\nA00";
    from = 0;
    EXPECT_EQ(ScanImapTagged(split, "A0004 ", from), ReplyScan::Incomplete);
    split += "04 OK " + std::string(2000, 'Z') + "\r\n";
    EXPECT_EQ(ScanImapTagged(split, "A0004 ", from), ReplyScan::Positive);
}

TEST(ScanImapContinuation, GoAheadRefusalOrWait) {
    struct Case {
        const char* buffer;
        ReplyScan expected;
    };
    const Case cases[] = {
        {"+ Ready for literal data\r\n", ReplyScan::Positive},
        {"* OK greeting\r\n+ go\r\n", ReplyScan::Positive},
        {"* OK greeting\r\nA0009 BAD no literals\r\n", ReplyScan::Negative},
        {"+ go", ReplyScan::Incomplete}, // the line has not ended
        {"* OK + not at start\r\n", ReplyScan::Incomplete},
        {"A00090 OK other tag\r\n", ReplyScan::Incomplete},
        {"", ReplyScan::Incomplete},
    };
    for (const Case& c : cases) {
        std::size_t from = 0;
        EXPECT_EQ(ScanImapContinuation(c.buffer, "A0009 ", from), c.expected) << c.buffer;
    }
    // Resuming: a go-ahead whose line ends only in the second arrival is still found.
    std::string buffer = "* OK one\r\n+ ready";
    std::size_t from = 0;
    EXPECT_EQ(ScanImapContinuation(buffer, "A0009 ", from), ReplyScan::Incomplete);
    EXPECT_EQ(from, 10u);
    buffer += "\r\n";
    EXPECT_EQ(ScanImapContinuation(buffer, "A0009 ", from), ReplyScan::Positive);
}

TEST(MailReplyExcerpt, ShortReadableHead) {
    EXPECT_EQ(MailReplyExcerpt("554 no service\r\n"), "554 no service\r\n");
    EXPECT_EQ(MailReplyExcerpt(std::string_view("a\0b\x1b[2Jc\x7f\td", 11)), "a?b?[2Jc?\td");
    std::string longText(1000, 'x');
    EXPECT_EQ(MailReplyExcerpt(longText), std::string(kExcerptLength, 'x') + "...");
    EXPECT_EQ(MailReplyExcerpt(std::string(kExcerptLength, 'y')), std::string(kExcerptLength, 'y'));
    // A two-byte character across the cut is left out whole rather than split.
    std::string accented = std::string(kExcerptLength - 1, 'z') + "\xc3\xa9" + "tail";
    EXPECT_EQ(MailReplyExcerpt(accented), std::string(kExcerptLength - 1, 'z') + "...");
    // Bytes that are no UTF-8 at all are cut where the limit says.
    std::string binary(kExcerptLength + 10, '\x80');
    EXPECT_EQ(MailReplyExcerpt(binary).size(), kExcerptLength + 3);
}

} // namespace
} // namespace tarv
