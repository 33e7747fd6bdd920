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

// True when text holds a line that begins with OK ("\nOK" or "\rOK"). Case-sensitive.
bool HasOk(std::string_view text);

// True when a read may end: an OK line or "ERROR" (which also covers +CME/+CMS ERROR).
bool HasFinalResult(std::string_view text);

// "AT+CPIN="<pin>"\r". The PIN goes inside one quoted command, so quotes and control characters
// are left out of it: they would end the command early and let the rest of the text reach the
// modem as commands of its own.
std::string PinCommand(std::string_view pin);

// "COM3" becomes "COM3:"; a name that does not begin with COM, or already ends with a colon,
// stays as it is. Cut to kPortNameMax characters.
std::string NormalisePortName(std::string_view name);

// The port-open failure text: "Unable to access modem at <name> -- Error <hex> -- <system
// text>", with the busy addition when another program holds the port, cut to 499 characters.
std::string PortOpenErrorText(std::string_view portName, int errorCode);

// Shows PortOpenErrorText in an error box brought to the foreground.
void ShowPortOpenError(std::string_view portName, int errorCode);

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

    // Writes text byte by byte. False when some byte made no progress for 11 seconds or the port
    // failed. An empty text is sent at once.
    bool SendCommand(std::string_view text);

    // Collects the answer into buffer until an OK line or "ERROR" arrives, or the limit passes
    // (between seconds and seconds + 1). At most capacity - 1 bytes are kept and the text is always
    // terminated. Returns the bytes received; 0 when nothing came or the read failed.
    std::size_t ReadResponse(char* buffer, std::size_t capacity, unsigned seconds);

    void Close();

    bool IsOpen() const { return port_ != nullptr; }
    const std::string& PortName() const { return portName_; }
    SerialPort* Port() { return port_.get(); }
    Clock& GetClock() { return clock_; }
    SerialPortOpener& Opener() { return opener_; }

  private:
    SerialPortOpener& opener_;
    Clock& clock_;
    std::unique_ptr<SerialPort> port_;
    std::string portName_;
};

} // namespace tarv
