#include "config/Profile.h"

#include "config/Files.h"
#include "config/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tarv {
namespace {

// Files up to this size are kept parsed between reads; larger ones are scanned at each read,
// so a huge or garbage file costs time but never pins memory.
constexpr std::size_t kCacheMaxFileBytes = 1 << 20;
constexpr std::size_t kCacheMaxFiles = 64;
constexpr std::size_t kCacheMaxBytes = 16 << 20;
// A file whose time stamp lies within this many ticks of the file system clock before it was
// read is parsed again at the next read: a change in the same tick leaves size and time stamp
// alike, so only an older time stamp proves that the parsed copy is still the file.
constexpr std::int64_t kRacyTicks = 2;
constexpr std::int64_t kMinRacyMarginNs = 2'000'000;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

// ---------------------------------------------------------------------------------------------
// Lines

bool IsInlineBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsInlineBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsInlineBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Walks the lines of a file's bytes; a line ends at CR LF, a lone CR or a lone LF. A UTF-8
// byte-order mark at the start is not part of the first line.
class LineReader {
  public:
    explicit LineReader(std::string_view bytes) : bytes_(bytes) {
        if (bytes_.substr(0, kUtf8Bom.size()) == kUtf8Bom)
            pos_ = kUtf8Bom.size();
    }
    bool HasBom() const { return bytes_.substr(0, kUtf8Bom.size()) == kUtf8Bom; }
    bool Next(std::string_view& line) {
        if (pos_ >= bytes_.size())
            return false;
        std::size_t end = pos_;
        while (end < bytes_.size() && bytes_[end] != '\r' && bytes_[end] != '\n')
            ++end;
        line = bytes_.substr(pos_, end - pos_);
        pos_ = end;
        if (pos_ < bytes_.size()) {
            if (bytes_[pos_] == '\r' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '\n')
                ++pos_;
            ++pos_;
        }
        return true;
    }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

enum class LineKind { Blank, Comment, Section, Key, Other };

struct ParsedLine {
    LineKind kind = LineKind::Blank;
    std::string_view name;  // section name, or key
    std::string_view value; // key value as written (trimmed); for Other the trimmed line
};

ParsedLine Classify(std::string_view raw) {
    ParsedLine line;
    std::string_view text = Trim(raw);
    if (text.empty())
        return line;
    if (text.front() == ';') {
        line.kind = LineKind::Comment;
        return line;
    }
    if (text.front() == '[') {
        // The name runs to the last "]" ("[S2]]" is "S2]"); without one, to the line's end.
        line.kind = LineKind::Section;
        std::size_t close = text.rfind(']');
        line.name = Trim(close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1));
        return line;
    }
    std::size_t eq = text.find('=');
    std::string_view key = eq == std::string_view::npos ? std::string_view{} : Trim(text.substr(0, eq));
    if (key.empty()) {
        line.kind = LineKind::Other;
        line.value = text;
        return line;
    }
    line.kind = LineKind::Key;
    line.name = key;
    line.value = Trim(text.substr(eq + 1));
    return line;
}

// A value enclosed in matching quotes is read without them.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A value holding a NUL byte ends there, as a C string read from the file would.
std::string_view UpToNul(std::string_view value) {
    return value.substr(0, value.find('\0'));
}

std::string Cut(std::string_view value, std::size_t capacity) {
    if (capacity == 0)
        return {};
    return std::string(value.substr(0, capacity - 1));
}

// ---------------------------------------------------------------------------------------------
// Parsed files

// The key and other lines of one section, in file order. Views point into the owning file's
// bytes.
struct SectionLines {
    std::vector<ParsedLine> lines;

    // The first key of that name (first wins).
    bool Find(std::string_view key, std::string_view& value) const {
        for (const ParsedLine& line : lines)
            if (line.kind == LineKind::Key && EqualsNoCase(line.name, key)) {
                value = line.value;
                return true;
            }
        return false;
    }
};

// A whole file, parsed once and shared by the readers that find it unchanged. Only the first
// section of a name is kept: later duplicates are never seen by a read.
struct ParsedFile {
    std::string bytes;
    std::unordered_map<std::string, SectionLines> sections; // by upper-cased name

    ParsedFile() = default;
    ParsedFile(const ParsedFile&) = delete; // the views point into bytes
    ParsedFile& operator=(const ParsedFile&) = delete;

    void Parse() {
        LineReader reader(bytes);
        std::string_view raw;
        SectionLines* current = nullptr;
        while (reader.Next(raw)) {
            ParsedLine line = Classify(raw);
            if (line.kind == LineKind::Section) {
                auto [it, inserted] = sections.try_emplace(UpperAsciiText(line.name));
                current = inserted ? &it->second : nullptr;
            } else if (current && (line.kind == LineKind::Key || line.kind == LineKind::Other)) {
                current->lines.push_back(line);
            }
        }
    }

    const SectionLines* Find(std::string_view section) const {
        auto it = sections.find(UpperAsciiText(section));
        return it == sections.end() ? nullptr : &it->second;
    }
};

// The lines of the first section of that name in bytes too large to keep parsed.
bool ScanSection(std::string_view bytes, std::string_view section, SectionLines& out) {
    LineReader reader(bytes);
    std::string_view raw;
    bool inside = false;
    while (reader.Next(raw)) {
        ParsedLine line = Classify(raw);
        if (line.kind == LineKind::Section) {
            if (inside)
                return true;
            inside = EqualsNoCase(line.name, section);
        } else if (inside && (line.kind == LineKind::Key || line.kind == LineKind::Other)) {
            out.lines.push_back(line);
        }
    }
    return inside;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;

    static FileIdentity Of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size,
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    bool operator==(const FileIdentity&) const = default;
};

// File time stamps come from the kernel's coarse clock; its resolution is the tick.
std::int64_t RacyMarginNs() {
    static const std::int64_t margin = [] {
        timespec resolution{};
        std::int64_t tick = 0;
        if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) == 0)
            tick = static_cast<std::int64_t>(resolution.tv_sec) * 1'000'000'000 + resolution.tv_nsec;
        return std::max(kRacyTicks * tick, kMinRacyMarginNs);
    }();
    return margin;
}

std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Reads to the end of the file, failing when it holds more than kMaxProfileFileBytes.
bool ReadAll(int fd, std::string& bytes, std::size_t expected) {
    bytes.clear();
    bytes.reserve(std::min(expected, kMaxProfileFileBytes));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxProfileFileBytes) {
            errno = EFBIG;
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reads a regular file whole. Anything else (a directory, a FIFO, a device) is no profile and
// is never opened in a way that could block.
bool ReadRegularFile(const std::string& file, std::string& bytes, struct stat& st) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              ReadAll(fd, bytes, static_cast<std::size_t>(st.st_size));
    ::close(fd);
    return ok;
}

// Parsed files by path, checked against the file's identity at each use. Readers on any thread
// share it; a parsed file, once published, is never changed.
class ParseCache {
  public:
    std::shared_ptr<const ParsedFile> Find(const std::string& file, const FileIdentity& identity) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(file);
        if (it == entries_.end() || !(it->second.identity == identity) ||
            it->second.readAtNs - identity.modifiedNs < RacyMarginNs())
            return nullptr;
        it->second.lastUse = ++useCounter_;
        return it->second.parsed;
    }

    void Store(const std::string& file, const FileIdentity& identity, std::int64_t readAtNs,
               std::shared_ptr<const ParsedFile> parsed) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(file);
        if (it != entries_.end()) {
            bytes_ -= it->second.parsed->bytes.size();
            entries_.erase(it);
        }
        std::size_t size = parsed->bytes.size();
        while (!entries_.empty() && (entries_.size() >= kCacheMaxFiles || bytes_ + size > kCacheMaxBytes)) {
            auto oldest =
                std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastUse < b.second.lastUse;
                });
            bytes_ -= oldest->second.parsed->bytes.size();
            entries_.erase(oldest);
        }
        bytes_ += size;
        entries_.emplace(file, Entry{identity, readAtNs, ++useCounter_, std::move(parsed)});
    }

  private:
    struct Entry {
        FileIdentity identity;
        std::int64_t readAtNs = 0; // when reading the file began
        std::uint64_t lastUse = 0;
        std::shared_ptr<const ParsedFile> parsed;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t useCounter_ = 0;
    std::size_t bytes_ = 0; // file bytes held by all entries
};

ParseCache& Cache() {
    static ParseCache cache;
    return cache;
}

// What a read needs of a file: the lines of one section, held together with what they point
// into.
class SectionView {
  public:
    // False when the file or the section is missing.
    bool Load(const std::string& file, std::string_view section) {
        // A name asked for with blanks around it is trimmed, as the names in the file are.
        section = Trim(section);
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::size_t>(st.st_size) > kMaxProfileFileBytes)
            return false;
        if (static_cast<std::size_t>(st.st_size) <= kCacheMaxFileBytes) {
            parsed_ = Cache().Find(file, FileIdentity::Of(st));
            if (!parsed_) {
                auto fresh = std::make_shared<ParsedFile>();
                std::int64_t readAt = NowNs();
                if (!ReadRegularFile(file, fresh->bytes, st))
                    return false;
                fresh->Parse();
                if (fresh->bytes.size() <= kCacheMaxFileBytes)
                    Cache().Store(file, FileIdentity::Of(st), readAt, fresh);
                parsed_ = std::move(fresh);
            }
            lines_ = parsed_->Find(section);
            return lines_ != nullptr;
        }
        if (!ReadRegularFile(file, bytes_, st) || !ScanSection(bytes_, section, scanned_))
            return false;
        lines_ = &scanned_;
        return true;
    }
    const SectionLines& Lines() const { return *lines_; }

  private:
    std::shared_ptr<const ParsedFile> parsed_;
    std::string bytes_;
    SectionLines scanned_;
    const SectionLines* lines_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Writing

bool HasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Names and values that a line-based file could not hold as one entry are refused, so a value
// can never smuggle in a key or a section of its own.
bool ValidSection(std::string_view section) {
    return !Trim(section).empty() && !HasLineBreakOrNul(section) &&
           section.find(']') == std::string_view::npos;
}

bool ValidKey(std::string_view key) {
    std::string_view trimmed = Trim(key);
    return !trimmed.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
           trimmed.front() != '[' && trimmed.front() != ';';
}

bool ValidValue(std::string_view value) {
    return !HasLineBreakOrNul(value);
}

enum class Change { Set, DeleteKey, DeleteSection };

// Applies one change to a file's bytes, line by line, writing every line CR LF ended. changed
// tells whether the result differs in content from what the file holds.
std::string Rewrite(std::string_view bytes, std::string_view section, std::string_view key,
                    std::string_view value, Change change, bool& changed) {
    std::string out;
    out.reserve(bytes.size() + section.size() + key.size() + value.size() + 16);
    LineReader reader(bytes);
    if (reader.HasBom())
        out += kUtf8Bom;
    changed = false;
    bool seenTarget = false; // the first section of that name has begun
    bool inTarget = false;   // inside that first section
    bool dropping = false;   // inside a section being deleted
    bool keyDone = false;
    std::size_t heldBlankLines = 0; // blank lines at the current end of the target section

    auto emit = [&](auto... parts) {
        (out.append(std::string_view(parts)), ...);
        out += kLineEnd;
    };
    auto emitHeldBlanks = [&] {
        for (; heldBlankLines > 0; --heldBlankLines)
            out += kLineEnd;
    };
    // A new key goes after the last non-blank line of its section.
    auto finishTarget = [&] {
        if (inTarget && change == Change::Set && !keyDone) {
            emit(key, "=", value);
            keyDone = changed = true;
        }
        emitHeldBlanks();
        inTarget = false;
    };

    std::string_view raw;
    while (reader.Next(raw)) {
        ParsedLine line = Classify(raw);
        if (line.kind == LineKind::Section) {
            finishTarget();
            bool matches = EqualsNoCase(line.name, section);
            dropping = matches && change == Change::DeleteSection;
            if (dropping) {
                changed = true;
                continue;
            }
            if (matches && !seenTarget) {
                seenTarget = inTarget = true;
            }
            emit(raw);
            continue;
        }
        if (dropping)
            continue;
        if (!inTarget) {
            emit(raw);
            continue;
        }
        if (line.kind == LineKind::Blank) {
            ++heldBlankLines;
            continue;
        }
        emitHeldBlanks();
        if (line.kind == LineKind::Key && EqualsNoCase(line.name, key)) {
            if (change == Change::DeleteKey) {
                changed = true;
                continue;
            }
            if (change == Change::Set && !keyDone) {
                // An existing key keeps its spelling; only its value changes.
                if (line.value != value)
                    changed = true;
                emit(line.name, "=", value);
                keyDone = true;
                continue;
            }
        }
        emit(raw);
    }
    finishTarget();
    if (change == Change::Set && !seenTarget) {
        emit("[", section, "]");
        emit(key, "=", value);
        changed = true;
    }
    return out;
}

// An advisory lock held across one read-modify-write, taken on the file's directory. The
// directory is the one object every writer of the file can lock that a write never replaces: a
// lock on the file itself would be left behind by each rename, and a writer looping on the file
// could take every new file's lock before a waiting writer got to it, starving that writer.
// Writers of different files in one directory wait for each other, which costs little: a write
// holds the lock for one small read, rewrite and rename. Readers take no lock: they always see a
// whole file, the old or the new.
class ProfileLock {
  public:
    enum class Result { Locked, Missing, Failed };

    ~ProfileLock() { Release(); }

    // Locks the directory, then opens the file (Missing when it does not exist).
    Result Acquire(const std::string& file, const std::string& directory) {
        Release();
        directoryFd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directoryFd_ < 0)
            return Result::Failed;
        while (::flock(directoryFd_, LOCK_EX) != 0) {
            if (errno != EINTR)
                return Result::Failed;
        }
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            return errno == ENOENT ? Result::Missing : Result::Failed;
        if (::fstat(fd, &locked_) != 0 || !S_ISREG(locked_.st_mode)) {
            ::close(fd);
            return Result::Failed;
        }
        fd_ = fd;
        return Result::Locked;
    }

    int Descriptor() const { return fd_; }
    const struct stat& Locked() const { return locked_; }

  private:
    void Release() {
        if (fd_ >= 0)
            ::close(fd_);
        if (directoryFd_ >= 0)
            ::close(directoryFd_); // closing the last descriptor releases the lock
        fd_ = -1;
        directoryFd_ = -1;
    }
    int directoryFd_ = -1;
    int fd_ = -1;
    struct stat locked_ {};
};

std::string DirectoryOf(const std::string& file) {
    std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

thread_local std::string lastError;

bool Fail(std::string text) {
    lastError = std::move(text);
    return false;
}

// A link a privileged writer may follow: owned by root in a directory only root may change (or
// one whose sticky bit keeps others from replacing root's entries).
bool OnlyRootCouldPlace(const std::string& link, const struct stat& linkStat) {
    if (linkStat.st_uid != 0)
        return false;
    struct stat dir {};
    if (::stat(DirectoryOf(link).c_str(), &dir) != 0 || dir.st_uid != 0)
        return false;
    return (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (dir.st_mode & S_ISVTX) != 0;
}

// The file a write must replace: a symbolic link is written through, so the link stays. A
// privileged writer refuses a link that anyone but root could have placed: a member of the
// gateway's group could otherwise point SMSGW.INI or MODEMTEST.INI at any file and have a root
// console write into it.
bool ResolveTarget(const std::string& file, std::string& target) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        target = file;
        return true;
    }
    if (::geteuid() == 0 && !OnlyRootCouldPlace(file, st))
        return Fail("refusing to write through the symbolic link " + file +
                    ": a user other than root could have placed it");
    char* resolved = ::realpath(file.c_str(), nullptr);
    if (!resolved)
        return Fail("cannot resolve the symbolic link " + file);
    target = resolved;
    std::free(resolved);
    return true;
}

bool ChangeProfile(const std::string& file, std::string_view section, std::string_view key,
                   std::string_view value, Change change) {
    lastError.clear();
    if (!ValidSection(section) || (change != Change::DeleteSection && !ValidKey(key)) || !ValidValue(value))
        return Fail("a section, key or value a line of an INI file cannot hold");
    section = Trim(section);
    key = Trim(key);
    std::string target;
    if (!ResolveTarget(file, target))
        return false;

    ProfileLock lock;
    ProfileLock::Result locked = lock.Acquire(target, DirectoryOf(target));
    if (locked == ProfileLock::Result::Failed)
        return Fail("cannot lock or open " + target);
    // Under the lock no writer of this file is between writing and renaming: any temporary file
    // of its writers' naming was left by one that died.
    RemoveStaleTemporaries(target);
    bool exists = locked == ProfileLock::Result::Locked;
    if (!exists && change != Change::Set)
        return true; // nothing to delete
    // The old file must be writable, as an in-place write would need it to be.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        return Fail(target + " is not writable");

    std::string bytes;
    if (exists && !ReadAll(lock.Descriptor(), bytes, static_cast<std::size_t>(lock.Locked().st_size)))
        return Fail(errno == EFBIG ? target + " is larger than an INI file may be" : "cannot read " + target);
    bool changed = false;
    std::string rewritten = Rewrite(bytes, section, key, value, change, changed);
    if (!changed)
        return true;
    if (rewritten.size() > kMaxProfileFileBytes)
        return Fail(target + " would grow larger than an INI file may be");
    if (!ReplaceFileAtomically(target, rewritten, exists ? &lock.Locked() : nullptr))
        return Fail("cannot replace " + target);
    return true;
}

} // namespace

std::string ReadProfileString(const std::string& file, std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t capacity) {
    SectionView view;
    std::string_view value;
    if (view.Load(file, section) && view.Lines().Find(key, value))
        return Cut(Unquote(UpToNul(value)), capacity);
    // As the profile API does, trailing blanks of the default are not returned.
    while (!defaultValue.empty() && defaultValue.back() == ' ')
        defaultValue.remove_suffix(1);
    return Cut(defaultValue, capacity);
}

std::string ReadProfileSection(const std::string& file, std::string_view section, std::size_t capacity) {
    std::string out;
    if (capacity < 2)
        return out;
    SectionView view;
    if (!view.Load(file, section))
        return out;
    // The whole form is built until it is known not to fit; a form that does not fit keeps its
    // first capacity - 2 bytes and ends with the double terminator, as the profile API cuts it.
    for (const ParsedLine& line : view.Lines().lines) {
        if (line.kind == LineKind::Key)
            out.append(line.name).append("=").append(UpToNul(line.value));
        else
            out.append(UpToNul(line.value));
        out.push_back('\0');
        if (out.size() + 1 > capacity)
            break;
    }
    if (out.size() + 1 > capacity) {
        out.resize(capacity - 2);
        out.push_back('\0');
    }
    return out;
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
    return ChangeProfile(file, section, key, value, Change::Set);
}

bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key) {
    return ChangeProfile(file, section, key, {}, Change::DeleteKey);
}

bool DeleteProfileSection(const std::string& file, std::string_view section) {
    return ChangeProfile(file, section, {}, {}, Change::DeleteSection);
}

std::string LastProfileWriteError() {
    return lastError;
}

bool IsStorableProfileValue(std::string_view value) {
    return ValidValue(value);
}

} // namespace tarv
