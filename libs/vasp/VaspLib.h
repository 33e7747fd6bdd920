#pragma once
// The gateway's MM7/EAIF account store: the inbound MM7/EAIF client accounts (one per user
// account that may log in over MM7/EAIF) and the outbound accounts the gateway itself uses
// towards an operator's MMSC. Kept in an SQLite database in the private-data directory, made
// readable by the gateway's service group only (it holds passwords). Each call opens and
// closes the store, so a call sees every change made before it, by any process.
//
// Names compare without regard to case (ASCII letters); a name is read up to its NUL and at
// most kMm7NameSlot - 1 bytes, so the first field of a record may be passed as a name.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarv {

inline constexpr std::size_t kMm7AccountRecordSize = 511;

// One MM7/EAIF account as the gateway exchanges it; bytes that are no field are zero.
struct Mm7AccountRecord {
    std::uint8_t bytes[kMm7AccountRecordSize];
};
static_assert(sizeof(Mm7AccountRecord) == kMm7AccountRecordSize);

// The slots (offset, size including the terminator) and flag bytes the console fills.
inline constexpr std::size_t kMm7NameOffset = 0, kMm7NameSlot = 51;
inline constexpr std::size_t kMm7PasswordOffset = 51, kMm7PasswordSlot = 51;
inline constexpr std::size_t kMm7FullNameOffset = 102, kMm7FullNameSlot = 101;
inline constexpr std::size_t kMm7EnabledOffset = 203; // written 1
inline constexpr std::size_t kMm7Flag204Offset = 204; // written 0
inline constexpr std::size_t kMm7Flag205Offset = 205; // written 1
inline constexpr std::size_t kMm7Flag206Offset = 206; // written 1
inline constexpr std::size_t kMm7AllowedIpOffset = 267, kMm7AllowedIpSlot = 50;

// Where the store lies: <private-data>vasp.db.
std::string VaspStorePath();

// Inbound MM7/EAIF accounts.
// Non-zero when an account of that name exists; its record is copied into record (may be null).
int VASPFindUserRecord(const char* name, Mm7AccountRecord* record);
// Stores the record under the name in its first field, new or replacing one whose name differs
// only in case. Zero when the name is empty or not terminated within its slot, or the store
// cannot be written.
int VASPAddUser(const Mm7AccountRecord* record);
// Removes the account; non-zero when the store holds no such account afterwards.
int VASPDeleteUser(const char* name);

// Outbound accounts: the connections the gateway opens to an operator's MMSC, known by their
// account name only. VASPOutAddUser adds one (an existing one stays as it is) and
// VASPOutDeleteUser removes it; both non-zero on success. VASPOutFindUser tells whether one
// exists.
int VASPOutAddUser(const char* accountName);
int VASPOutDeleteUser(const char* accountName);
int VASPOutFindUser(const char* accountName);

} // namespace tarv
