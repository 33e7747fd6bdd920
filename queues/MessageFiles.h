#pragma once
// The files the console exchanges with the gateway services: test requests it writes into the
// queues, the error files and daily send logs the services write, the received MMS header files,
// and the path rules that tie a listed file to its store.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

// ---- Paths inside a store -------------------------------------------------------------------

// A listed file's full path: its store directory (ending in "/") and its relative path.
std::string QueueFullPath(const std::string& storeDirectory, std::string_view relativePath);

// The control file of an outbound MMS: the message file's path with the text after the last "."
// of its file name replaced by "INI" (".INI" appended when the file name has no ".").
std::string MmsControlFilePath(std::string_view messageFilePath);

// The content folder of a received MMS: the header file's path without its extension.
std::string MmsContentFolderPath(std::string_view headerFilePath);

// ---- Test files -----------------------------------------------------------------------------

// "TEST%04X" of the tag's low 16 bits: the test's message identifier and file base name.
std::string TestMessageId(std::uint32_t tag);
std::string TestRequestFileName(std::uint32_t tag);                // "TEST%04X.REQ", SMS queue root
std::string TestMmsMessageFileName(std::uint32_t tag);             // "TEST%04X.MMS", MMS queue root
std::string TestMmsControlFileName(std::uint32_t tag);             // "TEST%04X.INI", MMS queue root
inline constexpr const char* kMmsTemplateFileName = "MMSTEST.MMS"; // in the real program directory
inline constexpr const char* kTestMmsRoute = "tarvsmslite";

// The exact bytes of the test request and of the test MMS control file.
std::string TestSmsRequestText(std::string_view phoneNumber);
std::string TestMmsControlText(std::uint32_t tag, std::string_view phoneNumber);

// Writes bytes as the file at path, replacing any file there. The bytes go to a hidden temporary
// file in the same directory first and are renamed into place, so a service polling the queue
// never picks up a half-written request. False when the file could not be written; nothing is
// left behind then.
bool WriteMessageFile(const std::string& path, std::string_view bytes);

// ---- Error files ----------------------------------------------------------------------------

enum class ErrorSource { Connection, MmscRoute };
inline constexpr std::size_t kMaxErrorFileBytes = 250;

// "<name>.ERR" for an SMS connection, "MMSCROUTE--<name>.ERR" for an MMSC route, with every ":",
// "/" and "\" replaced by "-".
std::string ErrorFileName(std::string_view name, ErrorSource source);

// The error text of a connection: at most the first 250 bytes of its error file in the private
// data directory, cut at a NUL byte; empty when the file is missing, unreadable or empty.
std::string ReadErrorFile(std::string_view name, ErrorSource source);
// The same with the directory holding the error files given (ending in "/").
std::string ReadErrorFile(const std::string& directory, std::string_view name, ErrorSource source);

// ---- Daily send logs ------------------------------------------------------------------------

std::string SmsOutLogFileName(unsigned year, unsigned month, unsigned day); // "SMSOUT-%04u%02u%02u.LOG"
std::string MmscLogFileName(unsigned year, unsigned month, unsigned day);   // "MMSC-%04u%02u%02u.LOG"
// The log of the local calendar day that holds the moment now: a test sent before midnight and
// finished after it is looked up in the new day's log.
std::string SmsOutLogFileNameFor(std::time_t now);
std::string MmscLogFileNameFor(std::time_t now);

struct LogOutcome {
    bool found = false; // some line of the log named the message
    bool ok = false;    // the last such line reported success
    std::string detail; // its error text when not ok
};

// One log line, applied to outcome when it names the message (found, ok and detail are set);
// otherwise outcome is left as it was. messageId is compared case-insensitively over its length.
void ApplySmsOutLogLine(std::string_view line, std::string_view messageId, LogOutcome& outcome);
void ApplyMmscLogLine(std::string_view line, std::string_view messageId, LogOutcome& outcome);

// Reads a whole log line by line (at most 4095 characters at a time) and applies every line; the
// last line naming the message decides. A log that cannot be opened gives found == false.
LogOutcome FindSmsOutLogOutcome(const std::string& logPath, std::string_view messageId);
LogOutcome FindMmscLogOutcome(const std::string& logPath, std::string_view messageId);

// ---- Received MMS header files --------------------------------------------------------------

inline constexpr std::size_t kMaxMmsHeaderBytes = 8191;
inline constexpr std::size_t kMmsAddressChars = 149;
inline constexpr std::size_t kMmsSubjectChars = 499;
inline constexpr std::size_t kMmsContentTypeChars = 149;

struct MmsContentLocation {
    std::string location;    // as written: relative to the received MMS directory, "\" or "/"
    std::string contentType; // empty when none is given
};

// The object's name: the part of its location after the last "\" or "/".
std::string MmsContentName(std::string_view location);

struct MmsHeader {
    std::string from;                         // "From:" value cut at "/TYPE=", at most 149 characters
    std::string to;                           // "To:" likewise
    std::string subject;                      // "Subject:", at most 499 characters
    std::vector<MmsContentLocation> contents; // one per "X-TarvMMS-Content-Location:" line
    std::string text;                         // the header as read, shown to the operator as it stands
};

// Parses the first kMaxMmsHeaderBytes of a header file's contents. False for bytes holding a NUL
// (a binary file is no header file).
bool ParseMmsHeader(std::string_view bytes, MmsHeader& header);
// Reads at most kMaxMmsHeaderBytes from an open header file and parses them.
bool ReadMmsHeaderFile(int fd, MmsHeader& header);

// The full path of a content object named by a header file. The location is checked never to
// leave the store: it must be relative, hold no ".." or "." component and no drive letter, and
// when the object exists, its resolved path (symbolic links followed) must lie inside the store.
// "\" and "/" both separate components. False, with fullPath empty, when the check fails.
bool ResolveContentLocation(const std::string& storeDirectory, std::string_view location,
                            std::string& fullPath);

} // namespace tarv
