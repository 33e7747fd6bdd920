// The AT channel on a fake modem: what ends a read, what a read keeps, how writes give up, the
// speed initialisation and its information box, the time-out profiles and the port-open message.

#include "modem/AtChannel.h"
#include "FakeModem.h"
#include "ModemSite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::FakeModem;
using testing::FakeOpener;
using testing::ScriptedMessageBoxes;

// An OK counts only when a line break comes before it, and only in upper case. ERROR, +CMS ERROR
// and +CME ERROR are final results but not OK. A "> " prompt, empty text and an unknown word are
// neither.
TEST(HasOkTest, FindsALineThatBeginsWithOk) {
    struct Case {
        const char* text;
        bool ok;
        bool final;
    };
    const Case cases[] = {
        {"\r\nOK\r\n", true, true},
        {"ATE0V1\rOK", true, true},
        {"\r\n+CFUN: 1\r\n\r\nOK\r\n", true, true},
        {"OK\r\n", false, false}, // no line break before it
        {"\r\nok\r\n", false, false},
        {"\r\nERROR\r\n", false, true},
        {"\r\n+CMS ERROR: 500\r\n", false, true},
        {"\r\n+CME ERROR: 16\r\n", false, true},
        {"\r\n> ", false, false},
        {"", false, false},
        {"\r\nBROKEN\r\n", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasOk(c.text), c.ok) << c.text;
        EXPECT_EQ(HasFinalResult(c.text), c.final) << c.text;
    }
}

// COM names in either case get a colon unless they already end in one. Other paths pass through
// unchanged. The result is clipped to kPortNameMax, even when adding the colon would push a long
// COM name past it.
TEST(NormalisePortNameTest, AppendsAColonToComNames) {
    EXPECT_EQ(NormalisePortName("COM3"), "COM3:");
    EXPECT_EQ(NormalisePortName("com12"), "com12:");
    EXPECT_EQ(NormalisePortName("COM3:"), "COM3:");
    EXPECT_EQ(NormalisePortName("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(NormalisePortName(""), "");
    EXPECT_EQ(NormalisePortName(std::string(150, 'x')).size(), kPortNameMax);
    EXPECT_EQ(NormalisePortName("COM" + std::string(120, '1')).size(), kPortNameMax);
}

// Quotes and line breaks are removed from the PIN. The injected text therefore stays inside the
// one AT+CPIN string instead of closing it and sending AT+CFUN=0 as a second command.
TEST(PinCommandTest, KeepsThePinInsideOneCommand) {
    EXPECT_EQ(PinCommand("1234"), "AT+CPIN=\"1234\"\r");
    EXPECT_EQ(PinCommand("12\"34\r\nAT+CFUN=0"), "AT+CPIN=\"1234AT+CFUN=0\"\r");
}

// The code is the number after +CME or +CMS ERROR. It is -1 for OK, for plain ERROR and for a code
// given as words. complete says whether the result's line has already ended.
TEST(FinalResultTest, ParsesTheFirstFinalResult) {
    using K = FinalResultKind;
    struct Case {
        const char* text;
        K kind;
        int code;
        bool complete;
    };
    const Case cases[] = {
        {"\r\nOK\r\n", K::Ok, -1, true},
        {"\r\nOK", K::Ok, -1, false}, // its line has not ended yet
        {"ATE0V1\rOK\r\n", K::Ok, -1, true},
        {"\r\n+CFUN: 1\r\n\r\nOK\r\n", K::Ok, -1, true},
        {"OK\r\n", K::None, -1, false}, // no line break before it
        {"\r\nok\r\n", K::None, -1, false},
        {"\r\nERROR\r\n", K::Error, -1, true},
        {"\r\n+CME ERROR: 16\r\n", K::CmeError, 16, true},
        {"\r\n+CME ERROR: 1", K::CmeError, 1, false}, // the rest of the number may still come
        {"\r\n+CMS ERROR: 500\r\n", K::CmsError, 500, true},
        {"\r\n+CMS ERROR:314\n", K::CmsError, 314, true},
        {"\r\n+CME ERROR: SIM PIN required\r\n", K::CmeError, -1, true},
        {"\r\n+CEER: ERROR 7\r\n", K::Error, -1, true},                // ERROR elsewhere in a line
        {"\r\n+CMS ERROR: 500\r\n\r\nOK\r\n", K::CmsError, 500, true}, // the first one counts
        {"\r\n> ", K::None, -1, false},
        {"", K::None, -1, false},
        {"\r\nBROKEN\r\n", K::None, -1, false},
    };
    for (const Case& c : cases) {
        FinalResult result = ParseFinalResult(c.text);
        EXPECT_EQ(result.kind, c.kind) << c.text;
        EXPECT_EQ(result.code, c.code) << c.text;
        EXPECT_EQ(result.complete, c.complete) << c.text;
        // FinalResultEnded is true only for a found and complete result, while HasFinalResult is
        // true for any found one. So "\r\n+CME ERROR: 1" counts as final but not ended, which is
        // what keeps a read going for more digits.
        EXPECT_EQ(FinalResultEnded(c.text), c.kind != K::None && c.complete) << c.text;
        EXPECT_EQ(HasFinalResult(c.text), c.kind != K::None) << c.text;
    }
    // HasOk finds an OK line wherever it stands, also after an error.
    EXPECT_TRUE(HasOk("\r\n+CMS ERROR: 500\r\n\r\nOK\r\n"));
    // Here an ERROR line is followed by a CME error, and there is no OK line anywhere.
    EXPECT_FALSE(HasOk("\r\nERROR\r\n+CME ERROR: 3\r\n"));
}

// A busy port adds the "Another application" line. EACCES and EPERM instead name the group passed
// in and get no busy line. The whole text stays within 499 bytes even for a 600-character port
// name.
TEST(PortOpenErrorTextTest, BusyAndForbiddenPortsAreToldApart) {
    const std::string busyLine = "\r\nAnother application is already using this device.";
    EXPECT_EQ(PortOpenErrorText("COM3:", ENOENT),
              std::string("Unable to access modem at COM3: -- Error 2 -- ") + std::strerror(ENOENT));
    EXPECT_EQ(PortOpenErrorText("COM12:", EBUSY),
              std::string("Unable to access modem at COM12: -- Error 10 -- ") + std::strerror(EBUSY) +
                  busyLine);
    for (int forbidden : {EACCES, EPERM}) {
        std::string text = PortOpenErrorText("COM12:", forbidden, "uucp");
        EXPECT_EQ(text.find(busyLine), std::string::npos) << "a forbidden port is not a busy one";
        EXPECT_NE(text.find(std::strerror(forbidden)), std::string::npos);
        EXPECT_NE(text.find("This user is not allowed to use the device; it must be a member of the "
                            "device's group (uucp)."),
                  std::string::npos)
            << text;
    }
    // With no group given, the text points at the usual group instead.
    EXPECT_NE(PortOpenErrorText("COM1:", EACCES).find("(usually dialout)"), std::string::npos);
    EXPECT_LE(PortOpenErrorText(std::string(600, 'x'), EBUSY).size(), 499u);
}

// A real port this user may not open: a pseudo-terminal of root's, opened as uid 65534.
TEST(PortOpenErrorTextTest, UnprivilegedUserOnARootPort) {
    // Root is needed both to own the pseudo-terminal and to drop to another user in the child.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a port and drop to another user";
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char slave[128];
    ASSERT_EQ(::ptsname_r(master, slave, sizeof slave), 0);
    // With mode 0660 only the owner (root) and the device's group may open the port, and uid 65534
    // is neither once its groups are cleared.
    ASSERT_EQ(::chmod(slave, 0660), 0);
    const std::string group = DeviceGroupName(slave);
    EXPECT_FALSE(group.empty());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // Forking keeps the privilege drop out of the test process; the child's text comes back
    // through the pipe.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::string text = "setuid failed";
        // setgroups and setgid must come while the process is still root, because after setuid it
        // could no longer change its groups.
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            FakeClock clock;
            OsError error;
            std::unique_ptr<SerialPort> port = OpenTermiosPort(slave, clock, error);
            // If the open unexpectedly succeeds, the child sends "opened", and the prefix check
            // below then fails with that text shown.
            text = port ? "opened" : PortOpenErrorText("COM5:", error.code, DeviceGroupName(slave));
        }
        // The child ends with _exit so that its forked copy of the test framework runs no exit
        // handlers of its own.
        ssize_t ignored = ::write(report[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char chunk[512];
    ssize_t n;
    // This reads until end of file, which comes once the child exits. That works only because the
    // parent has already closed its own write end.
    while ((n = ::read(report[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    // The text must start with exactly this prefix, must not claim the port is busy, and must name
    // the group found for the device before the fork.
    EXPECT_EQ(text.rfind("Unable to access modem at COM5: -- Error D -- ", 0), 0u) << text;
    EXPECT_EQ(text.find("Another application"), std::string::npos) << text;
    EXPECT_NE(text.find("member of the device's group (" + group + ")"), std::string::npos) << text;
}

// Members are built in declaration order, so clock_ exists before modem_ and channel_ take
// references to it, and opener_ exists before channel_. The site maps COM3 to the one path that
// the opener knows.
class AtChannelTest : public ::testing::Test {
  protected:
    AtChannelTest() : modem_(clock_), channel_(opener_, clock_) {
        site_.Configure({{"COM3", "/fake/com3"}}, {});
        opener_.Add("/fake/com3", modem_);
    }
    void Open() { ASSERT_EQ(channel_.OpenPort("COM3"), PortOpenResult::Opened); }
    std::size_t Read(unsigned seconds) { return channel_.ReadResponse(buffer_, sizeof buffer_, seconds); }

    testing::ModemSite site_;
    FakeClock clock_;
    FakeModem modem_;
    FakeOpener opener_;
    AtChannel channel_;
    ScriptedMessageBoxes boxes_;
    // The buffer is exactly kResponseCapacity bytes, so reads run against the channel's own limit.
    char buffer_[kResponseCapacity];
};

// Opening sets time-outs once, using the Open profile. With old modem time-outs off by default,
// reads return at once. A successful open shows no message box.
TEST_F(AtChannelTest, OpenPortNormalisesMapsAndAppliesTheOpenProfile) {
    Open();
    EXPECT_EQ(channel_.PortName(), "COM3:");
    EXPECT_EQ(opener_.paths, std::vector<std::string>{"/fake/com3"});
    ASSERT_EQ(modem_.timeoutsSet.size(), 1u);
    EXPECT_EQ(modem_.timeouts.readInterval, kReadReturnsAtOnce) << "old time-outs are off by default";
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// COM4 has no device the opener knows, so the open fails with ENOENT. That shows one foreground
// error box with no owner. The later failures happen after the port is open and show no box.
TEST_F(AtChannelTest, OpenPortFailuresAreReportedByKind) {
    EXPECT_EQ(channel_.OpenPort("COM4"), PortOpenResult::OpenFailed);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("Unable to access modem at COM4: -- Error 2 -- ", 0), 0u);
    EXPECT_EQ(boxes_.Boxes()[0].icon, MessageIcon::Error);
    EXPECT_TRUE(boxes_.Boxes()[0].flags & kMessageForeground);
    EXPECT_EQ(boxes_.Boxes()[0].owner, nullptr);

    modem_.terminal = false;
    EXPECT_EQ(channel_.OpenPort("COM3"), PortOpenResult::SetupFailed);
    EXPECT_TRUE(channel_.IsOpen());
    modem_.terminal = true;
    modem_.lineState = false;
    EXPECT_EQ(channel_.OpenPort("COM3"), PortOpenResult::GetStateFailed);
    EXPECT_EQ(boxes_.Boxes().size(), 1u) << "the caller words these";
}

// The old-modem setting is read from the ini on every call, so changing it takes effect without
// reopening. "Yes" and "true" turn it on; "No" turns it off and gives read-at-once with no write
// limit.
TEST_F(AtChannelTest, TimeoutProfileFollowsTheIniOnEveryCall) {
    Open();
    site_.SetOldModemTimeouts("Yes");
    channel_.SetTimeoutProfile(TimeoutProfile::Test);
    EXPECT_EQ(modem_.timeouts.readInterval, 200u);
    EXPECT_EQ(modem_.timeouts.readConstant, 1000u);
    EXPECT_EQ(modem_.timeouts.writeConstant, 15000u);
    channel_.SetTimeoutProfile(TimeoutProfile::Open);
    EXPECT_EQ(modem_.timeouts.writeConstant, 2000u);
    site_.SetOldModemTimeouts("No");
    channel_.SetTimeoutProfile(TimeoutProfile::Test);
    EXPECT_EQ(modem_.timeouts.readInterval, kReadReturnsAtOnce);
    EXPECT_EQ(modem_.timeouts.writeConstant, 0u);
    site_.SetOldModemTimeouts("true");
    channel_.SetTimeoutProfile(TimeoutProfile::Test);
    EXPECT_EQ(modem_.timeouts.readInterval, 200u);
}

// Each reply ends the read as soon as it has arrived. So under one second of fake time passes
// despite the 30-second limit, and the whole reply is returned.
TEST_F(AtChannelTest, ReadEndsAtOnceOnAFinalResult) {
    Open();
    for (const char* reply : {"\r\nOK\r\n", "\r\n+CMS ERROR: 500\r\n", "\r\nERROR\r\n"}) {
        modem_.output = reply;
        std::uint64_t before = clock_.NowMs();
        EXPECT_EQ(Read(30), std::strlen(reply));
        EXPECT_STREQ(buffer_, reply);
        EXPECT_LT(clock_.NowMs() - before, 1000u) << reply;
    }
    // By now the buffer holds the last reply, "\r\nERROR\r\n".
    EXPECT_FALSE(HasOk(buffer_)) << "an error code is no OK line";
}

// A prompt is not a final result, so the read waits out its whole limit. With 5 s, between 5000
// and 6000 ms pass and the 4 prompt bytes are returned.
TEST_F(AtChannelTest, APromptRunsToTheLimit) {
    Open();
    modem_.output = "\r\n> ";
    std::uint64_t before = clock_.NowMs();
    EXPECT_EQ(Read(5), 4u);
    EXPECT_FALSE(HasOk(buffer_));
    EXPECT_GE(clock_.NowMs() - before, 5000u);
    EXPECT_LE(clock_.NowMs() - before, 6000u);

    // A limit of one second may run for up to two.
    before = clock_.NowMs();
    // Nothing is left to read, so 0 bytes come back and the buffer still holds a terminated empty
    // string.
    EXPECT_EQ(Read(1), 0u);
    EXPECT_GE(clock_.NowMs() - before, 1000u);
    EXPECT_LE(clock_.NowMs() - before, 2000u);
    EXPECT_EQ(buffer_[0], '\0');
}

TEST_F(AtChannelTest, ALongAnswerIsCutAndStaysTerminated) {
    Open();
    // The buffer is filled with 'Z' first, so a missing terminator would show up as extra
    // characters.
    std::memset(buffer_, 'Z', sizeof buffer_);
    modem_.output = std::string(700, 'x');
    EXPECT_EQ(Read(1), kResponseCapacity - 1);
    EXPECT_EQ(buffer_[kResponseCapacity - 1], '\0');
    EXPECT_EQ(std::strlen(buffer_), kResponseCapacity - 1);

    // A caller's 8-byte buffer holds the 6-byte reply plus its terminator, so the size argument is
    // respected.
    char small[8];
    modem_.output = "\r\nOK\r\n";
    EXPECT_EQ(channel_.ReadResponse(small, sizeof small, 1), 6u);
    EXPECT_STREQ(small, "\r\nOK\r\n");
}

// A read that fails yields 0 bytes. A channel that was never opened reads nothing and refuses to
// send.
TEST_F(AtChannelTest, AFailedReadCountsAsNothing) {
    Open();
    modem_.readFails = true;
    EXPECT_EQ(Read(5), 0u);
    AtChannel closed(opener_, clock_);
    EXPECT_EQ(closed.ReadResponse(buffer_, sizeof buffer_, 1), 0u);
    EXPECT_FALSE(closed.SendCommand("AT\r"));
}

// An empty command succeeds without writing anything. "AT\r" reaches the modem as the command
// "AT".
TEST_F(AtChannelTest, SendCommandGivesUpOnAStalledOrFailingPort) {
    Open();
    EXPECT_TRUE(channel_.SendCommand(""));
    EXPECT_TRUE(modem_.commands.empty());

    EXPECT_TRUE(channel_.SendCommand("AT\r"));
    EXPECT_EQ(modem_.commands, std::vector<std::string>{"AT"});

    // A stalled fake sleeps for the wait it was given and takes no bytes. The send gives up after
    // 11 to 12 seconds and clears the port's errors once.
    modem_.stallWrites = true;
    std::uint64_t before = clock_.NowMs();
    EXPECT_FALSE(channel_.SendCommand("AT\r"));
    EXPECT_GE(clock_.NowMs() - before, 11000u);
    EXPECT_LT(clock_.NowMs() - before, 12000u) << "one byte without progress ends the command";
    EXPECT_EQ(modem_.clearErrors, 1);

    modem_.stallWrites = false;
    // Failing the write of the final "\r" of the first ATI makes the send report false.
    modem_.FailSend("ATI", 1);
    EXPECT_FALSE(channel_.SendCommand("ATI\r"));
}

TEST_F(AtChannelTest, InitialiseAtSpeedWithoutPin) {
    Open();
    modem_.On("ATE0V1", {testing::kOk});
    EXPECT_TRUE(channel_.InitialiseAtSpeed(9600, ""));
    EXPECT_EQ(modem_.speed, 9600u);
    // The empty first command is a lone "\r" the channel sends before ATE0V1. Success shows one
    // information box naming the speed, with no owner.
    EXPECT_EQ(modem_.commands, (std::vector<std::string>{"", "ATE0V1"}));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Initialised modem at 9600 bps");
    EXPECT_EQ(boxes_.Boxes()[0].icon, MessageIcon::Information);
    EXPECT_EQ(boxes_.Boxes()[0].owner, nullptr);
}

TEST_F(AtChannelTest, InitialiseAtSpeedIgnoresThePinAnswer) {
    Open();
    modem_.On("ATE0V1", {testing::kOk});
    // The PIN goes out before ATE0V1, and its CME error does not stop the initialisation.
    modem_.On("AT+CPIN=\"4321\"", {"\r\n+CME ERROR: 16\r\n"});
    EXPECT_TRUE(channel_.InitialiseAtSpeed(115200, "4321"));
    EXPECT_EQ(modem_.commands, (std::vector<std::string>{"", "AT+CPIN=\"4321\"", "ATE0V1"}));
}

TEST_F(AtChannelTest, InitialiseAtSpeedFailures) {
    Open();
    // The port refuses 12345 bps before any command is sent. Silence, ERROR and a CME error all
    // fail too, and none of these failures shows a box.
    EXPECT_FALSE(channel_.InitialiseAtSpeed(12345, "")) << "a speed the port refuses";
    EXPECT_TRUE(modem_.commands.empty());

    EXPECT_FALSE(channel_.InitialiseAtSpeed(57600, "")) << "silence";
    modem_.On("ATE0V1", {testing::kError});
    EXPECT_FALSE(channel_.InitialiseAtSpeed(57600, "")) << "no OK line";
    modem_.On("ATE0V1", {"\r\n+CME ERROR: 11\r\n"});
    EXPECT_FALSE(channel_.InitialiseAtSpeed(57600, ""));
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A modem that delivers its answer a few bytes at a time: the read goes on until the line with
// the final result is whole, so the number of an error code is not cut short.
TEST_F(AtChannelTest, AnAnswerInPiecesIsReadToTheEndOfItsResultLine) {
    Open();
    // With pieceBytes set to 4, each fake read returns at most 4 bytes.
    modem_.pieceBytes = 4;
    for (const char* reply :
         {"\r\n+CME ERROR: 16\r\n", "\r\n+CMS ERROR: 500\r\n", "\r\n+CPIN: READY\r\n\r\nOK\r\n"}) {
        modem_.output = reply;
        EXPECT_EQ(Read(30), std::strlen(reply));
        EXPECT_STREQ(buffer_, reply);
    }
}

// A long answer is read past the buffer to its final result: the buffer keeps the beginning and
// the result's line, and nothing of the answer is left on the line for the next command.
TEST_F(AtChannelTest, AnOverflowingAnswerIsReadToItsEnd) {
    Open();
    const std::string noise(2400, 'n');
    // Piece size 0 delivers everything at once; 7 delivers a few bytes per read. Both must end
    // quickly on the OK, keep the noise's start and the OK line, and leave nothing in the modem's
    // output.
    for (std::size_t piece : {std::size_t{0}, std::size_t{7}}) {
        modem_.pieceBytes = piece;
        modem_.output = "\r\n" + noise + "\r\nOK\r\n";
        std::uint64_t before = clock_.NowMs();
        std::size_t got = Read(5);
        EXPECT_LT(clock_.NowMs() - before, 1000u) << "the OK ends the read";
        EXPECT_EQ(got, kResponseCapacity - 1);
        std::string_view text(buffer_, got);
        EXPECT_TRUE(HasOk(text));
        EXPECT_EQ(text.substr(0, 10), "\r\nnnnnnnnn");
        EXPECT_EQ(text.substr(text.size() - 6), "\r\nOK\r\n");
        EXPECT_TRUE(modem_.output.empty());
    }
    modem_.pieceBytes = 0;
    // Without OK, the CME line is still kept whole at the end of the buffer, so its code parses as
    // 100.
    modem_.output = noise + "\r\n+CME ERROR: 100\r\n";
    std::size_t got = Read(5);
    EXPECT_EQ(ParseFinalResult(std::string_view(buffer_, got)).code, 100);
}

// Whatever is waiting on the line before a command (the late end of an earlier answer) is
// dropped, so the command's own answer is the one read.
TEST_F(AtChannelTest, StaleInputIsDroppedBeforeACommand) {
    Open();
    modem_.On("AT+CSQ", {"\r\n+CSQ: 20,99\r\n\r\nOK\r\n"});
    // An ERROR and an OK are already waiting before the command. Unless the channel drops them
    // first, the read would return those instead of the CSQ answer.
    modem_.output = "\r\nERROR\r\n\r\nOK\r\n";
    ASSERT_TRUE(channel_.SendCommand("AT+CSQ\r"));
    std::size_t got = Read(5);
    EXPECT_STREQ(buffer_, "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    EXPECT_EQ(got, std::strlen(buffer_));
}

// 2,400 bytes of noise before a correct OK at the first speed: the modem is initialised at that
// speed, not at a slower one after the leftovers have been read in later rounds.
TEST_F(AtChannelTest, NoiseBeforeTheOkKeepsTheSpeedInStep) {
    Open();
    // The answer is longer than the buffer, but the read runs on to its OK. So the first speed
    // tried, 115200, succeeds instead of a later one.
    modem_.On("ATE0V1", {"\r\n" + std::string(2400, '#') + "\r\nOK\r\n"});
    EXPECT_TRUE(channel_.InitialiseAtSpeed(115200, ""));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Initialised modem at 115200 bps");
}

} // namespace
} // namespace tarv
