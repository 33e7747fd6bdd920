/*
 * Implements the SerialPort interface on POSIX termios. A table of baud numbers and termios rate
 * constants is read in both directions, a key=value parser fills LineSettings, and COM-style names
 * resolve to device nodes through the platform configuration or /dev/ttyS(n-1). OpenTermiosPort
 * opens a node non-blocking, locks it, and hands the descriptor to TermiosPort, which owns it
 * until destruction. Read and Write emulate time-out profiles by polling that descriptor and
 * sleeping 1 ms through the injected Clock, so a fake clock drives their timing in tests.
 */
#include "platform/Serial.h"

#include "config/Text.h"
#include "platform/PlatformConfig.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tarv {
namespace {

struct SpeedEntry {
    unsigned baud;
    speed_t constant;
};

// The only speed list: a baud not in it is unsupported, and a rate constant not in it reads back
// as 0.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedConstant(unsigned baud, speed_t& constant) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.baud == baud) {
            constant = entry.constant;
            return true;
        }
    }
    return false;
}

// Returns 0 for a constant missing from the table, so GetLineSettings can report baud 0.
unsigned SpeedBaud(speed_t constant) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.constant == constant)
            return entry.baud;
    }
    return 0;
}

// Accepts decimal digits only, with no sign or blanks. Up to 10 digits are accumulated before the
// limit check. For example, "4294967296" with limit 0xFFFFFFFF fails the limit, and an 11-digit
// text fails the length test. value is written only on success.
bool ParseUnsigned(std::string_view text, unsigned long limit, unsigned& value) {
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + static_cast<unsigned long>(c - '0');
    }
    if (result > limit)
        return false;
    value = static_cast<unsigned>(result);
    return true;
}

// The COM number of a port name ("COM3", "com3:", "\\.\COM3"); false for any other name.
// number 0 stands for "COM" with no usable number.
bool ComPortNumber(std::string_view name, unsigned& number) {
    ComPortName parts;
    if (!SplitComPortName(name, parts))
        return false;
    number = 0;
    // Empty digits ("COM") succeed with number 0. The 0xFFFFFF limit turns "COM16777216" into
    // false, so ComPortDevicePath treats that name as a path.
    return parts.digits.empty() || ParseUnsigned(parts.digits, 0xFFFFFFul, number);
}

// Owns fd_ and closes it in the destructor; copying is deleted so that only one object closes it.
// Every failing call records its name and errno in error_ through Fail.
class TermiosPort : public SerialPort {
  public:
    TermiosPort(int fd, Clock& clock) : fd_(fd), clock_(clock) {}
    ~TermiosPort() override {
        // The exclusive flag outlives our descriptor when another one stays open (a simulator
        // holding the other end's slave, for one), so it is cleared before closing.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

    // The queue sizes are ignored; only the terminal check can fail.
    bool SetupQueues(std::size_t, std::size_t) override {
        if (::isatty(fd_))
            return true;
        return Fail("isatty", errno);
    }

    bool GetLineSettings(LineSettings& settings) override {
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0)
            return Fail("tcgetattr", errno);
        // Only the output speed is read, and the input speed is taken to match it.
        settings.baud = SpeedBaud(::cfgetospeed(&tio));
        switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.dataBits = 5;
            break;
        case CS6:
            settings.dataBits = 6;
            break;
        case CS7:
            settings.dataBits = 7;
            break;
        default:
            settings.dataBits = 8;
            break;
        }
        // CMSPAR turns odd/even into mark/space: with PARODD it is mark, without it is space, as
        // SetLineSettings encodes it.
        if (!(tio.c_cflag & PARENB))
            settings.parity = 'N';
        else if (tio.c_cflag & CMSPAR)
            settings.parity = (tio.c_cflag & PARODD) ? 'M' : 'S';
        else
            settings.parity = (tio.c_cflag & PARODD) ? 'O' : 'E';
        settings.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
        return true;
    }

    bool SetLineSettings(const LineSettings& settings) override {
        speed_t speed;
        // The speed is validated before the device is touched, so an unsupported baud fails with
        // EINVAL and leaves the line as it was.
        if (!SpeedConstant(settings.baud, speed))
            return Fail("cfsetspeed", EINVAL);
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0)
            return Fail("tcgetattr", errno);
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        // CLOCAL ignores the modem-control lines, and CREAD enables the receiver.
        tio.c_cflag |= CLOCAL | CREAD;
        static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        // The clamp keeps the index within 0..3; for example, 9 data bits give CS8 and 3 give CS5.
        unsigned bits = std::clamp(settings.dataBits, 5u, 8u);
        tio.c_cflag |= kSizes[bits - 5];
        switch (settings.parity) {
        case 'E':
            tio.c_cflag |= PARENB;
            break;
        case 'O':
            tio.c_cflag |= PARENB | PARODD;
            break;
        case 'M':
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 'S':
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        // 'N' and any unknown letter leave parity off.
        default:
            break;
        }
        // Any stopBits value other than 2 gives one stop bit.
        if (settings.stopBits == 2)
            tio.c_cflag |= CSTOPB;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        // With both set to 0, read returns at once with what is available; Read's loop does all
        // the waiting.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)
            return Fail("cfsetspeed", errno);
        if (::tcsetattr(fd_, TCSANOW, &tio) != 0)
            return Fail("tcsetattr", errno);
        return true;
    }

    // Checks only the table and cfsetospeed on a zeroed termios; the device itself is never
    // queried.
    bool AcceptsSpeed(unsigned baud) override {
        speed_t speed;
        termios tio{};
        return SpeedConstant(baud, speed) && ::cfsetospeed(&tio, speed) == 0;
    }

    void SetTimeouts(const CommTimeouts& timeouts) override { timeouts_ = timeouts; }

    long Write(const char* data, std::size_t size, std::uint32_t waitMs) override {
        if (size == 0)
            return 0;
        // The bound is waitMs, cut to multiplier*size+constant when either is set, computed in 64
        // bits. For example, multiplier 2, constant 100, 50 bytes and waitMs 1000 give a bound of
        // 200.
        std::uint64_t bound = waitMs;
        if (timeouts_.writeMultiplier != 0 || timeouts_.writeConstant != 0) {
            std::uint64_t total = std::uint64_t{timeouts_.writeMultiplier} * size + timeouts_.writeConstant;
            bound = std::min(bound, total);
        }
        std::uint64_t start = clock_.NowMs();
        std::size_t done = 0;
        for (;;) {
            ssize_t n = ::write(fd_, data + done, size - done);
            // A partial write loops again at once, without sleeping or checking the time, while
            // the port keeps accepting bytes.
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                if (done == size)
                    return static_cast<long>(done);
                continue;
            }
            // EAGAIN (output buffer full) and EINTR are retried until the bound. Any other error
            // returns the count already written if there is one, else -1; the error stays in
            // LastError either way.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                Fail("write", errno);
                return done > 0 ? static_cast<long>(done) : -1;
            }
            if (clock_.NowMs() - start >= bound)
                return static_cast<long>(done);
            clock_.SleepMs(1);
        }
    }

    long Read(char* buffer, std::size_t size, std::uint32_t waitMs) override {
        if (size == 0)
            return 0;
        // True only for the read part of kNonBlockingTimeouts; a single read attempt is then made,
        // even if it returns nothing.
        bool atOnce = timeouts_.readInterval == kReadReturnsAtOnce && timeouts_.readMultiplier == 0 &&
                      timeouts_.readConstant == 0;
        std::uint64_t bound = waitMs;
        if (timeouts_.readMultiplier != 0 || timeouts_.readConstant != 0) {
            std::uint64_t total = std::uint64_t{timeouts_.readMultiplier} * size + timeouts_.readConstant;
            bound = std::min(bound, total);
        }
        std::uint64_t start = clock_.NowMs();
        std::uint64_t lastByte = start;
        std::size_t got = 0;
        for (;;) {
            ssize_t n = ::read(fd_, buffer + got, size - got);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                Fail("read", errno);
                return got > 0 ? static_cast<long>(got) : -1;
            }
            std::uint64_t now = clock_.NowMs();
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                lastByte = now;
            }
            if (atOnce || got == size)
                return static_cast<long>(got);
            // The interval starts counting only after the first byte, and a value of 0 or all ones
            // disables it. For example, with an interval of 20, a read whose last byte came 20 ms
            // ago returns what it has.
            bool intervalPassed = got > 0 && timeouts_.readInterval != 0 &&
                                  timeouts_.readInterval != kReadReturnsAtOnce &&
                                  now - lastByte >= timeouts_.readInterval;
            // The overall bound starts at the call, not at the first byte; for example, waitMs 500
            // and read constant 100 end the read after 100 ms.
            if (intervalPassed || now - start >= bound)
                return static_cast<long>(got);
            clock_.SleepMs(1);
        }
    }

    // Only discards output not yet sent; no other line state is reset.
    void ClearErrors() override { ::tcflush(fd_, TCOFLUSH); }

    OsError LastError() const override { return error_; }

  private:
    // Returns false so that callers can return its result directly.
    bool Fail(const char* call, int code) {
        error_ = {call, code};
        return false;
    }

    int fd_;
    Clock& clock_;
    // Until SetTimeouts is called, reads return at once and writes are bounded only by waitMs.
    CommTimeouts timeouts_ = kNonBlockingTimeouts;
    OsError error_;
};

} // namespace

bool IsSupportedSpeed(unsigned baud) {
    speed_t constant;
    return SpeedConstant(baud, constant);
}

// Works on a copy, so settings change only when the whole text parses. Blank or empty text
// succeeds with nothing changed, and a repeated key keeps its last value. For example, "baud=9600
// stop=2" changes only baud and stopBits.
bool ParseLineSettings(std::string_view text, LineSettings& settings) {
    LineSettings result = settings;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos == text.size())
            break;
        std::size_t end = pos;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        std::string_view word = text.substr(pos, end - pos);
        pos = end;
        std::size_t eq = word.find('=');
        // A word without '=' fails; "baud=" has an empty value, which ParseUnsigned rejects.
        if (eq == std::string_view::npos)
            return false;
        std::string_view key = word.substr(0, eq);
        std::string_view value = word.substr(eq + 1);
        if (EqualsNoCase(key, "baud")) {
            // "baud=1234" parses but fails the table check.
            if (!ParseUnsigned(value, 0xFFFFFFFFul, result.baud) || !IsSupportedSpeed(result.baud))
                return false;
        } else if (EqualsNoCase(key, "parity")) {
            if (value.size() != 1)
                return false;
            char parity = UpperAscii(value[0]);
            if (parity != 'N' && parity != 'E' && parity != 'O' && parity != 'M' && parity != 'S')
                return false;
            result.parity = parity;
        } else if (EqualsNoCase(key, "data")) {
            if (!ParseUnsigned(value, 8, result.dataBits) || result.dataBits < 5)
                return false;
        } else if (EqualsNoCase(key, "stop")) {
            // "stop=1.5" fails because '.' is not a digit.
            if (!ParseUnsigned(value, 2, result.stopBits) || result.stopBits < 1)
                return false;
        } else {
            return false;
        }
    }
    settings = result;
    return true;
}

bool SplitComPortName(std::string_view name, ComPortName& parts) {
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    ComPortName result;
    if (name.starts_with(kDevicePrefix)) {
        result.devicePrefix = true;
        name.remove_prefix(kDevicePrefix.size());
    }
    if (!StartsWithNoCase(name, "COM"))
        return false;
    name.remove_prefix(3);
    // Only one colon is stripped, so "COM3::" fails the digit check.
    if (name.ends_with(':')) {
        result.colon = true;
        name.remove_suffix(1);
    }
    // all_of holds for empty digits, so "COM" and "COM:" are accepted.
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // digits views the caller's name and is valid only while that text lives.
    result.digits = name;
    parts = result;
    return true;
}

// The number-0 case ("COM", "COM0", "COM00") returns an empty path, which OpenTermiosPort reports
// as ENOENT. Keys are compared by number, so a key "com03:" matches "COM3". With no matching key,
// COM1 gives /dev/ttyS0 and COM10 gives /dev/ttyS9.
std::string ComPortDevicePath(std::string_view portName) {
    unsigned number = 0;
    if (!ComPortNumber(portName, number))
        return std::string(portName);
    if (number == 0)
        return {};
    for (const auto& [key, device] : GetPlatformConfig().comPorts) {
        unsigned keyNumber = 0;
        if (ComPortNumber(key, keyNumber) && keyNumber == number)
            return device;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::unique_ptr<SerialPort> OpenTermiosPort(const std::string& devicePath, Clock& clock, OsError& error) {
    if (devicePath.empty()) {
        error = {"open", ENOENT};
        return nullptr;
    }
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. O_NONBLOCK
    // lets Read and Write poll, and O_CLOEXEC keeps the descriptor out of child programs.
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = {"open", errno};
        return nullptr;
    }
    // LOCK_NB makes a held lock fail at once instead of waiting; each failure path closes fd
    // before returning.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        error = {"flock", code};
        return nullptr;
    }
    // Not a terminal: the open stands, and the first queue or state call reports ENOTTY.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        int code = errno;
        ::close(fd);
        error = {"ioctl(TIOCEXCL)", code};
        return nullptr;
    }
    // The port now owns fd and closes it when destroyed.
    return std::make_unique<TermiosPort>(fd, clock);
}

SerialPortOpener& DefaultSerialPortOpener() {
    // Built on the first call and then shared by every caller for the rest of the program.
    static TermiosPortOpener opener(SystemClock());
    return opener;
}

} // namespace tarv
