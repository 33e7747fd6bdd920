/*
 * Turns event-log records into the viewer's lines and walks the records added since the last
 * refresh. RefreshEventList keeps its place in EventViewerState.nextRecord. It seeks to that
 * record, then reads sequentially in batches of bufferSize bytes, and each batch goes through
 * EventRecordWalker. Each gateway record's formatted line is pushed to the top of the sink, so the
 * newest ends up first. The position moves past every record walked, the gateway's or another
 * source's, so the next refresh resumes after the last one seen.
 */
#include "status/EventList.h"

#include "config/Text.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace tarv {
namespace {

// Any type other than Error or Warning, including unknown values, gets the info word.
const char* TypeWord(std::uint16_t type) {
    if (type == static_cast<std::uint16_t>(EventType::Error))
        return "Error: ";
    if (type == static_cast<std::uint16_t>(EventType::Warning))
        return "Warning: ";
    return "Info: ";
}

// Cuts text to at most limit bytes, backing off to the start of a UTF-8 character.
void CutUtf8(std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return;
    // text[cut] is in range because size exceeds limit. The loop backs over continuation bytes
    // (10xxxxxx). Example: with limit 10 and a two-byte character in bytes 9 and 10, byte 10 is a
    // continuation byte, so the cut moves to 9 and the character is dropped whole.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
}

} // namespace

std::string FormatEventLine(const EventRecord& record) {
    std::time_t when = static_cast<std::time_t>(record.timeGenerated);
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d - ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = stamp;
    line += TypeWord(record.eventType);
    if (!record.strings.empty())
        line += record.strings.front();
    // Keeps at most 2047 bytes, one less than kEventLineCapacity, and never cuts inside a
    // character.
    CutUtf8(line, kEventLineCapacity - 1);
    return line;
}

EventRefreshResult RefreshEventList(EventViewerState& state, const std::string& storePath,
                                    EventLineSink& sink, std::size_t bufferSize) {
    // The viewer only reads: a console whose user may read the store but not write it (nor the
    // directory it lies in) still lists the events. A store no service has made yet (in a
    // directory that is there) holds none.
    struct stat st {};
    const std::size_t slash = storePath.rfind('/');
    // The directory keeps its trailing slash; a path without a slash is checked against the
    // current directory.
    const std::string directory = slash == std::string::npos ? "." : storePath.substr(0, slash + 1);
    // Only a missing store in an existing directory counts as empty. Any other stat outcome falls
    // through to Open, which reports its own failure.
    if (::stat(storePath.c_str(), &st) != 0 && errno == ENOENT && ::stat(directory.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode))
        return EventRefreshResult::Done;
    EventLog log;
    if (!log.Open(storePath, EventLogAccess::ReadOnly))
        return EventRefreshResult::OpenFailed;
    std::uint32_t oldest = 0, count = 0;
    // If either figure cannot be read, the refresh ends quietly as Done.
    if (!log.OldestRecord(oldest) || !log.NumberOfRecords(count))
        return EventRefreshResult::Done;
    // A fresh state starts at the oldest record; after that, nextRecord is one past the last
    // record walked.
    if (state.nextRecord == 0)
        state.nextRecord = oldest;
    // The sum is 64-bit so it cannot wrap. Example: oldest 5 and count 3 hold records 5 to 7, so a
    // nextRecord of 8 means there is nothing new.
    if (static_cast<std::uint64_t>(oldest) + count <= state.nextRecord)
        return EventRefreshResult::Done;

    // One extra zeroed byte past bufferSize. A failed allocation ends the refresh as Done instead
    // of throwing.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bufferSize + 1]());
    if (!buffer)
        return EventRefreshResult::Done;
    std::size_t bytesRead = 0, bytesNeeded = 0;
    // Only the first read seeks to nextRecord; later reads go on sequentially and ignore the
    // record argument.
    bool read = log.ReadForwards(EventReadMode::Seek, state.nextRecord, buffer.get(), bufferSize, bytesRead,
                                 bytesNeeded);
    while (read) {
        EventRecordWalker walker(buffer.get(), bytesRead);
        EventRecord record;
        while (walker.Next(record)) {
            // A refusal returns before nextRecord moves, so the refused record is read again at
            // the next refresh.
            if (EqualsNoCase(record.source, kGatewayEventSource) &&
                !sink.InsertAtTop(FormatEventLine(record)))
                return EventRefreshResult::ListRefused;
            state.nextRecord = record.recordNumber + 1;
        }
        read =
            log.ReadForwards(EventReadMode::Sequential, 0, buffer.get(), bufferSize, bytesRead, bytesNeeded);
    }
    // The loop ends at the first failed read. An insufficient-buffer failure means the next record
    // is larger than bufferSize; any other failure ends as Done.
    if (log.LastError() == EventLogError::InsufficientBuffer)
        return EventRefreshResult::RecordTooLarge;
    return EventRefreshResult::Done;
}

bool ClearEventStore(const std::string& storePath) {
    EventLog log;
    // Opened with the default access, unlike the read-only open of the refresh.
    return log.Open(storePath) && log.Clear();
}

} // namespace tarv
