#pragma once
// The transcript of a modem test: every command sent and every answer received, with the time
// of each since the test began, the line speeds tried, the boxes shown to the operator and the
// verdict. Each test leaves one file in the transcript directory of the program data
// ("MODEMTESTS/ModemTest-YYYYMMDD-HHMMSS-NN.log"); the newest kModemTranscriptsKept stay. PINs and
// passwords never reach it: they are written as "****".

#include "platform/Clock.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

inline constexpr unsigned kModemTranscriptsKept = 20;
inline constexpr const char kModemTranscriptDirectoryName[] = "MODEMTESTS/";
inline constexpr const char kModemTranscriptPrefix[] = "ModemTest-";
inline constexpr const char kModemTranscriptSuffix[] = ".log";

// The text with the secrets it carries replaced by "****": the PIN of every AT+CPIN= and the
// password of every AT+CGAUTH= (its fourth parameter), in commands and in the modem's echo.
std::string MaskSecrets(std::string_view command);

// Control characters made visible: CR as <CR>, LF as <LF>, Ctrl-Z as <SUB>, Esc as <ESC>, any
// other byte below 0x20 or from 0x7f as <xx> in hex.
std::string VisibleControls(std::string_view text);

class ModemTranscript {
  public:
    ModemTranscript(std::string title, Clock& clock);

    void Sent(std::string_view command);
    void Received(std::string_view answer);
    void Speed(unsigned bitsPerSecond);
    // A box shown to the operator; the last one of a test words its verdict.
    void Box(std::string_view text);
    void Finish(bool passed);

    // The whole transcript as the file holds it.
    std::string Text() const;

  private:
    void Add(const char* kind, std::string_view text);

    std::string title_;
    Clock& clock_;
    std::uint64_t startMs_;
    std::vector<std::string> lines_;
    std::string lastBox_;
    int passed_ = -1;
};

// The transcript directory of this site, ending in "/".
std::string ModemTranscriptDirectory();

// Writes text as a new transcript file in directory (made when missing), named after the local
// time now, and removes the oldest transcripts beyond keep. The path written, or empty.
std::string WriteModemTranscript(const std::string& directory, const std::string& text,
                                 unsigned keep = kModemTranscriptsKept);

// The newest transcript file in directory; empty when there is none.
std::string LatestModemTranscript(const std::string& directory);

// The transcript recorded on this thread while a scope is open, or null. The AT channel reports
// to it; the boxes shown meanwhile are recorded too.
ModemTranscript* ActiveModemTranscript();

// Records a modem test: opens a transcript for this thread and, when closed, writes it to the
// transcript directory.
class ModemTranscriptScope {
  public:
    ModemTranscriptScope(std::string title, Clock& clock, std::string directory = ModemTranscriptDirectory());
    ~ModemTranscriptScope();
    ModemTranscriptScope(const ModemTranscriptScope&) = delete;
    ModemTranscriptScope& operator=(const ModemTranscriptScope&) = delete;

    ModemTranscript& Transcript() { return transcript_; }
    // The file written when the scope closed (for tests of a closed scope, see WrittenPath).
    static std::string LastWrittenPath();

  private:
    ModemTranscript transcript_;
    std::string directory_;
    ModemTranscript* outer_;
};

} // namespace tarv
