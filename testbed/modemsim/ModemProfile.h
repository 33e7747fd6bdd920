#pragma once
// The simulated GSM modem: an AT command interpreter that behaves like a modem of a chosen kind.
// It is fed the bytes the host wrote, with the line speed the host set at the time, and returns
// the bytes the modem sends back. It has no I/O of its own, so the pseudo-terminal program and
// the tests drive the same code.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::modemsim {

enum class SendAnswer { Prompt, Ok, Error };
enum class ResetCommand { Cfun, E2Reset, Bang, None };

// The packet-data network behind the modem: what it accepts, and the data interface the modem
// brings up when a context is activated. Read from a file (--packet-data FILE, lines key=value:
// apn, login, password, interface, address, service=no, context=<cid>,<apn>), so that no password
// stands on a command line.
struct PacketDataProfile {
    std::string apn;   // the one APN the network knows (empty: any)
    std::string login; // the credentials it accepts (both empty: any)
    std::string password;
    std::string dataInterface;                // brought up on activation, taken down after
    std::string dataAddress;                  // address/prefix given to the data interface
    bool service = true;                      // registered for packet data
    std::map<unsigned, std::string> contexts; // contexts defined when the modem starts
};

// Reads a packet-data file; false with a reason when it cannot be read or holds an unknown key.
bool ReadPacketDataProfile(const std::string& file, PacketDataProfile& profile, std::string& error);

// The kind of modem to be. The defaults make an ideal PDU-mode modem that answers at any speed.
struct ModemProfile {
    unsigned onlySpeed = 0;                     // answer only while the line runs at this speed (0: any)
    bool silent = false;                        // never answer anything
    bool textOnly = false;                      // refuses PDU mode (AT+CMGF=0)
    std::string pin;                            // the SIM asks for this PIN (empty: no PIN)
    bool radioOff = false;                      // the radio starts off, until AT+CFUN=1
    unsigned registerAfter = 0;                 // AT+COPS? polls (with the radio on) before registration
    bool rejectCsms = false;                    // AT+CSMS=... and AT+CSMS? answer with an error
    SendAnswer sendAnswer = SendAnswer::Prompt; // answer to AT+CMGS
    unsigned cmsError = 500;                    // the +CMS ERROR code of refused SMS commands
    unsigned storageErrors = 0;                 // AT+CPMS? answers +CMS ERROR this many times first
    ResetCommand reset = ResetCommand::Cfun;    // the reset command the modem accepts
    bool refuseMessages = false;                // a message body sent after the prompt gets +CMS ERROR
    std::string serviceCentre = "+4790002100";  // what AT+CSCA? reports
    PacketDataProfile packetData;
};

// A message the modem was asked to send: the body as received, and what it says.
struct SentMessage {
    std::string body;      // PDU hexadecimal text (PDU mode) or the text itself (text mode)
    std::string number;    // destination
    std::string text;      // UTF-8
    bool accepted = false; // answered with +CMGS (false: +CMS ERROR)
    std::string error;     // why the modem refused it
};

// Parses command-line options into a profile; false with a reason for a bad option.
bool ParseProfileOptions(const std::vector<std::string>& args, ModemProfile& profile, std::string& logFile,
                         std::string& error);

class AtInterpreter {
  public:
    explicit AtInterpreter(ModemProfile profile);

    // Takes bytes the host wrote at lineSpeed and returns what the modem answers.
    std::string Feed(std::string_view bytes, unsigned lineSpeed);

    // Every command line the modem acted on, without its "\r"; a sent message as "SEND <body>",
    // an abandoned one as "CANCEL".
    const std::vector<std::string>& Transcript() const { return transcript_; }

    // Every message body that ended with Ctrl-Z, in order.
    const std::vector<SentMessage>& Messages() const { return messages_; }

    bool RadioOn() const { return radioOn_; }

    // Called when the data link goes up (a context was activated) or down (the last one ended).
    void SetDataLinkHandler(std::function<void(bool up)> handler) { dataLink_ = std::move(handler); }
    bool DataLinkUp() const { return !activeContexts_.empty(); }
    bool EchoOn() const { return echo_; }

  private:
    void Restart();
    std::string Execute(std::string line);
    std::string Basic(std::string_view commands);
    std::string Extended(std::string_view command, std::string_view original);
    std::string FinishMessage(bool send);
    std::string Info(std::string_view text) const;
    std::string Final(bool ok) const;
    std::string CmeError(unsigned code) const;
    std::string CmsError(unsigned code) const;
    bool SimLocked() const;
    std::string PacketData(std::string_view command, std::string_view argument, std::string_view original);

    ModemProfile profile_;
    std::string line_;
    std::string body_;
    bool inMessage_ = false;
    bool echo_ = true;
    bool verbose_ = true;
    bool radioOn_ = true;
    bool pinEntered_ = false;
    unsigned wrongPins_ = 0;
    unsigned operatorPolls_ = 0;
    unsigned storageErrorsLeft_ = 0;
    int messageFormat_ = 0;
    unsigned messageReference_ = 0;
    unsigned promptLength_ = 0; // AT+CMGS=<length> of the message being entered (PDU mode)
    std::string promptNumber_;  // AT+CMGS="<number>" of the message being entered (text mode)
    std::string serviceCentre_;
    std::vector<std::string> transcript_;
    std::vector<SentMessage> messages_;

    struct Credentials {
        unsigned protocol = 0;
        std::string login;
        std::string password;
    };
    std::map<unsigned, std::string> contexts_; // cid -> APN
    std::map<unsigned, Credentials> credentials_;
    std::map<unsigned, bool> activeContexts_;
    std::function<void(bool)> dataLink_;
};

} // namespace tarv::modemsim
