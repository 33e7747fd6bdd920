#pragma once
// Serial ports on termios, with the behaviour the AT channel was designed around: an exclusive
// open, raw 8N1 at a requested speed, read and write time-out profiles, and COM port names that
// reach a device node through the platform configuration's port map.
//
// A port is reached through the SerialPort interface, and opened through a SerialPortOpener, so
// that the modem logic can be handed a fake port in a test. Every wait a port makes goes through
// the Clock it was opened with.

#include "platform/Clock.h"
#include "platform/OsError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarv {

// The five read/write time-outs of a port, in milliseconds, in the order the gateway's
// configuration describes them.
struct CommTimeouts {
    std::uint32_t readInterval = 0;   // longest gap between two bytes of one read
    std::uint32_t readMultiplier = 0; // per byte asked for
    std::uint32_t readConstant = 0;   // added to the per-byte total
    std::uint32_t writeMultiplier = 0;
    std::uint32_t writeConstant = 0;
};

// A read interval with all bits set and every total zero: a read returns at once with whatever
// the port has buffered, and a write is bounded only by the caller's own wait.
inline constexpr std::uint32_t kReadReturnsAtOnce = 0xFFFFFFFFu;
inline constexpr CommTimeouts kNonBlockingTimeouts{kReadReturnsAtOnce, 0, 0, 0, 0};

// Line settings of a port.
struct LineSettings {
    unsigned baud = 0;
    char parity = 'N';     // 'N', 'E', 'O', 'M' or 'S'
    unsigned dataBits = 8; // 5 to 8
    unsigned stopBits = 1; // 1 or 2
};

// Parses a device-control text such as "baud=115200 parity=N data=8 stop=1" over settings: the
// keys (any case, in any order, separated by blanks) change only the fields they name. False,
// with settings unchanged, for an unknown key, a malformed value or a value termios cannot
// express (1.5 stop bits, a speed without a termios rate).
bool ParseLineSettings(std::string_view text, LineSettings& settings);

// True when termios has a rate constant for this speed.
bool IsSupportedSpeed(unsigned baud);

// A port name of the COM form, split: an optional "\\.\" device prefix, "COM" in any case, the
// digits of its number (possibly none) and an optional trailing colon.
struct ComPortName {
    bool devicePrefix = false;
    std::string_view digits;
    bool colon = false;
};

// Splits name into parts; false for a name of any other form ("COM3x:", "/dev/ttyS0", "Fake GSM").
// The one reading of COM names: the device lookup below and the modem tester's direct-port test
// both go through it.
bool SplitComPortName(std::string_view name, ComPortName& parts);

// The device node a port name stands for. "COMn", "COMn:" and "\\.\COMn" (any case) look n up in
// the platform configuration's [ComPorts] map (keys compare without case and without a trailing
// colon) and default to /dev/ttyS(n-1); "COM0" and "COM" without a number name no device (empty
// result). Any other name is a path and is returned unchanged.
std::string ComPortDevicePath(std::string_view portName);

// An open serial port. Operations mirror the communications calls the modem logic was written
// against; none of them shows anything to the user.
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Sizes the driver queues. On Linux the kernel's buffers are fixed, so this checks that the
    // device is a terminal at all: false (ENOTTY) for anything else.
    virtual bool SetupQueues(std::size_t inputBytes, std::size_t outputBytes) = 0;

    // The current line settings (false when the device has none).
    virtual bool GetLineSettings(LineSettings& settings) = 0;

    // Applies settings: raw 8N1-style line, no flow control, the given speed.
    virtual bool SetLineSettings(const LineSettings& settings) = 0;

    // False when the port cannot run at this speed.
    virtual bool AcceptsSpeed(unsigned baud) = 0;

    virtual void SetTimeouts(const CommTimeouts& timeouts) = 0;

    // Writes what the port accepts of data within the write time-out (the write constant plus
    // multiplier per byte; with a zero write total, only waitMs bounds it). Returns the bytes
    // written, 0 when the time ran out with nothing written, -1 on an error.
    virtual long Write(const char* data, std::size_t size, std::uint32_t waitMs) = 0;

    // Reads up to size bytes. With kNonBlockingTimeouts it returns at once with what is buffered;
    // otherwise it waits for the first byte up to the read total (constant plus multiplier per
    // byte), then gathers more until the interval passes without a byte, but never longer than
    // waitMs in all. Returns the bytes read (0: none), -1 on an error.
    virtual long Read(char* buffer, std::size_t size, std::uint32_t waitMs) = 0;

    // Clears a line error condition after a failed write (discards pending output).
    virtual void ClearErrors() = 0;

    // The last failure of this port ("tcgetattr", "write", ... and its errno).
    virtual OsError LastError() const = 0;
};

// Opens device paths as serial ports. The AT channel gets one of these so a test can hand it
// fake ports.
class SerialPortOpener {
  public:
    virtual ~SerialPortOpener() = default;
    // Opens the device node exclusively; nullptr and error filled on failure ("open", "flock" or
    // "ioctl(TIOCEXCL)" and its errno).
    virtual std::unique_ptr<SerialPort> Open(const std::string& devicePath, OsError& error) = 0;
};

// Opens termios ports, exclusively: TIOCEXCL keeps other users out, and an advisory lock on the
// device (which TIOCEXCL does not give root) keeps out every program that locks the same way.
// A held lock reads as EBUSY. Waits go through clock.
std::unique_ptr<SerialPort> OpenTermiosPort(const std::string& devicePath, Clock& clock, OsError& error);

class TermiosPortOpener : public SerialPortOpener {
  public:
    explicit TermiosPortOpener(Clock& clock = SystemClock()) : clock_(clock) {}
    std::unique_ptr<SerialPort> Open(const std::string& devicePath, OsError& error) override {
        return OpenTermiosPort(devicePath, clock_, error);
    }

  private:
    Clock& clock_;
};

// The opener of the real product: termios ports on the system clock.
SerialPortOpener& DefaultSerialPortOpener();

} // namespace tarv
