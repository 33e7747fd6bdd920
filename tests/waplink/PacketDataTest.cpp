// The packet-data parsers and rules of the WAP link module, as tables.
#include "libs/waplink/PacketData.h"

#include <gtest/gtest.h>

namespace tarv::waplink {
namespace {

// Each text is checked against kMaxApnLength. Printable ASCII with spaces passes, as do bytes
// above 0x7f (the UTF-8 case) and the empty text. A double quote, CR, LF, NUL, tab and DEL each
// fail, since any of them would end or split a quoted AT argument, as the CR followed by a second
// command shows.
TEST(PacketData, OnlyTextsACommandCanCarryMaySendAtAll) {
    struct Case {
        std::string text;
        bool safe;
    };
    const Case cases[] = {
        {"internet.example", true},
        {"", true},
        {"p@ss w0rd!", true},
        {"a\"b", false},
        {"a\rAT+CFUN=0", false},
        {"a\nb", false},
        {std::string(1, '\0'), false},
        {"tab\there", false},
        {"del\x7f", false},
        {"\xc3\xa9t\xc3\xa9", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeQuotedArgument(c.text, kMaxApnLength), c.safe) << c.text;
    // The length bound is inclusive: exactly kMaxApnLength characters pass, and one more fails.
    EXPECT_TRUE(SafeQuotedArgument(std::string(kMaxApnLength, 'a'), kMaxApnLength));
    EXPECT_FALSE(SafeQuotedArgument(std::string(kMaxApnLength + 1, 'a'), kMaxApnLength));
}

// Only the last result line decides the outcome. Echoed commands and information lines such as
// +CGDCONT are skipped, and a quoted OK inside +CGPADDR is not a result. A result word must fill
// its line, so OKAY gives None. CME and CMS errors carry their number in code, and the other kinds
// here leave it 0.
TEST(PacketData, FinalResultIsTheLastResultLine) {
    struct Case {
        const char* reply;
        FinalKind kind;
        unsigned code;
    };
    const Case cases[] = {
        {"", FinalKind::None, 0},
        {"\r\n+CGDCONT: 1,\"IP\",\"x\"\r\n", FinalKind::None, 0},
        {"\r\nOK\r\n", FinalKind::Ok, 0},
        {"AT+CGACT=1,1\r\r\n+CME ERROR: 149\r\n", FinalKind::CmeError, 149},
        {"\r\n+CMS ERROR: 500\r\n", FinalKind::CmsError, 500},
        {"\r\nERROR\r\n", FinalKind::Error, 0},
        {"\r\nNO CARRIER\r\n", FinalKind::NoCarrier, 0},
        {"\r\n+CGPADDR: 1,\"OK\"\r\n\r\nOK\r\n", FinalKind::Ok, 0},
        {"\r\nOKAY\r\n", FinalKind::None, 0},
    };
    for (const Case& c : cases) {
        FinalResult result = ParseFinalResult(c.reply);
        EXPECT_EQ(result.kind, c.kind) << c.reply;
        EXPECT_EQ(result.code, c.code) << c.reply;
    }
}

// One +CGDCONT listing yields three contexts, with cid, PDP type and APN kept as written, the
// APN's case included.
TEST(PacketData, ContextChoiceByMode) {
    const std::string reply = "\r\n+CGDCONT: 1,\"IP\",\"internet\",\"0.0.0.0\",0,0\r\n"
                              "+CGDCONT: 2,\"IPV4V6\",\"MMS.Tarv\",\"\",0,0\r\n"
                              "+CGDCONT: 4,\"IP\",\"\",\"\",0,0\r\n\r\nOK\r\n";
    std::vector<PacketContext> contexts = ParseContexts(reply);
    ASSERT_EQ(contexts.size(), 3u);
    EXPECT_EQ(contexts[1].cid, 2u);
    EXPECT_EQ(contexts[1].type, "IPV4V6");
    EXPECT_EQ(contexts[1].apn, "MMS.Tarv");

    struct Case {
        const char* apn;
        int mode;
        unsigned highest;
        unsigned cid;
    };
    const Case cases[] = {
        {"mms.tarv", 0, 16, 2},                      // the context holding the APN, without regard to case
        {"mms.tarv", 1, 16, 2}, {"other", 0, 16, 0}, // none holds it
        {"other", 1, 16, 3},                         // the first free number
        {"other", 1, 2, 0},                          // none free
    };
    // Mode 0 only reuses a context whose APN matches, and gives 0 otherwise. Mode 1 falls back to
    // the lowest number from 1 to highest that is not in use. With cids 1, 2 and 4 taken and
    // highest 16 it picks 3; with highest 2 there is none.
    for (const Case& c : cases)
        EXPECT_EQ(ChooseContext(contexts, c.apn, c.mode, c.highest), c.cid) << c.apn << " mode " << c.mode;
    // With no contexts at all, mode 1 starts at 1.
    EXPECT_EQ(ChooseContext({}, "x", 1, 16), 1u);

    // The highest number is the largest bound over every +CGDCONT range line, here max(11, 24) =
    // 24. A list (1,2,3) gives its largest member, and a reply with no range gives the default
    // passed in, 16.
    EXPECT_EQ(ParseHighestContext(
                  "\r\n+CGDCONT: (1-11),\"IP\",,,(0-2),(0-4)\r\n+CGDCONT: (1-24),\"IPV6\",,,(0-2)\r\n"
                  "\r\nOK\r\n",
                  16),
              24u);
    EXPECT_EQ(ParseHighestContext("\r\n+CGDCONT: (1,2,3),\"IP\"\r\nOK\r\n", 16), 3u);
    EXPECT_EQ(ParseHighestContext("\r\nOK\r\n", 16), 16u);
}

TEST(PacketData, AddressAndRegistration) {
    EXPECT_EQ(ParseContextAddress("\r\n+CGPADDR: 1,\"10.64.0.2\"\r\n\r\nOK\r\n", 1), "10.64.0.2");
    EXPECT_EQ(ParseContextAddress("\r\n+CGPADDR: 1,10.64.0.2\r\n+CGPADDR: 2,\"10.9.9.9\"\r\nOK\r\n", 2),
              "10.9.9.9");
    EXPECT_EQ(ParseContextAddress("\r\n+CGPADDR: 1,\"0.0.0.0\"\r\nOK\r\n", 1), "");
    EXPECT_EQ(ParseContextAddress("\r\n+CGPADDR: 1\r\nOK\r\n", 1), "");
    EXPECT_EQ(ParseContextAddress("\r\n+CGPADDR: 3,\"10.1.1.1\"\r\nOK\r\n", 1), "");

    // Registration is read from the status in the second field, whatever the first field and any
    // trailing location fields. Status 1 and 5 count as registered; status 0, status 3 and a reply
    // with no +CGREG line do not.
    EXPECT_TRUE(ParsePacketRegistration("\r\n+CGREG: 0,1\r\nOK\r\n"));
    EXPECT_TRUE(ParsePacketRegistration("\r\n+CGREG: 2,5,\"00C3\",\"A1B2\"\r\nOK\r\n"));
    EXPECT_FALSE(ParsePacketRegistration("\r\n+CGREG: 0,0\r\nOK\r\n"));
    EXPECT_FALSE(ParsePacketRegistration("\r\n+CGREG: 0,3\r\nOK\r\n"));
    EXPECT_FALSE(ParsePacketRegistration("\r\nOK\r\n"));
}

// Several CME numbers fold into each dial error, and unmapped numbers such as 100 and 3 fall to
// kModemError. Every mapped error must have a text.
TEST(PacketData, RefusalsMapToDialErrorsWithTexts) {
    struct Case {
        unsigned cme;
        unsigned dialError;
    };
    const Case cases[] = {{149, kAuthenticationRefused},
                          {29, kAuthenticationRefused},
                          {533, kApnUnknown},
                          {27, kApnUnknown},
                          {30, kNoNetworkService},
                          {112, kNoNetworkService},
                          {31, kTimedOut},
                          {100, kModemError},
                          {3, kModemError}};
    for (const Case& c : cases) {
        EXPECT_EQ(DialErrorForCme(c.cme), c.dialError) << c.cme;
        ASSERT_NE(DialErrorText(c.dialError), nullptr);
    }
    // The module's own dial errors lie in 600..799 and each has a text. DialErrorText returns null
    // for codes without a text, whether below the range (5) or inside it (600).
    for (unsigned code : {kConnectionUnknown, kModemUnavailable, kSettingsRefused, kNoDataInterface}) {
        EXPECT_GE(code, 600u);
        EXPECT_LE(code, 799u);
        EXPECT_NE(DialErrorText(code), nullptr) << code;
    }
    EXPECT_EQ(DialErrorText(5), nullptr);
    EXPECT_EQ(DialErrorText(600), nullptr);
}

// A bare host gets kDefaultGatewayPort, and host:port takes its port. An http scheme in any case
// is stripped, and so is a trailing slash. Refused: an empty text or host, port 0, a port above
// 65535, trailing non-digits, a space, and a path without the scheme.
TEST(PacketData, GatewayAddress) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        unsigned port;
    };
    const Case cases[] = {
        {"10.10.10.10", true, "10.10.10.10", kDefaultGatewayPort},
        {"10.10.10.10:9201", true, "10.10.10.10", 9201},
        {"http://mmsproxy.example.net:80/", true, "mmsproxy.example.net", 80},
        {"HTTP://proxy", true, "proxy", kDefaultGatewayPort},
        {"", false, "", 0},
        {":8080", false, "", 0},
        {"proxy:0", false, "", 0},
        {"proxy:70000", false, "", 0},
        {"proxy:80x", false, "", 0},
        {"pro xy", false, "", 0},
        {"proxy/path", false, "", 0},
    };
    for (const Case& c : cases) {
        GatewayAddress address;
        ASSERT_EQ(ParseGatewayAddress(c.text, address), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.host, c.host) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
        }
    }
}

TEST(PacketData, InitStringGainsTheContextOnce) {
    struct Case {
        const char* before;
        unsigned cid;
        const char* after;
    };
    const Case cases[] = {
        {"", 1, "AT+CGDCONT=1,\"IP\",\"mms.tarv\""},
        {"AT", 1, "AT+CGDCONT=1,\"IP\",\"mms.tarv\""},
        {"ATE0V1", 2, "ATE0V1;+CGDCONT=2,\"IP\",\"mms.tarv\""},
        {"AT+CMEE=1;", 2, "AT+CMEE=1;+CGDCONT=2,\"IP\",\"mms.tarv\""},
        // An older definition of the same context is replaced, even one holding a ';' in quotes.
        {"AT+CGDCONT=2,\"IP\",\"old;apn\";+CMEE=1", 2, "AT+CGDCONT=2,\"IP\",\"mms.tarv\";+CMEE=1"},
        // Another context's definition stays.
        {"AT+CGDCONT=1,\"IP\",\"internet\"", 2,
         "AT+CGDCONT=1,\"IP\",\"internet\";+CGDCONT=2,\"IP\",\"mms.tarv\""},
        // Already there: unchanged, so no restart is asked for.
        {"ATE0;+CGDCONT=3,\"IP\",\"mms.tarv\"", 3, "ATE0;+CGDCONT=3,\"IP\",\"mms.tarv\""},
    };
    // An empty or bare AT init string becomes a fresh AT+CGDCONT command. Otherwise the definition
    // is joined on with ';', a trailing ';' is not doubled, and a definition for the same cid is
    // replaced in place.
    for (const Case& c : cases)
        EXPECT_EQ(InitStringWithContext(c.before, c.cid, "mms.tarv"), c.after) << c.before;
}

// A connection names a modem only with the exact, case-sensitive prefix "Modem: " followed by a
// non-empty name. The rest of the text, brackets included, is the modem's name.
TEST(PacketData, ConnectionNames) {
    std::string modem;
    EXPECT_TRUE(ModemOfConnection("Modem: USB Modem [2]", modem));
    EXPECT_EQ(modem, "USB Modem [2]");
    EXPECT_FALSE(ModemOfConnection("Office VPN", modem));
    EXPECT_FALSE(ModemOfConnection("modem: lower case", modem));
    EXPECT_FALSE(ModemOfConnection("Modem: ", modem));
}

} // namespace
} // namespace tarv::waplink
