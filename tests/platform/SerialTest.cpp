// The termios port: the device-control text, COM names through the port map, the exclusive
// open, raw line settings seen from the other end of a pseudo-terminal, and the bounded reads
// and writes of the time-out profiles (waits run on a fake clock).

#include "platform/Serial.h"
#include "TempSite.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace tarv {
namespace {

TEST(ParseLineSettingsTest, ReadsTheDeviceControlText) {
    struct Case {
        const char* text;
        bool ok;
        unsigned baud;
        char parity;
        unsigned data;
        unsigned stop;
    };
    // Names and letter values match without regard to case, and parity comes back upper-case. A
    // field without '=' or with an unknown name fails the whole parse.
    const Case cases[] = {
        {"baud=115200 parity=N data=8 stop=1", true, 115200, 'N', 8, 1},
        {"BAUD=9600 PARITY=e DATA=7 STOP=2", true, 9600, 'E', 7, 2},
        {"  baud=2400   parity=O  ", true, 2400, 'O', 8, 1}, // unnamed fields keep their values
        {"", true, 4800, 'N', 8, 1},
        {"baud=12345 parity=N data=8 stop=1", false, 0, 0, 0, 0}, // no termios rate
        {"baud=0", false, 0, 0, 0, 0},
        {"baud=fast", false, 0, 0, 0, 0},
        {"parity=X", false, 0, 0, 0, 0},
        {"data=9", false, 0, 0, 0, 0},
        {"data=4", false, 0, 0, 0, 0},
        {"stop=1.5", false, 0, 0, 0, 0},
        {"stop=3", false, 0, 0, 0, 0},
        {"xon=on", false, 0, 0, 0, 0},
        {"baud", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LineSettings settings;
        // Preset to 4800 so that a parse naming no baud shows the old value kept, and a failed
        // parse shows nothing was written.
        settings.baud = 4800;
        bool ok = ParseLineSettings(c.text, settings);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok) {
            EXPECT_EQ(settings.baud, c.baud) << c.text;
            EXPECT_EQ(settings.parity, c.parity) << c.text;
            EXPECT_EQ(settings.dataBits, c.data) << c.text;
            EXPECT_EQ(settings.stopBits, c.stop) << c.text;
        } else {
            EXPECT_EQ(settings.baud, 4800u) << "a failed parse changes nothing: " << c.text;
        }
    }
}

TEST(ComPortDevicePathTest, MapsComNamesThroughTheConfiguration) {
    testing::TempSite site("serial");
    site.UsePlatformConf("[ComPorts]\nCOM3=/dev/ttyUSB2\ncom12:=/dev/ttyACM0\n");
    struct Case {
        const char* name;
        const char* path;
    };
    // An unmapped COMn falls back to /dev/ttyS(n-1), so COM1 gives ttyS0 and COM4 gives ttyS3.
    // COM0 and a COM with no digits give an empty path. A name not shaped like a COM name is
    // returned unchanged.
    const Case cases[] = {
        {"COM3:", "/dev/ttyUSB2"},
        {"com3", "/dev/ttyUSB2"},
        {"\\\\.\\COM12", "/dev/ttyACM0"},
        {"COM12:", "/dev/ttyACM0"},
        {"COM1:", "/dev/ttyS0"},
        {"COM4", "/dev/ttyS3"},
        {"COM0:", ""},
        {"COM:", ""},
        {"/dev/ttyUSB5", "/dev/ttyUSB5"},
        {"COM3x", "COM3x"},
        {"modem", "modem"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComPortDevicePath(c.name), c.path) << c.name;
}

TEST(SplitComPortNameTest, ReadsEveryFormOfComName) {
    struct Case {
        const char* name;
        bool split;
        bool devicePrefix;
        const char* digits;
        bool colon;
    };
    const Case cases[] = {
        {"COM3:", true, false, "3", true},       {"com12", true, false, "12", false},
        {"\\\\.\\COM7", true, true, "7", false}, {"\\\\.\\cOm7:", true, true, "7", true},
        {"COM", true, false, "", false},         {"COM:", true, false, "", true},
        {"COM3::", false, false, "", false},     {"COM3x:", false, false, "", false},
        {"COM 3", false, false, "", false},      {"CO", false, false, "", false},
        {"\\\\.\\", false, false, "", false},    {"/dev/ttyS0", false, false, "", false},
        {"", false, false, "", false},
    };
    for (const Case& c : cases) {
        ComPortName parts;
        ASSERT_EQ(SplitComPortName(c.name, parts), c.split) << c.name;
        if (!c.split)
            continue;
        EXPECT_EQ(parts.devicePrefix, c.devicePrefix) << c.name;
        EXPECT_EQ(parts.digits, c.digits) << c.name;
        EXPECT_EQ(parts.colon, c.colon) << c.name;
    }
}

// A pseudo-terminal whose slave side the test opens as a serial port.
class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // openpty writes the slave's path into name_, which Open uses. keeper_ is the test's own
        // descriptor on that slave.
        ASSERT_EQ(::openpty(&master_, &keeper_, name_, nullptr, nullptr), 0);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        ::close(keeper_);
        ::close(master_);
    }
    // Every port here uses clock_, so the tests measure waits by the difference in clock_.NowMs.
    std::unique_ptr<SerialPort> Open(OsError& error) { return OpenTermiosPort(name_, clock_, error); }
    // The port with its line at 115200 baud; null when it cannot be opened.
    std::unique_ptr<SerialPort> OpenFastLine() {
        OsError error;
        std::unique_ptr<SerialPort> port = Open(error);
        LineSettings settings;
        // Starting from the default LineSettings, only the baud changes.
        if (!port || !ParseLineSettings("baud=115200", settings))
            return nullptr;
        port->SetLineSettings(settings);
        return port;
    }
    std::string DrainMaster() {
        std::string out;
        char buffer[4096];
        ssize_t n;
        // The master is non-blocking, so read returns -1 once nothing is buffered and the loop
        // ends instead of hanging.
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

    int master_ = -1;
    int keeper_ = -1; // holds the slave open so the line keeps its settings
    char name_[128] = {};
    FakeClock clock_;
};

TEST_F(PtyTest, SecondOpenIsBusyUntilTheFirstCloses) {
    OsError error;
    std::unique_ptr<SerialPort> first = Open(error);
    ASSERT_TRUE(first) << error.call << " " << error.code;
    std::unique_ptr<SerialPort> second = Open(error);
    EXPECT_FALSE(second);
    // The port is opened exclusively: while the first is held, a second open fails with EBUSY.
    EXPECT_EQ(error.code, EBUSY);
    first.reset();
    EXPECT_TRUE(Open(error)) << "closing releases the port";
}

TEST_F(PtyTest, MissingDeviceAndNonTerminal) {
    OsError error;
    EXPECT_FALSE(OpenTermiosPort("/dev/tarv-no-such-port", clock_, error));
    EXPECT_EQ(error.code, ENOENT);
    // An empty name fails like a missing device.
    EXPECT_FALSE(OpenTermiosPort("", clock_, error));
    EXPECT_EQ(error.code, ENOENT);

    // /dev/null opens as a port but is not a terminal. Queue setup fails with ENOTTY, and reading
    // the line settings fails as well.
    std::unique_ptr<SerialPort> null = OpenTermiosPort("/dev/null", clock_, error);
    ASSERT_TRUE(null);
    EXPECT_FALSE(null->SetupQueues(1024, 1024));
    EXPECT_EQ(null->LastError().code, ENOTTY);
    LineSettings settings;
    EXPECT_FALSE(null->GetLineSettings(settings));
}

TEST_F(PtyTest, LineSettingsReachTheOtherEndRaw) {
    OsError error;
    std::unique_ptr<SerialPort> port = Open(error);
    ASSERT_TRUE(port);
    EXPECT_TRUE(port->SetupQueues(1024, 1024));
    LineSettings settings;
    ASSERT_TRUE(port->GetLineSettings(settings));
    ASSERT_TRUE(ParseLineSettings("baud=57600 parity=N data=8 stop=1", settings));
    ASSERT_TRUE(port->SetLineSettings(settings));

    termios seen{};
    // The speed is checked on the master end, and the mode flags are checked on keeper_.
    ASSERT_EQ(::tcgetattr(master_, &seen), 0);
    EXPECT_EQ(::cfgetospeed(&seen), static_cast<speed_t>(B57600));
    ASSERT_EQ(::tcgetattr(keeper_, &seen), 0);
    // Raw mode: no echo, no line editing and no signal characters. Then 8 data bits, no parity and
    // one stop bit.
    EXPECT_EQ(seen.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(seen.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(seen.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(seen.c_oflag & OPOST, 0u) << "a CR must go out as it is";

    LineSettings back;
    ASSERT_TRUE(port->GetLineSettings(back));
    EXPECT_EQ(back.baud, 57600u);
    EXPECT_TRUE(port->AcceptsSpeed(115200));
    // 115200 is a termios rate and 12345 is not, so setting 12345 below fails.
    EXPECT_FALSE(port->AcceptsSpeed(12345));

    settings.baud = 12345;
    EXPECT_FALSE(port->SetLineSettings(settings));
}

TEST_F(PtyTest, NonBlockingReadsReturnAtOnce) {
    std::unique_ptr<SerialPort> port = OpenFastLine();
    ASSERT_TRUE(port);
    port->SetTimeouts(kNonBlockingTimeouts);

    char buffer[16];
    std::uint64_t before = clock_.NowMs();
    // With non-blocking timeouts and nothing buffered, the read returns 0 without consuming the
    // 30000 ms the caller allows.
    EXPECT_EQ(port->Read(buffer, sizeof buffer, 30000), 0);
    EXPECT_EQ(clock_.NowMs(), before) << "nothing buffered: no wait at all";

    ASSERT_EQ(::write(master_, "\r\nOK\r\n", 6), 6);
    std::string got;
    // Up to 1000 tries, with a 1 ms real sleep after each empty read, give the bytes time to cross
    // the pseudo-terminal.
    for (int i = 0; i < 1000 && got.size() < 6; ++i) {
        long n = port->Read(buffer, sizeof buffer, 0);
        ASSERT_GE(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
        if (n == 0)
            ::usleep(1000);
    }
    EXPECT_EQ(got, "\r\nOK\r\n");
}

TEST_F(PtyTest, OldTimeoutsWaitForTheReadTotal) {
    std::unique_ptr<SerialPort> port = OpenFastLine();
    ASSERT_TRUE(port);
    // The assertions below show 1000 acting as the read total and 2000 as the write constant of
    // this profile.
    port->SetTimeouts(CommTimeouts{200, 0, 1000, 0, 2000});

    char buffer[16];
    std::uint64_t before = clock_.NowMs();
    EXPECT_EQ(port->Read(buffer, sizeof buffer, 30000), 0);
    // No data arrives, so the wait lasts the profile's 1000 ms, under 1100, rather than the
    // caller's 30000.
    EXPECT_GE(clock_.NowMs() - before, 1000u);
    EXPECT_LT(clock_.NowMs() - before, 1100u) << "the read total bounds the wait, not the caller's 30 s";

    before = clock_.NowMs();
    EXPECT_EQ(port->Read(buffer, sizeof buffer, 300), 0);
    // With only 300 ms allowed, the caller's limit wins and the read ends before 400 ms.
    EXPECT_LT(clock_.NowMs() - before, 400u) << "and the caller's wait bounds the read total";
}

TEST_F(PtyTest, WritesAreBoundedWhenTheLineIsFull) {
    std::unique_ptr<SerialPort> port = OpenFastLine();
    ASSERT_TRUE(port);

    // Nobody reads the master: the line fills up and a write can no longer progress.
    std::string block(1 << 20, 'x');
    port->SetTimeouts(kNonBlockingTimeouts);
    std::uint64_t before = clock_.NowMs();
    // Under non-blocking timeouts the write still takes part of the 1 MiB block, and returns only
    // once the caller's 11000 ms have run out.
    long written = port->Write(block.data(), block.size(), 11000);
    EXPECT_GT(written, 0);
    EXPECT_LT(static_cast<std::size_t>(written), block.size());
    EXPECT_GE(clock_.NowMs() - before, 11000u);

    port->SetTimeouts(CommTimeouts{200, 0, 1000, 0, 2000});
    before = clock_.NowMs();
    // Under the profile, the full line takes nothing and the wait ends between 2000 and 3000 ms,
    // although the caller allowed 11000.
    EXPECT_EQ(port->Write("A", 1, 11000), 0) << "a full line takes nothing";
    EXPECT_GE(clock_.NowMs() - before, 2000u);
    EXPECT_LT(clock_.NowMs() - before, 3000u) << "the write constant of the profile bounds it";

    // Draining the master makes room on the line. After ClearErrors, a three-byte command is taken
    // whole.
    DrainMaster();
    port->ClearErrors();
    EXPECT_EQ(port->Write("AT\r", 3, 11000), 3);
}

} // namespace
} // namespace tarv
