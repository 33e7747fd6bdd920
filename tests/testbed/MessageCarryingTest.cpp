// What carries the test messages through the testbed: the SMS-SUBMIT PDUs the simulator writes and
// the modem simulator reads back, the simulator's AT dialogue against the simulated modem's kinds,
// and the MMS headers the simulator and the MMSC stand-in exchange.
#include "testbed/gwsim/MmsHttp.h"
#include "testbed/gwsim/ModemDialogue.h"
#include "testbed/modemsim/ModemProfile.h"
#include "testbed/pdu/MmsPdu.h"
#include "testbed/pdu/SmsPdu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tarv {
namespace {

// Each case is encoded, then decoded, and must come back with the same number and text. The cases
// cover an international number, an odd digit count, extension-table characters, text that forces
// UCS-2, empty text and a full 160 characters.
TEST(SmsPduTest, EncodedMessagesDecodeToTheirNumberAndText) {
    const std::pair<const char*, std::string> cases[] = {
        {"+4712345678", "TarvSMS Test Message"},
        {"12345", "odd digits, @ $ _ and {braces} [] ~ | \\ ^ \xE2\x82\xAC"}, // extension table
        {"0047", "Bl\xC3\xA5"
                 "b\xC3\xA6r \xE2\x98\xBA"}, // not GSM: UCS-2
        {"1", ""},
        {"+1", std::string(160, 'x')},
    };
    for (const auto& [number, text] : cases) {
        pdu::SubmitPdu encoded;
        std::string error;
        ASSERT_TRUE(pdu::EncodeSubmitPdu(number, text, encoded, error)) << error;
        // The hex has two characters per octet, plus one more octet ahead of the TPDU that
        // tpduOctets leaves out. So 23 TPDU octets give 48 hex characters.
        EXPECT_EQ(encoded.tpduOctets * 2 + 2, encoded.hex.size());
        pdu::DecodedSubmit decoded;
        ASSERT_TRUE(pdu::DecodeSubmitPdu(encoded.hex, decoded, error)) << error << " " << encoded.hex;
        EXPECT_EQ(decoded.number, number);
        EXPECT_EQ(decoded.text, text);
        // The decoder counts the TPDU octets on its own, and its count must equal the encoder's.
        // That count is the length AT+CMGS is given.
        EXPECT_EQ(decoded.tpduOctets, encoded.tpduOctets);
    }
}

// Every case must fail and leave an error text. The cases are an empty number, a bare "+", a
// control character in the number, 21 digits, one plain character too many, escapes that push the
// septet count past the limit, one UCS-2 unit too many, and bytes that are not UTF-8.
TEST(SmsPduTest, RefusesWhatOneMessageCannotCarry) {
    const std::pair<const char*, std::string> cases[] = {
        {"", "x"},
        {"+", "x"},
        {"47\r", "x"},
        {"123456789012345678901", "x"},
        {"1", std::string(161, 'x')},
        {"1", std::string(81, '{')},                  // 162 septets with the escapes
        {"1", std::string(70, 'x') + "\xE2\x98\xBA"}, // 71 UCS-2 units
        {"1", "\xFF"},                                // no UTF-8
    };
    for (const auto& [number, text] : cases) {
        pdu::SubmitPdu encoded;
        std::string error;
        EXPECT_FALSE(pdu::EncodeSubmitPdu(number, text, encoded, error)) << number << " " << text.size();
        EXPECT_FALSE(error.empty());
    }
}

TEST(SmsPduTest, DecodesWhatAnIndependentClientSent) {
    // gammu's PDU for "Hello there": its service centre in front, a relative validity period.
    pdu::DecodedSubmit decoded;
    std::string error;
    ASSERT_TRUE(
        pdu::DecodeSubmitPdu("0691740900120011000A9174214365870000FF0BC8329BFD06D1D1657919", decoded, error));
    EXPECT_EQ(decoded.smsc, "+4790002100");
    EXPECT_EQ(decoded.number, "+4712345678");
    EXPECT_EQ(decoded.text, "Hello there");
    EXPECT_EQ(decoded.tpduOctets, 23u);
    // Each of these strings, cut short or otherwise not a whole SMS-SUBMIT, must be refused.
    for (const char* broken :
         {"0", "0011000A9174214365870000FF0BC8329B", "0002000A91742143658700000BC8329BFD06D1D1657919",
          "0001000A917421436587000005C8329BFD06D1"})
        EXPECT_FALSE(pdu::DecodeSubmitPdu(broken, decoded, error)) << broken;
}

// ParseModemReply takes the bytes received so far and whether a "> " prompt is awaited. Its kind
// stays None until a final result line has ended. A +CMGS reference is picked up even before that
// line, and the echoed command ahead of OK is skipped.
TEST(ModemReplyTest, FinalResultsParsedOnce) {
    using Kind = gwsim::ModemReply::Kind;
    struct Case {
        const char* text;
        bool prompt;
        Kind kind;
        unsigned code;
        // The reference is -1 when no +CMGS line has been seen, and code is 0 unless an error
        // carries one.
        int reference;
    } cases[] = {
        {"\r\nOK\r\n", false, Kind::Ok, 0, -1},
        {"AT\r\r\nOK\r\n", false, Kind::Ok, 0, -1},
        {"\r\n+CMGS: 17\r\n\r\nOK\r\n", false, Kind::Ok, 0, 17},
        {"\r\n+CMS ERROR: 500\r\n", false, Kind::CmsError, 500, -1},
        {"\r\n+CME ERROR: 11\r\n", false, Kind::CmeError, 11, -1},
        {"\r\nERROR\r\n", false, Kind::Error, 0, -1},
        {"\r\n> ", true, Kind::Prompt, 0, -1},
        {"\r\n> ", false, Kind::None, 0, -1},
        {"\r\nOK", false, Kind::None, 0, -1}, // the line has not ended yet
        {"\r\n+CMGS: 3\r\n", false, Kind::None, 0, 3},
    };
    for (const Case& c : cases) {
        gwsim::ModemReply reply = gwsim::ParseModemReply(c.text, c.prompt);
        EXPECT_EQ(reply.kind, c.kind) << c.text;
        EXPECT_EQ(reply.code, c.code) << c.text;
        EXPECT_EQ(reply.reference, c.reference) << c.text;
    }
}

// A serial port wired to the simulated modem's interpreter.
class SimulatedPort : public SerialPort {
  public:
    // The port keeps only a reference to the interpreter. In each test the interpreter is declared
    // before the dialogue, so it outlives the port the dialogue owns.
    explicit SimulatedPort(modemsim::AtInterpreter& modem) : modem_(modem) {}
    bool SetupQueues(std::size_t, std::size_t) override { return true; }
    // Every line setting is accepted, and the speed reported is always 115200.
    bool GetLineSettings(LineSettings& settings) override {
        settings.baud = 115200;
        return true;
    }
    bool SetLineSettings(const LineSettings&) override { return true; }
    bool AcceptsSpeed(unsigned) override { return true; }
    void SetTimeouts(const CommTimeouts&) override {}
    // Each write is fed to the interpreter straight away, and its replies are queued in pending_
    // for Read. The timeout is ignored because the replies already exist.
    long Write(const char* data, std::size_t size, std::uint32_t) override {
        pending_ += modem_.Feed(std::string_view(data, size), 115200);
        return static_cast<long>(size);
    }
    // Read hands out up to size queued bytes and removes them. It returns 0 when nothing is
    // queued, as for a modem that does not answer.
    long Read(char* buffer, std::size_t size, std::uint32_t) override {
        std::size_t n = std::min(size, pending_.size());
        pending_.copy(buffer, n);
        pending_.erase(0, n);
        return static_cast<long>(n);
    }
    void ClearErrors() override {}
    OsError LastError() const override { return {}; }

  private:
    modemsim::AtInterpreter& modem_;
    std::string pending_;
};

// One case per simulated kind of modem. The ideal modem sends in PDU mode, and a text-only modem
// makes the dialogue use text mode. One modem refuses the message after it is sent, another
// refuses the CMGS command itself, and a silent modem already fails Prepare.
TEST(ModemDialogueTest, SendsThroughEachKindOfModem) {
    struct Case {
        const char* name;
        modemsim::ModemProfile profile;
        bool prepared;
        gwsim::SendResult result;
        const char* error;
        bool textMode;
    };
    modemsim::ModemProfile ideal, textOnly, refusing, silent, noPrompt;
    textOnly.textOnly = true;
    refusing.refuseMessages = true;
    refusing.cmsError = 38;
    silent.silent = true;
    noPrompt.sendAnswer = modemsim::SendAnswer::Error;
    noPrompt.cmsError = 302;
    const Case cases[] = {
        {"ideal", ideal, true, gwsim::SendResult::Sent, "", false},
        {"text only", textOnly, true, gwsim::SendResult::Sent, "", true},
        {"refusing", refusing, true, gwsim::SendResult::Refused, "+CMS ERROR: 38", false},
        {"refusing the command", noPrompt, true, gwsim::SendResult::Refused, "+CMS ERROR: 302", false},
        {"silent", silent, false, gwsim::SendResult::ModemFailure, "Modem not responding", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modemsim::AtInterpreter modem{c.profile};
        gwsim::ModemDialogue dialogue(std::make_unique<SimulatedPort>(modem), {100, 100, 100});
        std::string error;
        ASSERT_EQ(dialogue.Prepare(error), c.prepared) << error;
        // When Prepare fails, Send is never tried; only the error text of Prepare is checked.
        if (!c.prepared) {
            EXPECT_EQ(error, c.error);
            continue;
        }
        EXPECT_EQ(dialogue.TextMode(), c.textMode);
        gwsim::SendOutcome outcome = dialogue.Send("+4799", "TarvSMS Test Message");
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.error, c.error);
        // Only sent cases check the simulator's record. Reference 1 is the first message of a
        // fresh interpreter.
        if (c.result == gwsim::SendResult::Sent) {
            ASSERT_EQ(modem.Messages().size(), 1u);
            EXPECT_EQ(modem.Messages()[0].number, "+4799");
            EXPECT_EQ(modem.Messages()[0].text, "TarvSMS Test Message");
            EXPECT_TRUE(modem.Messages()[0].accepted);
            EXPECT_EQ(outcome.reference, 1);
        }
    }
}

// In text mode the number sits in the command line and the text ends at Ctrl-Z. A quote with CR LF
// in the number, or a Ctrl-Z inside the text, would end them early and let the rest run as a
// command. Both must be refused, with the radio left on and nothing recorded.
TEST(ModemDialogueTest, TextModeRefusesWhatWouldBreakTheCommandLine) {
    modemsim::ModemProfile textOnly;
    textOnly.textOnly = true;
    modemsim::AtInterpreter modem{textOnly};
    gwsim::ModemDialogue dialogue(std::make_unique<SimulatedPort>(modem), {100, 100, 100});
    std::string error;
    ASSERT_TRUE(dialogue.Prepare(error));
    EXPECT_EQ(dialogue.Send("47\"\r\nAT+CFUN=0", "x").result, gwsim::SendResult::InvalidMessage);
    EXPECT_EQ(dialogue
                  .Send("47", std::string("a\x1A"
                                          "AT+CFUN=0"))
                  .result,
              gwsim::SendResult::InvalidMessage);
    EXPECT_TRUE(modem.RadioOn());
    EXPECT_TRUE(modem.Messages().empty());
}

TEST(ModemSimMessagesTest, ChecksTheLengthRecordsAndAbandons) {
    modemsim::AtInterpreter modem{modemsim::ModemProfile{}};
    // Echo is turned off first, so each later reply compares exactly.
    modem.Feed("ATE0\r", 115200);
    EXPECT_EQ(modem.Feed("AT+CSCA?\r", 115200), "\r\n+CSCA: \"+4790002100\",145\r\n\r\nOK\r\n");
    pdu::SubmitPdu encoded;
    std::string error;
    ASSERT_TRUE(pdu::EncodeSubmitPdu("123", "hi", encoded, error));
    // A length that does not match the PDU is refused, as a modem would.
    EXPECT_EQ(modem.Feed("AT+CMGS=" + std::to_string(encoded.tpduOctets + 1) + "\r", 115200), "\r\n> ");
    EXPECT_EQ(modem.Feed(encoded.hex + "\x1A", 115200), "\r\n+CMS ERROR: 304\r\n");
    // Esc abandons the message: nothing is sent or recorded.
    modem.Feed("AT+CMGS=" + std::to_string(encoded.tpduOctets) + "\r", 115200);
    // Esc gets no reply at all.
    EXPECT_EQ(modem.Feed(encoded.hex + "\x1B", 115200), "");
    modem.Feed("AT+CMGS=" + std::to_string(encoded.tpduOctets) + "\r", 115200);
    EXPECT_EQ(modem.Feed(encoded.hex + "\x1A", 115200), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    // Two records are left, the refused one and the sent one; the abandoned message is not among
    // them. The refusal used up no reference, since the send got reference 1.
    ASSERT_EQ(modem.Messages().size(), 2u);
    EXPECT_FALSE(modem.Messages()[0].accepted);
    EXPECT_TRUE(modem.Messages()[1].accepted);
    EXPECT_EQ(modem.Messages()[1].body, encoded.hex);
    EXPECT_EQ(modem.Messages()[1].number, "123");
}

TEST(MmsPduTest, RecipientPutInAndConfirmationRead) {
    std::ifstream in(TARV_SOURCE_DIR "/resources/MMSTEST.MMS", std::ios::binary);
    std::string message((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(pdu::RecipientsOf(message), "");
    // The test message has no recipient of its own. WithRecipient adds one and keeps the
    // transaction id.
    std::string addressed = pdu::WithRecipient(message, "+4799/TYPE=PLMN");
    EXPECT_EQ(pdu::RecipientsOf(addressed), "+4799/TYPE=PLMN");
    EXPECT_EQ(pdu::TransactionIdOf(addressed), "TarvSMS-Test");
    EXPECT_EQ(addressed.size(), message.size() + 17);
    // Input that is not an MMS comes back unchanged.
    EXPECT_EQ(pdu::WithRecipient("not an MMS", "x"), "not an MMS");

    std::uint8_t status = 0;
    // SendConfirmation builds a confirmation with the given status, and ResponseStatusOf reads
    // that status back. For the send request itself, which is no confirmation, ResponseStatusOf
    // returns false.
    EXPECT_TRUE(pdu::ResponseStatusOf(pdu::SendConfirmation("T1", 0x80, "id"), status));
    EXPECT_EQ(status, 0x80);
    EXPECT_TRUE(pdu::ResponseStatusOf(pdu::SendConfirmation("T1", 0xE3, ""), status));
    EXPECT_EQ(status, 0xE3);
    EXPECT_FALSE(pdu::ResponseStatusOf(message, status));
}

// Only plain http is accepted, with the scheme in any case. The port defaults to 80 and the path
// to "/", and a bracketed IPv6 host loses its brackets. The query stays in the path. Refused are
// https, an empty host, port 0, a port above 65535 and a space in the path.
TEST(MmsHttpTest, ServerUrls) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        unsigned port;
        const char* path;
    } cases[] = {
        {"http://127.0.0.1:8002/mms", true, "127.0.0.1", 8002, "/mms"},
        {"HTTP://mms.example.net", true, "mms.example.net", 80, "/"},
        {"http://[::1]:81/x?y=1", true, "::1", 81, "/x?y=1"},
        {"https://mms.example.net/", false, "", 0, ""},
        {"http://:80/", false, "", 0, ""},
        {"http://host:0/", false, "", 0, ""},
        {"http://host:99999/", false, "", 0, ""},
        {"http://host/a b", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        gwsim::HttpUrl url;
        // ASSERT_EQ stops at the first URL judged wrongly, so a failing case does not go on to
        // compare fields.
        ASSERT_EQ(gwsim::ParseHttpUrl(c.url, url), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(url.host, c.host);
            EXPECT_EQ(url.port, c.port);
            EXPECT_EQ(url.path, c.path);
        }
    }
}

} // namespace
} // namespace tarv
