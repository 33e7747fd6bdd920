#pragma once
// The byte channel over which the console talks AT commands to a GSM modem. It opens a serial
// port by name (or takes over a port the modem list opened), sets its time-outs and line speed,
// writes command text and collects the modem's answer until a final result code arrives or a time
// limit passes. It knows nothing of what the commands mean. Every operation blocks the caller.

#include "platform/Clock.h"
#include "platform/Serial.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarv {

// Every response buffer of the modem dialogues holds this many bytes, terminator included.
inline constexpr std::size_t kResponseCapacity = 500;
// Port names are kept to this many characters.
inline constexpr std::size_t kPortNameMax = 99;
// Driver queue sizes asked for on every open.
inline constexpr std::size_t kPortQueueBytes = 1024;
// Before a command, at most this much unread input is dropped (a modem that floods without end
// must not hold the command back).
inline constexpr std::size_t kDiscardLimit = 65536;

enum class TimeoutProfile {
    Open, // right after a port is opened
    Test, // before the test dialogue begins
};

// The time-outs a profile stands for when the old time-outs are switched on.
CommTimeouts TimeoutProfileValues(TimeoutProfile profile);

// How an OpenPort ended: the channel reports, the caller decides what a failure means.
enum class PortOpenResult {
    Opened,         // open, queues sized, state read, open time-outs applied
    OpenFailed,     // the port could not be opened; the message was shown
    SetupFailed,    // opened, but the queues could not be sized (the port stays open)
    GetStateFailed, // opened, but its line state could not be read (the port stays open)
};

// The final result codes of an AT reply.
enum class FinalResultKind {
    None,     // no final result (yet)
    Ok,       // a line that begins with OK ("\nOK" or "\rOK", case-sensitive)
    Error,    // "ERROR" anywhere else
    CmeError, // "+CME ERROR: n": a mobile equipment error
    CmsError, // "+CMS ERROR: n": an SMS service error
};

struct FinalResult {
    FinalResultKind kind = FinalResultKind::None;
    int code = -1;         // n of +CME/+CMS ERROR; -1 without a number
    std::size_t at = 0;    // where the OK or ERROR text stands
    std::size_t line = 0;  // where the line holding it begins
    std::size_t end = 0;   // where that line ends (its CR or LF), or the text's end while it runs on
    bool complete = false; // the line has ended: a CR or LF follows the result
};

// The first final result in text at or after from: the earliest "\nOK", "\rOK" or "ERROR", its
// kind and number read from the line that holds it. A pure function over the bytes received; the
// read's stop rule and the verdicts both rest on it.
FinalResult ParseFinalResult(std::string_view text, std::size_t from = 0);

// True when text holds a line that begins with OK ("\nOK" or "\rOK"), wherever it stands.
bool HasOk(std::string_view text);

// True when text holds a final result, finished or not.
bool HasFinalResult(std::string_view text);

// The read's stop rule: a final result whose line has ended. A modem that delivers its reply in
// pieces is read on until the line with the result is whole, so "+CME ERROR: 1" followed a moment
// later by "6" ends as "+CME ERROR: 16".
bool FinalResultEnded(std::string_view text);

// "AT+CPIN="<pin>"\r". The PIN goes inside one quoted command, so quotes and control characters
// are left out of it: they would end the command early and let the rest of the text reach the
// modem as commands of its own.
std::string PinCommand(std::string_view pin);

// "COM3" becomes "COM3:"; a name that does not begin with COM, or already ends with a colon,
// stays as it is. Cut to kPortNameMax characters.
std::string NormalisePortName(std::string_view name);

// The port-open failure text: "Unable to access modem at <name> -- Error <hex> -- <system
// text>", cut to 499 characters. A port in use (its lock or exclusive open refused: EBUSY) adds
// "Another application is already using this device."; a port this user may not open (EACCES,
// EPERM) adds a hint naming the device's group (deviceGroup, or "dialout" as the usual one when
// unknown).
std::string PortOpenErrorText(std::string_view portName, int errorCode, std::string_view deviceGroup = {});

// The group that owns a device node; empty when it cannot be told.
std::string DeviceGroupName(const std::string& devicePath);

// Shows PortOpenErrorText in an error box brought to the foreground.
void ShowPortOpenError(std::string_view portName, int errorCode, const std::string& devicePath = {});

class AtChannel {
  public:
    explicit AtChannel(SerialPortOpener& opener = DefaultSerialPortOpener(), Clock& clock = SystemClock());
    ~AtChannel() = default;
    AtChannel(const AtChannel&) = delete;
    AtChannel& operator=(const AtChannel&) = delete;

    // Normalises the name, opens its device exclusively (a failure is shown to the user), sizes
    // the queues, reads the line state and applies the open time-outs.
    PortOpenResult OpenPort(std::string_view name);

    // Takes over a port that is already open (the modem list's line opening).
    void TakeOver(std::unique_ptr<SerialPort> port, std::string_view name);

    // Applies the profile when SMSGW.INI [SMSGW] OldModemTimeouts is a yes-value (read afresh on
    // every call), else the non-blocking time-outs.
    void SetTimeoutProfile(TimeoutProfile profile);

    // Sets the speed (raw 8N1), wakes the modem, enters the PIN when one is given and asks for
    // echo off and verbose codes. True, after an information box naming the speed, when the
    // modem answered with an OK line.
    bool InitialiseAtSpeed(unsigned speed, std::string_view pin);

    // Writes text byte by byte, after discarding whatever the modem sent that nobody read (the
    // rest of an earlier answer), so each answer is read in step with its command. False when some
    // byte made no progress for 11 seconds or the port failed. An empty text is sent at once.
    bool SendCommand(std::string_view text);

    // Collects the answer into buffer until a final result's line has ended (FinalResultEnded),
    // or the limit passes (between seconds and seconds + 1). At most capacity - 1 bytes are kept
    // and the text is always terminated. An answer longer than that is read on to its end all the
    // same; the buffer then keeps the answer's beginning with the line of its final result in
    // place of the last bytes. Returns the bytes kept; 0 when nothing came or the read failed.
    std::size_t ReadResponse(char* buffer, std::size_t capacity, unsigned seconds);

    // Reads and drops what the port holds now, without waiting; at most kDiscardLimit bytes.
    void DiscardInput();

    void Close();

    bool IsOpen() const { return port_ != nullptr; }
    const std::string& PortName() const { return portName_; }
    SerialPort* Port() { return port_.get(); }
    Clock& GetClock() { return clock_; }
    SerialPortOpener& Opener() { return opener_; }

  private:
    // ReadResponse without the transcript.
    std::size_t ReadAnswer(char* buffer, std::size_t capacity, unsigned seconds);

    SerialPortOpener& opener_;
    Clock& clock_;
    std::unique_ptr<SerialPort> port_;
    std::string portName_;
};

} // namespace tarv
