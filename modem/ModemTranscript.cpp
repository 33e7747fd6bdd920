/*
 * Records a modem test as timestamped lines and saves it as a numbered log file. A
 * ModemTranscriptScope makes its transcript the thread's active one through a thread-local
 * pointer, routes message boxes into it, and when it closes writes Text() through
 * WriteModemTranscript, which also prunes old files. Sent and Received pass text through
 * MaskSecrets and then VisibleControls before Add stamps it with the milliseconds since the
 * transcript was made. TranscriptNames lists and sorts the files, both for pruning and for
 * LatestModemTranscript.
 */
#include "modem/ModemTranscript.h"

#include "config/Files.h"
#include "config/Text.h"
#include "libs/acct/AcctLib.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

// The transcript that boxes and the AT channel report to on this thread. Scopes stack it, and each
// one restores the pointer it found.
thread_local ModemTranscript* activeTranscript = nullptr;
// Shared by all threads, not thread-local: it holds the path from whichever scope closed last, and
// it is empty when that write failed.
std::string lastWrittenPath;

constexpr const char kMask[] = "****";

bool IsTranscriptName(std::string_view name) {
    const std::string_view prefix = kModemTranscriptPrefix;
    const std::string_view suffix = kModemTranscriptSuffix;
    // The name must be longer than prefix and suffix together, so a bare "ModemTest-.log" is not
    // taken for a transcript.
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

// Transcript names sort by their time stamps.
std::vector<std::string> TranscriptNames(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (IsTranscriptName(entry->d_name))
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    // The names share the prefix and carry a YYYYMMDD-HHMMSS-NN stamp, so plain string order is
    // age order: the front is the oldest and the back the newest, which pruning and
    // LatestModemTranscript rely on.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::string MaskSecrets(std::string_view command) {
    // A modem echoes what it is sent, so answers are masked as well as commands: every
    // AT+CPIN=<pin> and every password of AT+CGAUTH=<cid>,<auth>,<user>,<password> in the text.
    std::string text(command);
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string_view rest = std::string_view(text).substr(at);
        std::size_t secretStart = std::string::npos;
        if (StartsWithNoCase(rest, "AT+CPIN=")) {
            secretStart = at + 8;
        } else if (StartsWithNoCase(rest, "AT+CGAUTH=")) {
            std::size_t commas = 0;
            // Commas are counted only to the end of the current line; a line with fewer than three
            // leaves secretStart unset, and nothing is masked.
            for (std::size_t i = at + 10; i < text.size() && text[i] != '\r' && text[i] != '\n'; ++i)
                if (text[i] == ',' && ++commas == 3) {
                    // Example: in AT+CGAUTH=1,1,"user","pw" the third comma comes just before
                    // "pw", which becomes "****" in quotes. Everything up to the line end is
                    // replaced, including any commas inside the password.
                    secretStart = i + 1;
                    break;
                }
        }
        if (secretStart == std::string::npos || secretStart >= text.size())
            continue;
        // The line's end stays, so the transcript still shows where the command ended.
        std::size_t end = text.find_first_of("\r\n", secretStart);
        if (end == std::string::npos)
            end = text.size();
        // An empty secret, such as in "AT+CPIN=\r", is left as it is.
        if (end == secretStart)
            continue;
        bool quoted = text[secretStart] == '"';
        std::string mask = quoted ? "\"" + std::string(kMask) + "\"" : std::string(kMask);
        text.replace(secretStart, end - secretStart, mask);
        // Moves the scan past the mask so it is never searched again. For "AT+CPIN=1234\r" at 0,
        // secretStart is 8 and the mask is 4 long, so at becomes 11 and the loop's ++ resumes at
        // the CR.
        at = secretStart + mask.size() - 1;
    }
    return text;
}

std::string VisibleControls(std::string_view text) {
    std::string visible;
    for (unsigned char c : text) {
        if (c == '\r')
            visible += "<CR>";
        else if (c == '\n')
            visible += "<LF>";
        else if (c == 0x1a)
            visible += "<SUB>";
        else if (c == 0x1b)
            visible += "<ESC>";
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            // Each byte is shown on its own, so a two-byte UTF-8 character appears as two hex
            // tags.
            std::snprintf(hex, sizeof hex, "<%02x>", c);
            visible += hex;
        } else
            visible += static_cast<char>(c);
    }
    return visible;
}

ModemTranscript::ModemTranscript(std::string title, Clock& clock)
    : title_(std::move(title)), clock_(clock), startMs_(clock.NowMs()) {}

void ModemTranscript::Add(const char* kind, std::string_view text) {
    char stamp[32];
    // The time since the transcript was made. For example, 12345 ms prints as "    12.345 ", with
    // the seconds padded to six places.
    std::uint64_t ms = clock_.NowMs() - startMs_;
    std::snprintf(stamp, sizeof stamp, "%6llu.%03llu ", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    lines_.push_back(std::string(stamp) + kind + " " + std::string(text));
}

void ModemTranscript::Sent(std::string_view command) {
    Add(">>", VisibleControls(MaskSecrets(command)));
}

void ModemTranscript::Received(std::string_view answer) {
    // An empty answer gets a marker, so a call that received nothing still leaves a readable line.
    Add("<<", answer.empty() ? "(nothing)" : VisibleControls(MaskSecrets(answer)));
}

void ModemTranscript::Speed(unsigned bitsPerSecond) {
    Add("--", "line speed " + std::to_string(bitsPerSecond) + " bps");
}

void ModemTranscript::Box(std::string_view text) {
    // Kept raw; Text() makes it visible when it words the verdict.
    lastBox_ = std::string(text);
    Add("[]", VisibleControls(text));
}

void ModemTranscript::Finish(bool passed) {
    // passed_ stays -1 until Finish is called, and Text() reports that as a test that did not end.
    // A later call overwrites the earlier verdict.
    passed_ = passed ? 1 : 0;
}

std::string ModemTranscript::Text() const {
    std::string text = "Modem test: " + VisibleControls(title_) + "\n";
    text += "Time (s), >> sent, << received, -- line, [] message shown\n\n";
    for (const std::string& line : lines_)
        text += line + "\n";
    text += "\nVerdict: ";
    if (passed_ < 0)
        text += "(the test did not end)";
    else
        text += std::string(passed_ ? "passed" : "failed") +
                (lastBox_.empty() ? "" : " -- " + VisibleControls(lastBox_));
    return text + "\n";
}

std::string ModemTranscriptDirectory() {
    return GetProgramDataDirectory() + kModemTranscriptDirectoryName;
}

std::string WriteModemTranscript(const std::string& directory, const std::string& text, unsigned keep) {
    // The directory and any missing parent (a new site's program data).
    if (!MakeDirectories(directory, 0755))
        return {};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string path;
    int fd = -1;
    // A number after the time keeps tests within one second apart and in order: one above the
    // highest of that second, so that a pruned number is not taken again.
    std::string sameSecond = std::string(kModemTranscriptPrefix) + stamp + "-";
    int first = 1;
    for (const std::string& name : TranscriptNames(directory))
        if (name.starts_with(sameSecond))
            first = std::max(first, std::atoi(name.c_str() + sameSecond.size()) + 1);
    for (int n = first; n < 100 && fd < 0; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "-%02d", n);
        path = directory + kModemTranscriptPrefix + stamp + number + kModemTranscriptSuffix;
        // O_EXCL makes the create fail with EEXIST when the name is taken, so the loop moves on to
        // the next number. O_NOFOLLOW refuses a symbolic link as the last component. Any other
        // error ends the write with an empty path. If every number up to 99 is taken, the loop
        // ends with fd still negative.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST)
            return {};
    }
    if (fd < 0)
        return {};
    // On a short write the partial file is removed, so no truncated transcript stays behind or
    // counts toward pruning.
    bool written = WriteText(fd, text) == text.size();
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        return {};
    }
    std::vector<std::string> names = TranscriptNames(directory);
    // Deletes from the oldest end until keep names remain; with keep at 20 and 23 names, the first
    // three go. The file just written is counted among them.
    for (std::size_t i = 0; i + keep < names.size(); ++i)
        ::unlink((directory + names[i]).c_str());
    return path;
}

std::string LatestModemTranscript(const std::string& directory) {
    std::vector<std::string> names = TranscriptNames(directory);
    // Names are appended to directory directly, so it has to end in "/", as
    // ModemTranscriptDirectory's does.
    return names.empty() ? std::string() : directory + names.back();
}

ModemTranscript* ActiveModemTranscript() {
    return activeTranscript;
}

ModemTranscriptScope::ModemTranscriptScope(std::string title, Clock& clock, std::string directory)
    : transcript_(std::move(title), clock), directory_(std::move(directory)), outer_(activeTranscript) {
    // Saving the previous pointer in outer_ lets scopes nest: the inner transcript stays active
    // until it closes.
    activeTranscript = &transcript_;
    // The boxes of the test are its verdicts; only this thread's are the test's.
    SetMessageBoxObserver([](const MessageBoxRequest& request) {
        // The lambda reads the thread-local pointer at the moment a box is shown, so boxes shown
        // on a thread with no open scope are dropped.
        if (activeTranscript != nullptr)
            activeTranscript->Box(request.text);
    });
}

ModemTranscriptScope::~ModemTranscriptScope() {
    activeTranscript = outer_;
    // Only the outermost scope removes the observer; an inner one leaves it in place for the outer
    // transcript.
    if (outer_ == nullptr)
        SetMessageBoxObserver({});
    // The file is written on every close, whether or not Finish was called; an unfinished test is
    // saved with the verdict that it did not end.
    lastWrittenPath = WriteModemTranscript(directory_, transcript_.Text());
}

std::string ModemTranscriptScope::LastWrittenPath() {
    return lastWrittenPath;
}

} // namespace tarv
