#include "modem/ModemTester.h"

#include "config/Text.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"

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

constexpr unsigned kResetSeconds = 10;
constexpr unsigned kRadioSeconds = 10;
constexpr unsigned kNetworkSeconds = 10;
constexpr int kRegistrationRounds = 18;
constexpr std::uint32_t kRegistrationPauseMs = 5000;
constexpr int kStorageChecks = 10;
constexpr std::uint32_t kStoragePauseMs = 2000;

constexpr unsigned kPinQuerySeconds = 5;
constexpr unsigned kPinEntrySeconds = 30;
constexpr unsigned kPinSettleSeconds = 25;

constexpr int kSmsServiceRounds = 8;
constexpr std::uint32_t kSmsServicePauseMs = 5000;
constexpr unsigned kSmsServiceSeconds = 30;

constexpr std::uint32_t kAbandonPauseMs = 100;
constexpr unsigned kAbandonSeconds = 5;

constexpr const char kUnableToAccess[] =
    "Unable to access modem, ensure that it is powered on and passes diagnostic tests.";

// One command of the test dialogue with the verdicts its answers can raise. A null text means
// that outcome raises no verdict at this step.
struct CommandStep {
    const char* command;
    unsigned seconds;
    const char* sendFailed; // the command could not be written
    const char* noAnswer;   // nothing came back within the time
    const char* notOk;      // an answer without an OK line; the answer is appended
};

constexpr CommandStep kInitialisation[] = {
    {"ATE0V1\r", 30, "Unable to send initialization command to modem",
     "Error waiting for initialization response from modem", "Error initializing modem --\r\n\r\n"},
    {"ATE0V1\r", 30, "Unable to send initial command to modem",
     "Error waiting for initial response from modem", "Error initialising modem --\r\n\r\n"},
};

constexpr CommandStep kSmsService[] = {
    {"AT+CSMS=0\r", 30, "Unable to send SMS initialization command to modem",
     "Error waiting for SMS initialization response from modem", nullptr},
    {"AT+CSMS=128\r", 30, "Unable to send SMS initialization command to modem",
     "Error waiting for SMS initialization response from modem", nullptr},
};
constexpr const char kSmsServiceQuery[] = "AT+CSMS?\r";

constexpr CommandStep kPduMode = {
    "AT+CMGF=0\r", 30, "Unable to send SMS PDU mode initialization command to modem",
    "Error waiting for SMS PDU mode initialization response from modem", nullptr};
constexpr CommandStep kTextMode = {
    "AT+CMGF=1\r", 30, "Unable to send SMS text mode initialization command to modem",
    "Error waiting for SMS text mode initialization response from modem", nullptr};

// A send probe succeeds when the modem waits for the message body: nothing, or no final code.
struct SendProbe {
    const char* command;
    const char* unsupported;
};
constexpr SendProbe kPduProbe = {"AT+CMGS=86\r",
                                 "Modem does not properly support command for sending SMS (AT+CMGS)"};
constexpr SendProbe kTextProbe = {
    "AT+CMGS=\"123456789\"\r",
    "Modem does not properly support command for sending SMS (AT+CMGS - text mode)"};
constexpr const char kProbeSendFailed[] = "Unable to send SMS message command to modem";
constexpr unsigned kProbeSeconds = 5;

enum class Reply { SendFailed, Nothing, Ok, NotOk };

// The answer buffer of one exchange.
struct Response {
    char text[kResponseCapacity] = {};
    std::size_t size = 0;
    std::string_view View() const { return std::string_view(text, size); }
};

Reply Exchange(AtChannel& channel, const char* command, unsigned seconds, Response& response) {
    if (!channel.SendCommand(command)) {
        response.size = 0;
        response.text[0] = '\0';
        return Reply::SendFailed;
    }
    response.size = channel.ReadResponse(response.text, sizeof response.text, seconds);
    if (response.size == 0)
        return Reply::Nothing;
    return HasOk(response.View()) ? Reply::Ok : Reply::NotOk;
}

bool CommandAccepted(AtChannel& channel, const char* command, unsigned seconds, Response& response) {
    return Exchange(channel, command, seconds, response) == Reply::Ok;
}

// The verdict boxes of one run, and the wait cursor they end.
class TestRun {
  public:
    TestRun(AtChannel& channel, void* owner) : channel_(channel), owner_(owner) {}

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

    // Walks one step; true when the answer had an OK line. On a failure that the step words, the
    // verdict is shown and failed is set.
    bool Step(const CommandStep& step, Response& response, bool& failed) {
        failed = false;
        switch (Exchange(channel_, step.command, step.seconds, response)) {
        case Reply::Ok:
            return true;
        case Reply::SendFailed:
            failed = step.sendFailed != nullptr;
            if (failed)
                Fail(step.sendFailed);
            return false;
        case Reply::Nothing:
            failed = step.noAnswer != nullptr;
            if (failed)
                Fail(step.noAnswer);
            return false;
        case Reply::NotOk:
            failed = step.notOk != nullptr;
            if (failed)
                Fail(step.notOk, &response);
            return false;
        }
        return false;
    }

    AtChannel& Channel() { return channel_; }

  private:
    void Show(const std::string& text, MessageIcon icon) {
        EndCursor();
        MessageBoxRequest request;
        request.text = text.substr(0, kMessageMax);
        request.icon = icon;
        request.owner = owner_;
        ShowMessageBox(request);
    }

    AtChannel& channel_;
    void* owner_;
    int cursor_ = 0;
    bool cursorOn_ = false;
};

// The PIN step: a SIM that reports READY gets no PIN; a PIN the SIM refuses fails the test.
bool UnlockSim(TestRun& run, std::string_view pin) {
    AtChannel& channel = run.Channel();
    Response response;
    Exchange(channel, "AT+CPIN?\r", kPinQuerySeconds, response);
    if (FindNoCase(response.View(), "READY") != kNotFound)
        return true;
    if (!channel.SendCommand(PinCommand(pin)))
        return true;
    response.size = channel.ReadResponse(response.text, sizeof response.text, kPinEntrySeconds);
    if (!HasOk(response.View()))
        return run.Fail("Invalid PIN --\r\n\r\n", &response);
    Exchange(channel, "AT+CPIN?\r", kPinSettleSeconds, response);
    return true;
}

// Asks for SMS service until the modem grants it; a modem whose radio was off gets the network
// and a few more rounds. Only a failed write or a silent modem on the first two commands ends
// the test here.
bool CheckSmsService(TestRun& run) {
    AtChannel& channel = run.Channel();
    Response response;
    for (const CommandStep& step : kSmsService) {
        bool failed = false;
        if (run.Step(step, response, failed))
            return true;
        if (failed)
            return false;
    }
    if (!EnsureRadioOn(channel))
        return true;
    WaitForNetwork(channel);
    for (int round = 0; round < kSmsServiceRounds; ++round) {
        channel.GetClock().SleepMs(kSmsServicePauseMs);
        bool endRound = false;
        for (const CommandStep& step : kSmsService) {
            Reply reply = Exchange(channel, step.command, kSmsServiceSeconds, response);
            if (reply == Reply::Ok)
                return true;
            if (reply == Reply::SendFailed || reply == Reply::Nothing) {
                endRound = true;
                break;
            }
        }
        if (endRound)
            continue;
        Reply reply = Exchange(channel, kSmsServiceQuery, kSmsServiceSeconds, response);
        if (reply == Reply::Ok && FindNoCase(response.View(), "+CSMS:") != kNotFound)
            return true;
    }
    return true;
}

enum class ProbeResult { Waiting, Refused, SendFailed };

// Starts a message; a modem that waits for its body (a prompt, or silence) can send SMS.
ProbeResult ProbeSending(AtChannel& channel, const SendProbe& probe) {
    Response response;
    if (!channel.SendCommand(probe.command))
        return ProbeResult::SendFailed;
    response.size = channel.ReadResponse(response.text, sizeof response.text, kProbeSeconds);
    if (response.size == 0 || !HasFinalResult(response.View()))
        return ProbeResult::Waiting;
    return ProbeResult::Refused;
}

// Drops the half-entered message so the modem is left at its command line.
void AbandonMessage(AtChannel& channel) {
    Response response;
    channel.SendCommand("\x1b");
    channel.GetClock().SleepMs(kAbandonPauseMs);
    channel.SendCommand("\r");
    channel.GetClock().SleepMs(kAbandonPauseMs);
    Exchange(channel, "AT\r", kAbandonSeconds, response);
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
    for (const CommandStep& step : kInitialisation) {
        bool failed = false;
        if (!run.Step(step, response, failed))
            return false;
    }

    if (!CheckSmsService(run))
        return false;

    bool failed = false;
    bool pduMode = run.Step(kPduMode, response, failed);
    if (failed)
        return false;
    const SendProbe& probe = pduMode ? kPduProbe : kTextProbe;
    if (!pduMode) {
        // A modem without PDU mode may still send text; the operator is told of a failed switch
        // and the probe decides.
        Reply reply = Exchange(channel, kTextMode.command, kTextMode.seconds, response);
        if (reply == Reply::SendFailed)
            run.Warn(kTextMode.sendFailed);
        else if (reply == Reply::Nothing)
            run.Warn(kTextMode.noAnswer);
    }
    switch (ProbeSending(channel, probe)) {
    case ProbeResult::SendFailed:
        return run.Fail(kProbeSendFailed);
    case ProbeResult::Refused:
        return run.Fail(probe.unsupported);
    case ProbeResult::Waiting:
        break;
    }
    AbandonMessage(channel);
    return run.Succeed(pduMode ? "Modem successfully tested!"
                               : "Modem successfully tested!\r\n\r\nModem supports text messages only.");
}

} // namespace

bool IsDirectPortName(std::string_view name) {
    if (name.size() < 4 || FindNoCase(name.substr(0, 3), "COM") != 0 || name.back() != ':')
        return false;
    for (char c : name.substr(3, name.size() - 4)) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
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
    Response response;
    if (CommandAccepted(channel, "AT+CFUN=?\r", kResetSeconds, response) &&
        CfunAcceptsResetParameter(response.View()) &&
        CommandAccepted(channel, "AT+CFUN=1,1\r", kResetSeconds, response))
        return true;
    if (CommandAccepted(channel, "AT*E2RESET=?\r", kResetSeconds, response) &&
        CommandAccepted(channel, "AT*E2RESET\r", kResetSeconds, response))
        return true;
    if (CommandAccepted(channel, "AT!RESET\r", kResetSeconds, response))
        return true;
    return CommandAccepted(channel, "AT+CFUN=1\r", kResetSeconds, response);
}

bool EnsureRadioOn(AtChannel& channel) {
    Response response;
    Reply reply = Exchange(channel, "AT+CFUN?\r", kRadioSeconds, response);
    if (reply == Reply::SendFailed || reply == Reply::Nothing ||
        ParseRadioState(response.View()) != RadioState::Off)
        return false;
    channel.SendCommand("AT+CFUN=1\r");
    response.size = channel.ReadResponse(response.text, sizeof response.text, kRadioSeconds);
    return response.size > 0 && HasOk(response.View());
}

bool WaitForNetwork(AtChannel& channel) {
    Response response;
    EnsureRadioOn(channel);
    for (int round = 0; round < kRegistrationRounds; ++round) {
        Reply reply = Exchange(channel, "AT+COPS?\r", kNetworkSeconds, response);
        if (reply == Reply::SendFailed || reply == Reply::Nothing)
            return false;
        OperatorState state = ParseOperatorState(response.View());
        if (state == OperatorState::NoReport)
            continue;
        if (state == OperatorState::NotRegistered) {
            channel.GetClock().SleepMs(kRegistrationPauseMs);
            continue;
        }
        for (int check = 0; check < kStorageChecks; ++check) {
            reply = Exchange(channel, "AT+CPMS?\r", kNetworkSeconds, response);
            if (reply == Reply::SendFailed || reply == Reply::Nothing)
                return false;
            if (response.View().find("+CMS ERROR") == std::string_view::npos)
                return true;
            channel.GetClock().SleepMs(kStoragePauseMs);
        }
        return false;
    }
    return false;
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
