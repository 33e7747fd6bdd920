#include "modem/ModemTester.h"

#include "modem/ModemTranscript.h"

#include "config/Text.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"

#include <span>
#include <string>

namespace tarv {
namespace {

constexpr std::size_t kMessageMax = 499;

// Direct ports are tried at these speeds, fastest first.
constexpr unsigned kDirectSpeeds[] = {115200, 57600, 38400, 19200, 9600, 2400};

// The reset pass tries each speed, escapes from a possible data call, and tries it again.
struct ResetSpeedStep {
    unsigned speed;
    bool escapeFirst;
};
constexpr ResetSpeedStep kResetSpeeds[] = {
    {115200, false}, {115200, true}, {57600, false}, {57600, true}, {38400, false},
    {38400, true},   {19200, false}, {19200, true},  {9600, false}, {9600, true},
};
constexpr const char kEscapeCommand[] = "+++ATH0\r";
constexpr unsigned kEscapeSeconds = 1;
constexpr std::uint32_t kAfterResetMs = 15000;

constexpr const char kUnableToAccess[] =
    "Unable to access modem, ensure that it is powered on and passes diagnostic tests.";

// The answer buffer of one exchange.
struct Response {
    char text[kResponseCapacity] = {};
    std::size_t size = 0;
    std::string_view View() const { return std::string_view(text, size); }
};

// How a row judges the answer to its command.
enum class Judgement {
    Accepted,
    Refused, // not what the row asks for
    NotYet,  // nothing decided; a repeated row tries again at once, without its pause
};
using Judge = Judgement (*)(std::string_view answer);

Judgement IfOk(std::string_view answer) {
    return HasOk(answer) ? Judgement::Accepted : Judgement::Refused;
}
Judgement Anything(std::string_view) {
    return Judgement::Accepted;
}
Judgement IfSimReady(std::string_view answer) {
    return FindNoCase(answer, "READY") != kNotFound ? Judgement::Accepted : Judgement::Refused;
}
Judgement IfRadioOff(std::string_view answer) {
    return ParseRadioState(answer) == RadioState::Off ? Judgement::Accepted : Judgement::Refused;
}
Judgement IfResetParameter(std::string_view answer) {
    return HasOk(answer) && CfunAcceptsResetParameter(answer) ? Judgement::Accepted : Judgement::Refused;
}
Judgement IfRegistered(std::string_view answer) {
    switch (ParseOperatorState(answer)) {
    case OperatorState::Registered:
        return Judgement::Accepted;
    case OperatorState::NotRegistered:
        return Judgement::Refused;
    case OperatorState::NoReport:
        break;
    }
    return Judgement::NotYet;
}
Judgement IfStorageAnswers(std::string_view answer) {
    return answer.find("+CMS ERROR") == std::string_view::npos ? Judgement::Accepted : Judgement::Refused;
}
Judgement IfSmsServiceGranted(std::string_view answer) {
    return HasOk(answer) && FindNoCase(answer, "+CSMS:") != kNotFound ? Judgement::Accepted
                                                                      : Judgement::Refused;
}
// A send probe is accepted when the modem waits for the message body: no final result code.
Judgement IfWaitingForBody(std::string_view answer) {
    return HasFinalResult(answer) ? Judgement::Refused : Judgement::Accepted;
}

// One command of the dialogue: what is sent, how long its answer is read, how the answer is
// judged, and the verdict each way of failing raises. A null text means that outcome raises no
// verdict at this step.
struct AtStep {
    const char* command;
    unsigned seconds;
    Judge judge;
    const char* sendFailed = nullptr; // the command could not be written
    const char* noAnswer = nullptr;   // nothing came back within the time
    const char* refused = nullptr;    // the answer was judged Refused
    bool quoteAnswer = false;         // the modem's answer follows the refused text
    bool silenceAccepted = false;     // an empty read counts as accepted
};

// How a step ended.
enum class Outcome { Accepted, Refused, NotYet, SendFailed, Nothing };

// When a repeated group of rows pauses, and what a failed send or a silent modem ends.
enum class Pause { BeforeEachTry, AfterEachRefusal };
enum class OnFailure { EndAll, EndTry };

// Walks rows of steps over one channel.
class StepRunner {
  public:
    explicit StepRunner(AtChannel& channel) : channel_(channel) {}

    // One exchange, judged.
    Outcome Run(const AtStep& step, Response& response) {
        response.size = 0;
        response.text[0] = '\0';
        if (!channel_.SendCommand(step.command))
            return Outcome::SendFailed;
        response.size = channel_.ReadResponse(response.text, sizeof response.text, step.seconds);
        if (response.size == 0)
            return step.silenceAccepted ? Outcome::Accepted : Outcome::Nothing;
        switch (step.judge(response.View())) {
        case Judgement::Accepted:
            return Outcome::Accepted;
        case Judgement::Refused:
            return Outcome::Refused;
        case Judgement::NotYet:
            break;
        }
        return Outcome::NotYet;
    }

    // The rows in order until one is accepted; a failed send or a silent modem ends the walk.
    // stopped is the row the walk ended at.
    Outcome FirstAccepted(std::span<const AtStep> rows, Response& response,
                          const AtStep** stopped = nullptr) {
        Outcome outcome = Outcome::Refused;
        for (const AtStep& row : rows) {
            outcome = Run(row, response);
            if (stopped != nullptr)
                *stopped = &row;
            if (outcome == Outcome::Accepted || outcome == Outcome::SendFailed || outcome == Outcome::Nothing)
                break;
        }
        return outcome;
    }

    // The rows up to tries times, pausing as asked, until they are accepted (or, with
    // OnFailure::EndAll, a send fails or the modem is silent). A row that cannot decide yet is
    // tried again without the pause.
    Outcome Repeat(std::span<const AtStep> rows, int tries, std::uint32_t pauseMs, Pause pause,
                   OnFailure onFailure, Response& response) {
        Outcome outcome = Outcome::Refused;
        for (int attempt = 0; attempt < tries; ++attempt) {
            if (pause == Pause::BeforeEachTry)
                channel_.GetClock().SleepMs(pauseMs);
            outcome = FirstAccepted(rows, response);
            if (outcome == Outcome::Accepted)
                return outcome;
            if (outcome == Outcome::SendFailed || outcome == Outcome::Nothing) {
                if (onFailure == OnFailure::EndAll)
                    return outcome;
                continue;
            }
            if (outcome == Outcome::Refused && pause == Pause::AfterEachRefusal)
                channel_.GetClock().SleepMs(pauseMs);
        }
        return outcome;
    }

    AtChannel& Channel() { return channel_; }

  private:
    AtChannel& channel_;
};

constexpr AtStep kInitialisation[] = {
    {"ATE0V1\r", 30, IfOk, "Unable to send initialization command to modem",
     "Error waiting for initialization response from modem", "Error initializing modem --\r\n\r\n", true},
    {"ATE0V1\r", 30, IfOk, "Unable to send initial command to modem",
     "Error waiting for initial response from modem", "Error initialising modem --\r\n\r\n", true},
};

constexpr AtStep kSmsService[] = {
    {"AT+CSMS=0\r", 30, IfOk, "Unable to send SMS initialization command to modem",
     "Error waiting for SMS initialization response from modem"},
    {"AT+CSMS=128\r", 30, IfOk, "Unable to send SMS initialization command to modem",
     "Error waiting for SMS initialization response from modem"},
};
// After the radio had been off: the same two, then the query, which grants the service when
// its answer names it.
constexpr AtStep kSmsServiceRound[] = {
    {"AT+CSMS=0\r", 30, IfOk},
    {"AT+CSMS=128\r", 30, IfOk},
    {"AT+CSMS?\r", 30, IfSmsServiceGranted},
};
constexpr int kSmsServiceRounds = 8;
constexpr std::uint32_t kSmsServicePauseMs = 5000;

constexpr AtStep kPinQuery = {"AT+CPIN?\r", 5, IfSimReady};
constexpr unsigned kPinEntrySeconds = 30;
constexpr AtStep kPinSettle = {"AT+CPIN?\r", 25, Anything};

constexpr AtStep kPduMode = {"AT+CMGF=0\r", 30, IfOk,
                             "Unable to send SMS PDU mode initialization command to modem",
                             "Error waiting for SMS PDU mode initialization response from modem"};
constexpr AtStep kTextMode = {"AT+CMGF=1\r", 30, IfOk,
                              "Unable to send SMS text mode initialization command to modem",
                              "Error waiting for SMS text mode initialization response from modem"};

constexpr const char kProbeSendFailed[] = "Unable to send SMS message command to modem";
constexpr AtStep kPduProbe = {"AT+CMGS=86\r",
                              5,
                              IfWaitingForBody,
                              kProbeSendFailed,
                              nullptr,
                              "Modem does not properly support command for sending SMS (AT+CMGS)",
                              false,
                              true};
constexpr AtStep kTextProbe = {
    "AT+CMGS=\"123456789\"\r",
    5,
    IfWaitingForBody,
    kProbeSendFailed,
    nullptr,
    "Modem does not properly support command for sending SMS (AT+CMGS - text mode)",
    false,
    true};

constexpr AtStep kAbandonCheck = {"AT\r", 5, Anything};
constexpr std::uint32_t kAbandonPauseMs = 100;

// The reset commands in the order they are tried, each after the query (when there is one) that
// shows the modem has it.
struct ResetRow {
    AtStep query;
    AtStep reset;
};
constexpr ResetRow kResets[] = {
    {{"AT+CFUN=?\r", 10, IfResetParameter}, {"AT+CFUN=1,1\r", 10, IfOk}},
    {{"AT*E2RESET=?\r", 10, IfOk}, {"AT*E2RESET\r", 10, IfOk}},
    {{nullptr, 0, nullptr}, {"AT!RESET\r", 10, IfOk}},
    {{nullptr, 0, nullptr}, {"AT+CFUN=1\r", 10, IfOk}},
};

constexpr AtStep kRadioQuery = {"AT+CFUN?\r", 10, IfRadioOff};
constexpr AtStep kRadioOn = {"AT+CFUN=1\r", 10, IfOk};

constexpr AtStep kOperatorQuery[] = {{"AT+COPS?\r", 10, IfRegistered}};
constexpr int kRegistrationRounds = 18;
constexpr std::uint32_t kRegistrationPauseMs = 5000;
constexpr AtStep kStorageQuery[] = {{"AT+CPMS?\r", 10, IfStorageAnswers}};
constexpr int kStorageChecks = 10;
constexpr std::uint32_t kStoragePauseMs = 2000;

// The verdict boxes of one run, and the wait cursor they end.
class TestRun {
  public:
    TestRun(AtChannel& channel, void* owner) : runner_(channel), owner_(owner) {}

    void BeginCursor() {
        cursor_ = BeginWaitCursor();
        cursorOn_ = true;
    }
    void EndCursor() {
        if (cursorOn_)
            EndWaitCursor(cursor_);
        cursorOn_ = false;
    }

    // Shows a failure (with the answer appended when given) after ending the wait cursor.
    bool Fail(const char* text, const Response* appended = nullptr) {
        Warn(text, appended);
        return false;
    }
    void Warn(const char* text, const Response* appended = nullptr) {
        std::string message = text;
        if (appended)
            message += appended->text; // up to the first NUL, as the modem's text reads
        Show(message, MessageIcon::Error);
    }
    bool Succeed(const char* text) {
        Show(text, MessageIcon::Information);
        return true;
    }

    // The verdict text a step raises for an outcome; null when that outcome raises none.
    static const char* VerdictFor(const AtStep& step, Outcome outcome) {
        switch (outcome) {
        case Outcome::SendFailed:
            return step.sendFailed;
        case Outcome::Nothing:
            return step.noAnswer;
        case Outcome::Refused:
        case Outcome::NotYet:
            return step.refused;
        case Outcome::Accepted:
            break;
        }
        return nullptr;
    }

    // Walks rows until one is accepted. When the walk ends at a row that words the outcome, the
    // verdict is shown and failed is set.
    Outcome Walk(std::span<const AtStep> rows, Response& response, bool& failed) {
        const AtStep* stopped = nullptr;
        Outcome outcome = runner_.FirstAccepted(rows, response, &stopped);
        const char* verdict = stopped != nullptr ? VerdictFor(*stopped, outcome) : nullptr;
        failed = verdict != nullptr;
        bool quote = stopped != nullptr && stopped->quoteAnswer &&
                     (outcome == Outcome::Refused || outcome == Outcome::NotYet);
        if (failed)
            Fail(verdict, quote ? &response : nullptr);
        return outcome;
    }
    Outcome Walk(const AtStep& step, Response& response, bool& failed) {
        return Walk(std::span<const AtStep>(&step, 1), response, failed);
    }

    StepRunner& Runner() { return runner_; }
    AtChannel& Channel() { return runner_.Channel(); }

  private:
    void Show(const std::string& text, MessageIcon icon) {
        EndCursor();
        MessageBoxRequest request;
        request.text = text.substr(0, kMessageMax);
        request.icon = icon;
        request.owner = owner_;
        ShowMessageBox(request);
    }

    StepRunner runner_;
    void* owner_;
    int cursor_ = 0;
    bool cursorOn_ = false;
};

// The PIN step: a SIM that reports READY gets no PIN; a PIN the SIM refuses fails the test. A
// PIN that cannot be sent is passed over without a word.
bool UnlockSim(TestRun& run, std::string_view pin) {
    Response response;
    StepRunner& runner = run.Runner();
    if (runner.Run(kPinQuery, response) == Outcome::Accepted)
        return true;
    const std::string command = PinCommand(pin);
    const AtStep entry = {command.c_str(),          kPinEntrySeconds,         IfOk, nullptr,
                          "Invalid PIN --\r\n\r\n", "Invalid PIN --\r\n\r\n", true};
    bool failed = false;
    if (run.Walk(entry, response, failed) == Outcome::Accepted)
        runner.Run(kPinSettle, response);
    return !failed;
}

// Asks for SMS service until the modem grants it; a modem whose radio was off gets the network
// and a few more rounds. Only a failed write or a silent modem on the first two commands ends
// the test here.
bool CheckSmsService(TestRun& run) {
    Response response;
    bool failed = false;
    if (run.Walk(kSmsService, response, failed) == Outcome::Accepted || failed)
        return !failed;
    AtChannel& channel = run.Channel();
    if (!EnsureRadioOn(channel))
        return true;
    WaitForNetwork(channel);
    // A failed send or a silent modem ends a round, not the rounds.
    run.Runner().Repeat(kSmsServiceRound, kSmsServiceRounds, kSmsServicePauseMs, Pause::BeforeEachTry,
                        OnFailure::EndTry, response);
    return true;
}

// Drops the half-entered message so the modem is left at its command line.
void AbandonMessage(StepRunner& runner) {
    AtChannel& channel = runner.Channel();
    Response response;
    channel.SendCommand("\x1b");
    channel.GetClock().SleepMs(kAbandonPauseMs);
    channel.SendCommand("\r");
    channel.GetClock().SleepMs(kAbandonPauseMs);
    runner.Run(kAbandonCheck, response);
}

// The dialogue after the modem was opened; shows the verdict and returns it.
bool RunDialogue(TestRun& run, std::string_view pin) {
    AtChannel& channel = run.Channel();
    channel.SetTimeoutProfile(TimeoutProfile::Test);
    if (EnsureRadioOn(channel))
        WaitForNetwork(channel);

    if (!pin.empty() && !UnlockSim(run, pin))
        return false;

    Response response;
    bool failed = false;
    for (const AtStep& step : kInitialisation) {
        if (run.Walk(step, response, failed) != Outcome::Accepted)
            return false;
    }

    if (!CheckSmsService(run))
        return false;

    bool pduMode = run.Walk(kPduMode, response, failed) == Outcome::Accepted;
    if (failed)
        return false;
    if (!pduMode) {
        // A modem without PDU mode may still send text; the operator is told of a failed switch
        // and the probe decides.
        Outcome outcome = run.Runner().Run(kTextMode, response);
        if (const char* warning =
                outcome != Outcome::Accepted ? TestRun::VerdictFor(kTextMode, outcome) : nullptr)
            run.Warn(warning);
    }
    if (run.Walk(pduMode ? kPduProbe : kTextProbe, response, failed) != Outcome::Accepted)
        return false;
    AbandonMessage(run.Runner());
    return run.Succeed(pduMode ? "Modem successfully tested!"
                               : "Modem successfully tested!\r\n\r\nModem supports text messages only.");
}

} // namespace

bool IsDirectPortName(std::string_view name) {
    ComPortName parts;
    return SplitComPortName(name, parts) && !parts.devicePrefix && parts.colon;
}

RadioState ParseRadioState(std::string_view reply) {
    std::size_t at = reply.find("+CFUN:");
    if (at == std::string_view::npos)
        return RadioState::Unknown;
    std::string_view rest = reply.substr(at + 6);
    rest.remove_prefix(SkipBlanks(rest));
    return !rest.empty() && rest.front() == '1' ? RadioState::On : RadioState::Off;
}

bool CfunAcceptsResetParameter(std::string_view reply) {
    std::size_t at = reply.find("+CFUN:");
    if (at == std::string_view::npos)
        return false;
    std::string_view rest = reply.substr(at + 6);
    rest.remove_prefix(SkipBlanks(rest));
    if (rest.empty() || rest.front() != '(')
        return false;
    std::size_t close = rest.find(')');
    if (close == std::string_view::npos)
        return false;
    rest.remove_prefix(close + 1);
    rest.remove_prefix(SkipBlanks(rest));
    return !rest.empty() && rest.front() == ',';
}

OperatorState ParseOperatorState(std::string_view reply) {
    std::size_t at = reply.find("+COPS:");
    if (at == std::string_view::npos)
        return OperatorState::NoReport;
    std::string_view rest = reply.substr(at + 6);
    rest.remove_prefix(SkipBlanks(rest));
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9')
        rest.remove_prefix(1);
    rest.remove_prefix(SkipBlanks(rest));
    return !rest.empty() && rest.front() == ',' ? OperatorState::Registered : OperatorState::NotRegistered;
}

bool ResetModem(AtChannel& channel) {
    StepRunner runner(channel);
    Response response;
    for (const ResetRow& row : kResets) {
        if (row.query.command != nullptr && runner.Run(row.query, response) != Outcome::Accepted)
            continue;
        if (runner.Run(row.reset, response) == Outcome::Accepted)
            return true;
    }
    return false;
}

bool EnsureRadioOn(AtChannel& channel) {
    StepRunner runner(channel);
    Response response;
    return runner.Run(kRadioQuery, response) == Outcome::Accepted &&
           runner.Run(kRadioOn, response) == Outcome::Accepted;
}

bool WaitForNetwork(AtChannel& channel) {
    EnsureRadioOn(channel);
    StepRunner runner(channel);
    Response response;
    return runner.Repeat(kOperatorQuery, kRegistrationRounds, kRegistrationPauseMs, Pause::AfterEachRefusal,
                         OnFailure::EndAll, response) == Outcome::Accepted &&
           runner.Repeat(kStorageQuery, kStorageChecks, kStoragePauseMs, Pause::AfterEachRefusal,
                         OnFailure::EndAll, response) == Outcome::Accepted;
}

ModemOpener::ModemOpener(const ModemTestEnvironment& environment)
    : opener_(environment.opener ? *environment.opener : DefaultSerialPortOpener()),
      clock_(environment.clock ? *environment.clock : SystemClock()),
      byIdDirectory_(environment.serialByIdDirectory) {}

bool ModemOpener::OpenModemForTest(std::string_view name, std::string_view pin, AtChannel& channel) {
    for (;;) {
        channel.Close();
        if (IsDirectPortName(name)) {
            portName_ = std::string(name.substr(0, kPortNameMax));
            switch (channel.OpenPort(portName_)) {
            case PortOpenResult::OpenFailed:
                return false;
            case PortOpenResult::SetupFailed:
                ShowMessageBox("SetupComm Failed", MessageIcon::None);
                return true;
            case PortOpenResult::GetStateFailed:
                ShowMessageBox("GetCommState Failed", MessageIcon::None);
                return true;
            case PortOpenResult::Opened:
                break;
            }
            for (unsigned speed : kDirectSpeeds) {
                if (channel.InitialiseAtSpeed(speed, pin))
                    return true;
            }
            channel.Close();
        } else {
            std::unique_ptr<SerialPort> port =
                OpenTapiModem(name, portName_, retried_, opener_, byIdDirectory_);
            if (port) {
                channel.TakeOver(std::move(port), portName_);
                return true;
            }
        }
        if (portName_.empty() || retried_ || !ResetAndReinitialise(portName_, pin))
            return false;
        retried_ = true;
    }
}

bool ModemOpener::ResetAndReinitialise(std::string_view portName, std::string_view pin) {
    AtChannel channel(opener_, clock_);
    bool answered = false;
    bool resetDone = false;
    for (;;) {
        PortOpenResult opened = channel.OpenPort(portName);
        if (opened == PortOpenResult::OpenFailed)
            return answered;
        if (opened != PortOpenResult::Opened) {
            channel.Close();
            return answered;
        }
        for (const ResetSpeedStep& step : kResetSpeeds) {
            if (step.escapeFirst) {
                Response response;
                channel.SendCommand(kEscapeCommand);
                channel.ReadResponse(response.text, sizeof response.text, kEscapeSeconds);
            }
            if (channel.InitialiseAtSpeed(step.speed, pin)) {
                answered = true;
                break;
            }
        }
        if (answered && !resetDone) {
            resetDone = ResetModem(channel);
            if (resetDone) {
                // The modem restarts; the same port is opened and initialised once more, and that
                // second pass does not change the result.
                channel.Close();
                clock_.SleepMs(kAfterResetMs);
                continue;
            }
        }
        channel.Close();
        return answered;
    }
}

bool RunModemTest(void* owner, std::string_view modemName, std::string_view pin,
                  const ModemTestEnvironment& environment) {
    // The whole dialogue is kept in a transcript file, whatever the verdict.
    ModemTranscriptScope transcript(
        std::string(modemName), environment.clock ? *environment.clock : SystemClock(),
        environment.transcriptDirectory.empty() ? ModemTranscriptDirectory()
                                                : environment.transcriptDirectory);
    bool passed = RunModemTestDialogue(owner, modemName, pin, environment);
    transcript.Transcript().Finish(passed);
    return passed;
}

bool RunModemTestDialogue(void* owner, std::string_view modemName, std::string_view pin,
                          const ModemTestEnvironment& environment) {
    ModemOpener opener(environment);
    AtChannel channel(environment.opener ? *environment.opener : DefaultSerialPortOpener(),
                      environment.clock ? *environment.clock : SystemClock());
    TestRun run(channel, owner);

    run.BeginCursor();
    bool opened = opener.OpenModemForTest(modemName, pin, channel);
    run.EndCursor();
    if (!opened)
        return run.Fail(kUnableToAccess);

    run.BeginCursor();
    bool passed = RunDialogue(run, pin);
    run.EndCursor();
    channel.Close();
    return passed;
}

} // namespace tarv
