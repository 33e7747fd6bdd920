/*
 * Keeps the event records in one SQLite table and turns them into the packed buffer layout and
 * back. Write bounds the source and packs the insertion strings into one NUL-separated blob.
 * ReadForwards rebuilds each row as header, source, strings and zero padding, sized by the same
 * PackedSize the writer checks against, and EventRecordWalker parses such a buffer. The sequential
 * position lives in nextSequential_, which Close and Clear reset to 0, so a Sequential read then
 * starts at the first record. Each failing call records its error and message through Fail.
 */
#include "platform/EventLog.h"

#include "config/Files.h"
#include "platform/PlatformConfig.h"
#include "platform/SqliteStore.h"

#include <cstring>
#include <ctime>
#include <sqlite3.h>

namespace tarv {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// Record lengths in a buffer are rounded up to this, so each header starts 8-byte aligned.
constexpr std::size_t kRecordAlignment = 8;

constexpr const char kSchema[] = "CREATE TABLE IF NOT EXISTS events("
                                 "record INTEGER PRIMARY KEY AUTOINCREMENT,"
                                 "time_generated INTEGER NOT NULL,"
                                 "type INTEGER NOT NULL,"
                                 "source TEXT NOT NULL,"
                                 "strings BLOB NOT NULL)";

std::size_t Align(std::size_t size) {
    // Rounds up to a multiple of 8: 29 becomes 32, 32 stays 32, 0 stays 0.
    return (size + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
}

std::vector<std::string> UnpackStrings(const char* blob, std::size_t size) {
    std::vector<std::string> strings;
    std::size_t start = 0;
    // Each NUL ends one string, and a last piece without a NUL runs up to size. "a\0\0b" gives
    // "a", "" and "b".
    while (start < size) {
        const void* nul = std::memchr(blob + start, '\0', size - start);
        std::size_t end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - blob) : size;
        strings.emplace_back(blob + start, end - start);
        start = end + 1;
    }
    return strings;
}

std::size_t PackedSize(std::size_t sourceLength, std::size_t blobLength) {
    // The extra byte is the source name's NUL; the blob already carries its own NULs. A 3-byte
    // source and a 6-byte blob take Align(sizeof header + 10).
    return Align(sizeof(EventRecordHeader) + sourceLength + 1 + blobLength);
}

// A text cut to at most limit bytes and at its first NUL, backing off to a UTF-8 character start.
std::string_view Bounded(std::string_view text, std::size_t limit) {
    // Anything after an embedded NUL is dropped, since the packed layout ends each text at a NUL.
    text = text.substr(0, text.find('\0'));
    if (text.size() <= limit)
        return text;
    std::size_t cut = limit;
    // Steps back over UTF-8 continuation bytes so the cut lands on a character start. For "a"
    // followed by the two bytes of "é" with limit 2, index 2 is a continuation byte, so cut
    // becomes 1 and only "a" remains.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// Insertion strings are kept as one blob of NUL-terminated texts, within the record bounds.
std::string PackStrings(const std::vector<std::string>& strings, std::size_t sourceLength) {
    std::string blob;
    for (const std::string& s : strings) {
        std::string_view piece = Bounded(s, kMaxEventStringBytes);
        // The first string that would push the record past kMaxEventRecordBytes ends the packing,
        // so it and every string after it are left out, even shorter ones.
        if (PackedSize(sourceLength, blob.size() + piece.size() + 1) > kMaxEventRecordBytes)
            break;
        blob.append(piece);
        blob.push_back('\0');
    }
    return blob;
}

} // namespace

std::string EventStorePath() {
    return GetPlatformConfig().eventStore;
}

std::size_t EventRecordSize(std::string_view source, const std::vector<std::string>& strings) {
    // Uses the same bounding and packing as Write, so the result is the size ReadForwards gives
    // that record.
    return PackedSize(Bounded(source, kMaxEventSourceBytes).size(),
                      PackStrings(strings, Bounded(source, kMaxEventSourceBytes).size()).size());
}

EventLog::~EventLog() {
    Close();
}

void EventLog::Close() {
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
    // Closing forgets the sequential position.
    nextSequential_ = 0;
}

bool EventLog::Fail(EventLogError error, const char* what) {
    error_ = error;
    message_ = what;
    // The SQLite message is appended only while a handle exists; "not open" failures carry the
    // bare text.
    if (db_) {
        message_ += ": ";
        message_ += sqlite3_errmsg(db_);
    }
    return false;
}

bool EventLog::Open(const std::string& path, EventLogAccess access) {
    Close();
    error_ = EventLogError::None;
    message_.clear();
    if (access == EventLogAccess::ReadOnly)
        return OpenReadOnly(path);
    const std::size_t slash = path.rfind('/');
    // A slash at index 0 means a file in the root directory, which needs no creating.
    if (slash != std::string::npos && slash > 0)
        MakeDirectories(path.substr(0, slash), 0775);
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Fail(EventLogError::OpenFailed, "sqlite3_open_v2");
        // A failed open can still leave a handle, which Close releases.
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // The log lets the viewer read while a service appends.
    if (sqlite::SetUpWritableStore(db_, kSchema, kBusyTimeoutMs) != SQLITE_OK) {
        Fail(EventLogError::OpenFailed, "sqlite3_exec");
        Close();
        return false;
    }
    // The journal files stay when the last writer closes, so that a reader who may not create
    // files beside the store can still open it read-only.
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    return true;
}

bool EventLog::OpenReadOnly(const std::string& path) {
    // A reader changes nothing: no directory, no journal mode, no table. When the journal files
    // are missing and cannot be made beside the store (a user without write access to the
    // directory), the store is read as it stands on disk.
    std::string file = "file:";
    for (char c : path) {
        // The characters that have a meaning in an SQLite URI are percent-escaped, so a path
        // holding them is still read as a file name.
        if (c == '?' || c == '#' || c == '%')
            file += c == '?' ? "%3f" : (c == '#' ? "%23" : "%25");
        else
            file += c;
    }
    // mode=ro is tried first. immutable=1 is the second try: it reads the file without journal
    // files or locks, for a store whose journal files cannot be made.
    for (const char* uriOptions : {"?mode=ro", "?mode=ro&immutable=1"}) {
        const std::string uri = file + uriOptions;
        int rc = sqlite3_open_v2(uri.c_str(), &db_,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db_, kBusyTimeoutMs);
            // The open itself reads nothing; the first statement shows whether the store is usable.
            sqlite::Statement probe(db_, "SELECT COUNT(*) FROM sqlite_master");
            if (probe.Ok() && sqlite3_step(probe.Get()) == SQLITE_ROW)
                return true;
        }
        // Reached when the open or the probe fails; the handle is closed before the next attempt,
        // and when both attempts fail the error is OpenFailed.
        Fail(EventLogError::OpenFailed, "sqlite3_open_v2");
        Close();
    }
    return false;
}

bool EventLog::OldestRecord(std::uint32_t& number) {
    number = 0;
    if (!db_)
        return Fail(EventLogError::OpenFailed, "not open");
    sqlite::Statement oldest(db_, "SELECT MIN(record) FROM events");
    if (!oldest.Ok() || sqlite3_step(oldest.Get()) != SQLITE_ROW)
        return Fail(EventLogError::Io, "oldest record");
    // MIN gives NULL on an empty table. The sequence table then tells where numbering goes on, so
    // after records 1 to 5 are cleared the answer is 6.
    if (sqlite3_column_type(oldest.Get(), 0) != SQLITE_NULL) {
        number = static_cast<std::uint32_t>(sqlite3_column_int64(oldest.Get(), 0));
        return true;
    }
    sqlite::Statement sequence(db_, "SELECT seq FROM sqlite_sequence WHERE name = 'events'");
    if (!sequence.Ok())
        return Fail(EventLogError::Io, "record sequence");
    int rc = sqlite3_step(sequence.Get());
    if (rc == SQLITE_ROW)
        number = static_cast<std::uint32_t>(sqlite3_column_int64(sequence.Get(), 0) + 1);
    else if (rc == SQLITE_DONE)
        number = 1;
    else
        return Fail(EventLogError::Io, "record sequence");
    return true;
}

bool EventLog::NumberOfRecords(std::uint32_t& count) {
    count = 0;
    if (!db_)
        return Fail(EventLogError::OpenFailed, "not open");
    sqlite::Statement statement(db_, "SELECT COUNT(*) FROM events");
    if (!statement.Ok() || sqlite3_step(statement.Get()) != SQLITE_ROW)
        return Fail(EventLogError::Io, "number of records");
    count = static_cast<std::uint32_t>(sqlite3_column_int64(statement.Get(), 0));
    return true;
}

bool EventLog::ReadForwards(EventReadMode mode, std::uint32_t recordNumber, std::uint8_t* buffer,
                            std::size_t capacity, std::size_t& bytesRead, std::size_t& bytesNeeded) {
    bytesRead = 0;
    bytesNeeded = 0;
    if (!db_)
        return Fail(EventLogError::OpenFailed, "not open");
    // A Sequential read after Open, Close or Clear starts from 0, that is, from the first record.
    std::uint32_t from = mode == EventReadMode::Seek ? recordNumber : nextSequential_;
    sqlite::Statement statement(db_, "SELECT record, time_generated, type, source, strings FROM events "
                                     "WHERE record >= ? ORDER BY record");
    if (!statement.Ok())
        return Fail(EventLogError::Io, "read");
    sqlite3_bind_int64(statement.Get(), 1, from);
    int rc;
    while ((rc = sqlite3_step(statement.Get())) == SQLITE_ROW) {
        sqlite3_stmt* row = statement.Get();
        const char* source = reinterpret_cast<const char*>(sqlite3_column_text(row, 3));
        std::size_t sourceLength = source ? std::strlen(source) : 0;
        const char* blob = static_cast<const char*>(sqlite3_column_blob(row, 4));
        std::size_t blobLength = static_cast<std::size_t>(sqlite3_column_bytes(row, 4));
        std::size_t size = PackedSize(sourceLength, blobLength);
        // Only whole records are copied. The first record that does not fit fails the call with
        // its size; a later one ends the read, and its number stays in nextSequential_ for the
        // next Sequential read.
        if (size > capacity - bytesRead) {
            if (bytesRead == 0) {
                bytesNeeded = size;
                error_ = EventLogError::InsufficientBuffer;
                message_ = "record does not fit";
                return false;
            }
            break;
        }
        std::uint8_t* out = buffer + bytesRead;
        // Zeroing makes the padding and the NUL after the source zero bytes, which the walker
        // trims.
        std::memset(out, 0, size);
        EventRecordHeader header{};
        header.length = static_cast<std::uint32_t>(size);
        header.recordNumber = static_cast<std::uint32_t>(sqlite3_column_int64(row, 0));
        header.timeGenerated = sqlite3_column_int64(row, 1);
        header.eventType = static_cast<std::uint16_t>(sqlite3_column_int(row, 2));
        header.stringOffset = static_cast<std::uint32_t>(sizeof header + sourceLength + 1);
        std::uint16_t strings = 0;
        // Each string is stored NUL-terminated, so the NUL count is the number of strings.
        for (std::size_t i = 0; i < blobLength; ++i)
            if (blob[i] == '\0')
                ++strings;
        header.numStrings = strings;
        std::memcpy(out, &header, sizeof header);
        if (sourceLength)
            std::memcpy(out + sizeof header, source, sourceLength);
        if (blobLength)
            std::memcpy(out + header.stringOffset, blob, blobLength);
        bytesRead += size;
        // The next Sequential read starts at the number after this one, and the >= query passes
        // over any gaps in the numbering.
        nextSequential_ = header.recordNumber + 1;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return Fail(EventLogError::Io, "read");
    if (bytesRead == 0) {
        error_ = EventLogError::EndOfLog;
        message_ = "end of log";
        return false;
    }
    error_ = EventLogError::None;
    return true;
}

bool EventLog::Clear() {
    if (!db_)
        return Fail(EventLogError::OpenFailed, "not open");
    if (sqlite3_exec(db_, "DELETE FROM events", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(EventLogError::Io, "clear");
    // The numbers themselves go on from the AUTOINCREMENT sequence, which a DELETE leaves
    // unchanged.
    nextSequential_ = 0;
    return true;
}

bool EventLog::Write(EventType type, std::string_view source, const std::vector<std::string>& strings,
                     std::int64_t timeGenerated, std::uint32_t* recordNumber) {
    if (!db_)
        return Fail(EventLogError::OpenFailed, "not open");
    sqlite::Statement insert(db_,
                             "INSERT INTO events(time_generated, type, source, strings) VALUES(?, ?, ?, ?)");
    if (!insert.Ok())
        return Fail(EventLogError::Io, "write");
    std::string sourceText(Bounded(source, kMaxEventSourceBytes));
    std::string blob = PackStrings(strings, sourceText.size());
    sqlite3_bind_int64(insert.Get(), 1,
                       timeGenerated ? timeGenerated : static_cast<std::int64_t>(std::time(nullptr)));
    sqlite3_bind_int(insert.Get(), 2, static_cast<int>(type));
    // SQLITE_TRANSIENT makes SQLite take its own copy of the local texts before they go out of
    // scope.
    sqlite3_bind_text(insert.Get(), 3, sourceText.c_str(), static_cast<int>(sourceText.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert.Get(), 4, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    int rc = sqlite::StepWhileBusy(insert.Get(), kBusyTimeoutMs);
    if (rc != SQLITE_DONE)
        return Fail(EventLogError::Io, "write");
    if (recordNumber)
        *recordNumber = static_cast<std::uint32_t>(sqlite3_last_insert_rowid(db_));
    return true;
}

bool ReportEvent(EventType type, std::string_view source, const std::vector<std::string>& strings) {
    EventLog log;
    // Each report uses a fresh handle, so the store is opened, written and closed every time.
    return log.Open(EventStorePath()) && log.Write(type, source, strings);
}

bool EventRecordWalker::Next(EventRecord& record) {
    if (offset_ + sizeof(EventRecordHeader) > size_)
        return false;
    const std::uint8_t* start = buffer_ + offset_;
    EventRecordHeader header;
    std::memcpy(&header, start, sizeof header);
    std::size_t remaining = size_ - offset_;
    // Rejects a header whose length or string offset points outside the record or past the bytes
    // read, so a damaged buffer ends the walk instead of being read beyond.
    if (header.length < sizeof header || header.length > remaining || header.stringOffset <= sizeof header ||
        header.stringOffset > header.length)
        return false;
    const char* text = reinterpret_cast<const char*>(start);
    // The source must end at a NUL before the strings begin.
    const void* sourceEnd = std::memchr(text + sizeof header, '\0', header.stringOffset - sizeof header);
    if (!sourceEnd)
        return false;
    record.recordNumber = header.recordNumber;
    record.timeGenerated = header.timeGenerated;
    record.eventType = header.eventType;
    record.source.assign(text + sizeof header);
    // The strings run up to the padding; trailing NULs of the padding are not strings.
    std::size_t end = header.length;
    while (end > header.stringOffset && text[end - 1] == '\0')
        --end;
    record.strings = end > header.stringOffset
                         ? UnpackStrings(text + header.stringOffset, end - header.stringOffset)
                         : std::vector<std::string>{};
    // Empty strings that the padding would hide are given back by the stored count.
    while (record.strings.size() < header.numStrings)
        record.strings.emplace_back();
    // Pieces beyond the stored count are dropped.
    if (record.strings.size() > header.numStrings)
        record.strings.resize(header.numStrings);
    // Each record's length includes its padding, so this lands on the next header.
    offset_ += header.length;
    return true;
}

} // namespace tarv
