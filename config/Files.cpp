/*
 * Gives the gateway its file operations: existence tests where the last path component may be a
 * wildcard pattern, deletion of a directory tree, whole reads and writes, text-line reading,
 * directory creation and file replacement that never leaves a half-written file. FileExists and
 * IsFile go through FindEntry, which lists the directory and applies MatchesNoCase when the last
 * component holds "*" or "?". DeleteTree opens the parent and hands over to DeleteTreeAt, which
 * recurses through descriptors while counting the path length. WriteText, ReadFully, ReadFullyAt
 * and WriteFullyAt share one retry loop, TransferFully. ReplaceFileAtomically names its
 * temporaries with TemporaryName, and RemoveStaleTemporaries recognises that same form through
 * IsTemporaryOf.
 */
#include "config/Files.h"

#include "config/Text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarv {
namespace {

// Paths the gateway's file operations handle are limited to 259 characters.
constexpr std::size_t kMaxPathLength = 259;
// ReadTextLine strips any run of this byte from the start of each line it returns.
constexpr char kCtrlZ = 26;

// Matches a name against a pattern of "*" (any run) and "?" (any one character), without regard
// to case, the way directory searches match names. A pattern ending in ".*" also matches a name
// without any dot, so "*.*" matches every name.
bool MatchesNoCase(std::string_view pattern, std::string_view name) {
    // starP is the last "*" seen and starN the name position it was tried from; a mismatch retries
    // that star with one more character. Example "a*c" against "abc": "a" matches, the star is
    // taken at n=1, "c" fails on "b", the retry moves to n=2, "c" matches and the pattern is used
    // up.
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest of the name. Example "*.*" against "README": the star
    // takes every character, p stops at ".", and the ".*" rule below matches because the name has
    // no dot.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    if (p == pattern.size())
        return true;
    // The name is used up: a remaining ".*" matches the absence of an extension.
    return pattern.substr(p) == ".*" && name.find('.') == std::string_view::npos;
}

bool HasWildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

enum class EntryWanted { Any, FileOnly };

// Only the last component is a pattern; the directory part is opened as written, or "." when the
// path has no slash. Without a wildcard, stat follows symbolic links and a directory counts only
// for Any.
bool FindEntry(const std::string& path, EntryWanted wanted) {
    if (path.empty())
        return false;
    std::size_t slash = path.rfind('/');
    std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (!HasWildcard(last)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return false;
        return wanted == EntryWanted::Any || !S_ISDIR(st.st_mode);
    }
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    DIR* listing = ::opendir(dir.c_str());
    if (!listing)
        return false;
    bool found = false;
    // The descriptor lets fstatat look each entry up inside the listed directory instead of
    // building a path for it.
    int dirFd = ::dirfd(listing);
    while (!found) {
        dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        std::string_view name = entry->d_name;
        // "." and ".." are the directory itself and its parent, not something the pattern found.
        if (name == "." || name == ".." || !MatchesNoCase(last, name))
            continue;
        if (wanted == EntryWanted::Any) {
            found = true;
            break;
        }
        struct stat st {};
        // Flags 0 follow symbolic links, so a link to a regular file counts as a file.
        if (::fstatat(dirFd, entry->d_name, &st, 0) == 0 && !S_ISDIR(st.st_mode))
            found = true;
    }
    ::closedir(listing);
    return found;
}

// Deletes the contents of the open directory and then the directory itself. Symbolic links are
// removed, never followed, so the tree cannot reach outside itself.
void DeleteTreeAt(int parentFd, const std::string& name, std::size_t pathLength) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so the recursion never enters a linked
    // directory; any failed open leaves that entry in place.
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    // Entries are collected during the listing and removed only after it has been read.
    std::vector<std::string> files, directories;
    while (dirent* entry = ::readdir(listing)) {
        std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        struct stat st {};
        // Without following, a symbolic link is classed as a non-directory and goes to files,
        // where it is unlinked itself.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // A dot-named subdirectory stays, so the final AT_REMOVEDIR of this directory fails
            // because it is not empty.
            if (entryName[0] != '.')
                directories.push_back(entryName);
        } else {
            files.push_back(entryName);
        }
    }
    // pathLength is the length of the full path to this directory. Example: at 250, a 10-character
    // file gives 250 + 1 + 10 = 261 > 259 and is skipped.
    for (const std::string& file : files)
        if (pathLength + 1 + file.size() <= kMaxPathLength)
            ::unlinkat(fd, file.c_str(), 0);
    for (const std::string& sub : directories)
        if (pathLength + 1 + sub.size() <= kMaxPathLength)
            DeleteTreeAt(fd, sub, pathLength + 1 + sub.size());
    ::closedir(listing);
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

// One transfer loop for every whole read and write: call moves up to the given number of bytes
// at the given distance from the start and reports as read and write do.
template <typename Transfer> std::size_t TransferFully(std::size_t size, bool* failed, Transfer call) {
    // EINTR retries the same call; an error or a zero transfer ends the loop, and the caller
    // compares the returned count with size. failed is set only on an error, never on a zero
    // return.
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = call(done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && failed != nullptr)
            *failed = true;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

bool FileExists(const std::string& path) {
    return FindEntry(path, EntryWanted::Any);
}

bool IsFile(const std::string& path) {
    return FindEntry(path, EntryWanted::FileOnly);
}

void DeleteTree(const std::string& directory) {
    if (directory.empty() || directory.size() > kMaxPathLength)
        return;
    std::string path = directory;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == "/")
        return;
    std::size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return;
    DeleteTreeAt(parentFd, name, path.size());
    ::close(parentFd);
}

std::size_t WriteText(int fd, std::string_view text) {
    std::size_t done = TransferFully(text.size(), nullptr, [&](std::size_t written, std::size_t left) {
        return ::write(fd, text.data() + written, left);
    });
    // A partial write is reported as 0, so a caller never sees a count that looks like success.
    return done == text.size() ? done : 0;
}

std::size_t ReadFully(int fd, void* buffer, std::size_t size, bool* failed) {
    auto* bytes = static_cast<char*>(buffer);
    return TransferFully(size, failed,
                         [&](std::size_t done, std::size_t left) { return ::read(fd, bytes + done, left); });
}

std::size_t ReadFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset, bool* failed) {
    auto* bytes = static_cast<char*>(buffer);
    return TransferFully(size, failed, [&](std::size_t done, std::size_t left) {
        // Each call asks for offset + done, so the descriptor's own position is never used or
        // moved.
        return ::pread(fd, bytes + done, left, static_cast<off_t>(offset + done));
    });
}

bool WriteFullyAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* bytes = static_cast<const char*>(data);
    return TransferFully(size, nullptr, [&](std::size_t done, std::size_t left) {
               return ::pwrite(fd, bytes + done, left, static_cast<off_t>(offset + done));
           }) == size;
}

std::uint64_t SetFilePos(int fd, std::int64_t distance, SeekOrigin origin) {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(fd, static_cast<off_t>(distance), whence);
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

bool ReadTextLine(int fd, std::string& line, std::size_t capacity) {
    line.clear();
    // capacity is clamped to the stack buffer; below 2 there is no room for a byte plus the
    // terminator of capacity's convention.
    capacity = std::min(capacity, kMaxTextLine);
    if (capacity < 2)
        return false;
    // The bytes are read with pread from the current position, and the position is then set to
    // start + consumed, so bytes beyond the line stay unread.
    off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start < 0)
        return false;
    char buffer[kMaxTextLine];
    std::size_t want = capacity - 1;
    ssize_t got;
    do {
        got = ::pread(fd, buffer, want, start);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    auto n = static_cast<std::size_t>(got);

    std::size_t end = 0;
    while (end < n && buffer[end] != '\r' && buffer[end] != '\n')
        ++end;
    std::size_t consumed;
    if (end < n) {
        std::size_t lineLength = end;
        // Example "AB\r\rC": end = 2, the first CR becomes a blank, lineLength = 3, and since the
        // byte after the second CR is no LF, consumed = 4; the line is "AB " and the next read
        // starts at "C".
        if (buffer[end] == '\r' && end + 1 < n && buffer[end + 1] == '\r') {
            // CR CR: the first becomes a blank of the line, the second is its end.
            buffer[end] = ' ';
            lineLength = ++end;
        }
        consumed = (buffer[end] == '\r' && end + 1 < n && buffer[end + 1] == '\n') ? end + 2 : end + 1;
        line.assign(buffer, lineLength);
    } else if (n == want) {
        // A full buffer without a line end: the line breaks after its last blank when it has one.
        std::string_view read(buffer, n);
        // Example: capacity 10 reads up to 9 bytes; "hello wor" has its last blank at 5, so
        // consumed = 6 and the line is "hello ", with "wor" read again next time. Without a blank
        // all 9 bytes are the line.
        std::size_t blank = read.rfind(' ');
        consumed = blank == std::string_view::npos ? n : blank + 1;
        line.assign(buffer, consumed);
    } else {
        // A short read without a line end is the file's last, unterminated line.
        consumed = n;
        line.assign(buffer, n);
    }
    ::lseek(fd, start + static_cast<off_t>(consumed), SEEK_SET);

    // A line made only of these bytes becomes empty, but the read still counts as a line.
    std::size_t ctrlZ = 0;
    while (ctrlZ < line.size() && line[ctrlZ] == kCtrlZ)
        ++ctrlZ;
    line.erase(0, ctrlZ);
    return true;
}

bool MakeDirectories(const std::string& directory, mode_t mode) {
    std::string path = directory;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Each prefix up to a slash is created in turn, starting the search at 1 so a leading "/"
    // gives no empty name; their failures are ignored and only the last mkdir decides. Example
    // "a/b/c/": trimmed to "a/b/c", then "a", "a/b", "a/b/c".
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), mode);
    if (::mkdir(path.c_str(), mode) == 0)
        return true;
    // errno is saved because stat may change it; an existing non-directory fails with EEXIST put
    // back.
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    errno = error;
    return false;
}

namespace {

// Example "/x" gives directory "/" and name "x"; "x" alone gives ".".
void SplitPath(const std::string& path, std::string& directory, std::string& name) {
    const std::size_t slash = path.rfind('/');
    directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name of its own for each attempt: the process id and 64 random bits.
std::string TemporaryName(const std::string& directory, const std::string& name) {
    // Seeded once per process; every thread's generator mixes a fresh random_device value with a
    // different counter value, so threads starting together get different sequences.
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    thread_local std::mt19937_64 random(std::random_device{}() ^ counter.fetch_add(0x9E3779B97F4A7C15ull));
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%ld.%016llx.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random()));
    // Example for name "SMSGW.INI": "<directory>/.SMSGW.INI.<pid>.<16 hex digits>.tmp".
    return directory + "/." + name + suffix;
}

// ".<name>.<digits>.<hex>.tmp", and the earlier ".<name>.<digits>.<digits>.tmp".
bool IsTemporaryOf(std::string_view entry, std::string_view name) {
    // Example ".A.12.ff.tmp" for "A": middle is "12.ff", split at its first dot into digits and
    // hex digits. Digits are hex digits too, so the older digits-only form passes.
    const std::string_view tail = ".tmp";
    if (entry.size() <= 1 + name.size() + 1 + tail.size() || entry[0] != '.' ||
        entry.substr(1, name.size()) != name || entry[1 + name.size()] != '.' ||
        entry.substr(entry.size() - tail.size()) != tail)
        return false;
    const std::string_view middle =
        entry.substr(2 + name.size(), entry.size() - tail.size() - 2 - name.size());
    const std::size_t dot = middle.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == middle.size())
        return false;
    const auto all = [](std::string_view text, auto accept) {
        return std::all_of(text.begin(), text.end(),
                           [&](char c) { return accept(static_cast<unsigned char>(c)); });
    };
    return all(middle.substr(0, dot), ::isdigit) && all(middle.substr(dot + 1), ::isxdigit);
}

// Without ownerOf, mode 0 keeps the creation mode of 0666 less the mask. With it, the owner and
// group are copied, falling back to the group alone when changing the owner is refused, then all
// of its permission bits, setuid, setgid and sticky included.
void GiveOwnership(int fd, const struct stat* ownerOf, mode_t mode) {
    if (!ownerOf) {
        if (mode != 0)
            (void)::fchmod(fd, mode);
        return;
    }
    if (::fchown(fd, ownerOf->st_uid, ownerOf->st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), ownerOf->st_gid);
    (void)::fchmod(fd, ownerOf->st_mode & 07777);
}

// The name of the call that failed, or null when all went well.
const char* WriteAndFlush(int fd, std::string_view bytes) {
    if (WriteText(fd, bytes) != bytes.size())
        return "write";
    // The data is flushed before any rename can make it visible under path.
    return ::fsync(fd) == 0 ? nullptr : "fsync";
}

} // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, const struct stat* ownerOf,
                           mode_t mode, const char** failedCall) {
    const char* unused = nullptr;
    // failed refers to the caller's slot or to a local, so the code below can set it either way.
    const char*& failed = failedCall != nullptr ? *failedCall : unused;
    std::string directory, name;
    SplitPath(path, directory, name);
    constexpr int kAttempts = 16;
    // First choice: an unnamed file, so the data is complete before the file has a name at all.
    int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        GiveOwnership(fd, ownerOf, mode);
        if ((failed = WriteAndFlush(fd, bytes)) != nullptr) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        // linkat through /proc gives the unnamed file a temporary name; it cannot link onto path
        // directly because a link never replaces an existing name, so rename does the replacing.
        // EEXIST means the name was taken and another is tried.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const std::string temporary = TemporaryName(directory, name);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                ::close(fd);
                if (::rename(temporary.c_str(), path.c_str()) == 0)
                    return true;
                const int error = errno;
                failed = "rename";
                ::unlink(temporary.c_str());
                errno = error;
                return false;
            }
            if (errno != EEXIST)
                break; // no /proc to name the file by: write it under a name instead
        }
        ::close(fd);
    }
    // Without unnamed files the file is written under its hidden name, made exclusively.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string temporary = TemporaryName(directory, name);
        // O_EXCL turns a name collision into EEXIST, which is retried with a new name; any other
        // open error fails at once.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            failed = "open";
            return false;
        }
        GiveOwnership(fd, ownerOf, mode);
        failed = WriteAndFlush(fd, bytes);
        int error = errno;
        // A close that fails loses the data it was to flush: its own errno tells why.
        if (::close(fd) != 0 && failed == nullptr) {
            failed = "close";
            error = errno;
        }
        // The rename happens only when write, fsync and close all succeeded.
        if (failed == nullptr && ::rename(temporary.c_str(), path.c_str()) == 0)
            return true;
        if (failed == nullptr) {
            failed = "rename";
            error = errno;
        }
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    // Reached only after all 16 attempts found their names taken.
    failed = "open";
    errno = EEXIST;
    return false;
}

void RemoveStaleTemporaries(const std::string& path) {
    std::string directory, name;
    SplitPath(path, directory, name);
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    // Matches are gathered first and unlinked only after the listing is closed.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
        if (IsTemporaryOf(entry->d_name, name))
            stale.push_back(directory + "/" + entry->d_name);
    ::closedir(dir);
    for (const std::string& file : stale)
        ::unlink(file.c_str());
}

} // namespace tarv
