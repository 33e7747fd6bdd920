#pragma once
// The rows of a queue window, without the window: what each of the four kinds shows, the sort
// key each kind keeps for the life of the program, sorting by a column, replacing the rows after
// a refresh while keeping the operator's row, and deleting a message with its files.

#include "queues/QueueScanner.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarv {

inline constexpr int kQueueRefreshMs = 60000;
inline constexpr std::size_t kMaxQueueColumns = 6;

// What differs between the four queue windows.
struct QueueViewTraits {
    const char* windowTitle;
    std::array<const char*, kMaxQueueColumns> columns; // unused places are nullptr
    int columnCount;
    const char* statusPrefix; // followed by the count text
    const char* emptyText;    // instead of the count text when the store holds nothing
    std::int8_t defaultSortKey;
};

const QueueViewTraits& TraitsOf(QueueKind kind);

// "<prefix>%u message%s" (no "s" for one), or "<prefix>Empty" / "<prefix>None" for none.
std::string QueueStatusLine(QueueKind kind, std::uint32_t total);

// The key a kind's window sorts by: the number of the row text (1 = the ID column), negative for
// descending, 0 for the scan's order. Kept for the whole process, starting at the kind's default.
std::int8_t QueueSortKey(QueueKind kind);
void SetQueueSortKey(QueueKind kind, std::int8_t key);
// Every kind back at its default (a fresh process, for tests).
void ResetQueueSortKeys();

// Sorts rows by row text |key| without regard to case (ASCII letters), reversed for a negative
// key; rows with equal texts keep their order. A key of 0 leaves the rows as they are.
void SortQueueRows(std::vector<QueueEntry>& rows, int key);

// Row texts compare without regard to the case of ASCII letters, byte by byte otherwise
// (CompareNoCase); the times ("YYYY-MM-DD hh:mm:ss") sort in time order.
int CompareRowTexts(std::string_view a, std::string_view b);

// The row table of one open window, guarded by its lock. The list asks for cells through Cell;
// everything that reads or replaces the rows takes the lock.
class QueueTable {
  public:
    using Scanner = std::function<QueueScan(QueueKind kind, const std::string& storeDirectory)>;

    // storeDirectory ends in "/"; an empty scanner scans the store with the kind's scan.
    QueueTable(QueueKind kind, std::string storeDirectory, Scanner scanner = {});

    QueueKind Kind() const { return kind_; }
    const std::string& StoreDirectory() const { return storeDirectory_; }

    // The first scan of an opening, sorted by the kind's default; the sort key is left as it is.
    void Open();

    // A scan sorted by the current sort key, made outside the lock, ready for Replace.
    QueueScan ScanSorted() const;
    // Puts a scan's rows in place of the table's and takes its total.
    void Replace(QueueScan scan);

    // A click on column (0 = ID): the sort key becomes -k when it was k (k = column + 1), else k,
    // and the rows are sorted by it. False when there are no rows (nothing changes then).
    bool SortByColumn(int column);

    std::size_t Count() const;
    std::uint32_t Total() const;
    // Row text column + 1 of a row; empty for a row or column out of range.
    std::string Cell(std::size_t row, int column) const;
    // Text 0 of a row (its relative path); empty out of range.
    std::string KeyOf(std::size_t row) const;
    // The first row whose key equals key without regard to case.
    std::optional<std::size_t> FindKey(std::string_view key) const;
    // Store directory + the row's relative path; empty out of range.
    std::string FullPath(std::size_t row) const;
    // Removes one row; the later rows move up. False out of range.
    bool RemoveRow(std::size_t row);

  private:
    QueueKind kind_;
    std::string storeDirectory_;
    Scanner scanner_;
    mutable std::mutex lock_;
    std::vector<QueueEntry> rows_;
    std::uint32_t total_ = 0;
};

// ---- Opening and deleting a listed message -------------------------------------------------------

// The file the editor opens for a row of an outbound or received SMS, or an outbound MMS (its
// control file); empty for a received MMS, which opens in the MMS details window instead.
std::string QueueEditorPath(QueueKind kind, const std::string& fullPath);

// Starts a worker that keeps trying to delete a file that resisted (DeleteRetryWorker).
using DeleteRetryLauncher = std::function<void(const std::string& path)>;

// Deletes the files of one listed message as its kind wants:
//   outbound SMS, received SMS: the file, with a retry worker when it resists;
//   outbound MMS: the message file, then its control file, each with a retry worker;
//   received MMS: the header file; when it is gone, the content folder beside it; when it stays,
//                 nothing more and no worker.
void DeleteQueueMessage(QueueKind kind, const std::string& fullPath, const DeleteRetryLauncher& launchRetry);

} // namespace tarv
