#pragma once
// SMS-SUBMIT PDUs (3GPP TS 23.040) in the hexadecimal text a modem takes after AT+CMGS=<length>:
// the gateway simulator writes them, the modem simulator reads them back to record what it was
// asked to send. Only what one message needs: no concatenation.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarv::pdu {

// The longest user data of one message: 160 septets in the default alphabet, 140 octets
// (70 UCS-2 units) otherwise.
inline constexpr std::size_t kMaxSeptets = 160;
inline constexpr std::size_t kMaxUcs2Units = 70;

struct SubmitPdu {
    std::string hex;            // the whole PDU, an empty SMSC part ("00") first
    std::size_t tpduOctets = 0; // the length AT+CMGS wants: the octets after the SMSC part
};

// Encodes a message to a number (digits, optional leading "+"; UTF-8 text). The default alphabet
// is used when every character has a place in it (extension characters take two septets),
// UCS-2 otherwise. False, with error set, for a number that is not digits after at most one "+",
// a text that does not fit one message, or text that is not valid UTF-8.
bool EncodeSubmitPdu(std::string_view number, std::string_view text, SubmitPdu& pdu, std::string& error);

struct DecodedSubmit {
    std::string smsc;   // the service centre address in the PDU, empty when the modem's default
    std::string number; // the destination, "+" in front of an international number
    std::string text;   // UTF-8; 8-bit data as hexadecimal text
    unsigned dcs = 0;
    std::size_t tpduOctets = 0;
};

// Decodes hexadecimal SMS-SUBMIT text, with its SMSC part in front. False, with error set, when the
// text is no well-formed SMS-SUBMIT.
bool DecodeSubmitPdu(std::string_view hex, DecodedSubmit& decoded, std::string& error);

} // namespace tarv::pdu
