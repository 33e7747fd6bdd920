#pragma once
// The gateway's INI files ("profiles"): read and written with the semantics the gateway services
// themselves rely on. Section and key names compare without regard to case; values are read into
// a capacity and cut to capacity - 1 characters; a write replaces the file atomically.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarv {

// No INI file is larger: reading a larger file gives the default (an empty section), writing to
// it fails. The gateway's INI files hold a few kilobytes; a file anyone in the gateway's group can
// place beside a queued message must not cost gigabytes of memory and half a minute per read.
inline constexpr std::size_t kMaxProfileFileBytes = 4 << 20;

// Reads [section] key from file. A missing file, section or key yields defaultValue; the result is
// cut to capacity - 1 characters (capacity 0 gives an empty text).
std::string ReadProfileString(const std::string& file, std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t capacity);

// Reads a whole section in the form "key=value\0key=value\0\0" (the section-read form of the
// profile API), cut to the capacity the same way: a section that does not fit ends with the
// double terminator within capacity bytes. Comment lines are left out. The returned string holds
// the embedded NULs; its size() counts them without the final terminator.
std::string ReadProfileSection(const std::string& file, std::string_view section, std::size_t capacity);

// Sets [section] key = value, creating the file and the section when needed. Returns false when
// the file could not be written; the old file is then left as it was.
bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);

// Removes [section] key (the "null value" write). True when the file is as asked afterwards.
bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key);

// Removes [section] with all its keys.
bool DeleteProfileSection(const std::string& file, std::string_view section);

// True when value can stand as one value of a file: no line break and no NUL (WriteProfileString
// refuses any other).
bool IsStorableProfileValue(std::string_view value);

// Sets [section] key = value, or removes the key when value is empty; false when the file could
// not be written.
inline bool WriteOrDeleteProfileString(const std::string& file, std::string_view section,
                                       std::string_view key, std::string_view value) {
    return value.empty() ? DeleteProfileKey(file, section, key)
                         : WriteProfileString(file, section, key, value);
}

// Why the calling thread's last failed write, deletion or section deletion failed ("" after one
// that succeeded), e.g. a privileged writer refusing a symbolic link another user could place.
std::string LastProfileWriteError();

} // namespace tarv
