#pragma once
// The event log the gateway services write and the console's event viewer reads: an SQLite store
// (one file, WAL journal, so a reader never blocks a writer) of records with a record number, the
// time they were generated, a type, a source name and insertion strings. Records are read forwards
// into a caller's bounded buffer in a packed layout (EventRecordHeader, then the source name, then
// the insertion strings, each NUL-terminated), so a reader decides how much it takes per read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tarv {

// The record types the services report; any other value is an "other" type.
enum class EventType : std::uint16_t {
    Error = 0x0001,
    Warning = 0x0002,
    Information = 0x0004,
    AuditSuccess = 0x0008,
    AuditFailure = 0x0010,
};

// The fixed head of a record in a read buffer. length covers the head, the source name, the
// strings and the padding to the next record (a multiple of 8). stringOffset counts from the
// record's start to its first insertion string.
struct EventRecordHeader {
    std::uint32_t length;
    std::uint32_t recordNumber;
    std::int64_t timeGenerated; // seconds since 1970-01-01 UTC
    std::uint16_t eventType;
    std::uint16_t numStrings;
    std::uint32_t stringOffset;
};

// Bounds the writer keeps so that every record fits into a reader's buffer: each insertion string
// is cut to kMaxEventStringBytes (without splitting a UTF-8 character), and strings that would make
// the record larger than kMaxEventRecordBytes are left out.
inline constexpr std::size_t kMaxEventStringBytes = 31839;
inline constexpr std::size_t kMaxEventRecordBytes = 65536;
inline constexpr std::size_t kMaxEventSourceBytes = 255;

// One record as the writer gives it and as a buffer walk yields it.
struct EventRecord {
    std::uint32_t recordNumber = 0;
    std::int64_t timeGenerated = 0;
    std::uint16_t eventType = 0;
    std::string source;
    std::vector<std::string> strings;
};

// The store of this site (PlatformConfig::eventStore).
std::string EventStorePath();

enum class EventReadMode {
    Seek,       // start at the given record number (the first record at or after it)
    Sequential, // go on after the last record the previous read returned
};

enum class EventLogError {
    None,
    OpenFailed,         // the store cannot be opened or created
    Io,                 // an SQLite call failed; see Message()
    InsufficientBuffer, // the next record does not fit into the buffer; see BytesNeeded()
    EndOfLog,           // no record at or after the position
};

enum class EventLogAccess {
    ReadWrite, // the services and the clearing: creates a missing store, sets it up
    ReadOnly,  // the viewer: changes nothing, needs no write access to the store or its directory
};

// A handle on the store, opened by one operation and closed when destroyed. Not shared between
// threads.
class EventLog {
  public:
    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Opens the store at path; for writing, creating and setting it up when missing. False with
    // OpenFailed (a read-only open of a missing store included).
    bool Open(const std::string& path, EventLogAccess access = EventLogAccess::ReadWrite);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }

    // The number of the oldest record; for an empty log, the number the next record will get.
    bool OldestRecord(std::uint32_t& number);
    bool NumberOfRecords(std::uint32_t& count);

    // Copies as many whole records as fit into buffer (capacity bytes), in record-number order.
    // True with bytesRead > 0 when at least one record was copied. False with EndOfLog when there
    // is nothing to read, or with InsufficientBuffer (bytesNeeded set) when the first record does
    // not fit; the position then stays before that record.
    bool ReadForwards(EventReadMode mode, std::uint32_t recordNumber, std::uint8_t* buffer,
                      std::size_t capacity, std::size_t& bytesRead, std::size_t& bytesNeeded);

    // Removes every record. Record numbers go on increasing after a clear, so a reader that
    // remembers a number never mistakes a new record for one it has already seen.
    bool Clear();

    // Appends a record stamped with the current time (or timeGenerated when not 0); its number in
    // *recordNumber when asked for.
    bool Write(EventType type, std::string_view source, const std::vector<std::string>& strings,
               std::int64_t timeGenerated = 0, std::uint32_t* recordNumber = nullptr);

    EventLogError LastError() const { return error_; }
    const std::string& Message() const { return message_; }

  private:
    bool Fail(EventLogError error, const char* what);
    bool OpenReadOnly(const std::string& path);
    sqlite3* db_ = nullptr;
    std::uint32_t nextSequential_ = 0;
    EventLogError error_ = EventLogError::None;
    std::string message_;
};

// The services' side: one record into the store at EventStorePath(). False when it cannot be
// written (the services do not stop for a log they cannot write).
bool ReportEvent(EventType type, std::string_view source, const std::vector<std::string>& strings);

// The size a record takes in a read buffer.
std::size_t EventRecordSize(std::string_view source, const std::vector<std::string>& strings);

// Walks the packed records of a read buffer. Next gives false at the end of the bytes read or at
// a malformed record (one that claims more than the buffer holds).
class EventRecordWalker {
  public:
    EventRecordWalker(const std::uint8_t* buffer, std::size_t bytesRead)
        : buffer_(buffer), size_(bytesRead) {}
    bool Next(EventRecord& record);

  private:
    const std::uint8_t* buffer_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

} // namespace tarv
