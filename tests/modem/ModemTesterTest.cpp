// The modem test's branches on a fake modem with a fake clock: every verdict, the opening paths
// (direct port, listed modem, reset and retry), the reply parsers and the network waits.

#include "modem/ModemTester.h"
#include "FakeModem.h"
#include "ModemSite.h"
#include "platform/WaitCursor.h"

#include <functional>
#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::FakeModem;
using testing::FakeOpener;
using testing::kError;
using testing::kOk;
using testing::kPrompt;
using testing::ScriptedMessageBoxes;

// Speed box of a direct opening that finds the modem at the first speed tried, 115200; a listed
// modem opens without it (see ListedModemOpensOnItsNodeWithoutTheSpeedBox).
const std::string kInit115 = "Initialised modem at 115200 bps";
// kPassedText begins with this same text, and ExpectVerdictBoxesOwned chooses the Information icon
// by that prefix, so both passing verdicts are checked as information boxes.
const std::string kPassedPdu = "Modem successfully tested!";
const std::string kPassedText = "Modem successfully tested!\r\n\r\nModem supports text messages only.";
// Final verdict when no opening path reaches the modem; it lacks the " at " of the opening boxes'
// prefix, so ExpectVerdictBoxesOwned treats it as an owned error verdict.
const std::string kUnableToAccess =
    "Unable to access modem, ensure that it is powered on and passes diagnostic tests.";
// PDU-mode probe verdict; the text-mode probe has its own wording below, so the two failing paths
// can be told apart by box text alone.
const std::string kNoCmgs = "Modem does not properly support command for sending SMS (AT+CMGS)";
const std::string kNoCmgsText =
    "Modem does not properly support command for sending SMS (AT+CMGS - text mode)";
// Shared by both SMS service requests (AT+CSMS=0 and AT+CSMS=128), so a case's box list alone does
// not show which request failed.
const std::string kSmsInitSendFailed = "Unable to send SMS initialization command to modem";
const std::string kSmsInitNoAnswer = "Error waiting for SMS initialization response from modem";
// Shared by the PDU and text probes when the probe command itself cannot be sent.
const std::string kProbeSendFailed = "Unable to send SMS message command to modem";
// Canned +CFUN? replies; ParseRadioState reads them as Off and On (see
// ReplyParsersTest.RadioState).
constexpr char kCfunOff[] = "\r\n+CFUN: 0\r\n\r\nOK\r\n";
constexpr char kCfunOn[] = "\r\n+CFUN: 1\r\n\r\nOK\r\n";
// A +COPS: report with only the mode and no operator, which ParseOperatorState reads as
// NotRegistered.
constexpr char kNotRegistered[] = "\r\n+COPS: 0\r\n\r\nOK\r\n";
// Reply to AT+CPMS? that WaitForNetwork treats as storage not ready yet, pausing 2000 ms before
// polling again.
constexpr char kStorageBusy[] = "\r\n+CMS ERROR: 314\r\n";

// One modem test against a fake modem on COM3 (also listed as "Fake GSM").
class ModemTestRun {
  public:
    // Members are built in declaration order, and clock is declared before modem, so the reference
    // handed to the fake modem is already constructed.
    ModemTestRun() : modem(clock) {
        // COM3 is both a port and the node of the listed modem "Fake GSM", so the direct name
        // "COM3:" and the modem name reach the same fake modem.
        site.Configure({{"COM3", "/fake/com3"}}, {{"Fake GSM", "/fake/com3"}});
        opener.Add("/fake/com3", modem);
        // Every test starts from an ideal modem and overrides only the commands it is about.
        modem.ScriptIdeal();
        environment.opener = &opener;
        environment.clock = &clock;
        // Built from the site root so the run never looks at a real by-id directory.
        environment.serialByIdDirectory = site.Root() + "by-id/";
        // The hooks count wait-cursor begins and ends so ExpectVerdictBoxesOwned can check they
        // balance.
        SetWaitCursorHooks({[this] { ++cursorBegins; }, [this] { ++cursorEnds; }});
    }
    // The hook lambdas capture this; clearing them here keeps a later test from calling into a
    // destroyed run.
    ~ModemTestRun() { SetWaitCursorHooks({}); }

    // The default name has the COMn: form that IsDirectPortName accepts, so the direct-port path
    // is taken unless a test passes a listed modem name.
    bool Run(const std::string& name = "COM3:", const std::string& pin = "") {
        return RunModemTest(&ownerWindow, name, pin, environment);
    }

    // The verdict boxes belong to the owner and come without the wait cursor; the boxes of the
    // opening steps have no owner.
    void ExpectVerdictBoxesOwned() const {
        // rfind(prefix, 0) == 0 is a starts-with test; these prefixes and the two exact texts mark
        // the boxes shown while opening the port.
        for (const testing::ShownBox& box : boxes.Shown()) {
            bool opening = box.text.rfind("Initialised modem at ", 0) == 0 ||
                           box.text.rfind("Unable to access modem at ", 0) == 0 ||
                           box.text.rfind("Unable to initialize modem:", 0) == 0 ||
                           box.text == "SetupComm Failed" || box.text == "GetCommState Failed";
            if (opening) {
                // Opening boxes are shown without an owner window.
                EXPECT_EQ(box.owner, nullptr) << box.text;
                continue;
            }
            // Every other box is a verdict: owned by the run's window, shown with no wait cursor
            // active, and an error unless it is a pass.
            EXPECT_EQ(box.owner, &ownerWindow) << box.text;
            EXPECT_EQ(box.cursorDepth, 0) << box.text;
            EXPECT_EQ(box.icon, box.text.rfind("Modem successfully tested!", 0) == 0
                                    ? MessageIcon::Information
                                    : MessageIcon::Error)
                << box.text;
        }
        // After the run the cursor depth must be back at zero and every begin matched by an end,
        // whatever path the test took.
        EXPECT_EQ(WaitCursorDepth(), 0);
        EXPECT_EQ(cursorBegins, cursorEnds);
    }

    // Declaration order matters: site and clock come before the members that are built from or
    // point at them.
    testing::ModemSite site;
    testing::PauseClock clock;
    FakeModem modem;
    FakeOpener opener;
    ModemTestEnvironment environment;
    ScriptedMessageBoxes boxes;
    // Only its address is used, as the owner window handed to RunModemTest and compared in
    // ExpectVerdictBoxesOwned.
    int ownerWindow = 0;
    int cursorBegins = 0;
    int cursorEnds = 0;
};

// One scripted dialogue: script changes the ideal modem, pin is passed to the test, passes and
// boxes are the expected verdict and box texts, and check, when not null, inspects the commands
// afterwards.
struct VerdictCase {
    const char* name;
    std::function<void(FakeModem&)> script;
    const char* pin;
    bool passes;
    std::vector<std::string> boxes;
    std::function<void(const FakeModem&)> check;
};

TEST(RunModemTestTest, EveryVerdictOfTheDialogue) {
    const VerdictCase cases[] = {
        {"ideal PDU modem",
         [](FakeModem&) {},
         "",
         true,
         {kInit115, kPassedPdu},
         [](const FakeModem& m) {
             // The half-entered message is abandoned: ESC, CR, then AT.
             int probe = m.IndexOf("AT+CMGS=86");
             // IndexOf with a start index finds the next match, so these three lines demand ESC,
             // an empty command (the CR) and AT directly after the probe with nothing between.
             EXPECT_EQ(m.IndexOf("<ESC>", probe), probe + 1);
             EXPECT_EQ(m.IndexOf("", probe), probe + 2);
             EXPECT_EQ(m.IndexOf("AT", probe), probe + 3);
             // A modem that passes in PDU mode is never switched to text mode.
             EXPECT_FALSE(m.Sent("AT+CMGF=1"));
         }},
        {"silence after AT+CMGS=86 counts as waiting for the body",
         [](FakeModem& m) { m.On("AT+CMGS=86", {""}); },
         "",
         true,
         {kInit115, kPassedPdu},
         nullptr},
        {"AT+CMGS=86 answered OK",
         [](FakeModem& m) { m.On("AT+CMGS=86", {kOk}); },
         "",
         false,
         {kInit115, kNoCmgs},
         [](const FakeModem& m) { EXPECT_FALSE(m.Sent("AT+CMGF=1")) << "text mode is not tried then"; }},
        {"AT+CMGS=86 answered with an error",
         [](FakeModem& m) { m.On("AT+CMGS=86", {"\r\n+CMS ERROR: 500\r\n"}); },
         "",
         false,
         {kInit115, kNoCmgs},
         nullptr},
        {"PDU probe cannot be sent",
         [](FakeModem& m) { m.FailSend("AT+CMGS=86", 1); },
         "",
         false,
         {kInit115, kProbeSendFailed},
         nullptr},
        {"text-only modem",
         [](FakeModem& m) { m.On("AT+CMGF=0", {kError}); },
         "",
         true,
         {kInit115, kPassedText},
         [](const FakeModem& m) { EXPECT_FALSE(m.Sent("AT+CMGS=86")); }},
        {"text probe answered with an error",
         [](FakeModem& m) {
             // Refusing PDU mode (AT+CMGF=0) is what sends the test down the text-mode path.
             m.On("AT+CMGF=0", {kError});
             m.On("AT+CMGS=\"123456789\"", {kError});
         },
         "",
         false,
         {kInit115, kNoCmgsText},
         nullptr},
        {"text probe cannot be sent",
         [](FakeModem& m) {
             m.On("AT+CMGF=0", {kError});
             m.FailSend("AT+CMGS=\"123456789\"", 1);
         },
         "",
         false,
         {kInit115, kProbeSendFailed},
         nullptr},
        {"text mode switch cannot be sent, the probe still decides",
         [](FakeModem& m) {
             m.On("AT+CMGF=0", {kError});
             // The failed text-mode switch gets its own box, but the verdict still comes from the
             // text probe that follows.
             m.FailSend("AT+CMGF=1", 1);
         },
         "",
         true,
         {kInit115, "Unable to send SMS text mode initialization command to modem", kPassedText},
         nullptr},
        {"text mode switch unanswered, the probe still decides",
         [](FakeModem& m) {
             m.On("AT+CMGF=0", {kError});
             m.On("AT+CMGF=1", {""});
         },
         "",
         true,
         {kInit115, "Error waiting for SMS text mode initialization response from modem", kPassedText},
         nullptr},
        {"PDU mode cannot be sent",
         [](FakeModem& m) { m.FailSend("AT+CMGF=0", 1); },
         "",
         false,
         {kInit115, "Unable to send SMS PDU mode initialization command to modem"},
         nullptr},
        {"PDU mode unanswered",
         [](FakeModem& m) { m.On("AT+CMGF=0", {""}); },
         "",
         false,
         {kInit115, "Error waiting for SMS PDU mode initialization response from modem"},
         nullptr},
        {"first initialisation cannot be sent",
         [](FakeModem& m) { m.FailSend("ATE0V1", 2); },
         "",
         false,
         {kInit115, "Unable to send initialization command to modem"},
         nullptr},
        {"first initialisation unanswered",
         [](FakeModem& m) {
             // ATE0V1 is sent three times: once while opening (echo off) and twice in the
             // initialisation steps. Here the opening gets OK and the first initialisation gets
             // silence; FailSend("ATE0V1", 2) above likewise fails the second send.
             m.On("ATE0V1", {kOk, ""});
         },
         "",
         false,
         {kInit115, "Error waiting for initialization response from modem"},
         nullptr},
        {"first initialisation refused",
         [](FakeModem& m) {
             // The refused reply is quoted in full after "--" in the verdict.
             m.On("ATE0V1", {kOk, kError});
         },
         "",
         false,
         {kInit115, "Error initializing modem --\r\n\r\n\r\nERROR\r\n"},
         nullptr},
        {"second initialisation cannot be sent",
         [](FakeModem& m) { m.FailSend("ATE0V1", 3); },
         "",
         false,
         {kInit115, "Unable to send initial command to modem"},
         nullptr},
        {"second initialisation unanswered",
         [](FakeModem& m) {
             // Third ATE0V1, the second initialisation, goes unanswered; the same counting gives
             // FailSend("ATE0V1", 3).
             m.On("ATE0V1", {kOk, kOk, ""});
         },
         "",
         false,
         {kInit115, "Error waiting for initial response from modem"},
         nullptr},
        {"second initialisation refused",
         [](FakeModem& m) {
             // Note the spelling "initialising" in this verdict against "initializing" for the
             // first one; the texts are matched exactly.
             m.On("ATE0V1", {kOk, kOk, "\r\n+CME ERROR: 100\r\n"});
         },
         "",
         false,
         {kInit115, "Error initialising modem --\r\n\r\n\r\n+CME ERROR: 100\r\n"},
         nullptr},
        {"SMS service cannot be asked for",
         [](FakeModem& m) { m.FailSend("AT+CSMS=0", 1); },
         "",
         false,
         {kInit115, kSmsInitSendFailed},
         nullptr},
        {"SMS service unanswered",
         [](FakeModem& m) { m.On("AT+CSMS=0", {""}); },
         "",
         false,
         {kInit115, kSmsInitNoAnswer},
         nullptr},
        {"second SMS service request cannot be sent",
         [](FakeModem& m) {
             // The first service request is refused so the test moves on to AT+CSMS=128.
             m.On("AT+CSMS=0", {kError});
             m.FailSend("AT+CSMS=128", 1);
         },
         "",
         false,
         {kInit115, kSmsInitSendFailed},
         nullptr},
        {"second SMS service request unanswered",
         [](FakeModem& m) {
             m.On("AT+CSMS=0", {kError});
             m.On("AT+CSMS=128", {""});
         },
         "",
         false,
         {kInit115, kSmsInitNoAnswer},
         nullptr},
        {"SMS service granted on the second request",
         [](FakeModem& m) {
             // Granted on the second request, the run passes without any further service polling.
             m.On("AT+CSMS=0", {kError});
             m.On("AT+CSMS=128", {kOk});
         },
         "",
         true,
         {kInit115, kPassedPdu},
         nullptr},
        {"SMS service refused with the radio on still reaches AT+CMGF=0",
         [](FakeModem& m) {
             // Both requests refused while the radio is on: no AT+CSMS? round follows and the test
             // still goes on to select PDU mode.
             m.On("AT+CSMS=0", {kError});
             m.On("AT+CSMS=128", {kError});
         },
         "",
         true,
         {kInit115, kPassedPdu},
         [](const FakeModem& m) {
             EXPECT_FALSE(m.Sent("AT+CSMS?"));
             EXPECT_TRUE(m.Sent("AT+CMGF=0"));
         }},
        {"wrong PIN",
         [](FakeModem& m) {
             // The SIM asks for a PIN and the PIN is rejected, which ends the test with the reply
             // quoted.
             m.On("AT+CPIN?", {"\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"});
             m.On("AT+CPIN=\"1234\"", {"\r\n+CME ERROR: 16\r\n"});
         },
         "1234",
         false,
         {kInit115, "Invalid PIN --\r\n\r\n\r\n+CME ERROR: 16\r\n"},
         nullptr},
        {"right PIN",
         [](FakeModem& m) {
             // The first AT+CPIN="1234" is the one sent while opening at 115200; its error does
             // not stop the opening. The second is the SIM step's, which gets OK, and the second
             // AT+CPIN? confirms READY.
             m.On("AT+CPIN?", {"\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", "\r\n+CPIN: READY\r\n\r\nOK\r\n"});
             m.On("AT+CPIN=\"1234\"", {"\r\n+CME ERROR: 3\r\n", kOk});
         },
         "1234",
         true,
         {kInit115, kPassedPdu},
         [](const FakeModem& m) {
             // Two PIN sends and two status queries: one of each per pass described above.
             EXPECT_EQ(m.Count("AT+CPIN=\"1234\""), 2);
             EXPECT_EQ(m.Count("AT+CPIN?"), 2);
         }},
        {"a SIM that reports READY gets no PIN",
         [](FakeModem&) {},
         "1234",
         true,
         {kInit115, kPassedPdu},
         [](const FakeModem& m) {
             // The ideal SIM already reports READY, so only the opening's PIN send happens.
             EXPECT_EQ(m.Count("AT+CPIN=\"1234\""), 1) << "only the one of the speed initialisation";
             EXPECT_EQ(m.Count("AT+CPIN?"), 1);
         }},
        {"no PIN: the SIM is not asked",
         [](FakeModem&) {},
         "",
         true,
         {kInit115, kPassedPdu},
         [](const FakeModem& m) { EXPECT_FALSE(m.Sent("AT+CPIN?")); }},
        {"modem answers at no speed",
         [](FakeModem& m) { m.answerSpeeds = {1}; },
         "",
         false,
         {kUnableToAccess},
         nullptr},
    };
    // Each case gets a fresh run, so scripting from one case never leaks into the next.
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModemTestRun run;
        c.script(run.modem);
        EXPECT_EQ(run.Run("COM3:", c.pin), c.passes);
        EXPECT_EQ(run.boxes.Texts(), c.boxes);
        run.ExpectVerdictBoxesOwned();
        // Whatever the verdict, every port the test opened must be closed again.
        EXPECT_EQ(run.modem.portsOpen, 0) << "the port is closed after the test";
        if (c.check)
            c.check(run.modem);
    }
}

// The wait cursor is active when the speed box appears, unlike the verdict boxes.
TEST(RunModemTestTest, TheSpeedBoxComesUnderTheWaitCursor) {
    ModemTestRun run;
    // The modem answers only at 19200, the fourth speed tried.
    run.modem.answerSpeeds = {19200};
    EXPECT_TRUE(run.Run());
    EXPECT_EQ(run.boxes.Texts(), (std::vector<std::string>{"Initialised modem at 19200 bps", kPassedPdu}));
    EXPECT_EQ(run.boxes.Shown()[0].cursorDepth, 1);
    // Only the first four speeds are compared: the descending search from 115200 down to the one
    // that answered.
    EXPECT_EQ((std::vector<unsigned>(run.modem.speedsSet.begin(), run.modem.speedsSet.begin() + 4)),
              (std::vector<unsigned>{115200, 57600, 38400, 19200}));
    // Two cursor spans in total for this run; ExpectVerdictBoxesOwned then checks they both
    // closed.
    EXPECT_EQ(run.cursorBegins, 2);
    run.ExpectVerdictBoxesOwned();
}

TEST(RunModemTestTest, RadioOffIsSwitchedOnAndTheNetworkAwaited) {
    ModemTestRun run;
    // Radio reported off, then on after the switch, so AT+CFUN=1 must be sent.
    run.modem.On("AT+CFUN?", {kCfunOff, kCfunOn});
    // Three unregistered polls before registration: each is followed by a 5000 ms pause, giving
    // the three pauses checked below.
    run.modem.On("AT+COPS?",
                 {kNotRegistered, kNotRegistered, kNotRegistered, "\r\n+COPS: 0,0,\"X\"\r\n\r\nOK\r\n"});
    EXPECT_TRUE(run.Run());
    EXPECT_TRUE(run.modem.Sent("AT+CFUN=1"));
    EXPECT_EQ(run.modem.Count("AT+COPS?"), 4);
    EXPECT_EQ(run.clock.Count(5000), 3);
    EXPECT_EQ(run.boxes.Texts(), (std::vector<std::string>{kInit115, kPassedPdu}));
}

// The radio is on at first, off when the service is refused, then on after switching; that off
// reading is what starts the AT+CSMS rounds.
TEST(RunModemTestTest, SmsServiceRoundsAfterTheRadioWasOff) {
    ModemTestRun run;
    run.modem.On("AT+CFUN?", {kCfunOn, kCfunOff, kCfunOn});
    // Trace: first attempt AT+CSMS=0 and =128 refused; round one pauses, both refused again,
    // AT+CSMS? refused; round two pauses and AT+CSMS=0 gets OK. Hence three AT+CSMS=0, one
    // AT+CSMS?, two pauses.
    run.modem.On("AT+CSMS=0", {kError, kError, kOk});
    run.modem.On("AT+CSMS=128", {kError});
    run.modem.On("AT+CSMS?", {kError});
    EXPECT_TRUE(run.Run());
    EXPECT_EQ(run.modem.Count("AT+CSMS=0"), 3) << "granted in the second round";
    EXPECT_EQ(run.modem.Count("AT+CSMS?"), 1);
    EXPECT_EQ(run.clock.Count(5000), 2) << "each round begins with a pause";
    EXPECT_EQ(run.boxes.Texts(), (std::vector<std::string>{kInit115, kPassedPdu}));

    // Same start, but no request or query is ever granted.
    ModemTestRun never;
    never.modem.On("AT+CFUN?", {kCfunOn, kCfunOff, kCfunOn});
    never.modem.On("AT+CSMS=0", {kError});
    never.modem.On("AT+CSMS=128", {kError});
    never.modem.On("AT+CSMS?", {"\r\nOK\r\n"}); // OK without "+CSMS:" is no grant
    EXPECT_TRUE(never.Run()) << "the SMS service check never fails the test by itself";
    // Eight rounds, each with its 5000 ms pause and one AT+CSMS?, and then the test carries on to
    // PDU mode regardless.
    EXPECT_EQ(never.modem.Count("AT+CSMS?"), 8);
    EXPECT_EQ(never.clock.Count(5000), 8);
    EXPECT_TRUE(never.modem.Sent("AT+CMGF=0"));
}

using StepWait = std::pair<std::string, std::uint32_t>;

// How long each step of a whole test waits for its answer, in the order the steps run: a modem
// with a PIN, whose radio is off at first and again when the SMS service is refused, and which
// grants the service only in answer to AT+CSMS?. Any changed limit breaks this.
TEST(RunModemTestTest, EachStepReadsForItsOwnTime) {
    // One run through nearly every step; readWaits records each command with the read limit it
    // got.
    ModemTestRun run;
    constexpr char kSimPin[] = "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n";
    constexpr char kReady[] = "\r\n+CPIN: READY\r\n\r\nOK\r\n";
    run.modem.On("AT+CPIN?", {kSimPin, kReady});
    run.modem.On("AT+CPIN=\"1234\"", {kOk});
    // The radio is off twice: once at the first check and again after the service is refused, so
    // the switch-on and network wait appear twice in the list below.
    run.modem.On("AT+CFUN?", {kCfunOff, kCfunOn, kCfunOff, kCfunOn});
    run.modem.On("AT+CSMS=0", {kError});
    run.modem.On("AT+CSMS=128", {kError});
    run.modem.On("AT+CSMS?", {"\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n"});
    EXPECT_TRUE(run.Run("COM3:", "1234"));
    const std::vector<StepWait> expected = {
        // opening at 115200: wake, PIN, echo off
        {"", 1000},
        {"AT+CPIN=\"1234\"", 5000},
        {"ATE0V1", 5000},
        // radio found off: switched on, network awaited
        {"AT+CFUN?", 10000},
        {"AT+CFUN=1", 10000},
        {"AT+CFUN?", 10000},
        {"AT+COPS?", 10000},
        {"AT+CPMS?", 10000},
        // SIM asks for the PIN
        {"AT+CPIN?", 5000},
        {"AT+CPIN=\"1234\"", 30000},
        {"AT+CPIN?", 25000},
        {"ATE0V1", 30000},
        {"ATE0V1", 30000},
        // SMS service refused; the radio is off again, so network and one round follow
        {"AT+CSMS=0", 30000},
        {"AT+CSMS=128", 30000},
        {"AT+CFUN?", 10000},
        {"AT+CFUN=1", 10000},
        {"AT+CFUN?", 10000},
        {"AT+COPS?", 10000},
        {"AT+CPMS?", 10000},
        {"AT+CSMS=0", 30000},
        {"AT+CSMS=128", 30000},
        {"AT+CSMS?", 30000},
        {"AT+CMGF=0", 30000},
        {"AT+CMGS=86", 5000},
        {"AT", 5000}};
    // Compared in full, so any added, dropped or reordered step or any changed limit fails here.
    EXPECT_EQ(run.modem.readWaits, expected);
    // One SMS round (it begins with its pause) granted by AT+CSMS?; then the message is
    // abandoned with 100 ms between ESC, CR and AT.
    EXPECT_EQ(run.clock.pauses, (std::vector<std::uint32_t>{5000, 100, 100}));
    int escape = run.modem.IndexOf("<ESC>");
    ASSERT_GE(escape, 0);
    // The run must end right after ESC, CR and AT, so nothing is sent after the abandoned message.
    ASSERT_EQ(run.modem.commands.size(), static_cast<std::size_t>(escape) + 3);
    const std::vector<std::uint64_t>& at = run.modem.times;
    // times holds the fake clock when each command was sent, so these differences are the gaps
    // between ESC, CR and AT.
    EXPECT_EQ(at[escape + 1] - at[escape], 100u);
    EXPECT_EQ(at[escape + 2] - at[escape + 1], 100u);
    EXPECT_EQ(run.boxes.Texts(), (std::vector<std::string>{kInit115, kPassedPdu}));
}

// The reset pass: each escape is read for a second, each reset command for ten.
TEST(RunModemTestTest, ResetStepsReadForTheirOwnTime) {
    ModemTestRun run;
    // The fake modem stays deaf until it receives this escape, so the direct pass finds nothing
    // and the reset pass is reached.
    run.modem.wakeCommand = "+++ATH0";
    run.modem.awake = false;
    // No second parameter is offered, so ResetModem moves on to AT*E2RESET=? and then AT*E2RESET.
    run.modem.On("AT+CFUN=?", {"\r\n+CFUN: (0,1,4)\r\n\r\nOK\r\n"});
    run.modem.On("AT*E2RESET=?", {kOk});
    run.modem.On("AT*E2RESET", {kOk});
    EXPECT_TRUE(run.Run());
    std::vector<StepWait> resetPart;
    for (const StepWait& wait : run.modem.readWaits) {
        // Keeps only the reset-pass commands from the whole run's waits.
        if (wait.first == "+++ATH0" || wait.first.rfind("AT+CFUN=?", 0) == 0 ||
            wait.first.rfind("AT*E2", 0) == 0)
            resetPart.push_back(wait);
    }
    EXPECT_EQ(resetPart,
              (std::vector<StepWait>{
                  {"+++ATH0", 1000}, {"AT+CFUN=?", 10000}, {"AT*E2RESET=?", 10000}, {"AT*E2RESET", 10000}}));
}

TEST(RunModemTestTest, PortOpenFailures) {
    {
        ModemTestRun run;
        OsError error;
        // Holding the node open makes the test's own open fail as busy.
        std::unique_ptr<SerialPort> held = run.opener.Open("/fake/com3", error);
        ASSERT_TRUE(held);
        EXPECT_FALSE(run.Run());
        std::vector<std::string> texts = run.boxes.Texts();
        ASSERT_EQ(texts.size(), 2u);
        // The opening box names the port as given and includes the error number and the busy hint.
        EXPECT_EQ(texts[0].rfind("Unable to access modem at COM3: -- Error 10 -- ", 0), 0u);
        EXPECT_NE(texts[0].find("\r\nAnother application is already using this device."), std::string::npos);
        // The first box carries the foreground flag.
        EXPECT_TRUE(run.boxes.Boxes()[0].flags & kMessageForeground);
        EXPECT_EQ(texts[1], kUnableToAccess);
        // The busy open is not followed by the reset pass.
        EXPECT_EQ(run.opener.opens, 2) << "an open failure gets no reset";
        run.ExpectVerdictBoxesOwned();
    }
    {
        ModemTestRun run;
        // COM9 is not in the configuration, so it is opened by a device path instead.
        EXPECT_FALSE(run.Run("COM9:"));
        std::vector<std::string> texts = run.boxes.Texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].rfind("Unable to access modem at COM9: -- Error 2 -- ", 0), 0u);
        EXPECT_EQ(texts[0].find("Another application"), std::string::npos);
        // COM9: maps to /dev/ttyS8, the COM number less one.
        EXPECT_EQ(run.opener.paths, std::vector<std::string>{"/dev/ttyS8"});
    }
}

TEST(RunModemTestTest, QueueOrStateFailureLeavesThePortWithoutASpeed) {
    // terminal false makes SetupComm fail, lineState false makes GetCommState fail; the other flag
    // stays true.
    for (bool setupFails : {true, false}) {
        ModemTestRun run;
        (setupFails ? run.modem.terminal : run.modem.lineState) = false;
        // Either failure is reported in a box without an icon, but the run still passes on the
        // port as it is.
        EXPECT_TRUE(run.Run());
        EXPECT_EQ(
            run.boxes.Texts(),
            (std::vector<std::string>{setupFails ? "SetupComm Failed" : "GetCommState Failed", kPassedPdu}));
        EXPECT_EQ(run.boxes.Boxes()[0].icon, MessageIcon::None);
        // With either step failing, no speed is ever set.
        EXPECT_TRUE(run.modem.speedsSet.empty());
    }
}

TEST(RunModemTestTest, ResetAndRetryWakesAModemThatAnsweredNowhere) {
    ModemTestRun run;
    // Deaf at every speed of the direct pass until escaped.
    run.modem.wakeCommand = "+++ATH0"; // deaf until escaped from its data call
    run.modem.awake = false;
    // The second parameter group lets ResetModem use AT+CFUN=1,1.
    run.modem.On("AT+CFUN=?", {"\r\n+CFUN: (0,1,4),(0,1)\r\n\r\nOK\r\n"});
    run.modem.On("AT+CFUN=1,1", {kOk});
    EXPECT_TRUE(run.Run());
    // Found on the reset pass, found again after the reset, found by the retried open.
    EXPECT_EQ(run.boxes.Texts(), (std::vector<std::string>{kInit115, kInit115, kInit115, kPassedPdu}));
    EXPECT_EQ(run.modem.Count("+++ATH0"), 1);
    EXPECT_EQ(run.modem.Count("AT+CFUN=1,1"), 1);
    // One 15000 ms wait follows the accepted reset.
    EXPECT_EQ(run.clock.Count(15000), 1);
    // Six speeds of the direct pass, then 115200 on the reset pass, then 115200 after the reset;
    // the retried open comes after these eight entries.
    EXPECT_EQ((std::vector<unsigned>(run.modem.speedsSet.begin(), run.modem.speedsSet.begin() + 8)),
              (std::vector<unsigned>{115200, 57600, 38400, 19200, 9600, 2400, 115200, 115200}));
    run.ExpectVerdictBoxesOwned();
}

TEST(RunModemTestTest, ResetPassTriesEverySpeedWithEscapesBetween) {
    ModemTestRun run;
    // 1 is not among the speeds tried, so the modem answers nowhere.
    run.modem.answerSpeeds = {1};
    EXPECT_FALSE(run.Run());
    EXPECT_EQ(run.boxes.Texts(), std::vector<std::string>{kUnableToAccess});
    // The reset pass sets each speed twice, with an escape between, and stops at 9600; 2400 is
    // tried only on the direct pass.
    const std::vector<unsigned> expected = {115200, 57600,  38400, 19200, 9600,  2400, // direct
                                            115200, 115200, 57600, 57600, 38400, 38400, 19200, 19200, // reset
                                            9600,   9600};
    EXPECT_EQ(run.modem.speedsSet, expected);
    // One escape per speed of the reset pass: 115200, 57600, 38400, 19200 and 9600.
    EXPECT_EQ(run.modem.Count("+++ATH0"), 5);
    EXPECT_FALSE(run.modem.Sent("AT+CFUN=?")) << "no reset for a modem that never answered";
}

TEST(RunModemTestTest, ModemThatRefusesEveryResetIsStillRetried) {
    ModemTestRun run;
    run.modem.wakeCommand = "+++ATH0";
    run.modem.awake = false;
    // The last reset command is refused, so ResetModem reports no reset.
    run.modem.On("AT+CFUN=1", {kError});
    EXPECT_TRUE(run.Run());
    // Two speed boxes only: found on the reset pass, then on the retried open, with no reset
    // between.
    EXPECT_EQ(run.boxes.Texts(), (std::vector<std::string>{kInit115, kInit115, kPassedPdu}));
    EXPECT_EQ(run.clock.Count(15000), 0) << "no restart wait without a reset";
}

TEST(RunModemTestTest, ListedModemOpensOnItsNodeWithoutTheSpeedBox) {
    ModemTestRun run;
    // The modem name matches "Fake GSM" despite the different case.
    EXPECT_TRUE(run.Run("fake gsm"));
    EXPECT_EQ(run.boxes.Texts(), std::vector<std::string>{kPassedPdu});
    EXPECT_EQ(run.opener.paths, std::vector<std::string>{"/fake/com3"});
    // A listed modem gets a single speed, 115200, with no search and so no speed box.
    EXPECT_EQ(run.modem.speedsSet, std::vector<unsigned>{115200});
    run.ExpectVerdictBoxesOwned();
}

TEST(RunModemTestTest, ListedModemMessagesWaitForTheRetry) {
    {
        // Busy: the line opening stays quiet, the direct attempt on its node reports.
        ModemTestRun run;
        OsError error;
        std::unique_ptr<SerialPort> held = run.opener.Open("/fake/com3", error);
        // The listed modem's own open fails silently, and the error is shown by the attempt on its
        // node path.
        EXPECT_FALSE(run.Run("Fake GSM"));
        std::vector<std::string> texts = run.boxes.Texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].rfind("Unable to access modem at /fake/com3 -- Error 10 -- ", 0), 0u);
        EXPECT_EQ(texts[1], kUnableToAccess);
    }
    {
        // The line opening fails, the reset pass finds and resets the modem, the retried line
        // opening fails again: now its message is shown.
        ModemTestRun run;
        // Opens one and four fail. Trace: open 1 is the line opening (quiet); opens 2 and 3 find
        // the modem on the reset pass and after the reset (two speed boxes); open 4, the retried
        // line opening, fails and its message is shown.
        run.opener.failOpens = {1, 4};
        EXPECT_FALSE(run.Run("Fake GSM"));
        EXPECT_EQ(run.boxes.Texts(),
                  (std::vector<std::string>{kInit115, kInit115,
                                            "Unable to initialize modem:  Error 10 from lineOpen",
                                            kUnableToAccess}));
        EXPECT_EQ(run.opener.opens, 4);
    }
}

TEST(RunModemTestTest, NamesThatReachNoModem) {
    // An unlisted name, a COM name without the colon and an empty name all resolve to no node, so
    // nothing is opened and only the final verdict appears.
    for (const char* name : {"Nobody's Modem", "COM3", ""}) {
        SCOPED_TRACE(name);
        ModemTestRun run;
        EXPECT_FALSE(run.Run(name));
        EXPECT_EQ(run.boxes.Texts(), std::vector<std::string>{kUnableToAccess});
        EXPECT_EQ(run.opener.opens, 0);
    }
}

TEST(IsDirectPortNameTest, ComDigitsColon) {
    // Accepted form: COM in any case, any digits including none, then exactly one colon at the
    // end.
    EXPECT_TRUE(IsDirectPortName("COM3:"));
    EXPECT_TRUE(IsDirectPortName("com12:"));
    EXPECT_TRUE(IsDirectPortName("COM:"));
    EXPECT_FALSE(IsDirectPortName("COM3"));
    EXPECT_FALSE(IsDirectPortName("COM3x:"));
    EXPECT_FALSE(IsDirectPortName("COM3::"));
    // The backslash device form is rejected as a direct port name.
    EXPECT_FALSE(IsDirectPortName("\\\\.\\COM3:"))
        << "the device form is a path, not a port the tester opens";
    EXPECT_FALSE(IsDirectPortName("/dev/ttyS0"));
    EXPECT_FALSE(IsDirectPortName("Fake GSM"));
}

TEST(ReplyParsersTest, RadioState) {
    struct Case {
        const char* reply;
        RadioState state;
    };
    // Only a +CFUN: value of 1 is On; any other value, even an empty one, is Off, and a reply
    // without +CFUN: is Unknown. The space after the colon is optional.
    const Case cases[] = {
        {"\r\n+CFUN: 1\r\n\r\nOK\r\n", RadioState::On},
        {"\r\n+CFUN:1\r\nOK", RadioState::On},
        {"\r\n+CFUN: 0\r\n\r\nOK\r\n", RadioState::Off},
        {"\r\n+CFUN: 4\r\n", RadioState::Off},
        {"\r\n+CFUN: \r\n", RadioState::Off},
        {"\r\nERROR\r\n", RadioState::Unknown},
        {"", RadioState::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseRadioState(c.reply), c.state) << c.reply;
}

TEST(ReplyParsersTest, CfunResetParameter) {
    // True only when a second parenthesised group follows the first; the space before the comma is
    // allowed.
    EXPECT_TRUE(CfunAcceptsResetParameter("\r\n+CFUN: (0,1,4),(0,1)\r\n\r\nOK\r\n"));
    EXPECT_TRUE(CfunAcceptsResetParameter("+CFUN:(0-1) ,(0-1)"));
    EXPECT_FALSE(CfunAcceptsResetParameter("\r\n+CFUN: (0,1,4)\r\n\r\nOK\r\n"));
    EXPECT_FALSE(CfunAcceptsResetParameter("\r\n+CFUN: 1\r\n"));
    // An unclosed first group counts as no reset parameter.
    EXPECT_FALSE(CfunAcceptsResetParameter("\r\n+CFUN: (0,1"));
    EXPECT_FALSE(CfunAcceptsResetParameter("\r\nOK\r\n"));
}

TEST(ReplyParsersTest, OperatorState) {
    struct Case {
        const char* reply;
        OperatorState state;
    };
    // A +COPS: report carrying fields after the mode is Registered, a mode alone or nothing is
    // NotRegistered, and an error without +COPS: is NoReport.
    const Case cases[] = {
        {"\r\n+COPS: 0,0,\"TEST NET\"\r\n\r\nOK\r\n", OperatorState::Registered},
        {"+COPS:1 ,2,\"26201\"", OperatorState::Registered},
        {"\r\n+COPS: 0\r\n\r\nOK\r\n", OperatorState::NotRegistered},
        {"\r\n+COPS: \r\n", OperatorState::NotRegistered},
        {"\r\nERROR\r\n", OperatorState::NoReport},
        {"\r\n+CME ERROR: 30\r\n", OperatorState::NoReport},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseOperatorState(c.reply), c.state) << c.reply;
}

// A channel already open on a fake modem, for the sub-procedures.
class OpenChannel : public ::testing::Test {
  protected:
    // clock_ and opener_ are declared before modem_ and channel_, so both references are to
    // constructed members.
    OpenChannel() : modem_(clock_), channel_(opener_, clock_) {
        site_.Configure({{"COM3", "/fake/com3"}}, {});
        opener_.Add("/fake/com3", modem_);
    }
    // Every fixture test starts from a port already opened; a failed open stops the test here.
    void SetUp() override { ASSERT_EQ(channel_.OpenPort("COM3:"), PortOpenResult::Opened); }

    testing::ModemSite site_;
    testing::PauseClock clock_;
    FakeModem modem_;
    FakeOpener opener_;
    AtChannel channel_;
};

// Expected order: AT+CFUN=? (then AT+CFUN=1,1 if a reset parameter is offered), AT*E2RESET=? (then
// AT*E2RESET if it answers OK), AT!RESET, AT+CFUN=1; the first accepted reset ends the search.
TEST_F(OpenChannel, ResetModemTriesTheResetCommandsInOrder) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> replies;
        bool reset;
        std::vector<std::string> commands;
    };
    const std::string cfunWithReset = "\r\n+CFUN: (0,1,4),(0,1)\r\n\r\nOK\r\n";
    const Case cases[] = {
        {"CFUN with reset parameter",
         {{"AT+CFUN=?", cfunWithReset}, {"AT+CFUN=1,1", kOk}},
         true,
         {"AT+CFUN=?", "AT+CFUN=1,1"}},
        {"E2RESET",
         {{"AT+CFUN=?", "\r\n+CFUN: (0,1,4)\r\n\r\nOK\r\n"}, {"AT*E2RESET=?", kOk}, {"AT*E2RESET", kOk}},
         true,
         {"AT+CFUN=?", "AT*E2RESET=?", "AT*E2RESET"}},
        {"CFUN=1,1 refused falls through",
         {{"AT+CFUN=?", cfunWithReset}, {"AT+CFUN=1,1", kError}, {"AT!RESET", kOk}},
         true,
         {"AT+CFUN=?", "AT+CFUN=1,1", "AT*E2RESET=?", "AT!RESET"}},
        {"only CFUN=1", {{"AT+CFUN=1", kOk}}, true, {"AT+CFUN=?", "AT*E2RESET=?", "AT!RESET", "AT+CFUN=1"}},
        {"nothing accepted",
         {{"AT+CFUN=?", kError}},
         false,
         {"AT+CFUN=?", "AT*E2RESET=?", "AT!RESET", "AT+CFUN=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's modem is shared by all cases, so replies and the command log are cleared
        // before each one.
        modem_.replies.clear();
        modem_.commands.clear();
        for (const auto& [command, reply] : c.replies)
            modem_.On(command, {reply});
        EXPECT_EQ(ResetModem(channel_), c.reset);
        EXPECT_EQ(modem_.commands, c.commands);
    }
}

TEST_F(OpenChannel, EnsureRadioOnSwitchesOnlyARadioThatIsOff) {
    struct Case {
        const char* state;
        const char* switchReply;
        bool result;
        bool switched;
    };
    // True only when an Off radio is switched on with OK; an On or Unknown state sends no switch,
    // and a refused or silent switch gives false.
    const Case cases[] = {
        {kCfunOn, kOk, false, false},
        {kCfunOff, kOk, true, true},
        {"\r\n+CFUN: 4\r\n\r\nOK\r\n", kError, false, true},
        {kCfunOff, "", false, true},
        {kError, kOk, false, false},
        {"", kOk, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        modem_.commands.clear();
        modem_.On("AT+CFUN?", {c.state});
        modem_.On("AT+CFUN=1", {c.switchReply});
        EXPECT_EQ(EnsureRadioOn(channel_), c.result);
        EXPECT_EQ(modem_.Sent("AT+CFUN=1"), c.switched);
    }
}

// WaitForNetwork polls the operator, then the message storage.
TEST_F(OpenChannel, WaitForNetworkRegistrationAndStorage) {
    const std::string registered = "\r\n+COPS: 0,0,\"TEST NET\"\r\n\r\nOK\r\n";
    const std::string storage = "\r\n+CPMS: \"SM\",0,30\r\n\r\nOK\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> cops;
        std::vector<std::string> cpms;
        bool result;
        int copsCount;
        int cpmsCount;
        int registrationPauses;
        int storagePauses;
    };
    // Operator polls stop at 18; only a NotRegistered reply is followed by a 5000 ms pause, so an
    // error polls 18 times without pausing, and silence stops at once. Storage polls stop at 10,
    // with a 2000 ms pause after each busy reply.
    const Case cases[] = {
        {"registered at once", {registered}, {storage}, true, 1, 1, 0, 0},
        {"registered on the third poll",
         {kNotRegistered, kNotRegistered, registered},
         {storage},
         true,
         3,
         1,
         2,
         0},
        {"never registered", {kNotRegistered}, {storage}, false, 18, 0, 18, 0},
        {"no operator report polls at once", {kError}, {storage}, false, 18, 0, 0, 0},
        {"silent network query", {""}, {storage}, false, 1, 0, 0, 0},
        {"storage busy twice", {registered}, {kStorageBusy, kStorageBusy, storage}, true, 1, 3, 0, 2},
        {"storage never ready", {registered}, {kStorageBusy}, false, 1, 10, 0, 10},
        {"silent storage", {registered}, {""}, false, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modem_.commands.clear();
        modem_.On("AT+CFUN?", {kCfunOn});
        modem_.On("AT+COPS?", c.cops);
        modem_.On("AT+CPMS?", c.cpms);
        // The pauses are cleared too, so each case counts only its own.
        clock_.pauses.clear();
        EXPECT_EQ(WaitForNetwork(channel_), c.result);
        EXPECT_EQ(modem_.Count("AT+COPS?"), c.copsCount);
        EXPECT_EQ(modem_.Count("AT+CPMS?"), c.cpmsCount);
        EXPECT_EQ(clock_.Count(5000), c.registrationPauses);
        EXPECT_EQ(clock_.Count(2000), c.storagePauses);
    }
}

} // namespace
} // namespace tarv
