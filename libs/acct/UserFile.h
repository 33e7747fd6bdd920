#pragma once
// The gateway's user file: its accounts (web-interface logins, SMPP clients, receivers of routed
// messages), exchanged one fixed 522-byte UserRecord at a time. The file is an SQLite database
// in the private-data directory (write-ahead log, busy time-out), so the services read it while
// the console writes, and two consoles may edit it at once without losing an account.
//
// Records are ordered by user name without regard to case; an index is a position in that order
// and stays valid until the file changes. A handle sees its own changes at once and the changes
// of other processes at its next call, with one allowance for lists: SMSGetUserRecord reads a
// run of records together and serves the following indexes of that run from memory for up to
// half a second.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

// One account as the gateway exchanges it: text fields NUL-terminated in fixed slots, every byte
// that is no field zero. The text is stored byte for byte (the console writes UTF-8).
inline constexpr std::size_t kUserRecordSize = 522;

struct UserRecord {
    std::uint8_t bytes[kUserRecordSize];
};
static_assert(sizeof(UserRecord) == kUserRecordSize);

// The slots (offset, size including the terminator) and flag bytes.
inline constexpr std::size_t kUserNameOffset = 0, kUserNameSlot = 51;
inline constexpr std::size_t kPasswordOffset = 51, kPasswordSlot = 51;
inline constexpr std::size_t kFullNameOffset = 102, kFullNameSlot = 101;
inline constexpr std::size_t kWebLoginDisabledOffset = 203; // 0 = web login enabled, 1 = disabled
inline constexpr std::size_t kSmppLoginOffset = 204;        // 1 = SMPP login enabled
inline constexpr std::size_t kAllowedIpOffset = 225, kAllowedIpSlot = 50;
inline constexpr std::size_t kWebMenuOffset = 419;        // a kWebMenu* code
inline constexpr std::size_t kAdminAccessOffset = 420;    // kAdminAccessCode or 0
inline constexpr std::size_t kAcceptReceivedOffset = 421; // 1 = accepts received messages

// Web menu option codes: all options, text SMS only, then three further codes of the series.
inline constexpr std::uint8_t kWebMenuAllOptions = 176;
inline constexpr std::uint8_t kWebMenuTextSmsOnly = 177;
inline constexpr std::uint8_t kWebMenuLastCode = 180;
inline constexpr std::uint8_t kAdminAccessCode = 106; // the letter "j"

// The text of a slot: up to its first NUL, never beyond the slot.
std::string RecordText(const UserRecord& record, std::size_t offset, std::size_t slot);
// Writes text into a slot, NUL-padded to its end; text longer than slot - 1 bytes is cut at the
// last whole UTF-8 character that fits.
void SetRecordText(UserRecord& record, std::size_t offset, std::size_t slot, std::string_view text);
inline std::string RecordUserName(const UserRecord& record) {
    return RecordText(record, kUserNameOffset, kUserNameSlot);
}

// A user name becomes a directory name under USERS/: refused when empty, "." or "..", or when it
// holds "/", a NUL or a control character, or is longer than the slot holds.
bool IsValidUserName(std::string_view name);

// The access values of SMSOpenUserFile.
inline constexpr std::uint32_t kUserFileRead = 0x80000000u;
inline constexpr std::uint32_t kUserFileReadWrite = 0xC0000000u;

struct UserFile;
using UserFileHandle = UserFile*;

// Where the user file lies: <private-data>users.db.
std::string UserFilePath();

// Opens the user file (creating an empty one when it is missing and the caller may write there),
// readable by the owner and the gateway's service group only. access is kUserFileRead or
// kUserFileReadWrite; a handle opened for reading refuses every write. Non-zero on success;
// *handle is nullptr on failure. Every call below accepts a null handle and then fails.
int SMSOpenUserFile(UserFileHandle* handle, std::uint32_t access);

// The number of accounts (0 for a null handle).
long SMSGetRecordCount(UserFileHandle handle);

// The account at a 0-based index of the name order; non-zero while the index exists.
int SMSGetUserRecord(UserFileHandle handle, long index, UserRecord* record);

// The first account whose name begins with text (without regard to case) and its index; -1 when
// none does. An empty text matches the first account.
long SMSFindFirstUserRecord(UserFileHandle handle, const char* text, UserRecord* record);

// The account of that name (without regard to case); non-zero when it exists. record may be null.
int SMSFindUserRecord(UserFileHandle handle, const char* name, UserRecord* record);

// Stores the record under its user name, replacing an account whose name differs only in case
// (the new spelling is kept). Zero when the handle is read-only, the name is not valid
// (IsValidUserName) or the file cannot be written.
int SMSAddUser(UserFileHandle handle, const UserRecord* record);

// Removes the account of that name (read up to its NUL, at most one name slot, so a record's
// first field may be passed). Non-zero when the file holds no such account afterwards.
int SMSDeleteUser(UserFileHandle handle, const char* name);

void SMSCloseUserFile(UserFileHandle handle);

} // namespace tarv
