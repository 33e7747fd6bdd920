/*
 * Gives each queue window its fixed texts and keeps its rows sortable by clicking a column.
 * kTraits holds the titles, column headers, status texts and default sort key per QueueKind.
 * SortKeys holds the current key per kind, shared by every table of that kind. QueueTable obtains
 * rows from a scanner, sorts them and guards them with a mutex for cell, key and path lookups. The
 * free functions at the end map a row's full path to what the editor opens and to the files a
 * delete removes.
 */
#include "queues/QueueTable.h"

#include "config/Files.h"
#include "config/Text.h"
#include "queues/DeleteRetry.h"
#include "queues/MessageFiles.h"

#include <algorithm>
#include <cstdio>

namespace tarv {
namespace {

// Entries follow the QueueKind order because IndexOf casts the enum directly. A sort key of 4
// selects texts[4], the time column: outbound queues sort oldest first, received stores newest
// first.
constexpr std::array<QueueViewTraits, 4> kTraits = {{
    {"Outbound SMS Queue",
     {"ID", "Submit User", "Recipient", "Submit Time", "Status", nullptr},
     5,
     "Outbound SMS Message Queue:  ",
     "Empty",
     4},
    {"Outbound MMS Queue",
     {"ID", "Sender", "Recipient", "Submit Time", "Status", nullptr},
     5,
     "Outbound MMS Message Queue:  ",
     "Empty",
     4},
    {"Received SMS Messages",
     {"ID", "Sender", "Recipient", "Receive Time", "Status", "Text"},
     6,
     "Received SMS Messages:  ",
     "None",
     -4},
    {"Received MMS Messages",
     {"ID", "Sender", "Recipient", "Receive Time", "Subject", nullptr},
     5,
     "Received MMS Messages:  ",
     "None",
     -4},
}};

std::size_t IndexOf(QueueKind kind) {
    return static_cast<std::size_t>(kind);
}

// The keys are static and start from the defaults. A key set through one table applies to every
// later scan of that kind until ResetQueueSortKeys.
std::array<std::int8_t, 4>& SortKeys() {
    static std::array<std::int8_t, 4> keys = {kTraits[0].defaultSortKey, kTraits[1].defaultSortKey,
                                              kTraits[2].defaultSortKey, kTraits[3].defaultSortKey};
    return keys;
}

} // namespace

const QueueViewTraits& TraitsOf(QueueKind kind) {
    return kTraits[IndexOf(kind)];
}

// For one message the line reads "...:  1 message", for zero it gives the prefix plus the empty
// text, and for 12 it reads "12 messages".
std::string QueueStatusLine(QueueKind kind, std::uint32_t total) {
    const QueueViewTraits& traits = TraitsOf(kind);
    std::string line = traits.statusPrefix;
    if (total == 0)
        return line + traits.emptyText;
    char count[48];
    std::snprintf(count, sizeof count, "%u message%s", total, total == 1 ? "" : "s");
    return line + count;
}

std::int8_t QueueSortKey(QueueKind kind) {
    return SortKeys()[IndexOf(kind)];
}

void SetQueueSortKey(QueueKind kind, std::int8_t key) {
    SortKeys()[IndexOf(kind)] = key;
}

void ResetQueueSortKeys() {
    for (std::size_t i = 0; i < kTraits.size(); ++i)
        SortKeys()[i] = kTraits[i].defaultSortKey;
}

int CompareRowTexts(std::string_view a, std::string_view b) {
    return CompareNoCase(a, b);
}

// The sign gives the direction and the size gives the texts index. A row lacking that text
// compares as empty, and stable_sort keeps ties in scan order. A key of 0 leaves the scan order
// unchanged.
void SortQueueRows(std::vector<QueueEntry>& rows, int key) {
    if (key == 0)
        return;
    const std::size_t text = static_cast<std::size_t>(key < 0 ? -key : key);
    const bool descending = key < 0;
    std::stable_sort(rows.begin(), rows.end(), [&](const QueueEntry& a, const QueueEntry& b) {
        const int order = CompareRowTexts(a.Text(text), b.Text(text));
        return descending ? order > 0 : order < 0;
    });
}

// Without a scanner the table scans the real store through ScanQueue. Passing a scanner lets the
// rows come from elsewhere.
QueueTable::QueueTable(QueueKind kind, std::string storeDirectory, Scanner scanner)
    : kind_(kind), storeDirectory_(std::move(storeDirectory)), scanner_(std::move(scanner)) {
    if (!scanner_)
        scanner_ = [](QueueKind k, const std::string& store) { return ScanQueue(k, store); };
}

// Open always starts from the kind's default order, while ScanSorted keeps the key chosen by the
// user.
void QueueTable::Open() {
    QueueScan scan = scanner_(kind_, storeDirectory_);
    SortQueueRows(scan.rows, TraitsOf(kind_).defaultSortKey);
    Replace(std::move(scan));
}

QueueScan QueueTable::ScanSorted() const {
    QueueScan scan = scanner_(kind_, storeDirectory_);
    SortQueueRows(scan.rows, QueueSortKey(kind_));
    return scan;
}

// The old rows are swapped out under the lock, so the critical section is only a few moves.
void QueueTable::Replace(QueueScan scan) {
    std::vector<QueueEntry> old;
    {
        std::lock_guard<std::mutex> guard(lock_);
        old.swap(rows_);
        rows_ = std::move(scan.rows);
        total_ = scan.total;
    }
    // The old rows are freed outside the lock.
}

// Clicking column 3 (Submit Time) gives k = 4. If the current key is already 4 it becomes -4, and
// a further click flips it back. An empty table changes neither the key nor the rows.
bool QueueTable::SortByColumn(int column) {
    if (column < 0 || column >= TraitsOf(kind_).columnCount)
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (rows_.empty())
        return false;
    const std::int8_t k = static_cast<std::int8_t>(column + 1);
    const std::int8_t key = QueueSortKey(kind_) == k ? static_cast<std::int8_t>(-k) : k;
    SetQueueSortKey(kind_, key);
    SortQueueRows(rows_, key);
    return true;
}

std::size_t QueueTable::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rows_.size();
}

std::uint32_t QueueTable::Total() const {
    std::lock_guard<std::mutex> guard(lock_);
    return total_;
}

// Columns are offset by one because texts[0] is the relative path, which is not shown.
std::string QueueTable::Cell(std::size_t row, int column) const {
    if (column < 0)
        return {};
    std::lock_guard<std::mutex> guard(lock_);
    if (row >= rows_.size())
        return {};
    return std::string(rows_[row].Text(static_cast<std::size_t>(column) + 1));
}

std::string QueueTable::KeyOf(std::size_t row) const {
    std::lock_guard<std::mutex> guard(lock_);
    return row < rows_.size() ? std::string(rows_[row].Text(0)) : std::string();
}

// Case-insensitive, returning the first matching row. An empty key never matches.
std::optional<std::size_t> QueueTable::FindKey(std::string_view key) const {
    if (key.empty())
        return std::nullopt;
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (EqualsNoCase(rows_[row].Text(0), key))
            return row;
    return std::nullopt;
}

std::string QueueTable::FullPath(std::size_t row) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (row >= rows_.size())
        return {};
    return QueueFullPath(storeDirectory_, rows_[row].Text(0));
}

// total_ is left unchanged, so the status line still counts the removed file.
bool QueueTable::RemoveRow(std::size_t row) {
    std::lock_guard<std::mutex> guard(lock_);
    if (row >= rows_.size())
        return false;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    return true;
}

// Received MMS have no editor file. Outbound MMS are edited through their control file, and SMS
// files directly.
std::string QueueEditorPath(QueueKind kind, const std::string& fullPath) {
    switch (kind) {
    case QueueKind::OutboundSms:
    case QueueKind::ReceivedSms:
        return fullPath;
    case QueueKind::OutboundMms:
        return MmsControlFilePath(fullPath);
    case QueueKind::ReceivedMms:
        return {};
    }
    return {};
}

namespace {

// The retry launcher is called only when the delete fails and a launcher was given.
void DeleteOrRetry(const std::string& path, const DeleteRetryLauncher& launchRetry) {
    if (!DeleteQueueFile(path) && launchRetry)
        launchRetry(path);
}

} // namespace

// An outbound MMS tries both its message and its control file, each with its own retry. A received
// MMS removes its content folder only after the header is deleted, and is never retried.
void DeleteQueueMessage(QueueKind kind, const std::string& fullPath, const DeleteRetryLauncher& launchRetry) {
    if (fullPath.empty())
        return;
    switch (kind) {
    case QueueKind::OutboundSms:
    case QueueKind::ReceivedSms:
        DeleteOrRetry(fullPath, launchRetry);
        break;
    case QueueKind::OutboundMms:
        DeleteOrRetry(fullPath, launchRetry);
        DeleteOrRetry(MmsControlFilePath(fullPath), launchRetry);
        break;
    case QueueKind::ReceivedMms:
        if (DeleteQueueFile(fullPath))
            DeleteTree(MmsContentFolderPath(fullPath));
        break;
    }
}

} // namespace tarv
