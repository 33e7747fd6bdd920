#include "config/Profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarv {
namespace {

struct Line {
    std::string text; // without its line end
};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Splits raw bytes into lines at CR LF, lone CR or lone LF.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            lines.emplace_back(bytes, start, i - start);
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < bytes.size())
        lines.emplace_back(bytes, start, bytes.size() - start);
    return lines;
}

bool IsComment(std::string_view line) {
    line = Trim(line);
    return !line.empty() && line.front() == ';';
}

// The section name of a "[name]" line, or false when the line is no section line.
bool SectionName(std::string_view line, std::string_view& name) {
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return false;
    std::size_t close = line.find(']');
    name = Trim(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
    return true;
}

// Splits "key=value"; false when the line has no "=".
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return true;
}

// A value enclosed in matching quotes is read without them.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool ReadWholeFile(const std::string& file, std::string& bytes) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Finds the first line of the first section with that name: the index of its header line, or -1.
long FindSection(const std::vector<std::string>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (SectionName(lines[i], name) && EqualNoCase(name, section))
            return static_cast<long>(i);
    }
    return -1;
}

// The index one past the last line of the section whose header is at `header`.
std::size_t SectionEnd(const std::vector<std::string>& lines, std::size_t header) {
    std::size_t i = header + 1;
    std::string_view name;
    while (i < lines.size() && !SectionName(lines[i], name))
        ++i;
    return i;
}

long FindKey(const std::vector<std::string>& lines, std::size_t header, std::size_t end, std::string_view key) {
    for (std::size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (!IsComment(lines[i]) && KeyValue(lines[i], k, v) && EqualNoCase(k, key))
            return static_cast<long>(i);
    }
    return -1;
}

std::string Cut(std::string_view value, std::size_t capacity) {
    if (capacity == 0)
        return {};
    return std::string(value.substr(0, capacity - 1));
}

// Holds an advisory lock on "<file>.lock" for the read-modify-write of one change, so that
// writers in other processes wait for each other instead of losing an update.
class WriteLock {
  public:
    explicit WriteLock(const std::string& file) {
        fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~WriteLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

  private:
    int fd_ = -1;
};

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the file with the lines, CR LF ended, through a temporary file and a rename, keeping
// the old file's mode and group.
bool ReplaceFile(const std::string& file, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    std::string temp = file + ".tmpXXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    struct stat old {};
    if (::stat(file.c_str(), &old) == 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd, 0666 & ~mask);
    }
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(pattern.data(), file.c_str()) == 0)
        return true;
    ::unlink(pattern.data());
    return false;
}

enum class Change { Set, DeleteKey, DeleteSection };

bool ChangeProfile(const std::string& file, std::string_view section, std::string_view key,
                   std::string_view value, Change change) {
    WriteLock lock(file);
    std::string bytes;
    bool existed = ReadWholeFile(file, bytes);
    std::vector<std::string> lines = existed ? SplitLines(bytes) : std::vector<std::string>{};
    long header = FindSection(lines, section);
    if (header < 0) {
        if (change != Change::Set)
            return true;
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::string(key) + "=" + std::string(value));
        return ReplaceFile(file, lines);
    }
    std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
    if (change == Change::DeleteSection) {
        lines.erase(lines.begin() + header, lines.begin() + static_cast<long>(end));
        return ReplaceFile(file, lines);
    }
    long at = FindKey(lines, static_cast<std::size_t>(header), end, key);
    if (change == Change::DeleteKey) {
        if (at < 0)
            return true;
        lines.erase(lines.begin() + at);
        return ReplaceFile(file, lines);
    }
    std::string line = std::string(key) + "=" + std::string(value);
    if (at >= 0) {
        // An existing key keeps the spelling it has in the file; only its value changes.
        std::string_view existingKey, oldValue;
        KeyValue(lines[static_cast<std::size_t>(at)], existingKey, oldValue);
        lines[static_cast<std::size_t>(at)] = std::string(existingKey) + "=" + std::string(value);
    } else {
        // New keys go after the section's last non-blank line.
        std::size_t insert = end;
        while (insert > static_cast<std::size_t>(header) + 1 && Trim(lines[insert - 1]).empty())
            --insert;
        lines.insert(lines.begin() + static_cast<long>(insert), line);
    }
    return ReplaceFile(file, lines);
}

} // namespace

std::string ReadProfileString(const std::string& file, std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t capacity) {
    std::string bytes;
    if (!ReadWholeFile(file, bytes))
        return Cut(defaultValue, capacity);
    std::vector<std::string> lines = SplitLines(bytes);
    long header = FindSection(lines, section);
    if (header < 0)
        return Cut(defaultValue, capacity);
    std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
    long at = FindKey(lines, static_cast<std::size_t>(header), end, key);
    if (at < 0)
        return Cut(defaultValue, capacity);
    std::string_view k, v;
    KeyValue(lines[static_cast<std::size_t>(at)], k, v);
    return Cut(Unquote(v), capacity);
}

std::string ReadProfileSection(const std::string& file, std::string_view section, std::size_t capacity) {
    std::string out;
    if (capacity < 2)
        return out;
    std::string bytes;
    if (!ReadWholeFile(file, bytes))
        return out;
    std::vector<std::string> lines = SplitLines(bytes);
    long header = FindSection(lines, section);
    if (header < 0)
        return out;
    std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i) {
        std::string_view line = Trim(lines[i]);
        if (line.empty() || IsComment(line))
            continue;
        std::string entry;
        std::string_view k, v;
        if (KeyValue(line, k, v))
            entry = std::string(k) + "=" + std::string(Unquote(v));
        else
            entry = std::string(line);
        // Room is kept for this entry's terminator and the final one.
        if (out.size() + entry.size() + 2 > capacity) {
            std::size_t room = capacity - 2 - out.size();
            out.append(entry, 0, room);
            out.push_back('\0');
            return out;
        }
        out += entry;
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

} // namespace tarv
