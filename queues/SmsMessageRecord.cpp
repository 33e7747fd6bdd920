/*
 * Reads one gateway SMS file into a zeroed SmsMessageRecord. The readers copy the bytes into a
 * terminated buffer (on the stack up to kSmsFixedBufferBytes, on the heap above it), then
 * ParseZeroedRecord makes two passes with ForEachLine: one finds the [SMS] or [SMS-IN] header and
 * applies each following line through the kMessageKeys table up to the next section line, the
 * other does the same for [ErrorDetail] with the four retry keys. Lines are cut in place and
 * restored, so the buffer ends as it began. The public helpers cover hex numbers, data coding
 * schemes, UCS-2 to UTF-8, compact timestamps and line-break escapes.
 */
#include "queues/SmsMessageRecord.h"

#include "config/Files.h"
#include "config/Text.h"
#include "config/Values.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the terminated line begins with prefix, letters compared without regard to case.
bool StartsWithNoCase(const char* line, std::string_view prefix) {
    // The terminator test comes before the comparison, so a line shorter than the prefix fails
    // without reading past its end: "[SMS" against "[SMS]" stops at i = 4.
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (line[i] == '\0' || UpperAscii(line[i]) != UpperAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

// Characters with codes 1 to 32 (blanks, tabs, line ends) before a line.
char* SkipLineBlanks(char* position) {
    // Besides blank lines, this passes over the CR or LF that ForEachLine restored at the end of
    // the previous line, which is how the walk reaches the next line.
    while (*position != '\0' && static_cast<unsigned char>(*position) <= 32) {
        ++position;
    }
    return position;
}

// Walks the terminated buffer from position line by line, cutting each line in place for visit
// and restoring it afterwards. visit returns false to stop; the result is then the position just
// after the line it stopped at (its saved line end still in place), otherwise nullptr.
template <typename Visit> char* ForEachLine(char* position, Visit visit) {
    // For "a\r\nb" the visits are "a" and then "b": no empty line is visited between CR and LF,
    // because both count as blanks here.
    for (;;) {
        position = SkipLineBlanks(position);
        if (*position == '\0') {
            return nullptr;
        }
        char saved = '\0';
        char* end = SplitLine(position, saved);
        // The line end is put back before goOn is acted on, so the buffer is whole again on every
        // return.
        const bool goOn = visit(position);
        *end = saved;
        if (!goOn) {
            // The position returned points at the restored CR or LF of the stopping line; the next
            // walk from there skips it as a blank.
            return end;
        }
        // A saved terminator means the line just visited was the last one in the buffer.
        if (saved == '\0') {
            return nullptr;
        }
        position = end;
    }
}

// strnlen stops at capacity, so at most capacity bytes and one terminator are written, which fits
// a field of capacity + 1 bytes: a 60-character value in a 49-character field keeps its first 49.
void CopyValue(char* field, std::size_t capacity, const char* value) {
    const std::size_t length = strnlen(value, capacity);
    std::memcpy(field, value, length);
    field[length] = '\0';
}

// Decimal with the C library's rules (leading white space, an optional sign), without its
// undefined overflow: the value is held at the limits of a 32-bit signed number.
std::int32_t ParseSignedDecimal(const char* text) {
    // These are the characters that isspace accepts in the C locale: space and tab through
    // carriage return.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    long long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        // The magnitude is held at INT32_MAX + 1 on each digit, so the long long never overflows,
        // and "-2147483648" still comes out exact; "99999999999" ends at INT32_MAX, or INT32_MIN
        // with a minus sign.
        if (value > static_cast<long long>(INT32_MAX) + 1) {
            value = static_cast<long long>(INT32_MAX) + 1;
        }
        ++text;
    }
    if (negative) {
        value = -value;
    }
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// How a rule stores its value: copied text, copied text with its escapes undone, the low byte of a
// hex number, a yes/no as 1/0, or bits added to ReceiptFlags.
enum class KeyKind { Text, Data, Hex, Boolean, Receipt };

struct KeyRule {
    std::string_view key; // including its "="
    KeyKind kind;
    std::size_t offset;   // of the field in SmsMessageRecord
    std::size_t capacity; // Text and Data: longest text kept
    std::uint32_t bits;   // Receipt: the bits a yes value adds
};

// Builds a Text rule; its bits stay 0 because only Receipt rules use them.
#define TARV_TEXT_KEY(name, field, capacity)                                                                 \
    KeyRule {                                                                                                \
        name, KeyKind::Text, offsetof(SmsMessageRecord, field), capacity, 0                                  \
    }

// The message keys in the order they are tried; the first whose name begins the line wins.
const KeyRule kMessageKeys[] = {
    TARV_TEXT_KEY("PhoneNumber=", PhoneNumber, kSmsPhoneNumberChars),
    TARV_TEXT_KEY("Sender=", Sender, kSmsSenderChars),
    {"Data=", KeyKind::Data, offsetof(SmsMessageRecord, Data), kSmsDataChars, 0},
    TARV_TEXT_KEY("udh=", udh, kSmsUdhChars),
    TARV_TEXT_KEY("SubmittedBy=", SubmittedBy, kSmsSubmittedByChars),
    TARV_TEXT_KEY("SubmitUser=", SubmitUser, kSmsSubmitUserChars),
    TARV_TEXT_KEY("ServiceType=", ServiceType, kSmsServiceTypeChars),
    TARV_TEXT_KEY("BillingInfo=", BillingInfo, kSmsBillingInfoChars),
    TARV_TEXT_KEY("Validity=", Validity, kSmsValidityChars),
    TARV_TEXT_KEY("SMSCRoute=", SMSCRoute, kSmsSmscRouteChars),
    TARV_TEXT_KEY("SMPPOptions=", SMPPOptions, kSmsSmppOptionsChars),
    TARV_TEXT_KEY("RouteToLocalUser=", RouteToLocalUser, kSmsRouteToLocalUserChars),
    {"pid=", KeyKind::Hex, offsetof(SmsMessageRecord, pid), 0, 0},
    {"dcs=", KeyKind::Hex, offsetof(SmsMessageRecord, dcs), 0, 0},
    {"binary=", KeyKind::Boolean, offsetof(SmsMessageRecord, binary), 0, 0},
    {"ReplyRequested=", KeyKind::Receipt, 0, 0, kReplyRequested},
    {"ReceiptRequested=", KeyKind::Receipt, 0, 0, kReceiptRequested},
    {"ReceiptFailed=", KeyKind::Receipt, 0, 0, kIsReceipt | kReceiptFailed},
    {"ReceiptDelivered=", KeyKind::Receipt, 0, 0, kIsReceipt | kReceiptDelivered},
    {"ReceiptIntransit=", KeyKind::Receipt, 0, 0, kIsReceipt | kReceiptIntransit},
    {"NonDelReceiptRequested=", KeyKind::Receipt, 0, 0, kNonDelReceiptRequested},
    TARV_TEXT_KEY("ReceiptMessageId=", ReceiptMessageId, kSmsReceiptMessageIdChars),
    TARV_TEXT_KEY("ModemName=", ModemName, kSmsModemNameChars),
};

#undef TARV_TEXT_KEY

// Only the first matching rule is applied, then the function returns, and a line whose key is
// unknown changes nothing. When a key repeats, a later line overwrites a Text, Data, Hex or
// Boolean value, while Receipt bits add up and a later "no" never clears a bit set earlier.
void ApplyMessageLine(const char* line, SmsMessageRecord& record) {
    // Each rule's offset comes from offsetof over SmsMessageRecord, so base + offset is the start
    // of that rule's field.
    auto* base = reinterpret_cast<unsigned char*>(&record);
    for (const KeyRule& rule : kMessageKeys) {
        if (!StartsWithNoCase(line, rule.key)) {
            continue;
        }
        const char* value = line + rule.key.size();
        switch (rule.kind) {
        case KeyKind::Text:
            CopyValue(reinterpret_cast<char*>(base + rule.offset), rule.capacity, value);
            break;
        case KeyKind::Data:
            // Unescaping only ever shortens the text, so it still fits the Data field after the
            // copy.
            CopyValue(record.Data, rule.capacity, value);
            UnescapeLineBreaks(record.Data);
            break;
        case KeyKind::Hex:
            // Only the low byte is kept, written as the single byte of the uint8_t field at that
            // offset: "1F4" stores 0xF4.
            base[rule.offset] = static_cast<std::uint8_t>(ParseHexNumber(value) & 0xFF);
            break;
        case KeyKind::Boolean:
            record.binary = IsYes(value) ? 1 : 0;
            break;
        case KeyKind::Receipt:
            if (IsYes(value)) {
                record.ReceiptFlags |= rule.bits;
            }
            break;
        }
        return;
    }
}

// The added numbers 11, 14, 17 and 14 are the lengths of the key names with their "="; any other
// line of the section is ignored.
void ApplyRetryLine(const char* line, SmsMessageRecord& record) {
    if (StartsWithNoCase(line, "RetryCount=")) {
        record.RetryCount = ParseSignedDecimal(line + 11);
    } else if (StartsWithNoCase(line, "LastRetryTime=")) {
        record.LastRetryTime = ParseCompactTimestamp(line + 14);
    } else if (StartsWithNoCase(line, "FirstAttemptTime=")) {
        record.FirstAttemptTime = ParseCompactTimestamp(line + 17);
    } else if (StartsWithNoCase(line, "LastErrorInfo=")) {
        CopyValue(record.LastErrorInfo, kSmsLastErrorInfoChars, line + 14);
    }
}

// Reads the lines of one section from position up to the next section line.
template <typename Apply> void ReadSectionBody(char* position, Apply apply) {
    // A line starting with '[' is the next section's header and ends the body.
    ForEachLine(position, [&](const char* line) {
        if (line[0] == '[') {
            return false;
        }
        apply(line);
        return true;
    });
}

// The two passes over a buffer, into a record that is already zeroed.
void ParseZeroedRecord(char* buffer, SmsMessageRecord& record) {
    // Only the first [SMS] or [SMS-IN] header is used; without one, ForEachLine returns nullptr
    // and every message field stays zero.
    char* message = ForEachLine(buffer, [](const char* line) {
        return !(StartsWithNoCase(line, "[SMS]") || StartsWithNoCase(line, "[SMS-IN]"));
    });
    if (message != nullptr) {
        ReadSectionBody(message, [&](const char* line) { ApplyMessageLine(line, record); });
    }

    // This pass starts again from the start of the buffer, so [ErrorDetail] is found whether it
    // comes before or after the message section.
    char* retry =
        ForEachLine(buffer, [](const char* line) { return !StartsWithNoCase(line, "[ErrorDetail]"); });
    if (retry != nullptr) {
        ReadSectionBody(retry, [&](const char* line) { ApplyRetryLine(line, record); });
    }
}

} // namespace

// Zeroing first makes every key the file lacks read as an empty text or zero.
void ParseSmsMessageBuffer(char* buffer, SmsMessageRecord& record) {
    std::memset(&record, 0, sizeof record);
    ParseZeroedRecord(buffer, record);
}

// The size limit applies to all the bytes given, before the cut at a NUL, so an oversized input
// fails even when a NUL comes early.
bool ReadSmsMessageBytes(std::string_view bytes, SmsMessageRecord& record) {
    std::memset(&record, 0, sizeof record);
    if (bytes.size() > kMaxSmsMessageFileBytes) {
        return false;
    }
    // The text ends at a NUL byte, as a C string read from the file would.
    bytes = bytes.substr(0, bytes.find('\0'));
    // One byte more than kSmsFixedBufferBytes leaves room for the terminator after a text of
    // exactly that length.
    char fixed[kSmsFixedBufferBytes + 1];
    std::unique_ptr<char[]> block;
    char* buffer = fixed;
    if (bytes.size() > kSmsFixedBufferBytes) {
        block.reset(new char[bytes.size() + 16]);
        buffer = block.get();
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    ParseZeroedRecord(buffer, record);
    return true;
}

// A failed fstat or a negative size gives false with the record zeroed, as the other readers leave
// it.
bool ReadSmsMessageFile(int fd, SmsMessageRecord& record) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < 0) {
        std::memset(&record, 0, sizeof record);
        return false;
    }
    return ReadSmsMessageFile(fd, static_cast<std::uint64_t>(info.st_size), record);
}

// ReadFullyAt reads from offset 0, so the file position does not matter, and a short read gives
// false with the record still zeroed.
bool ReadSmsMessageFile(int fd, std::uint64_t fileSize, SmsMessageRecord& record) {
    std::memset(&record, 0, sizeof record);
    if (fileSize > kMaxSmsMessageFileBytes) {
        return false;
    }
    const auto size = static_cast<std::size_t>(fileSize);
    char fixed[kSmsFixedBufferBytes + 1];
    std::unique_ptr<char[]> block;
    char* buffer = fixed;
    if (size > kSmsFixedBufferBytes) {
        block.reset(new char[size + 16]);
        buffer = block.get();
    }
    const std::size_t got = ReadFullyAt(fd, buffer, size, 0);
    // A file that shrank while it was read is being rewritten by its service: the next scan
    // sees it whole. A NUL byte inside ends the text the parser sees.
    if (got != size) {
        return false;
    }
    // The terminator goes after the bytes read; a NUL inside them ends the text the parser sees
    // earlier.
    buffer[size] = '\0';
    ParseZeroedRecord(buffer, record);
    return true;
}

unsigned HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return 0;
}

// Parsing stops at the first non-hex character: "1A;" gives 26, and an empty text or a leading
// blank gives 0.
std::uint32_t ParseHexNumber(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        if (!IsHexDigit(c)) {
            break;
        }
        value = value * 16 + HexDigitValue(c);
    }
    return value;
}

// First test: bits 7, 6, 3 and 2 are all clear, as in 0x00 and 0x10. Second: group F with bit 2
// clear, as in 0xF1 but not 0xF4. Third and fourth: the C and D groups. Example: 0x08 fails every
// test.
bool IsGsm7Dcs(std::uint8_t dcs) {
    const unsigned high = dcs >> 4;
    return (dcs & 0xCC) == 0 || (high == 0xF && (dcs & 0x04) == 0) || high == 0xC || high == 0xD;
}

// True when the top two bits are clear and bit 3 is set (0x08, 0x18), or in the E group (0xE0).
bool IsUcs2Dcs(std::uint8_t dcs) {
    return ((dcs & 0xC0) == 0 && (dcs & 0x08) != 0) || (dcs >> 4) == 0xE;
}

// Each unit takes up to four digits, and a short last group still counts ("41" gives "A"). "00E9"
// gives unit 0xE9, which lies between 0x80 and 0x800 and becomes the two bytes C3 A9. At most
// kMaxUcs2Units units are read.
std::size_t Ucs2HexToUtf8(const char* hex, char* output) {
    std::size_t in = 0;
    std::size_t out = 0;
    for (std::size_t units = 0; units < kMaxUcs2Units && IsHexDigit(hex[in]); ++units) {
        std::uint32_t unit = 0;
        for (int digits = 0; digits < 4 && IsHexDigit(hex[in]); ++digits, ++in) {
            unit = unit * 16 + HexDigitValue(hex[in]);
        }
        // A zero unit ends the text: "004100000042" gives just "A".
        if (unit == 0) {
            break;
        }
        // Written only after the group was consumed: out never passes in, so output may be hex.
        if (unit < 0x80) {
            output[out++] = static_cast<char>(unit);
        } else if (unit < 0x800) {
            output[out++] = static_cast<char>(0xC0 | (unit >> 6));
            output[out++] = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            output[out++] = static_cast<char>(0xE0 | (unit >> 12));
            output[out++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            output[out++] = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    output[out] = '\0';
    return out;
}

std::string Ucs2HexToUtf8(std::string_view hex) {
    // The copy is converted in place through the string's own buffer and then cut to the length
    // returned.
    std::string text(hex);
    text.resize(Ucs2HexToUtf8(text.c_str(), text.data()));
    return text;
}

char* SplitLine(char* position, char& saved) {
    while (*position != '\0' && *position != '\r' && *position != '\n') {
        ++position;
    }
    saved = *position;
    *position = '\0';
    return position;
}

// Any non-digit among the first fourteen characters, or a text shorter than fourteen, selects the
// fallback; dayOfWeek and milliseconds stay 0 either way.
CalendarTime ParseCompactTimestamp(std::string_view text) {
    CalendarTime time{};
    if (text.size() < 14 ||
        !std::all_of(text.begin(), text.begin() + 14, [](char c) { return c >= '0' && c <= '9'; })) {
        time.year = 2000;
        time.month = 1;
        time.day = 1;
        return time;
    }
    auto number = [&](std::size_t from, std::size_t length) {
        std::uint16_t value = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            value = static_cast<std::uint16_t>(value * 10 + (text[i] - '0'));
        }
        return value;
    };
    time.year = number(0, 4);
    time.month = number(4, 2);
    time.day = number(6, 2);
    time.hour = number(8, 2);
    time.minute = number(10, 2);
    time.second = number(12, 2);
    return time;
}

namespace {

// Builds the escaped text in a new string and swaps it in, because each replaced character grows
// by one byte.
void EscapeOne(std::string& text, char from, char letter) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == from) {
            result += '\\';
            result += letter;
        } else {
            result += c;
        }
    }
    text.swap(result);
}

// One pass of the unescaping in place: every backslash + letter becomes to.
std::size_t UnescapeOne(char* text, char letter, char to) {
    // Writes never get ahead of reads, so the text can be rewritten in place. A backslash at the
    // very end meets the terminator instead of the letter and is kept.
    std::size_t out = 0;
    for (std::size_t in = 0; text[in] != '\0'; ++in) {
        if (text[in] == '\\' && text[in + 1] == letter) {
            text[out++] = to;
            ++in;
        } else {
            text[out++] = text[in];
        }
    }
    text[out] = '\0';
    return out;
}

} // namespace

// Neither escape letter is a backslash, so the second pass cannot touch what the first wrote.
void EscapeLineBreaks(std::string& text) {
    EscapeOne(text, '\r', 'r');
    EscapeOne(text, '\n', 'n');
}

// The length returned is that of the second pass, which is the final text.
std::size_t UnescapeLineBreaks(char* text) {
    UnescapeOne(text, 'r', '\r');
    return UnescapeOne(text, 'n', '\n');
}

void UnescapeLineBreaks(std::string& text) {
    // The pushed NUL is the terminator the C routine needs. Resizing to the returned length drops
    // it, and also drops anything after an earlier NUL in the text, because the unescaping stops
    // there.
    text.push_back('\0');
    text.resize(UnescapeLineBreaks(text.data()));
}

} // namespace tarv
