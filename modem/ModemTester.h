#pragma once
// The modem test: decides whether a GSM modem can serve the SMS gateway. It opens the modem (a
// listed modem by friendly name, or a direct port "COMn:"), finds a working line speed, resets a
// modem that does not answer, unlocks the SIM, waits for the radio and the network, checks SMS
// service and message format support, and tells the operator the verdict in a message box. It
// writes no configuration; the caller decides what to store on success.

#include "modem/AtChannel.h"
#include "modem/ModemList.h"
#include "platform/Clock.h"
#include "platform/Serial.h"

#include <string>
#include <string_view>

namespace tarv {

// What a test reaches the world through. Defaults: termios ports, the system clock, the real
// by-id directory.
struct ModemTestEnvironment {
    SerialPortOpener* opener = nullptr;
    Clock* clock = nullptr;
    std::string serialByIdDirectory = kSerialByIdDirectory;
    std::string transcriptDirectory; // empty: the site's (ModemTranscriptDirectory)
};

// Runs a whole test and shows every verdict itself. True only when the modem supports SMS (in
// PDU mode, or in text mode only). owner is the window the verdict boxes belong to.
// The dialogue is recorded in a transcript file (modem/ModemTranscript.h).
bool RunModemTest(void* owner, std::string_view modemName, std::string_view pin,
                  const ModemTestEnvironment& environment = {});

// RunModemTest without the transcript.
bool RunModemTestDialogue(void* owner, std::string_view modemName, std::string_view pin,
                          const ModemTestEnvironment& environment = {});

// True when name is "COM" (any case), digits (possibly none) and a final colon: a direct port.
bool IsDirectPortName(std::string_view name);

// One test's opening state: the port behind the modem, and whether the reset-and-retry has been
// used up.
class ModemOpener {
  public:
    explicit ModemOpener(const ModemTestEnvironment& environment);

    // Opens the modem into channel, at a speed it answers at (direct ports) or on its listed
    // node. A direct port that answers at no speed, or a listed modem that cannot be opened, gets
    // one reset-and-retry through its port. False after every attempt failed.
    bool OpenModemForTest(std::string_view name, std::string_view pin, AtChannel& channel);

    // Opens the port, tries the reset speeds with escapes between them and, when the modem
    // answered, resets it once, waits 15 seconds and initialises it again. True when the modem
    // answered at some speed on the first pass.
    bool ResetAndReinitialise(std::string_view portName, std::string_view pin);

    const std::string& PortName() const { return portName_; }
    bool Retried() const { return retried_; }

  private:
    SerialPortOpener& opener_;
    Clock& clock_;
    std::string byIdDirectory_;
    std::string portName_;
    bool retried_ = false;
};

// True when one of the reset commands was accepted.
bool ResetModem(AtChannel& channel);

// True when the radio was found off and was switched on.
bool EnsureRadioOn(AtChannel& channel);

// True when the modem is registered and its SMS storage answers.
bool WaitForNetwork(AtChannel& channel);

// Reply parsers, kept apart from the I/O so they can be checked on their own.
enum class RadioState { Unknown, On, Off };
// "+CFUN: 1" is on, any other state off; no "+CFUN:" at all is unknown.
RadioState ParseRadioState(std::string_view reply);
// True when "+CFUN: (...)" is followed by a second parameter list, the reset parameter.
bool CfunAcceptsResetParameter(std::string_view reply);
enum class OperatorState { NoReport, NotRegistered, Registered };
// "+COPS: <mode>,..." (an operator named after the mode) is registered; "+COPS: <mode>" alone
// is not; a reply without "+COPS:" is no report.
OperatorState ParseOperatorState(std::string_view reply);

} // namespace tarv
