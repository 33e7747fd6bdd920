#include "libs/acct/AcctLib.h"

#include <gtest/gtest.h>
#include <string>

namespace tarv {
namespace {

TEST(Gsm7Test, DecodesPackedSeptetsWithoutHeader) {
    struct Case {
        const char* data;
        const char* text;
    } cases[] = {
        {"E8329BFD4697D9EC37", "hellohello"},
        {"31D98C56B3DD70", "12345678"},
        {"31D98C56B3DD00", "1234567"}, // the seven spare bits are padding, not an "@"
        {"31D98C56B3DD1A", "1234567"}, // a CR in the spare bits likewise
        {"00", "@"},
        {"", ""},
        {"E8329BZZ", "hel"}, // decoding stops at the first pair that is no hexadecimal number
    };
    for (const Case& c : cases)
        EXPECT_EQ(GSM7ToUTF8String("", c.data), c.text) << c.data;
}

// Splits an SMS-DELIVER PDU with a user data header into the header and the data after it, as
// the gateway stores them in a received message file.
void SplitDeliverPdu(const std::string& pdu, std::string& udh, std::string& data) {
    std::size_t at = 2 + 2 * std::stoul(pdu.substr(0, 2), nullptr, 16); // SMSC address
    at += 2;                                                            // first octet
    std::size_t digits = std::stoul(pdu.substr(at, 2), nullptr, 16);
    at += 4 + digits + digits % 2; // originator address
    at += 2 + 2 + 14 + 2;          // PID, DCS, time stamp, user data length
    std::size_t headerOctets = 1 + std::stoul(pdu.substr(at, 2), nullptr, 16);
    udh = pdu.substr(at, 2 * headerOctets);
    data = pdu.substr(at + 2 * headerOctets);
}

TEST(Gsm7Test, ConcatenatedMessageWithExtensionCharacters) {
    const std::string pdu = "07911326040000F0"
                            "44"
                            "0B911346610089F6"
                            "0000"
                            "20206221450540"
                            "1F"
                            "050003A40201"
                            "A0F2F4B8AC03D53665D086F75E6F7CA00D6A5BD9A400";
    std::string udh, data;
    SplitDeliverPdu(pdu, udh, data);
    ASSERT_EQ(udh, "050003A40201");
    const std::string expected = "Price: 5\u20AC [ok] {\u00C4\u03A9}";
    EXPECT_EQ(GSM7ToUTF8String(udh, data), expected);
    // The header may come without its length octet; the fill bits are the same.
    EXPECT_EQ(GSM7ToUTF8String("0003A40201", data), expected);
    // Without the header's fill bit the same data is garbage: the fill bit matters.
    EXPECT_NE(GSM7ToUTF8String("", data), expected);
}

TEST(Gsm7Test, OutputNeverLongerThanInput) {
    // Eight capital deltas: 14 hexadecimal digits in, 16 bytes of UTF-8 if all were kept.
    std::string data = "10080402814020";
    std::string text = GSM7ToUTF8String("", data);
    EXPECT_EQ(text, "\u0394\u0394\u0394\u0394\u0394\u0394\u0394");
    EXPECT_LE(text.size(), data.size());

    // A trailing escape with nothing after it and an escape before an unassigned code.
    EXPECT_EQ(GSM7ToUTF8String("", "830D"), "\u00A5 "); // an escape as the last septet: a blank
    EXPECT_EQ(GSM7ToUTF8String("", "9B00"), "\u00A3");  // escaped 0x01 falls back to the basic "£"
}

} // namespace
} // namespace tarv
