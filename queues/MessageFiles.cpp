/*
 * Builds and reads the files shared with the gateway services. Path helpers derive sibling files
 * from a listed file's name, and the test-file helpers format a 16-bit tag into names and request
 * bytes. ReadErrorFile and the daily-log readers open files without blocking and read them into
 * bounded buffers. The log readers hand each line of a log, in order, to a line applier that
 * overwrites one LogOutcome, so a later matching line replaces an earlier one. ParseMmsHeader
 * fills an MmsHeader from header text, and ResolveContentLocation checks a content location from
 * such a header before joining it to the store directory.
 */
#include "queues/MessageFiles.h"

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Text.h"
#include "libs/acct/AcctLib.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tarv {
namespace {

// Returns the whole text when c does not occur: CutAt("ERR 21,x", ',') gives "ERR 21", and
// CutAt("OK", ',') gives "OK".
std::string_view CutAt(std::string_view text, char c) {
    const std::size_t at = text.find(c);
    return at == std::string_view::npos ? text : text.substr(0, at);
}

// Position just after the n-th comma of line (n counted from 1), or npos.
std::size_t AfterComma(std::string_view line, unsigned n) {
    // For "a,b,c": n = 1 gives 2 (the start of "b"), n = 2 gives 4, n = 3 gives npos, and n = 0
    // gives 0.
    std::size_t position = 0;
    for (unsigned i = 0; i < n; ++i) {
        const std::size_t comma = line.find(',', position);
        if (comma == std::string_view::npos) {
            return std::string_view::npos;
        }
        position = comma + 1;
    }
    return position;
}

// Opens for reading only, never blocking on a FIFO someone left in a data directory.
int OpenForReading(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

std::string FormatTag(const char* format, std::uint32_t tag) {
    char text[32];
    // Only the low 16 bits are printed, so %04X yields exactly four hex digits: tag 0x12345 gives
    // "TEST2345". The 32 bytes hold every format used here.
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(tag & 0xFFFF));
    return text;
}

template <typename Apply>
LogOutcome FindLogOutcome(const std::string& logPath, std::string_view messageId, Apply apply) {
    LogOutcome outcome;
    const int fd = OpenForReading(logPath);
    if (fd < 0) {
        return outcome;
    }
    std::string line;
    while (ReadTextLine(fd, line, kMaxTextLine)) {
        apply(line, messageId, outcome);
    }
    close(fd);
    return outcome;
}

// The value of a header line after its name, blanks skipped.
std::string_view HeaderValue(std::string_view line, std::size_t nameLength) {
    std::string_view value = line.substr(nameLength);
    return value.substr(SkipBlanks(value));
}

std::string AddressValue(std::string_view value) {
    // The value is cut to 149 characters before the search, so a "/TYPE=" beyond that limit stays
    // in it: "+4912345/TYPE=PLMN" gives "+4912345".
    value = value.substr(0, kMmsAddressChars);
    const std::size_t type = FindNoCase(value, "/TYPE=");
    return std::string(type == kNotFound ? value : value.substr(0, type));
}

} // namespace

std::string QueueFullPath(const std::string& storeDirectory, std::string_view relativePath) {
    std::string path = storeDirectory;
    path += relativePath;
    return path;
}

std::string MmsControlFilePath(std::string_view messageFilePath) {
    const std::size_t slash = messageFilePath.find_last_of('/');
    // A "." before the last "/" belongs to a directory: "/q/a.d/FILE" gives "/q/a.d/FILE.INI",
    // while "/q/TEST00AB.MMS" gives "/q/TEST00AB.INI".
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = messageFilePath.find_last_of('.');
    std::string path(messageFilePath);
    if (dot == std::string_view::npos || dot < nameStart) {
        return path + ".INI";
    }
    path.resize(dot + 1);
    return path + "INI";
}

std::string MmsContentFolderPath(std::string_view headerFilePath) {
    const std::size_t slash = headerFilePath.find_last_of('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = headerFilePath.find_last_of('.');
    // Uses the same directory rule as MmsControlFilePath: "/in/MSG1.HDR" gives "/in/MSG1", and a
    // name without "." is returned whole.
    if (dot == std::string_view::npos || dot < nameStart) {
        return std::string(headerFilePath);
    }
    return std::string(headerFilePath.substr(0, dot));
}

std::string TestMessageId(std::uint32_t tag) {
    return FormatTag("TEST%04X", tag);
}
std::string TestRequestFileName(std::uint32_t tag) {
    return FormatTag("TEST%04X.REQ", tag);
}
std::string TestMmsMessageFileName(std::uint32_t tag) {
    return FormatTag("TEST%04X.MMS", tag);
}
std::string TestMmsControlFileName(std::uint32_t tag) {
    return FormatTag("TEST%04X.INI", tag);
}

std::string TestSmsRequestText(std::string_view phoneNumber) {
    std::string text = "[SMS]\r\nPhoneNumber=";
    text += phoneNumber;
    text += "\r\nData=TarvSMS Test Message\r\n";
    return text;
}

std::string TestMmsControlText(std::uint32_t tag, std::string_view phoneNumber) {
    std::string text = "[Routing]\r\nMessageID=" + TestMessageId(tag) + "\r\n";
    text += "[Recipients]\r\nRecip1=";
    text += phoneNumber;
    text += "/TYPE=VASP:";
    text += kTestMmsRoute;
    text += "\r\n";
    return text;
}

bool WriteMessageFile(const std::string& path, std::string_view bytes) {
    // The temporary name starts with "." and ends in ".tmp": no listing pattern of a store and no
    // service's pattern takes it for a message.
    return ReplaceFileAtomically(path, bytes);
}

std::string ErrorFileName(std::string_view name, ErrorSource source) {
    // The prefix is added before FileSystemSafeName, so the whole name passes through it.
    std::string full = source == ErrorSource::MmscRoute ? "MMSCROUTE--" : "";
    full += name;
    return FileSystemSafeName(full) + ".ERR";
}

std::string ReadErrorFile(std::string_view name, ErrorSource source) {
    return ReadErrorFile(GetPrivateDataDirectory(), name, source);
}

std::string ReadErrorFile(const std::string& directory, std::string_view name, ErrorSource source) {
    const int fd = OpenForReading(directory + ErrorFileName(name, source));
    if (fd < 0) {
        return {};
    }
    char buffer[kMaxErrorFileBytes];
    const std::size_t got = ReadFully(fd, buffer, sizeof buffer);
    close(fd);
    return std::string(CutAt(std::string_view(buffer, got), '\0'));
}

std::string SmsOutLogFileName(unsigned year, unsigned month, unsigned day) {
    char name[64];
    std::snprintf(name, sizeof name, "SMSOUT-%04u%02u%02u.LOG", year, month, day);
    return name;
}

std::string MmscLogFileName(unsigned year, unsigned month, unsigned day) {
    char name[64];
    std::snprintf(name, sizeof name, "MMSC-%04u%02u%02u.LOG", year, month, day);
    return name;
}

namespace {

std::tm LocalDate(std::time_t now) {
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        // When the time cannot be converted, the zeroed date gives year 1900, month 1, day 0, for
        // example "SMSOUT-19000100.LOG".
        local = std::tm{};
    }
    return local;
}

} // namespace

std::string SmsOutLogFileNameFor(std::time_t now) {
    const std::tm local = LocalDate(now);
    // tm counts years from 1900 and months from 0, hence the + 1900 and + 1 to get calendar values
    // for the name.
    return SmsOutLogFileName(static_cast<unsigned>(local.tm_year + 1900),
                             static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

std::string MmscLogFileNameFor(std::time_t now) {
    const std::tm local = LocalDate(now);
    return MmscLogFileName(static_cast<unsigned>(local.tm_year + 1900),
                           static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

void ApplySmsOutLogLine(std::string_view line, std::string_view messageId, LogOutcome& outcome) {
    // second and fifth are the starts of the second and fifth comma-separated fields; the message
    // id must begin the second field.
    const std::size_t second = AfterComma(line, 1);
    const std::size_t fifth = AfterComma(line, 4);
    if (second == std::string_view::npos || fifth == std::string_view::npos ||
        !StartsWithNoCase(line.substr(second), messageId)) {
        return;
    }
    // The result is the fifth field up to its comma: in "t,TEST00AB,a,b,ERR 21,c" it is "ERR 21",
    // which becomes the detail. A field starting with "OK" gives ok and an empty detail.
    const std::string_view result = CutAt(line.substr(fifth), ',');
    outcome.found = true;
    outcome.ok = StartsWithNoCase(result, "OK");
    outcome.detail = outcome.ok ? std::string() : std::string(result);
}

void ApplyMmscLogLine(std::string_view line, std::string_view messageId, LogOutcome& outcome) {
    // sixth and seventh start the sixth and seventh fields; when seventh exists, sixth does too,
    // so only seventh is checked.
    const std::size_t sixth = AfterComma(line, 5);
    const std::size_t seventh = AfterComma(line, 6);
    if (seventh == std::string_view::npos || !StartsWithNoCase(line.substr(seventh), messageId)) {
        return;
    }
    const std::string_view identifier = CutAt(line.substr(seventh), ',');
    outcome.found = true;
    outcome.ok = StartsWithNoCase(line.substr(sixth), "OK");
    // The detail runs from the sixth field through the identifier in the seventh: for
    // "...,FAIL,TEST00AB,x" it is "FAIL,TEST00AB".
    outcome.detail =
        outcome.ok ? std::string() : std::string(line.substr(sixth, seventh - sixth + identifier.size()));
}

LogOutcome FindSmsOutLogOutcome(const std::string& logPath, std::string_view messageId) {
    return FindLogOutcome(logPath, messageId, ApplySmsOutLogLine);
}

LogOutcome FindMmscLogOutcome(const std::string& logPath, std::string_view messageId) {
    return FindLogOutcome(logPath, messageId, ApplyMmscLogLine);
}

bool ParseMmsHeader(std::string_view bytes, MmsHeader& header) {
    // The header is reset first, so a false return also leaves it empty.
    header = MmsHeader{};
    bytes = bytes.substr(0, kMaxMmsHeaderBytes);
    if (bytes.find('\0') != std::string_view::npos) {
        return false;
    }
    // rest is a view into this copy kept in header.text.
    header.text.assign(bytes);
    std::string_view rest = header.text;
    while (!rest.empty()) {
        rest.remove_prefix(SkipBlanks(rest));
        // A line ends at the first CR or LF; a last line without either runs to the end of the
        // text.
        const std::size_t end = rest.find_first_of("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        if (StartsWithNoCase(line, "From:")) {
            header.from = AddressValue(HeaderValue(line, 5));
        } else if (StartsWithNoCase(line, "To:")) {
            header.to = AddressValue(HeaderValue(line, 3));
        } else if (StartsWithNoCase(line, "Subject:")) {
            header.subject = std::string(HeaderValue(line, 8).substr(0, kMmsSubjectChars));
        } else if (StartsWithNoCase(line, "X-TarvMMS-Content-Location:")) {
            // 27 is the length of "X-TarvMMS-Content-Location:", just as 5, 3 and 8 are the
            // lengths of the other header names.
            const std::string_view value = HeaderValue(line, 27);
            // The location ends at the first ";". The type is what follows, cut to 149 characters
            // and at a further ";": "a/b.jpg;image/jpeg;name=x" gives location "a/b.jpg" and type
            // "image/jpeg".
            const std::size_t semicolon = value.find(';');
            MmsContentLocation content;
            content.location = std::string(value.substr(0, semicolon));
            if (semicolon != std::string_view::npos) {
                const std::string_view type = value.substr(semicolon + 1).substr(0, kMmsContentTypeChars);
                content.contentType = std::string(CutAt(type, ';'));
            }
            header.contents.push_back(std::move(content));
        }
    }
    return true;
}

bool ReadMmsHeaderFile(int fd, MmsHeader& header) {
    header = MmsHeader{};
    char buffer[kMaxMmsHeaderBytes];
    bool failed = false;
    // A read failure gives false; fewer bytes than the buffer holds are parsed as they are.
    const std::size_t got = ReadFullyAt(fd, buffer, sizeof buffer, 0, &failed);
    if (failed) {
        return false;
    }
    return ParseMmsHeader(std::string_view(buffer, got), header);
}

std::string MmsContentName(std::string_view location) {
    // Both separators count: "parts\img.jpg" and "parts/img.jpg" both give "img.jpg", and a
    // location without either is returned whole.
    const std::size_t separator = location.find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? location : location.substr(separator + 1));
}

bool ResolveContentLocation(const std::string& storeDirectory, std::string_view location,
                            std::string& fullPath) {
    fullPath.clear();
    // Empty input, or a location longer than PATH_MAX, is refused before any component is looked
    // at.
    if (location.empty() || storeDirectory.empty() || location.size() > PATH_MAX) {
        return false;
    }
    std::string relative;
    std::string_view rest = location;
    // Rebuilds the location with "/" between components: "parts\img.jpg" becomes "parts/img.jpg",
    // while "a//b", "a/" and "C:x" are refused.
    while (true) {
        const std::size_t separator = rest.find_first_of("\\/");
        const std::string_view component = rest.substr(0, separator);
        // An empty component is a leading separator (an absolute path) or a doubled one.
        if (component.empty() || component == "." || component == ".." ||
            component.find(':') != std::string_view::npos ||
            component.find_first_of(std::string_view("\0", 1)) != std::string_view::npos) {
            return false;
        }
        relative += component;
        if (separator == std::string_view::npos) {
            break;
        }
        relative += '/';
        rest.remove_prefix(separator + 1);
    }
    const std::string candidate = storeDirectory + relative;
    // realpath with a null buffer allocates its result, which is freed below; it fails for a path
    // that does not exist.
    char* resolvedStore = realpath(storeDirectory.c_str(), nullptr);
    char* resolvedObject = realpath(candidate.c_str(), nullptr);
    // An object that does not exist yet passes on the component checks alone.
    bool inside = true;
    if (resolvedObject != nullptr) {
        // The object exists: wherever symbolic links lead, it must stay below the store.
        const std::string store = resolvedStore != nullptr ? std::string(resolvedStore) + "/" : std::string();
        // The store gets a trailing "/" so that "/data/store2/x" is not taken as lying inside
        // "/data/store"; an unresolvable store rejects an existing object.
        inside = !store.empty() && std::string_view(resolvedObject).starts_with(store);
    }
    std::free(resolvedStore);
    std::free(resolvedObject);
    if (!inside) {
        return false;
    }
    fullPath = candidate;
    return true;
}

} // namespace tarv
