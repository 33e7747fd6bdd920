#pragma once
// The modem's side of a packet-data dial: the AT dialogue that defines, authorises, activates and
// deactivates a context, over a serial port and a clock the caller hands in (the module uses the
// termios port and the system clock; tests use a fake modem and a fake clock).

#include "libs/waplink/PacketData.h"
#include "platform/Clock.h"
#include "platform/Serial.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarv::waplink {

// How long each kind of command may take. Activation waits on the network.
inline constexpr std::uint32_t kCommandWaitMs = 5000;
inline constexpr std::uint32_t kActivationWaitMs = 150000;

struct AtReply {
    bool answered = false; // a final result code came within the wait
    FinalResult final;
    std::string text;
};

// One command at a time on an open port. A secret command is sent like any other; the flag only
// promises that the caller never shows or logs its text.
class AtSession {
  public:
    AtSession(SerialPort& port, Clock& clock) : port_(port), clock_(clock) {}
    AtReply Command(std::string_view command, std::uint32_t waitMs = kCommandWaitMs);

  private:
    SerialPort& port_;
    Clock& clock_;
};

enum class Authentication { Pap = 1, Chap = 2 };

struct DialSettings {
    std::string apn;
    std::string login;
    std::string password;
    Authentication authentication = Authentication::Pap;
};

struct ActiveContext {
    unsigned cid = 0;
    std::string address; // what AT+CGPADDR reported
};

// Opens a listed modem (or a port name) for the packet-data dialogue: raw 8N1 at the listed speed,
// reads that return at once. nullptr with error filled when it cannot be had.
std::unique_ptr<SerialPort> OpenModemForData(std::string_view modem, SerialPortOpener& opener,
                                             std::string& node, OsError& error);

// The context number for apn (mode 0 or 1, as ModemGetCIDForAPN); 0 when none or the modem does
// not answer.
unsigned QueryContextForApn(AtSession& session, std::string_view apn, int mode);

// Refuses settings a command could not carry; 0 when they may be sent, else kSettingsRefused.
unsigned CheckDialSettings(const DialSettings& settings);

// Registration, context definition, credentials, activation and the address. Returns 0 with
// context filled when the context is up; otherwise a dial error, with any context this call
// activated already deactivated.
unsigned ActivateContext(AtSession& session, const DialSettings& settings, ActiveContext& context);

// Deactivates the context; false when the modem refused or did not answer.
bool DeactivateContext(AtSession& session, unsigned cid);

} // namespace tarv::waplink
