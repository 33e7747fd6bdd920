/*
 * Drives a modem over a serial port with AT commands. AtChannel opens or adopts a SerialPort, sets
 * its speed and timeouts, and exchanges text: SendCommand drops pending input and writes one byte
 * at a time, and ReadResponse collects bytes until ParseFinalResult sees a complete final-result
 * line or the time limit passes, logging both directions to the active transcript. The free
 * functions build the PIN command, parse OK, ERROR, +CME ERROR and +CMS ERROR results, and compose
 * port-open error messages that name the device's group for permission errors. The port-using
 * calls return early when no port is held.
 */
#include "modem/AtChannel.h"

#include "modem/ModemTranscript.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>

namespace tarv {
namespace {

// A byte that the port has not taken for this long fails the command.
constexpr std::uint32_t kWriteStallMs = 11000;
// A read waits for the port at least this long, even with a limit of 0 seconds.
constexpr std::uint32_t kMinimumReadWaitMs = 50;
// Pause between empty reads, so the read loop does not spin.
constexpr std::uint32_t kReadPauseMs = 1;
// PortOpenErrorText cuts its message to this many bytes.
constexpr std::size_t kMessageMax = 499;
constexpr std::size_t kProfileValueCapacity = 16;
// Read limits, in seconds, for the wake-up, PIN and echo-off steps of InitialiseAtSpeed.
constexpr unsigned kWakeSeconds = 1;
constexpr unsigned kPinSeconds = 5;
constexpr unsigned kEchoOffSeconds = 5;

// Read from the SMSGW section; a yes value selects the per-profile timeouts, anything else
// kNonBlockingTimeouts.
constexpr const char kOldTimeoutsKey[] = "OldModemTimeouts";

} // namespace

// Drops control bytes, DEL and double quotes, so the PIN cannot close the quoted argument or end
// the line early: 1, 2, a quote, 3, a carriage return and 4 give AT+CPIN="1234" and a carriage
// return.
std::string PinCommand(std::string_view pin) {
    std::string command = "AT+CPIN=\"";
    for (char c : pin) {
        unsigned char code = static_cast<unsigned char>(c);
        if (code >= 32 && code != 127 && c != '"')
            command += c;
    }
    command += "\"\r";
    return command;
}

CommTimeouts TimeoutProfileValues(TimeoutProfile profile) {
    switch (profile) {
    case TimeoutProfile::Open:
        return CommTimeouts{200, 0, 1000, 0, 2000};
    case TimeoutProfile::Test:
        return CommTimeouts{200, 0, 1000, 0, 15000};
    }
    // A value outside the enum falls through to kNonBlockingTimeouts.
    return kNonBlockingTimeouts;
}

namespace {

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// The number after an error code's name: blanks, an optional colon, blanks, digits.
int ErrorNumber(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size() && rest[i] == ' ')
        ++i;
    if (i < rest.size() && rest[i] == ':')
        ++i;
    while (i < rest.size() && rest[i] == ' ')
        ++i;
    // -1 when no digit follows. Digits stop being taken once the code reaches 100000, keeping it
    // within int; ": 302" gives 302.
    int code = -1;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && code < 100000; ++i)
        code = (code < 0 ? 0 : code * 10) + (rest[i] - '0');
    return code;
}

} // namespace

// Finds the earliest final result at or after from. OK needs a line break just before it, so its
// search starts at from+1, keeping text[i-1] in range and the break at or after from; ERROR counts
// anywhere, which also catches the ERROR inside +CME and +CMS lines.
FinalResult ParseFinalResult(std::string_view text, std::size_t from) {
    FinalResult result;
    if (from >= text.size())
        return result;
    std::size_t ok = std::string_view::npos;
    // An OK counts after a line break that lies at or after from.
    for (std::size_t i = text.find("OK", from + 1); i != std::string_view::npos; i = text.find("OK", i + 1)) {
        if (IsLineBreak(text[i - 1])) {
            ok = i;
            break;
        }
    }
    std::size_t error = text.find("ERROR", from);
    if (ok == std::string_view::npos && error == std::string_view::npos)
        return result;
    if (ok != std::string_view::npos && (error == std::string_view::npos || ok < error)) {
        result.kind = FinalResultKind::Ok;
        result.at = ok;
        result.line = ok;
    } else {
        result.kind = FinalResultKind::Error;
        result.at = error;
        // line starts one past the last line break before ERROR, or at 0.
        std::size_t lineBreak = text.find_last_of("\r\n", error);
        result.line = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
        std::string_view line = text.substr(result.line);
        if (line.starts_with("+CME ERROR"))
            result.kind = FinalResultKind::CmeError;
        else if (line.starts_with("+CMS ERROR"))
            result.kind = FinalResultKind::CmsError;
        if (result.kind != FinalResultKind::Error) {
            // "+CME " or "+CMS " right before this ERROR: the number follows it.
            if (result.at == result.line + 5)
                result.code = ErrorNumber(text.substr(result.at + 5));
            else
                result.kind = FinalResultKind::Error;
        }
    }
    std::size_t lineEnd = text.find_first_of("\r\n", result.at);
    // complete once a line break ends the result line; end is that break or the text's end.
    result.complete = lineEnd != std::string_view::npos;
    result.end = result.complete ? lineEnd : text.size();
    return result;
}

bool HasOk(std::string_view text) {
    // An earlier ERROR does not hide a later OK, since the scan restarts one byte past each other
    // result: "ERROR\r\nOK\r\n" gives Error at 0, then OK at 7.
    for (std::size_t from = 0; from < text.size();) {
        FinalResult result = ParseFinalResult(text, from);
        if (result.kind == FinalResultKind::None)
            return false;
        if (result.kind == FinalResultKind::Ok)
            return true;
        from = result.at + 1;
    }
    return false;
}

bool HasFinalResult(std::string_view text) {
    return ParseFinalResult(text).kind != FinalResultKind::None;
}

bool FinalResultEnded(std::string_view text) {
    FinalResult result = ParseFinalResult(text);
    // Requiring the line break keeps a partial "+CME ERROR: 1", which may still get more digits,
    // from being taken.
    return result.kind != FinalResultKind::None && result.complete;
}

std::string NormalisePortName(std::string_view name) {
    // Cut to kPortNameMax, and a colon is added to COM names while room remains: "COM3" becomes
    // "COM3:".
    std::string normalised(name.substr(0, kPortNameMax));
    if (StartsWithNoCase(normalised, "COM") && !normalised.ends_with(':') && normalised.size() < kPortNameMax)
        normalised += ':';
    return normalised;
}

std::string PortOpenErrorText(std::string_view portName, int errorCode, std::string_view deviceGroup) {
    char head[160];
    // The code is shown in hex and then as strerror text; %.*s keeps a long name within the
    // buffer.
    std::snprintf(head, sizeof head, "Unable to access modem at %.*s -- Error %X -- ",
                  static_cast<int>(std::min<std::size_t>(portName.size(), kPortNameMax)), portName.data(),
                  static_cast<unsigned>(errorCode));
    std::string text = head;
    text += std::strerror(errorCode);
    if (errorCode == EBUSY) {
        // The port's lock or its exclusive open was refused: someone else holds it.
        text += "\r\nAnother application is already using this device.";
    } else if (errorCode == EACCES || errorCode == EPERM) {
        text += "\r\nThis user is not allowed to use the device; it must be a member of the device's group (";
        // Without a known group name, the text suggests dialout.
        text += deviceGroup.empty() ? std::string_view("usually dialout") : deviceGroup;
        text += ").";
    }
    if (text.size() > kMessageMax)
        text.resize(kMessageMax);
    return text;
}

std::string DeviceGroupName(const std::string& devicePath) {
    struct stat status {};
    if (devicePath.empty() || ::stat(devicePath.c_str(), &status) != 0)
        return {};
    group entry{};
    group* found = nullptr;
    char storage[4096];
    // Empty when the path is empty, stat fails, the group has no entry, or the lookup fails, for
    // instance when its data exceeds the 4096-byte buffer.
    if (::getgrgid_r(status.st_gid, &entry, storage, sizeof storage, &found) != 0 || found == nullptr)
        return {};
    return found->gr_name;
}

void ShowPortOpenError(std::string_view portName, int errorCode, const std::string& devicePath) {
    // The group is looked up only for permission errors, the only text that uses it.
    std::string group =
        errorCode == EACCES || errorCode == EPERM ? DeviceGroupName(devicePath) : std::string();
    ShowMessageBox(PortOpenErrorText(portName, errorCode, group), MessageIcon::Error, MessageButtons::Ok,
                   kMessageForeground);
}

AtChannel::AtChannel(SerialPortOpener& opener, Clock& clock) : opener_(opener), clock_(clock) {}

PortOpenResult AtChannel::OpenPort(std::string_view name) {
    // Any held port is closed first. Only an open failure shows a box; later failures return their
    // code with port_ still held.
    Close();
    portName_ = NormalisePortName(name);
    // The port map gives every COM number its device node, so the name reaches ports above 9
    // without a second, device-path form.
    OsError error;
    const std::string devicePath = ComPortDevicePath(portName_);
    port_ = opener_.Open(devicePath, error);
    if (!port_) {
        ShowPortOpenError(portName_, error.code, devicePath);
        return PortOpenResult::OpenFailed;
    }
    if (!port_->SetupQueues(kPortQueueBytes, kPortQueueBytes))
        return PortOpenResult::SetupFailed;
    LineSettings settings;
    // The settings read only proves that the port answers; they are not used here.
    if (!port_->GetLineSettings(settings))
        return PortOpenResult::GetStateFailed;
    SetTimeoutProfile(TimeoutProfile::Open);
    return PortOpenResult::Opened;
}

// Adopts an already-open port without changing its settings or timeouts; the name gets no COM
// colon.
void AtChannel::TakeOver(std::unique_ptr<SerialPort> port, std::string_view name) {
    Close();
    port_ = std::move(port);
    portName_ = std::string(name.substr(0, kPortNameMax));
}

void AtChannel::SetTimeoutProfile(TimeoutProfile profile) {
    if (!port_)
        return;
    // Read on every call, so a changed profile value applies at the next call.
    std::string value =
        ReadProfileString(SmsIniPath(), "SMSGW", kOldTimeoutsKey, "No", kProfileValueCapacity);
    port_->SetTimeouts(IsYes(value) ? TimeoutProfileValues(profile) : kNonBlockingTimeouts);
}

bool AtChannel::InitialiseAtSpeed(unsigned speed, std::string_view pin) {
    if (!port_)
        return false;
    LineSettings settings;
    // The new speed and 8N1 are applied on top of the current settings.
    port_->GetLineSettings(settings);
    char control[64];
    std::snprintf(control, sizeof control, "baud=%u parity=N data=8 stop=1", speed);
    // A speed the parser or the port rejects fails before anything is sent.
    if (!ParseLineSettings(control, settings) || !port_->AcceptsSpeed(speed))
        return false;
    port_->SetLineSettings(settings);
    if (ModemTranscript* transcript = ActiveModemTranscript())
        transcript->Speed(speed);

    char response[kResponseCapacity];
    // The wake-up and PIN answers are read but not checked; only ATE0V1 (echo off, verbose
    // results) must answer OK.
    SendCommand("\r");
    ReadResponse(response, sizeof response, kWakeSeconds);
    if (!pin.empty()) {
        SendCommand(PinCommand(pin));
        ReadResponse(response, sizeof response, kPinSeconds);
    }
    SendCommand("ATE0V1\r");
    std::size_t got = ReadResponse(response, sizeof response, kEchoOffSeconds);
    if (got == 0 || !HasOk(std::string_view(response, got)))
        return false;
    char message[64];
    std::snprintf(message, sizeof message, "Initialised modem at %u bps", speed);
    ShowMessageBox(message, MessageIcon::Information);
    return true;
}

void AtChannel::DiscardInput() {
    if (!port_)
        return;
    char scrap[256];
    // Zero-wait reads stop when the port is empty, a read fails, or kDiscardLimit bytes are
    // dropped, so a constantly talking modem cannot hold this loop.
    for (std::size_t dropped = 0; dropped < kDiscardLimit;) {
        long n = port_->Read(scrap, sizeof scrap, 0);
        if (n <= 0)
            return;
        dropped += static_cast<std::size_t>(n);
    }
}

bool AtChannel::SendCommand(std::string_view text) {
    if (!port_)
        return false;
    // Empty text counts as sent without touching the port.
    if (text.empty())
        return true;
    // Stale input is dropped so the next read sees only this command's answer.
    DiscardInput();
    if (ModemTranscript* transcript = ActiveModemTranscript())
        transcript->Sent(text);
    bool ok = true;
    std::size_t sent = 0;
    std::uint64_t mark = clock_.NowMs();
    // One byte per write, and the stall timer restarts after each byte, so kWriteStallMs applies
    // per byte, not per command. A zero-byte write clears the port's errors and fails the command.
    while (ok && sent < text.size() && clock_.NowMs() - mark < kWriteStallMs) {
        long written = port_->Write(text.data() + sent, 1, kWriteStallMs);
        if (written < 0) {
            ok = false;
        } else if (written == 0) {
            port_->ClearErrors();
            ok = false;
        } else {
            mark = clock_.NowMs();
            ++sent;
        }
    }
    return ok && sent == text.size();
}

namespace {

// Collects one answer: its beginning in the caller's buffer, and, once that is full, the latest
// bytes in a window of their own so that the end of a long answer is still recognised.
class ResponseCollector {
  public:
    ResponseCollector(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    // Where the next read goes and how much it may take.
    char* Space() { return Room() > 0 ? buffer_ + kept_ : scrap_; }
    // One byte is always reserved for the terminating zero: a capacity of 10 keeps 9 bytes, after
    // which reads go to scrap_.
    std::size_t Room() const { return capacity_ - 1 - kept_; }
    std::size_t SpaceSize() const { return Room() > 0 ? Room() : sizeof scrap_; }

    void Add(std::size_t count) {
        // Bytes read into the buffer are also copied to window_; once the buffer is full, only
        // window_ gets them and Ended switches to it.
        if (Room() > 0) {
            window_.append(buffer_ + kept_, count);
            kept_ += count;
            buffer_[kept_] = '\0';
        } else {
            overflowed_ = true;
            window_.append(scrap_, count);
        }
        TrimWindow();
    }

    bool Ended() const {
        return overflowed_ ? FinalResultEnded(window_) : FinalResultEnded(std::string_view(buffer_, kept_));
    }

    // The bytes kept. After an overflow, the line of the final result (with the line break before
    // it, so that an OK still begins a line) replaces the last bytes of the buffer.
    std::size_t Finish() {
        if (!overflowed_)
            return kept_;
        FinalResult result = ParseFinalResult(window_);
        if (result.kind == FinalResultKind::None)
            return kept_;
        // Up to two line breaks on each side go with the result line. With 99 bytes kept and
        // "\r\nOK\r\n" as the line, bytes 93 to 98 are overwritten; a line as long as kept_ leaves
        // the buffer as read.
        std::size_t from = result.line;
        for (int i = 0; i < 2 && from > 0 && IsLineBreak(window_[from - 1]); ++i)
            --from;
        std::size_t to = result.end;
        for (int i = 0; i < 2 && to < window_.size() && IsLineBreak(window_[to]); ++i)
            ++to;
        std::string_view line = std::string_view(window_).substr(from, to - from);
        if (line.size() >= kept_)
            return kept_;
        std::memcpy(buffer_ + kept_ - line.size(), line.data(), line.size());
        return kept_;
    }

  private:
    // Keeps the window to the last few hundred bytes, cut just before a line break where there
    // is one, so a result line in it is seen from its start.
    void TrimWindow() {
        constexpr std::size_t kWindow = 256;
        // Trims only past 512 bytes, then cuts at the first line break after the last 256: 600
        // bytes, cut 344, break at 350, 250 bytes kept.
        if (window_.size() <= 2 * kWindow)
            return;
        std::size_t cut = window_.size() - kWindow;
        std::size_t lineBreak = window_.find_first_of("\r\n", cut);
        if (lineBreak != std::string::npos)
            cut = lineBreak;
        window_.erase(0, cut);
    }

    char* buffer_;
    std::size_t capacity_;
    std::size_t kept_ = 0;
    bool overflowed_ = false;
    std::string window_;
    char scrap_[256];
};

} // namespace

std::size_t AtChannel::ReadResponse(char* buffer, std::size_t capacity, unsigned seconds) {
    std::size_t kept = ReadAnswer(buffer, capacity, seconds);
    // The transcript gets exactly the bytes returned, including a spliced result line.
    if (ModemTranscript* transcript = ActiveModemTranscript())
        transcript->Received(std::string_view(buffer, kept));
    return kept;
}

std::size_t AtChannel::ReadAnswer(char* buffer, std::size_t capacity, unsigned seconds) {
    if (capacity == 0)
        return 0;
    // Zeroing first leaves an empty string when there is no port.
    std::memset(buffer, 0, capacity);
    if (!port_)
        return 0;
    ResponseCollector collector(buffer, capacity);
    // Each Read may block up to this long; with seconds 0 that is 50 ms.
    std::uint32_t wait = std::max<std::uint32_t>(seconds * 1000u, kMinimumReadWaitMs);
    std::uint64_t start = clock_.NowMs() / 1000;
    // Whole seconds are compared, so the loop lasts between just over seconds and seconds+1: with
    // a limit of 1, starting at 10.9 s ends at 12.0 s.
    while (clock_.NowMs() / 1000 - start <= seconds) {
        long n = port_->Read(collector.Space(), collector.SpaceSize(), wait);
        if (n < 0)
            return 0;
        if (n == 0) {
            clock_.SleepMs(kReadPauseMs);
            continue;
        }
        collector.Add(static_cast<std::size_t>(n));
        if (collector.Ended())
            break;
    }
    return collector.Finish();
}

void AtChannel::Close() {
    // With port_ empty, the port-using calls return early until a port is opened or adopted.
    port_.reset();
}

} // namespace tarv
