#pragma once
// File helpers with the behaviour the gateway's file handling relies on.

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace tarv {

// True when an entry matches path; the last path component may be a wildcard pattern ("*", "?")
// and counts when anything matches. IsFile is the same but false for a directory.
bool FileExists(const std::string& path);
bool IsFile(const std::string& path);

// Deletes a directory with its contents; directories whose names begin with "." are left alone
// (and so is the directory holding them). Failures are not reported.
void DeleteTree(const std::string& directory);

// Writes text to an open file descriptor; the number of bytes written, 0 on failure.
std::size_t WriteText(int fd, std::string_view text);

// Reads at the file position until size bytes came or the file ended, going on after
// interruptions and short reads; the number of bytes read. A read error ends the reading as the
// end of the file does, and sets *failed when failed is given.
std::size_t ReadFully(int fd, void* buffer, std::size_t size, bool* failed = nullptr);
// The same from offset, leaving the file position where it was.
std::size_t ReadFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, bool* failed = nullptr);
// Writes all of size bytes at offset, leaving the file position where it was; true when every
// byte was written.
bool WriteFullyAt(int fd, const void* data, std::size_t size, std::uint64_t offset);

// Makes a directory and its missing parents with mode (less the process's mask). True when the
// directory exists afterwards; false with errno set otherwise.
bool MakeDirectories(const std::string& directory, mode_t mode);

// Replaces path with bytes so that path names the old or the new file at every moment: written
// and flushed to a new file in the same directory (an unnamed one where the system allows, else
// one made exclusively under a hidden name ".<name>.<pid>.<random>.tmp" that no listing pattern of
// the gateway takes), then renamed over path. The new file gets ownerOf's owner, group and mode
// when ownerOf is given, else mode exactly, else (mode 0) 0666 less the process's mask. False with errno set
// on failure, and failedCall (when given) naming the call errno came from ("open", "write", "fsync",
// "close" or "rename"); nothing is left behind then. A crash may leave a hidden temporary file, which
// never blocks a later write (names are new each time); RemoveStaleTemporaries clears them.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                           const struct stat* ownerOf = nullptr, mode_t mode = 0,
                           const char** failedCall = nullptr);

// Deletes the temporary files ReplaceFileAtomically's writers of path left behind when they
// died. Only for a caller that knows no other writer of path is between writing and renaming
// (the INI engine calls it under the lock its writers share).
void RemoveStaleTemporaries(const std::string& path);

enum class SeekOrigin { Begin, Current, End };
// Moves the file position; the new position, or 0 when the move fails.
std::uint64_t SetFilePos(int fd, std::int64_t distance, SeekOrigin origin);

inline constexpr std::size_t kMaxTextLine = 4096;
// Reads one text line at the file position into line (at most capacity - 1 bytes, capacity
// limited to kMaxTextLine) with the line-end, cut and Ctrl-Z rules of the gateway's text
// files, and leaves the position just after what it consumed. False when nothing could be read.
bool ReadTextLine(int fd, std::string& line, std::size_t capacity);

} // namespace tarv
