/*
 * Lists the four message stores as table rows. FolderWalk walks a store's root and its first-level
 * subdirectories, keeping both listings open and yielding the non-directory entries that match a
 * pattern. Each scan opens every match without following links, reads it with the matching record
 * reader and formats its columns through MakeEntry. Every match is counted in total, but at most
 * kMaxQueueRows rows are kept. Walks over the received stores remove subdirectories that are empty
 * and stale once they have been listed. ScanQueue and QueueStoreDirectory map a QueueKind to its
 * scan and its store.
 */
#include "queues/QueueScanner.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "queues/MessageFiles.h"
#include "queues/SmsMessageRecord.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

// Capacities of the values read from an outbound MMS control file.
constexpr std::size_t kControlValueCapacity = 500;
// This is the size of the whole [Recipients] section read from the control file, not the size of
// each value.
constexpr std::size_t kRecipientsSectionCapacity = 500;
// Beyond this count, RecipientsText switches from joining addresses to showing a count.
constexpr std::size_t kMaxJoinedRecipients = 5;

// When the file system leaves d_type unknown, fstatat checks the entry without following links. A
// symbolic link to a directory is therefore never reported as a directory here.
bool IsDirectoryEntry(DIR* listing, const dirent* entry) {
    if (entry->d_type == DT_DIR) {
        return true;
    }
    if (entry->d_type != DT_UNKNOWN) {
        return false;
    }
    struct stat info {};
    return fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// The creation time of a file: its birth time where the file system keeps one, otherwise its
// last modification time (also where the kernel or a sandbox refuses statx). False when the entry
// is gone or is not a regular file.
bool RegularFileCreationTime(int directoryFd, const char* name, int flags, std::time_t& created,
                             std::uint64_t* size = nullptr) {
    // The birth time is used only when the returned stx_mask says the file system filled it in.
    struct statx info {};
    const unsigned wanted = STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME;
    if (statx(directoryFd, name, flags | AT_SYMLINK_NOFOLLOW, wanted, &info) == 0) {
        if (!S_ISREG(info.stx_mode)) {
            return false;
        }
        created = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
        if (size != nullptr) {
            *size = info.stx_size;
        }
        return true;
    }
    // Only a missing or forbidden statx falls back to fstatat. Any other error, such as a vanished
    // entry, fails at once.
    if (errno != ENOSYS && errno != EPERM) {
        return false;
    }
    struct stat plain {};
    if (fstatat(directoryFd, name, &plain, flags | AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(plain.st_mode)) {
        return false;
    }
    created = plain.st_mtim.tv_sec;
    if (size != nullptr) {
        *size = static_cast<std::uint64_t>(plain.st_size);
    }
    return true;
}

// The current file of a walk, opened for reading. Only regular files are opened: a symbolic link
// or a FIFO in a store gives no row (and never blocks the scan).
class OpenedMessage {
  public:
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO from
    // blocking. The AT_EMPTY_PATH check on "" then inspects the opened descriptor itself and
    // closes it unless it is a regular file.
    explicit OpenedMessage(const FolderWalk& walk)
        : fd_(openat(walk.FolderFd(), walk.FileName().c_str(),
                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)) {
        if (fd_ >= 0 && !RegularFileCreationTime(fd_, "", AT_EMPTY_PATH, created_, &size_)) {
            close(fd_);
            fd_ = -1;
        }
    }
    OpenedMessage(const OpenedMessage&) = delete;
    OpenedMessage& operator=(const OpenedMessage&) = delete;
    ~OpenedMessage() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    std::time_t Created() const { return created_; }
    std::uint64_t Size() const { return size_; }

  private:
    int fd_;
    std::time_t created_ = 0;
    std::uint64_t size_ = 0;
};

// Used for an MMS control file: a symbolic link, a missing file or anything other than a regular
// file counts as not openable.
bool IsOpenableRegularFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    return regular;
}

// The relative path and the file name always come first, so columns[0] becomes texts[2], which
// matches QueueTable::Cell's column + 1 mapping.
QueueEntry MakeEntry(const FolderWalk& walk, std::initializer_list<std::string_view> columns) {
    QueueEntry entry;
    entry.texts.reserve(2 + columns.size());
    entry.texts.emplace_back(walk.RelativePath());
    entry.texts.emplace_back(walk.FileName());
    for (std::string_view column : columns) {
        entry.texts.emplace_back(column);
    }
    return entry;
}

// The message text of a received SMS as the window shows it: text as it stands, binary data
// decoded from the GSM default alphabet or UCS-2, other binary data as its hexadecimal digits.
std::string ReceivedMessageText(SmsMessageRecord& record) {
    // In the UCS-2 branch, Ucs2HexToUtf8 decodes record.Data in place and returns the byte length,
    // and only that many bytes are copied out.
    if (record.binary == 0) {
        return record.Data;
    }
    if (IsGsm7Dcs(record.dcs)) {
        return GSM7ToUTF8String(record.udh, record.Data);
    }
    if (IsUcs2Dcs(record.dcs)) {
        const std::size_t length = Ucs2HexToUtf8(record.Data, record.Data);
        return std::string(record.Data, length);
    }
    return record.Data;
}

// Several calls share one scan, so the row limit and the total cover all patterns together. The
// record is reused for each file.
void ScanReceivedSmsPattern(const std::string& store, std::string_view pattern, std::string_view status,
                            SmsMessageRecord& record, QueueScan& scan) {
    FolderWalk walk(FolderPruning::StaleEmpty);
    for (bool found = walk.FirstFile(store, pattern); found; found = walk.NextFile()) {
        ++scan.total;
        // Files past the limit are still counted in total but are not opened.
        if (scan.rows.size() >= kMaxQueueRows) {
            continue;
        }
        OpenedMessage file(walk);
        if (!file.IsOpen() || !ReadSmsMessageFile(file.Fd(), file.Size(), record)) {
            continue;
        }
        const std::string text = ReceivedMessageText(record);
        scan.rows.push_back(MakeEntry(
            walk, {record.Sender, record.PhoneNumber, FormatLocalTime(file.Created()), status, text}));
    }
}

} // namespace

// Trace of "x.req" against "*.REQ": the "*" records the back-tracking point (0, 0). "." fails
// against "x", so the name index moves to 1 and the pattern index returns to 1. ".REQ" then
// matches case-insensitively and the result is true.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // Greedy matching with one back-tracking point, enough for "*" and "?" patterns.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        // A "*" in the pattern is first compared as a literal, so a "*" in the name is consumed
        // one for one.
        if (p < pattern.size() && (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::string_view::npos) {
            // On a mismatch after a "*", that star absorbs one more name character and matching
            // resumes just after it.
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "*" matches any name, including an empty one.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// Returns an empty text when localtime_r cannot convert the time.
std::string FormatLocalTime(std::time_t utc) {
    std::tm local{};
    if (localtime_r(&utc, &local) == nullptr) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// For retryCount 3 and lastError "timeout", the result is "Retry -  3 attempt(s) - timeout",
// because %2u pads the count to two characters.
std::string QueueStatusText(std::uint32_t retryCount, std::string_view lastError) {
    if (retryCount == 0) {
        return "Queued";
    }
    char text[64];
    std::snprintf(text, sizeof text, "Retry - %2u attempt(s)", static_cast<unsigned>(retryCount));
    std::string status = text;
    if (!lastError.empty()) {
        status += " - ";
        status += lastError;
    }
    return status;
}

// For "A=+111/TYPE=PLMN\0B=+222\0\0" the result is "+111, +222". An empty line (a second NUL) ends
// the section, and lines without "=" are skipped without being counted.
std::string RecipientsText(std::string_view section) {
    std::string joined;
    unsigned count = 0;
    while (!section.empty() && section.front() != '\0') {
        const std::size_t end = section.find('\0');
        const std::string_view line = section.substr(0, end);
        // With no further NUL, the last line takes the rest of the view and the loop ends.
        section.remove_prefix(end == std::string_view::npos ? section.size() : end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        std::string_view value = line.substr(equals + 1);
        const std::size_t type = FindNoCase(value, "/TYPE=");
        if (type != kNotFound) {
            value = value.substr(0, type);
        }
        // Every recipient is counted, even after five, so the count text can report the full
        // number.
        if (++count <= kMaxJoinedRecipients) {
            if (count > 1) {
                joined += ", ";
            }
            joined += value;
        }
    }
    if (count > kMaxJoinedRecipients) {
        return std::to_string(count) + " recipients";
    }
    return joined;
}

void PruneStaleFolder(const std::string& directory) {
    PruneStaleFolder(directory, std::time(nullptr));
}

// lstat keeps a symbolic link from being treated as the directory. With nowUtc 1000, a directory
// last modified at 600 is older than 1000 - 300, so rmdir is attempted.
void PruneStaleFolder(const std::string& directory, std::time_t nowUtc) {
    struct stat info {};
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return;
    }
    if (info.st_mtim.tv_sec < nowUtc - kStaleFolderSeconds) {
        // rmdir refuses a directory that is not empty, which is exactly the rule.
        rmdir(directory.c_str());
    }
}

// Close runs first, so a walk can be restarted. The "/" is appended so that FullPath and pruning
// can concatenate the relative path directly.
bool FolderWalk::FirstFile(const std::string& storeDirectory, std::string_view pattern) {
    Close();
    storeDirectory_ = storeDirectory;
    if (!storeDirectory_.empty() && storeDirectory_.back() != '/') {
        storeDirectory_ += '/';
    }
    pattern_ = pattern;
    store_ = opendir(storeDirectory_.c_str());
    if (store_ == nullptr) {
        return false;
    }
    return NextFile();
}

// Each pass drains the current folder before moving on. When a folder runs out, EndFolder closes
// it and may prune it, then NextFolder opens the next one, until the store listing is exhausted.
bool FolderWalk::NextFile() {
    for (;;) {
        if (folder_ != nullptr) {
            while (const dirent* entry = readdir(folder_)) {
                // Directories inside a folder are skipped, which keeps the root's subdirectories
                // out of its file list and stops the walk at one level.
                if (IsDirectoryEntry(folder_, entry) || !MatchesPattern(entry->d_name, pattern_)) {
                    continue;
                }
                fileName_ = entry->d_name;
                relativePath_ = subdirectory_.empty() ? fileName_ : subdirectory_ + "/" + fileName_;
                return true;
            }
            EndFolder();
        }
        if (!NextFolder()) {
            return false;
        }
    }
}

// The root is visited as the store's own "." entry, wherever the listing places it, and its
// subdirectory stays empty. ".." is skipped.
bool FolderWalk::NextFolder() {
    if (store_ == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(store_)) {
        const std::string_view name = entry->d_name;
        if (name == ".." || !IsDirectoryEntry(store_, entry)) {
            continue;
        }
        // O_NOFOLLOW and O_DIRECTORY refuse anything that is not a real directory at open time.
        const int fd = openat(dirfd(store_), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // On success the DIR takes over fd; only a failed fdopendir leaves fd to close here.
        folder_ = fdopendir(fd);
        if (folder_ == nullptr) {
            close(fd);
            continue;
        }
        subdirectory_ = name == "." ? std::string() : std::string(name);
        return true;
    }
    closedir(store_);
    store_ = nullptr;
    return false;
}

// The folder is closed before pruning, because rmdir would fail on a directory still listed by
// this walk. The root is never pruned because its subdirectory is empty.
void FolderWalk::EndFolder() {
    closedir(folder_);
    folder_ = nullptr;
    if (pruning_ == FolderPruning::StaleEmpty && !subdirectory_.empty()) {
        PruneStaleFolder(storeDirectory_ + subdirectory_);
    }
    subdirectory_.clear();
}

void FolderWalk::Close() {
    if (folder_ != nullptr) {
        closedir(folder_);
        folder_ = nullptr;
    }
    if (store_ != nullptr) {
        closedir(store_);
        store_ = nullptr;
    }
    subdirectory_.clear();
    fileName_.clear();
    relativePath_.clear();
}

QueueScan ScanOutboundSms() {
    return ScanOutboundSms(QueueDirectory());
}

// A single heap record is reused for every request file. A request whose PhoneNumber is empty is
// counted but gives no row.
QueueScan ScanOutboundSms(const std::string& storeDirectory) {
    QueueScan scan;
    auto record = std::make_unique<SmsMessageRecord>();
    FolderWalk walk(FolderPruning::None);
    for (bool found = walk.FirstFile(storeDirectory, "*.REQ"); found; found = walk.NextFile()) {
        ++scan.total;
        if (scan.rows.size() >= kMaxQueueRows) {
            continue;
        }
        OpenedMessage file(walk);
        if (!file.IsOpen() || !ReadSmsMessageFile(file.Fd(), file.Size(), *record) ||
            record->PhoneNumber[0] == '\0') {
            continue;
        }
        scan.rows.push_back(MakeEntry(
            walk, {record->SubmitUser, record->PhoneNumber, FormatLocalTime(file.Created()),
                   QueueStatusText(static_cast<std::uint32_t>(record->RetryCount), record->LastErrorInfo)}));
    }
    return scan;
}

QueueScan ScanOutboundMms() {
    return ScanOutboundMms(VaspQueueDirectory());
}

// The .MMS file is only checked and timed; every column except the time comes from its control
// file. A missing control file drops the row but still counts it in total.
QueueScan ScanOutboundMms(const std::string& storeDirectory) {
    QueueScan scan;
    FolderWalk walk(FolderPruning::None);
    for (bool found = walk.FirstFile(storeDirectory, "*.MMS"); found; found = walk.NextFile()) {
        ++scan.total;
        if (scan.rows.size() >= kMaxQueueRows) {
            continue;
        }
        std::time_t created = 0;
        if (!RegularFileCreationTime(walk.FolderFd(), walk.FileName().c_str(), 0, created)) {
            continue;
        }
        const std::string control = MmsControlFilePath(walk.FullPath());
        if (!IsOpenableRegularFile(control)) {
            continue;
        }
        const std::string sender =
            ReadProfileString(control, "Routing", "SenderAddress", "", kControlValueCapacity);
        const std::string recipients =
            RecipientsText(ReadProfileSection(control, "Recipients", kRecipientsSectionCapacity));
        const std::string retries =
            ReadProfileString(control, "Routing", "RetryCount", "", kControlValueCapacity);
        const std::string lastError =
            ReadProfileString(control, "Routing", "LastErrorInfo", "", kControlValueCapacity);
        scan.rows.push_back(
            MakeEntry(walk, {sender, recipients, FormatLocalTime(created),
                             QueueStatusText(static_cast<std::uint32_t>(ParseDecimal(retries)), lastError)}));
    }
    return scan;
}

QueueScan ScanReceivedSms() {
    return ScanReceivedSms(SmsInDirectory());
}

// Rows come in pattern order: all "*.IN" files, then "*.REC", then "*.SMS". The row limit is
// shared, so later patterns get rows only while room is left.
QueueScan ScanReceivedSms(const std::string& storeDirectory) {
    QueueScan scan;
    auto record = std::make_unique<SmsMessageRecord>();
    ScanReceivedSmsPattern(storeDirectory, "*.IN", "Queued", *record, scan);
    ScanReceivedSmsPattern(storeDirectory, "*.REC", "Queued", *record, scan);
    ScanReceivedSmsPattern(storeDirectory, "*.SMS", "Received", *record, scan);
    return scan;
}

QueueScan ScanReceivedMms() {
    return ScanReceivedMms(MmsInDirectory());
}

// A single header object is reused for every file. Each walk of this store prunes stale empty
// subdirectories.
QueueScan ScanReceivedMms(const std::string& storeDirectory) {
    QueueScan scan;
    MmsHeader header;
    FolderWalk walk(FolderPruning::StaleEmpty);
    for (bool found = walk.FirstFile(storeDirectory, "*.HDR"); found; found = walk.NextFile()) {
        ++scan.total;
        if (scan.rows.size() >= kMaxQueueRows) {
            continue;
        }
        OpenedMessage file(walk);
        if (!file.IsOpen() || !ReadMmsHeaderFile(file.Fd(), header)) {
            continue;
        }
        scan.rows.push_back(
            MakeEntry(walk, {header.from, header.to, FormatLocalTime(file.Created()), header.subject}));
    }
    return scan;
}

std::string QueueStoreDirectory(QueueKind kind) {
    switch (kind) {
    case QueueKind::OutboundSms:
        return QueueDirectory();
    case QueueKind::OutboundMms:
        return VaspQueueDirectory();
    case QueueKind::ReceivedSms:
        return SmsInDirectory();
    case QueueKind::ReceivedMms:
        return MmsInDirectory();
    }
    // Reached only for a value outside the enum, and gives an empty directory.
    return {};
}

QueueScan ScanQueue(QueueKind kind) {
    return ScanQueue(kind, QueueStoreDirectory(kind));
}

QueueScan ScanQueue(QueueKind kind, const std::string& storeDirectory) {
    switch (kind) {
    case QueueKind::OutboundSms:
        return ScanOutboundSms(storeDirectory);
    case QueueKind::OutboundMms:
        return ScanOutboundMms(storeDirectory);
    case QueueKind::ReceivedSms:
        return ScanReceivedSms(storeDirectory);
    case QueueKind::ReceivedMms:
        return ScanReceivedMms(storeDirectory);
    }
    // A value outside the enum gives an empty scan.
    return {};
}

} // namespace tarv
