// The modem test on the real serial code against the modem simulator on a pseudo-terminal,
// reached as a COM port or as a listed modem through tarvsms.conf. Waits run on a fast clock.

#include "FakeModem.h"
#include "ModemSite.h"
#include "SimulatedModem.h"
#include "modem/ModemTester.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace tarv {
namespace {

using testing::FastClock;
using testing::ScriptedMessageBoxes;
using testing::SimulatedModem;

const std::string kPassedPdu = "Modem successfully tested!";
const std::string kPassedText = "Modem successfully tested!\r\n\r\nModem supports text messages only.";
const std::string kUnableToAccess =
    "Unable to access modem, ensure that it is powered on and passes diagnostic tests.";

// Fast enough to keep a test short, slow enough that the simulator's answers (real time)
// arrive well within every read the test waits for.
constexpr unsigned kDialogueSpeedUp = 5;
// Used where most of the time goes to speeds the modem does not answer at; its answers at the
// right speed still have a third of a second and more.
constexpr unsigned kSpeedSearchSpeedUp = 15;
// A modem that never answers has nothing to wait for.
constexpr unsigned kSilentSpeedUp = 50;

class ModemEndToEnd {
  public:
    ModemEndToEnd(const std::vector<std::string>& options, unsigned speedUp)
        : logFile_(site_.Root() + "modemsim.log"), modem_(WithLog(options)), clock_(speedUp),
          opener_(clock_) {
        site_.Configure({{"COM7", modem_.SlavePath()}}, {{"Simulated GSM", modem_.SlavePath()}});
        environment_.opener = &opener_;
        environment_.clock = &clock_;
        environment_.serialByIdDirectory = site_.Root() + "by-id/";
    }

    bool Started() const { return !modem_.SlavePath().empty(); }
    bool Run(const std::string& name, const std::string& pin = "") {
        return RunModemTest(&owner_, name, pin, environment_);
    }
    std::vector<std::string> Boxes() const { return boxes_.Texts(); }
    std::string Log() const { return testing::ReadFile(logFile_); }
    const std::string& SlavePath() const { return modem_.SlavePath(); }
    testing::ModemSite& Site() { return site_; }

  private:
    std::vector<std::string> WithLog(std::vector<std::string> options) const {
        options.push_back("--log");
        options.push_back(logFile_);
        return options;
    }

    testing::ModemSite site_;
    std::string logFile_;
    SimulatedModem modem_;
    FastClock clock_;
    TermiosPortOpener opener_;
    ModemTestEnvironment environment_;
    ScriptedMessageBoxes boxes_;
    int owner_ = 0;
};

TEST(ModemEndToEndTest, PduModemPassesWithTheSpeedBoxFirst) {
    for (const char* oldTimeouts : {"No", "Yes"}) {
        SCOPED_TRACE(std::string("OldModemTimeouts=") + oldTimeouts);
        ModemEndToEnd test({}, kDialogueSpeedUp);
        ASSERT_TRUE(test.Started());
        test.Site().SetOldModemTimeouts(oldTimeouts);
        EXPECT_TRUE(test.Run("COM7:"));
        EXPECT_EQ(test.Boxes(), (std::vector<std::string>{"Initialised modem at 115200 bps", kPassedPdu}));
        // The probe's message was abandoned, not sent.
        std::string log = test.Log();
        EXPECT_NE(log.find("115200 AT+CMGS=86\n"), std::string::npos) << log;
        EXPECT_NE(log.find("CANCEL\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("SEND"), std::string::npos) << log;
    }
}

TEST(ModemEndToEndTest, TextOnlyModem) {
    ModemEndToEnd test({"--text-only"}, kDialogueSpeedUp);
    ASSERT_TRUE(test.Started());
    EXPECT_TRUE(test.Run("COM7:"));
    EXPECT_EQ(test.Boxes(), (std::vector<std::string>{"Initialised modem at 115200 bps", kPassedText}));
}

TEST(ModemEndToEndTest, PinRightAndWrong) {
    {
        ModemEndToEnd test({"--pin", "1111"}, kDialogueSpeedUp);
        ASSERT_TRUE(test.Started());
        EXPECT_FALSE(test.Run("COM7:", "2222"));
        std::vector<std::string> boxes = test.Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1], "Invalid PIN --\r\n\r\n\r\n+CME ERROR: 16\r\n");
    }
    {
        ModemEndToEnd test({"--pin", "1111"}, kDialogueSpeedUp);
        ASSERT_TRUE(test.Started());
        EXPECT_TRUE(test.Run("COM7:", "1111"));
        EXPECT_EQ(test.Boxes().back(), kPassedPdu);
    }
}

// A modem on a slow line or behind USB delivers its answers in small pieces: the verdicts stay
// the same, and a refused PIN shows the whole error code.
TEST(ModemEndToEndTest, AnswersInSmallPieces) {
    struct Case {
        std::vector<std::string> options;
        std::string pin;
        bool passes;
        std::string lastBox;
    };
    const Case cases[] = {
        {{}, "", true, kPassedPdu},
        {{"--text-only"}, "", true, kPassedText},
        {{"--pin", "1111"}, "2222", false, "Invalid PIN --\r\n\r\n\r\n+CME ERROR: 16\r\n"},
        {{"--pin", "1111"}, "1111", true, kPassedPdu},
        {{"--cmgs", "error"}, "", false, "Modem does not properly support command for sending SMS (AT+CMGS)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--pieces", "3:15"});
        SCOPED_TRACE(c.lastBox);
        ModemEndToEnd test(options, kDialogueSpeedUp);
        ASSERT_TRUE(test.Started());
        EXPECT_EQ(test.Run("COM7:", c.pin), c.passes);
        std::vector<std::string> boxes = test.Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0], "Initialised modem at 115200 bps");
        EXPECT_EQ(boxes[1], c.lastBox);
    }
}

TEST(ModemEndToEndTest, ModemAtOneSpeedAndRadioOff) {
    ModemEndToEnd test({"--speed", "9600", "--radio-off", "--register-after", "2"}, kSpeedSearchSpeedUp);
    ASSERT_TRUE(test.Started());
    EXPECT_TRUE(test.Run("COM7:"));
    EXPECT_EQ(test.Boxes(), (std::vector<std::string>{"Initialised modem at 9600 bps", kPassedPdu}));
    std::string log = test.Log();
    EXPECT_NE(log.find("9600 AT+CFUN=1\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("115200 "), std::string::npos) << "nothing is understood at other speeds";
}

TEST(ModemEndToEndTest, ListedModemByFriendlyName) {
    ModemEndToEnd test({}, kDialogueSpeedUp);
    ASSERT_TRUE(test.Started());
    EXPECT_TRUE(test.Run("simulated gsm"));
    EXPECT_EQ(test.Boxes(), std::vector<std::string>{kPassedPdu});
}

TEST(ModemEndToEndTest, ModemThatAnswersAtNoSpeed) {
    ModemEndToEnd test({"--silent"}, kSilentSpeedUp);
    ASSERT_TRUE(test.Started());
    EXPECT_FALSE(test.Run("COM7:"));
    EXPECT_EQ(test.Boxes(), std::vector<std::string>{kUnableToAccess});
}

TEST(ModemEndToEndTest, PortAlreadyOpenElsewhere) {
    ModemEndToEnd test({}, kDialogueSpeedUp);
    ASSERT_TRUE(test.Started());
    OsError error;
    FakeClock holderClock;
    std::unique_ptr<SerialPort> holder = OpenTermiosPort(test.SlavePath(), holderClock, error);
    ASSERT_TRUE(holder);
    EXPECT_FALSE(test.Run("COM7:"));
    std::vector<std::string> boxes = test.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("Unable to access modem at COM7: -- Error 10 -- ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("\r\nAnother application is already using this device."), std::string::npos);
    EXPECT_EQ(boxes[1], kUnableToAccess);

    holder.reset();
    EXPECT_TRUE(test.Run("COM7:")) << "the port is free again once its holder closed it";
}

} // namespace
} // namespace tarv

namespace tarv {
namespace {

// Reaps child pid within ten seconds; false when it is still running then.
bool ReapWithin10s(pid_t pid, int& status) {
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ModemSimProcessTest, EndsOnSigterm) {
    SimulatedModem modem({});
    ASSERT_FALSE(modem.SlavePath().empty());
    ASSERT_EQ(::kill(modem.Pid(), SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(ReapWithin10s(modem.Pid(), status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ModemSimProcessTest, EndsWhenTheProcessThatStartedItEnds) {
    // The orphaned simulator comes to this process, which can then reap it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        // The starter runs the simulator, waits until it is up, reports its pid and ends.
        ::close(report[0]);
        pid_t simulator = -1;
        {
            SimulatedModem modem({});
            simulator = modem.Pid();
            std::string pid = std::to_string(modem.SlavePath().empty() ? -1 : simulator) + "\n";
            if (::write(report[1], pid.data(), pid.size()) < 0)
                ::_exit(2);
            ::_exit(0); // no destructor: the simulator is left to notice on its own
        }
    }
    ::close(report[1]);
    std::string line;
    char c;
    while (::read(report[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(report[0]);
    int status = 0;
    ::waitpid(starter, &status, 0);
    pid_t simulator = static_cast<pid_t>(std::atoi(line.c_str()));
    ASSERT_GT(simulator, 0) << line;
    bool ended = ReapWithin10s(simulator, status);
    if (!ended) {
        ::kill(simulator, SIGKILL);
        ::waitpid(simulator, &status, 0);
    }
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace tarv
