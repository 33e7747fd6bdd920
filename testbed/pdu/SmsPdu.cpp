/*
 * Encodes a phone number and UTF-8 text as the uppercase hexadecimal of an SMS-SUBMIT PDU with an
 * empty service-centre field. The encoder uses the default 7-bit alphabet when every character has
 * a place in it, and UCS-2 otherwise. DecodeSubmitPdu reads such hex back into service centre,
 * number, coding scheme and text, stepping through the octets with an OctetReader. Both functions
 * report tpduOctets, the length without the service-centre part.
 */
#include "testbed/pdu/SmsPdu.h"

#include "libs/acct/AcctLib.h"

#include <cstdint>
#include <vector>

namespace tarv::pdu {
namespace {

// The low two bits set the message type. The validity-format bits are zero.
constexpr std::uint8_t kSubmitNoValidity = 0x01; // SMS-SUBMIT, no validity period
constexpr std::uint8_t kMessageTypeMask = 0x03;
// Bits 3 and 4 of the first octet give the validity-period format.
constexpr std::uint8_t kValidityMask = 0x18;
constexpr std::uint8_t kUdhiBit = 0x40;
constexpr std::uint8_t kInternational = 0x91;
constexpr std::uint8_t kUnknownType = 0x81;
constexpr std::uint8_t kDcsGsm7 = 0x00;
constexpr std::uint8_t kDcsUcs2 = 0x08;
constexpr std::uint8_t kGsmEscape = 0x1B;
constexpr std::size_t kMaxAddressDigits = 20;

// The default alphabet by septet value; the encoder looks characters up here.
constexpr char32_t kBasic[128] = {
    U'@',      U'\u00A3', U'$',      U'\u00A5', U'\u00E8', U'\u00E9', U'\u00F9', U'\u00EC', U'\u00F2',
    U'\u00C7', U'\n',     U'\u00D8', U'\u00F8', U'\r',     U'\u00C5', U'\u00E5', U'\u0394', U'_',
    U'\u03A6', U'\u0393', U'\u039B', U'\u03A9', U'\u03A0', U'\u03A8', U'\u03A3', U'\u0398', U'\u039E',
    U'\u00A0', U'\u00C6', U'\u00E6', U'\u00DF', U'\u00C9', U' ',      U'!',      U'"',      U'#',
    U'\u00A4', U'%',      U'&',      U'\'',     U'(',      U')',      U'*',      U'+',      U',',
    U'-',      U'.',      U'/',      U'0',      U'1',      U'2',      U'3',      U'4',      U'5',
    U'6',      U'7',      U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',
    U'?',      U'\u00A1', U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',      U'P',
    U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',      U'X',      U'Y',
    U'Z',      U'\u00C4', U'\u00D6', U'\u00D1', U'\u00DC', U'\u00A7', U'\u00BF', U'a',      U'b',
    U'c',      U'd',      U'e',      U'f',      U'g',      U'h',      U'i',      U'j',      U'k',
    U'l',      U'm',      U'n',      U'o',      U'p',      U'q',      U'r',      U's',      U't',
    U'u',      U'v',      U'w',      U'x',      U'y',      U'z',      U'\u00E4', U'\u00F6', U'\u00F1',
    U'\u00FC', U'\u00E0',
};

// An extension character is written as the escape septet followed by its own septet, so it takes
// two septets of the length.
struct ExtensionEntry {
    char32_t c;
    std::uint8_t septet;
};
constexpr ExtensionEntry kExtension[] = {{U'\f', 0x0A}, {U'^', 0x14},     {U'{', 0x28}, {U'}', 0x29},
                                         {U'\\', 0x2F}, {U'[', 0x3C},     {U'~', 0x3D}, {U']', 0x3E},
                                         {U'|', 0x40},  {U'\u20AC', 0x65}};

const char kHexDigits[] = "0123456789ABCDEF";

// Writes the low eight bits as two uppercase hex digits, high nibble first: 0x1F gives "1F".
void AppendOctet(std::string& hex, unsigned octet) {
    hex += kHexDigits[(octet >> 4) & 0x0F];
    hex += kHexDigits[octet & 0x0F];
}

// Returns -1 for anything that is not a hex digit, in either case.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool DecodeUtf8(std::string_view text, std::vector<char32_t>& out) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives how many continuation bytes follow, from 0 to 3. The value 9 marks a
        // lead byte that cannot start a sequence.
        std::size_t extra = lead < 0x80           ? 0
                            : (lead >> 5) == 0x6  ? 1
                            : (lead >> 4) == 0xE  ? 2
                            : (lead >> 3) == 0x1E ? 3
                                                  : 9;
        // Fails on a sequence cut short by the end of the text.
        if (extra == 9 || i + extra >= text.size())
            return false;
        // The mask keeps the value bits of a multi-byte lead: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(c);
        i += extra + 1;
    }
    return true;
}

// The septets of the text in the default alphabet; false when some character has no place there.
bool ToSeptets(const std::vector<char32_t>& text, std::vector<std::uint8_t>& septets) {
    // The basic table is searched first, so a character found there never uses an escape. On
    // false, septets holds a partial result that the caller ignores.
    for (char32_t c : text) {
        bool found = false;
        for (unsigned s = 0; s < 128 && !found; ++s) {
            if (kBasic[s] == c) {
                septets.push_back(static_cast<std::uint8_t>(s));
                found = true;
            }
        }
        for (const ExtensionEntry& entry : kExtension) {
            if (!found && entry.c == c) {
                septets.push_back(kGsmEscape);
                septets.push_back(entry.septet);
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

std::string PackSeptets(const std::vector<std::uint8_t>& septets) {
    // Septet i starts at bit 7*i. Its low bits go into octet bit/8, and the high bits spill into
    // the next octet when bit%8 is above 1. Septets 0x41 and 0x42 fill (14+7)/8 = 2 octets: 0x41,
    // then 0x42>>1 = 0x21, giving "4121".
    std::vector<std::uint8_t> octets((septets.size() * 7 + 7) / 8, 0);
    for (std::size_t i = 0; i < septets.size(); ++i) {
        std::size_t bit = i * 7;
        octets[bit / 8] |= static_cast<std::uint8_t>(septets[i] << (bit % 8));
        if (bit % 8 > 1)
            octets[bit / 8 + 1] |= static_cast<std::uint8_t>(septets[i] >> (8 - bit % 8));
    }
    std::string hex;
    for (std::uint8_t octet : octets)
        AppendOctet(hex, octet);
    return hex;
}

// Reads octets from hexadecimal text, one at a time.
class OctetReader {
  public:
    explicit OctetReader(std::string_view hex) : hex_(hex) {}
    // On failure the position does not move.
    bool Next(unsigned& octet) {
        if (position_ + 2 > hex_.size())
            return false;
        int high = HexValue(hex_[position_]), low = HexValue(hex_[position_ + 1]);
        if (high < 0 || low < 0)
            return false;
        position_ += 2;
        octet = static_cast<unsigned>(high * 16 + low);
        return true;
    }
    // Stops at the first octet that cannot be read; octets read before that stay consumed.
    bool Skip(std::size_t octets) {
        unsigned ignored = 0;
        for (std::size_t i = 0; i < octets; ++i)
            if (!Next(ignored))
                return false;
        return true;
    }
    std::string_view Rest() const { return hex_.substr(position_); }
    std::size_t OctetsRead() const { return position_ / 2; }

  private:
    std::string_view hex_;
    std::size_t position_ = 0;
};

// A semi-octet address of digitCount digits; "+" in front for the international type.
bool ReadAddress(OctetReader& reader, std::size_t digitCount, unsigned type, std::string& address) {
    // Digits come two per octet, low nibble first. The leading "+" does not count toward
    // digitCount. For an odd count, the high nibble of the last octet is filler and the size check
    // skips it. With count 5, octets 21 43 F5 give "12345".
    if (type == kInternational)
        address = "+";
    for (std::size_t read = 0; read < digitCount; read += 2) {
        unsigned octet = 0;
        if (!reader.Next(octet))
            return false;
        for (unsigned nibble : {octet & 0x0F, octet >> 4}) {
            if (address.size() - (type == kInternational ? 1 : 0) >= digitCount)
                break;
            // A nibble above 9 inside the digit count makes the address invalid.
            if (nibble > 9)
                return false;
            address += static_cast<char>('0' + nibble);
        }
    }
    return true;
}

std::string Ucs2ToUtf8(std::string_view hex, std::size_t octets) {
    std::string out;
    // Reads four hex digits per UCS-2 unit. Here i counts hex digits, so i/2 is the number of
    // octets used. Units are at most 0xFFFF, so one to three UTF-8 bytes are enough.
    for (std::size_t i = 0; i + 3 < hex.size() && i / 2 < octets; i += 4) {
        char32_t c = 0;
        for (std::size_t k = 0; k < 4; ++k)
            c = c * 16 + static_cast<char32_t>(HexValue(hex[i + k]));
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

bool EncodeSubmitPdu(std::string_view number, std::string_view text, SubmitPdu& pdu, std::string& error) {
    // "+4712345678" is international with digits "4712345678". Without "+", all the text must be
    // digits.
    bool international = !number.empty() && number.front() == '+';
    std::string_view digits = international ? number.substr(1) : number;
    if (digits.empty() || digits.size() > kMaxAddressDigits ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        error = "invalid phone number";
        return false;
    }
    std::vector<char32_t> characters;
    if (!DecodeUtf8(text, characters)) {
        error = "message text is not valid UTF-8";
        return false;
    }
    std::vector<std::uint8_t> septets;
    bool gsm7 = ToSeptets(characters, septets);
    // UCS-2 needs every character in the 16-bit range and no more than kMaxUcs2Units of them.
    bool fitsUcs2 = characters.size() <= kMaxUcs2Units;
    for (char32_t c : characters)
        fitsUcs2 = fitsUcs2 && c <= 0xFFFF;
    // When 7-bit encoding is possible it is always chosen. Text that fits the alphabet but exceeds
    // kMaxSeptets is refused, not sent as UCS-2.
    if ((gsm7 && septets.size() > kMaxSeptets) || (!gsm7 && !fitsUcs2)) {
        error = "message too long for one SMS";
        return false;
    }

    // An SMSC length of zero, so the modem uses its own service centre.
    std::string hex = "00"; // the modem's own service centre
    AppendOctet(hex, kSubmitNoValidity);
    AppendOctet(hex, 0x00); // message reference: the modem fills it in
    AppendOctet(hex, static_cast<unsigned>(digits.size()));
    AppendOctet(hex, international ? kInternational : kUnknownType);
    // Digits are swapped in pairs, with F filling an odd end: "12345" becomes 21 43 F5.
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned low = static_cast<unsigned>(digits[i] - '0');
        unsigned high = i + 1 < digits.size() ? static_cast<unsigned>(digits[i + 1] - '0') : 0x0F;
        AppendOctet(hex, high << 4 | low);
    }
    AppendOctet(hex, 0x00); // protocol identifier
    if (gsm7) {
        AppendOctet(hex, kDcsGsm7);
        // For 7-bit data the length counts septets, escapes included. For UCS-2 it counts octets,
        // two per character.
        AppendOctet(hex, static_cast<unsigned>(septets.size()));
        hex += PackSeptets(septets);
    } else {
        AppendOctet(hex, kDcsUcs2);
        AppendOctet(hex, static_cast<unsigned>(characters.size() * 2));
        for (char32_t c : characters) {
            AppendOctet(hex, static_cast<unsigned>(c >> 8));
            AppendOctet(hex, static_cast<unsigned>(c & 0xFF));
        }
    }
    pdu.hex = hex;
    // Subtracts the SMSC length octet: 40 hex digits are 20 octets, so tpduOctets is 19.
    pdu.tpduOctets = hex.size() / 2 - 1;
    return true;
}

bool DecodeSubmitPdu(std::string_view hex, DecodedSubmit& decoded, std::string& error) {
    // Resets decoded, so a failure never leaves fields from an earlier decode.
    decoded = DecodedSubmit();
    auto fail = [&](const char* why) {
        error = why;
        return false;
    };
    if (hex.size() % 2 != 0)
        return fail("odd number of hexadecimal digits");
    OctetReader reader(hex);
    unsigned smscLength = 0, smscType = 0;
    if (!reader.Next(smscLength))
        return fail("no SMSC length");
    if (smscLength > 0) {
        // The SMSC length counts the type octet plus the address octets, so it holds (length - 1)
        // * 2 digits.
        if (!reader.Next(smscType) || !ReadAddress(reader, (smscLength - 1) * 2, smscType, decoded.smsc))
            return fail("bad SMSC address");
        // A filler nibble F ends an odd-length SMSC address: the reader stops at it.
    }
    std::size_t tpduStart = reader.OctetsRead();
    unsigned first = 0, reference = 0, digitCount = 0, type = 0, pid = 0, dcs = 0, udl = 0;
    // Only the message-type bits must be 01; the validity, UDHI and other bits are read further
    // on.
    if (!reader.Next(first) || (first & kMessageTypeMask) != kSubmitNoValidity)
        return fail("not an SMS-SUBMIT");
    if (!reader.Next(reference) || !reader.Next(digitCount) || !reader.Next(type) ||
        !ReadAddress(reader, digitCount, type, decoded.number))
        return fail("bad destination address");
    if (!reader.Next(pid) || !reader.Next(dcs))
        return fail("no protocol identifier or coding scheme");
    unsigned validity = (first & kValidityMask) >> 3;
    // Validity format 0 has no field, format 2 has one octet, and formats 1 and 3 take seven
    // octets.
    if (!reader.Skip(validity == 0 ? 0 : validity == 2 ? 1 : 7))
        return fail("bad validity period");
    if (!reader.Next(udl))
        return fail("no user data length");
    decoded.dcs = dcs;
    std::string_view data = reader.Rest();
    // Data is 7-bit when the coding bits of a general-group DCS are 00, or when the F0 group has
    // bit 2 clear. It is UCS-2 when the general-group coding bits are 10. Any other coding is
    // copied out as hex.
    bool sevenBit = (dcs & 0xCC) == 0x00 || ((dcs & 0xF0) == 0xF0 && (dcs & 0x04) == 0);
    bool ucs2 = (dcs & 0xCC) == 0x08;
    // For 7-bit data the UDL counts septets, so a UDL of 160 means 140 octets.
    std::size_t dataOctets = sevenBit ? (udl * 7 + 7) / 8 : udl;
    // The data must fill exactly the length given, with nothing left over.
    if (data.size() != dataOctets * 2)
        return fail("user data length does not match the data");
    std::string udh;
    std::size_t headerOctets = 0;
    if (first & kUdhiBit) {
        int high = data.size() >= 2 ? HexValue(data[0]) : -1, low = data.size() >= 2 ? HexValue(data[1]) : -1;
        if (high < 0 || low < 0)
            return fail("bad user data header");
        // The first octet of the header gives the header length without itself, hence the +1.
        headerOctets = static_cast<std::size_t>(high * 16 + low) + 1;
        if (headerOctets * 2 > data.size())
            return fail("bad user data header");
        udh = std::string(data.substr(0, headerOctets * 2));
    }
    std::string_view body = data.substr(headerOctets * 2);
    // The 7-bit body goes to GSM7ToUTF8String together with the header. The UCS-2 and raw bodies
    // leave the header out.
    if (sevenBit)
        decoded.text = GSM7ToUTF8String(udh, body);
    else if (ucs2)
        decoded.text = Ucs2ToUtf8(body, body.size() / 2);
    else
        decoded.text = std::string(body);
    // Counted from the first TPDU octet, so the service-centre part is left out.
    decoded.tpduOctets = hex.size() / 2 - tpduStart;
    return true;
}

} // namespace tarv::pdu
