#pragma once
// One SMS request file or received SMS file read into a fixed-size record: the keys of its
// [SMS] or [SMS-IN] section and the retry details of its [ErrorDetail] section. Also the small
// text routines the queue listings use to show message text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

// Longest text kept per field; longer values are cut. Each field holds one more byte for the
// terminator.
inline constexpr std::size_t kSmsPhoneNumberChars = 149;
inline constexpr std::size_t kSmsSenderChars = 149;
inline constexpr std::size_t kSmsDataChars = 8191;
inline constexpr std::size_t kSmsUdhChars = 499;
inline constexpr std::size_t kSmsSubmittedByChars = 499;
inline constexpr std::size_t kSmsSubmitUserChars = 249;
inline constexpr std::size_t kSmsServiceTypeChars = 99;
inline constexpr std::size_t kSmsRouteToLocalUserChars = 99;
inline constexpr std::size_t kSmsSmppOptionsChars = 499;
inline constexpr std::size_t kSmsSmscRouteChars = 99;
inline constexpr std::size_t kSmsValidityChars = 49;
inline constexpr std::size_t kSmsBillingInfoChars = 49;
inline constexpr std::size_t kSmsLastErrorInfoChars = 199;
inline constexpr std::size_t kSmsModemNameChars = 149;
inline constexpr std::size_t kSmsReceiptMessageIdChars = 149;

// Files up to this size are read into a fixed buffer on the stack; larger ones into a heap block.
inline constexpr std::size_t kSmsFixedBufferBytes = 8192;
// A message file larger than this is not a message the gateway wrote: it is not read at all, so a
// stray huge file in a queue cannot make a scan allocate without bound.
inline constexpr std::size_t kMaxSmsMessageFileBytes = 1024 * 1024;

// Calendar time with the field layout of the platform's system time. Plain data: value-initialise.
struct CalendarTime {
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t dayOfWeek;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t milliseconds;
    friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};

// Bits of SmsMessageRecord::ReceiptFlags. A receipt kind sets the "is a receipt" bit as well.
enum ReceiptFlagBits : std::uint32_t {
    kReplyRequested = 0x01,
    kReceiptRequested = 0x02,
    kIsReceipt = 0x04,
    kReceiptDelivered = 0x08,
    kReceiptIntransit = 0x10,
    kReceiptFailed = 0x20,
    kNonDelReceiptRequested = 0x40,
};

struct SmsMessageRecord {
    char PhoneNumber[kSmsPhoneNumberChars + 1];
    char Sender[kSmsSenderChars + 1];
    char Data[kSmsDataChars + 1]; // line-break escapes already turned into CR and LF
    char udh[kSmsUdhChars + 1];
    char SubmittedBy[kSmsSubmittedByChars + 1];
    char SubmitUser[kSmsSubmitUserChars + 1];
    char ServiceType[kSmsServiceTypeChars + 1];
    char RouteToLocalUser[kSmsRouteToLocalUserChars + 1];
    char SMPPOptions[kSmsSmppOptionsChars + 1];
    char SMSCRoute[kSmsSmscRouteChars + 1];
    char Validity[kSmsValidityChars + 1];
    char BillingInfo[kSmsBillingInfoChars + 1];
    char LastErrorInfo[kSmsLastErrorInfoChars + 1];
    char ModemName[kSmsModemNameChars + 1];
    std::uint8_t pid;
    std::uint8_t dcs;
    std::int32_t binary;
    std::int32_t RetryCount;
    std::uint32_t ReceiptFlags;
    CalendarTime LastRetryTime;
    CalendarTime FirstAttemptTime;
    char ReceiptMessageId[kSmsReceiptMessageIdChars + 1];
};

// Fills record from an open file (read from its current start, whatever the file position).
// The record is zeroed first. False, with the all-zero record, when the file's size cannot be
// taken, it cannot be read whole, or it is larger than kMaxSmsMessageFileBytes. A NUL byte ends
// the text: what comes before it is read, as the service reads it.
bool ReadSmsMessageFile(int fd, SmsMessageRecord& record);
// The same for a caller that has just taken the file's size (a scan, from its directory entry).
bool ReadSmsMessageFile(int fd, std::uint64_t fileSize, SmsMessageRecord& record);

// The same over bytes already in memory (the contents of a file). Same results.
bool ReadSmsMessageBytes(std::string_view bytes, SmsMessageRecord& record);

// Parses a terminated buffer in place: line ends are cut and restored while it is read, so the
// buffer is unchanged afterwards. The record is zeroed first. Used by both readers above.
void ParseSmsMessageBuffer(char* buffer, SmsMessageRecord& record);

// 0 to 15 for "0"-"9", "a"-"f", "A"-"F"; 0 for anything else.
unsigned HexDigitValue(char c);

// Value of the leading run of hexadecimal digits, wrapping at 32 bits; no blanks are skipped.
std::uint32_t ParseHexNumber(std::string_view text);

// Data coding scheme tests (3GPP TS 23.038): default alphabet, or UCS-2. 8-bit data is neither.
bool IsGsm7Dcs(std::uint8_t dcs);
bool IsUcs2Dcs(std::uint8_t dcs);

// Turns hexadecimal UCS-2 text (four digits per unit) into terminated UTF-8 at output and returns
// its length. Output never needs more room than strlen(hex) + 1, so output may be hex itself.
inline constexpr std::size_t kMaxUcs2Units = 8192;
std::size_t Ucs2HexToUtf8(const char* hex, char* output);
std::string Ucs2HexToUtf8(std::string_view hex);

// Finds the first CR, LF or terminator from position, saves it in saved, writes a terminator
// there and returns its position. The caller writes saved back before it moves on.
char* SplitLine(char* position, char& saved);

// Fourteen leading digits YYYYMMDDhhmmss give that time (no range check); anything else gives
// 2000-01-01 00:00:00.
CalendarTime ParseCompactTimestamp(std::string_view text);

// CR becomes backslash + "r", then LF becomes backslash + "n". There is no escape for a
// backslash itself, so a text holding backslash + "r" does not survive the round trip.
void EscapeLineBreaks(std::string& text);
// Backslash + "r" becomes CR, then backslash + "n" becomes LF; any other backslash stays.
// In place; returns the new length.
std::size_t UnescapeLineBreaks(char* text);
void UnescapeLineBreaks(std::string& text);

} // namespace tarv
