// GSM 03.38 default alphabet: packed septets in hexadecimal text to UTF-8.

#include "libs/acct/AcctLib.h"

#include <cstdint>
#include <vector>

namespace tarv {
namespace {

constexpr int kSeptetBits = 7;
constexpr int kOctetBits = 8;
constexpr std::uint8_t kEscape = 0x1B;
constexpr char32_t kEscapeShownAs = U' '; // an escape with nothing after it

// The default alphabet, indexed by septet value.
constexpr char32_t kBasic[128] = {
    U'@',      U'\u00A3', U'$',      U'\u00A5', U'\u00E8', U'\u00E9', U'\u00F9', U'\u00EC', // 0x00
    U'\u00F2', U'\u00C7', U'\n',     U'\u00D8', U'\u00F8', U'\r',     U'\u00C5', U'\u00E5', // 0x08
    U'\u0394', U'_',      U'\u03A6', U'\u0393', U'\u039B', U'\u03A9', U'\u03A0', U'\u03A8', // 0x10
    U'\u03A3', U'\u0398', U'\u039E', U'\u00A0', U'\u00C6', U'\u00E6', U'\u00DF', U'\u00C9', // 0x18
    U' ',      U'!',      U'"',      U'#',      U'\u00A4', U'%',      U'&',      U'\'',     // 0x20
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',      // 0x28
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',      // 0x30
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',      // 0x38
    U'\u00A1', U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',      // 0x40
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',      // 0x48
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',      // 0x50
    U'X',      U'Y',      U'Z',      U'\u00C4', U'\u00D6', U'\u00D1', U'\u00DC', U'\u00A7', // 0x58
    U'\u00BF', U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',      // 0x60
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',      // 0x68
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',      // 0x70
    U'x',      U'y',      U'z',      U'\u00E4', U'\u00F6', U'\u00F1', U'\u00FC', U'\u00E0', // 0x78
};

// The extension table reached through the escape septet. An escaped septet without an entry is
// shown as its default-alphabet character, as receivers are told to do.
char32_t Extension(std::uint8_t septet) {
    switch (septet) {
    case 0x0A:
        return U'\f';
    case 0x14:
        return U'^';
    case 0x28:
        return U'{';
    case 0x29:
        return U'}';
    case 0x2F:
        return U'\\';
    case 0x3C:
        return U'[';
    case 0x3D:
        return U'~';
    case 0x3E:
        return U']';
    case 0x40:
        return U'|';
    case 0x65:
        return U'\u20AC';
    default:
        return kBasic[septet];
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Octets of hexadecimal text, up to the first pair that is no hexadecimal number.
std::vector<std::uint8_t> HexOctets(std::string_view hex) {
    std::vector<std::uint8_t> octets;
    octets.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            break;
        octets.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return octets;
}

// The length of the user data header in octets, its length octet included. The header text may
// come with or without that length octet; with it, the first octet counts the ones after it.
std::size_t HeaderOctets(std::string_view udhHex) {
    std::vector<std::uint8_t> udh = HexOctets(udhHex);
    if (udh.empty())
        return 0;
    if (udh[0] == udh.size() - 1)
        return udh.size();
    return udh.size() + 1;
}

void AppendUtf8(std::string& out, char32_t c) {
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

std::size_t Utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

} // namespace

std::string GSM7ToUTF8String(std::string_view udhHex, std::string_view dataHex) {
    std::vector<std::uint8_t> data = HexOctets(dataHex);
    // The septets after a header start on the next septet boundary of the whole user data.
    std::size_t headerBits = HeaderOctets(udhHex) * kOctetBits;
    std::size_t fill = (kSeptetBits - headerBits % kSeptetBits) % kSeptetBits;
    std::size_t totalBits = data.size() * kOctetBits;
    std::size_t count = totalBits > fill ? (totalBits - fill) / kSeptetBits : 0;

    std::vector<std::uint8_t> septets;
    septets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t bit = fill + i * kSeptetBits;
        unsigned value = data[bit / kOctetBits] >> (bit % kOctetBits);
        if (bit % kOctetBits > 1 && bit / kOctetBits + 1 < data.size())
            value |= static_cast<unsigned>(data[bit / kOctetBits + 1]) << (kOctetBits - bit % kOctetBits);
        septets.push_back(static_cast<std::uint8_t>(value & 0x7F));
    }
    // When the septets fill the data exactly, the last one may be the seven spare bits of the
    // final octet: zero bits or a CR there are padding, not a character. (A message that really
    // ends in "@" at such a length cannot be told apart without the septet count.)
    std::size_t usable = totalBits > fill ? totalBits - fill : 0;
    if (!septets.empty() && usable % kSeptetBits == 0 && (septets.back() == 0 || septets.back() == '\r'))
        septets.pop_back();

    // The text must fit the buffer the hexadecimal input came in; decoding stops before the
    // first character that would not fit.
    std::size_t limit = dataHex.size();
    std::string out;
    for (std::size_t i = 0; i < septets.size(); ++i) {
        char32_t c;
        if (septets[i] == kEscape)
            c = (i + 1 < septets.size()) ? Extension(septets[++i]) : kEscapeShownAs;
        else
            c = kBasic[septets[i]];
        if (out.size() + Utf8Length(c) > limit)
            break;
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace tarv
