#pragma once
// How the simulated SMS service talks to its modem: the AT dialogue that sends one message, in
// PDU mode (AT+CMGS=<length>, the PDU, Ctrl-Z) or, where the modem has only that, in text mode
// (AT+CMGS="<number>", the text, Ctrl-Z). Replies are parsed once into a ModemReply; the parser is
// a pure function apart from the port that feeds it.

#include "platform/Serial.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarv::gwsim {

struct ModemReply {
    enum class Kind { None, Ok, Error, CmsError, CmeError, Prompt };
    Kind kind = Kind::None; // None: no final result (yet)
    unsigned code = 0;      // of +CMS ERROR / +CME ERROR
    int reference = -1;     // of a "+CMGS: <reference>" line before OK
};

// The final result of what the modem sent so far: an OK, ERROR, +CMS ERROR: n or +CME ERROR: n
// line, or, when promptAllowed, the message prompt "> ". None while none has come.
ModemReply ParseModemReply(std::string_view text, bool promptAllowed);

// The reply's text as a log or error file shows it ("+CMS ERROR: 500", "ERROR", ...).
std::string ReplyText(const ModemReply& reply);

// The time limits of the dialogue, in milliseconds.
struct DialogueLimits {
    unsigned commandMs = 3000; // a plain command's reply
    unsigned promptMs = 5000;  // the prompt after AT+CMGS
    unsigned sendMs = 30000;   // the reply after the message body
};

enum class SendResult {
    Sent,          // +CMGS and OK: reference holds the message reference
    Refused,       // the modem or network refused the message: error holds the reply
    ModemFailure,  // the modem did not answer or does not send SMS: error says how
    InvalidMessage // the message cannot be sent at all (bad number, too long): error says why
};

struct SendOutcome {
    SendResult result = SendResult::ModemFailure;
    std::string error;
    int reference = -1;
};

// One modem on an open port, brought to command mode with echo off and its message format chosen.
class ModemDialogue {
  public:
    ModemDialogue(std::unique_ptr<SerialPort> port, DialogueLimits limits = {});

    // AT, ATE0, then PDU mode (AT+CMGF=0) or, refused, text mode (AT+CMGF=1). False, with error
    // set, when the modem does not answer or takes neither mode.
    bool Prepare(std::string& error);
    bool TextMode() const { return textMode_; }

    SendOutcome Send(std::string_view number, std::string_view text);

  private:
    bool Write(std::string_view bytes);
    // Reads until a final result (or the prompt, when allowed) or the limit.
    ModemReply Read(unsigned limitMs, bool promptAllowed, std::string* text = nullptr);
    ModemReply Command(std::string_view command, unsigned limitMs);

    std::unique_ptr<SerialPort> port_;
    DialogueLimits limits_;
    bool textMode_ = false;
};

// The device node of a modem name: a modem of the platform configuration's [Modems] list by its
// friendly name, else the port name's device (COMn through [ComPorts], or a path).
std::string ModemDevicePath(std::string_view modemName);

} // namespace tarv::gwsim
