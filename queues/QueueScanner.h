#pragma once
// The four message stores listed as rows for the queue windows: outbound SMS, outbound MMS,
// received SMS and received MMS. A scan walks the store's root and its first-level
// subdirectories (never deeper), reads every message file and formats the window's columns.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>

namespace tarv {

// One listed message. texts[0] is the relative path in its store ("name" or "subdir/name"), the
// row's key for opening, deleting and restoring a selection; texts[1] the file name (column ID);
// texts[2] and up the further columns in the order of the window:
//   outbound SMS:  SubmitUser, PhoneNumber, creation time, status
//   outbound MMS:  SenderAddress, recipients, creation time, status
//   received SMS:  Sender, PhoneNumber, creation time, status, message text
//   received MMS:  From, To, creation time, Subject
struct QueueEntry {
    std::vector<std::string> texts;
    // Text index, or an empty text when the row has no such text.
    std::string_view Text(std::size_t index) const {
        return index < texts.size() ? std::string_view(texts[index]) : std::string_view();
    }
};

inline constexpr std::size_t kMaxQueueRows = 5000;

struct QueueScan {
    std::vector<QueueEntry> rows; // at most kMaxQueueRows, in the order the files were found
    std::uint32_t total = 0;      // message files seen, including those that gave no row
};

// Each scan lists its store as resolved through the configuration store; the overloads take the
// store directory (ending in "/") instead. A store that cannot be listed gives no rows, total 0.
QueueScan ScanOutboundSms();
QueueScan ScanOutboundSms(const std::string& storeDirectory);
QueueScan ScanOutboundMms();
QueueScan ScanOutboundMms(const std::string& storeDirectory);
QueueScan ScanReceivedSms();
QueueScan ScanReceivedSms(const std::string& storeDirectory);
QueueScan ScanReceivedMms();
QueueScan ScanReceivedMms(const std::string& storeDirectory);

// The four stores by kind, for the family of queue windows that differ only in their store.
enum class QueueKind { OutboundSms, OutboundMms, ReceivedSms, ReceivedMms };
std::string QueueStoreDirectory(QueueKind kind); // resolved through the configuration store
QueueScan ScanQueue(QueueKind kind);
QueueScan ScanQueue(QueueKind kind, const std::string& storeDirectory);

// A file's creation time (its birth time where the file system keeps one, else its last
// modification time), in local time, "%04d-%02d-%02d %02d:%02d:%02d" so that it sorts as text.
std::string FormatLocalTime(std::time_t utc);

// "Retry - %2u attempt(s)" and " - " + lastError when that is not empty; "Queued" for no retries.
std::string QueueStatusText(std::uint32_t retryCount, std::string_view lastError);

// The recipients column of an outbound MMS from a [Recipients] section as read
// ("key=value\0...\0\0"): each value before "/TYPE=", the first five joined by ", ", or
// "%u recipients" when there are more than five.
std::string RecipientsText(std::string_view section);

// True when name matches a listing pattern such as "*.REQ": "*" stands for any run of
// characters, "?" for one; letters compare without regard to case, as the stores' listings do.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// Removes the directory (path without trailing "/") when it is empty and was last written more
// than five minutes before now. Every failure is silent.
inline constexpr std::time_t kStaleFolderSeconds = 5 * 60;
void PruneStaleFolder(const std::string& directory);
void PruneStaleFolder(const std::string& directory, std::time_t nowUtc);

// Whether a walk hands each finished subdirectory to PruneStaleFolder: the received stores are
// pruned, the outbound queues never.
enum class FolderPruning { None, StaleEmpty };

// Walks the entries matching a pattern that are not directories, in a store's root and its
// first-level subdirectories, in the order the file system lists them, keeping both listings open
// between calls. Symbolic links to directories are not followed. A walk belongs to one scan.
class FolderWalk {
  public:
    explicit FolderWalk(FolderPruning pruning = FolderPruning::StaleEmpty) : pruning_(pruning) {}
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;
    ~FolderWalk() { Close(); }

    // The first matching file, or false when there is none (or the store cannot be listed).
    bool FirstFile(const std::string& storeDirectory, std::string_view pattern);
    bool NextFile();
    void Close();

    const std::string& RelativePath() const { return relativePath_; }
    const std::string& FileName() const { return fileName_; }
    const std::string& Subdirectory() const { return subdirectory_; } // empty for the root
    // The store directory as walked (ending in "/") + the relative path.
    std::string FullPath() const { return storeDirectory_ + relativePath_; }
    // The open listing of the current folder, to open the current file relative to it.
    int FolderFd() const { return folder_ ? dirfd(folder_) : -1; }

  private:
    bool NextFolder();
    void EndFolder();

    FolderPruning pruning_;
    std::string storeDirectory_;
    std::string pattern_;
    DIR* store_ = nullptr;
    DIR* folder_ = nullptr;
    std::string subdirectory_;
    std::string fileName_;
    std::string relativePath_;
};

} // namespace tarv
