#pragma once
// The event viewer's reading of the event log, without any window: which records are new since
// the last refresh, which of them belong to the gateway, and the line each one shows.

#include "platform/EventLog.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarv {

inline constexpr const char kGatewayEventSource[] = "TarvSMS";
inline constexpr std::size_t kEventReadBufferSize = 131072;
inline constexpr std::size_t kEventLineCapacity = 2048; // a line holds at most 2047 characters
inline constexpr unsigned kEventRefreshMs = 5000;

inline constexpr const char kUnableToOpenEventLog[] = "Unable to open event log";
inline constexpr const char kTooManyEvents[] =
    "Too many events.  Please use the sqlite3 tool on the event store to view all events.";
inline constexpr const char kTooManyEventsCaption[] = "Warning";
inline constexpr const char kClearEventLogQuestion[] =
    "This will clear all events from the application event log for this system, which includes events from "
    "applications other than TarvSMS.\r\n\r\nContinue?";

// Receives the lines of new events; the newest line goes to the top. Insert returns false when the
// list refuses the line.
class EventLineSink {
  public:
    virtual ~EventLineSink() = default;
    virtual bool InsertAtTop(const std::string& line) = 0;
};

// The line of one record: local generation time, the type word and the first insertion string,
// cut to 2047 characters without splitting a UTF-8 character.
std::string FormatEventLine(const EventRecord& record);

enum class EventRefreshResult {
    Done,          // the new records (if any) were walked
    OpenFailed,    // the log could not be opened: "Unable to open event log"
    ListRefused,   // a line was refused: "Too many events..."; the next record is the refused one
    RecordTooLarge // a record does not fit into the read buffer; the refresh stopped before it
};

// The viewer's reading position: the number of the next record to read, 0 for "from the oldest".
struct EventViewerState {
    std::uint32_t nextRecord = 0;
};

// One refresh: reads the records from state.nextRecord on, puts the lines of the gateway's records
// into sink (other sources are skipped but move the position on), and reports what stopped it.
// It shows no message itself.
EventRefreshResult RefreshEventList(EventViewerState& state, const std::string& storePath,
                                    EventLineSink& sink, std::size_t bufferSize = kEventReadBufferSize);

// Empties the log at storePath; false when it cannot be opened or cleared.
bool ClearEventStore(const std::string& storePath);

} // namespace tarv
