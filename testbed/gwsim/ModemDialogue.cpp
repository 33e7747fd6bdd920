/*
 * Drives an AT-command modem on a serial port to send SMS. The constructor sets the line speed and
 * a short read gap. Read gathers bytes and parses them again with ParseModemReply until it finds a
 * final result, a prompt where one is allowed, or its time runs out. Prepare must run first: it
 * wakes the modem and chooses PDU mode, or text mode as a fallback, which fixes how Send frames
 * each message. Send issues AT+CMGS, waits for the ">" prompt, writes the body ended by Ctrl-Z and
 * reads the final result; ModemDevicePath finds the device for a modem name.
 */
#include "testbed/gwsim/ModemDialogue.h"

#include "platform/Clock.h"
#include "platform/PlatformConfig.h"
#include "testbed/pdu/SmsPdu.h"

#include <cstdlib>
#include <strings.h>

namespace tarv::gwsim {
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEscape = 0x1B;
constexpr std::uint32_t kGapMs = 20; // a pause this long ends one read of a reply
constexpr std::size_t kReadChunk = 512;
// Read keeps only the last 8192 bytes received. A talkative modem therefore cannot grow the buffer
// without bound, and the final result, which arrives last, stays in view.
constexpr std::size_t kReplyLimit = 8192;
constexpr unsigned kLineSpeed = 115200;

// The lines of a reply, each without its line end; the text after the last line end is the
// line still being received.
bool LineAt(std::string_view text, std::size_t& position, std::string_view& line) {
    // Leading line ends are skipped, and a line counts only once its own line end has arrived:
    // "OK\r\n" yields "OK", while "OK" alone yields nothing yet.
    while (position < text.size() && (text[position] == '\r' || text[position] == '\n'))
        ++position;
    std::size_t end = text.find_first_of("\r\n", position);
    if (position >= text.size() || end == std::string_view::npos)
        return false;
    line = text.substr(position, end - position);
    position = end;
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

unsigned NumberAfter(std::string_view line, std::string_view prefix) {
    // strtoul skips the blank after the colon, so "+CMS ERROR: 500" gives 500; text with no number
    // gives 0.
    return static_cast<unsigned>(std::strtoul(std::string(line.substr(prefix.size())).c_str(), nullptr, 10));
}

} // namespace

ModemReply ParseModemReply(std::string_view text, bool promptAllowed) {
    ModemReply reply;
    std::size_t position = 0;
    std::string_view line;
    // The first final result ends the scan. A "+CMGS:" line before it only records the reference,
    // so "+CMGS: 17\r\n\r\nOK\r\n" gives Ok with reference 17. Echoed commands and other lines are
    // passed over.
    while (LineAt(text, position, line)) {
        if (line == "OK") {
            reply.kind = ModemReply::Kind::Ok;
            return reply;
        }
        if (line == "ERROR" || line == "NO CARRIER") {
            reply.kind = ModemReply::Kind::Error;
            return reply;
        }
        if (StartsWith(line, "+CMS ERROR:")) {
            reply.kind = ModemReply::Kind::CmsError;
            reply.code = NumberAfter(line, "+CMS ERROR:");
            return reply;
        }
        if (StartsWith(line, "+CME ERROR:")) {
            reply.kind = ModemReply::Kind::CmeError;
            reply.code = NumberAfter(line, "+CME ERROR:");
            return reply;
        }
        if (StartsWith(line, "+CMGS:"))
            reply.reference = static_cast<int>(NumberAfter(line, "+CMGS:"));
    }
    // The prompt comes without a line end after it.
    std::size_t last = text.find_last_of("\r\n");
    std::string_view tail = last == std::string_view::npos ? text : text.substr(last + 1);
    // A prompt counts only when no final result was found, the caller allows a prompt, and the
    // text after the last line end starts with ">", as in "\r\n> ".
    if (promptAllowed && StartsWith(tail, ">"))
        reply.kind = ModemReply::Kind::Prompt;
    return reply;
}

std::string ReplyText(const ModemReply& reply) {
    switch (reply.kind) {
    case ModemReply::Kind::Ok:
        return "OK";
    case ModemReply::Kind::Error:
        return "ERROR";
    case ModemReply::Kind::CmsError:
        return "+CMS ERROR: " + std::to_string(reply.code);
    case ModemReply::Kind::CmeError:
        return "+CME ERROR: " + std::to_string(reply.code);
    case ModemReply::Kind::Prompt:
        return ">";
    case ModemReply::Kind::None:
        break;
    }
    // Kind None gives "no answer", the wording error texts use when the modem stayed silent.
    return "no answer";
}

ModemDialogue::ModemDialogue(std::unique_ptr<SerialPort> port, DialogueLimits limits)
    : port_(std::move(port)), limits_(limits) {
    LineSettings settings;
    settings.baud = kLineSpeed;
    port_->SetLineSettings(settings);
    port_->SetTimeouts(CommTimeouts{kGapMs, 0, 0, 0, 0});
}

bool ModemDialogue::Write(std::string_view bytes) {
    // A write counts only if every byte went out within commandMs.
    return port_->Write(bytes.data(), bytes.size(), limits_.commandMs) == static_cast<long>(bytes.size());
}

ModemReply ModemDialogue::Read(unsigned limitMs, bool promptAllowed, std::string* text) {
    std::string received;
    Clock& clock = SystemClock();
    std::uint64_t start = clock.NowMs();
    ModemReply reply;
    char chunk[kReadChunk];
    for (;;) {
        std::uint64_t elapsed = clock.NowMs() - start;
        if (elapsed >= limitMs)
            break;
        long n = port_->Read(chunk, sizeof chunk, static_cast<std::uint32_t>(limitMs - elapsed));
        // A negative read ends the wait at once, while a read of zero bytes just loops until the
        // limit.
        if (n < 0)
            break;
        received.append(chunk, static_cast<std::size_t>(n));
        if (received.size() > kReplyLimit)
            received.erase(0, received.size() - kReplyLimit);
        // The whole buffer is parsed again after each chunk, so a result split across two reads is
        // still found.
        reply = ParseModemReply(received, promptAllowed);
        if (reply.kind != ModemReply::Kind::None)
            break;
    }
    // The raw bytes are handed back whether or not a result was recognised.
    if (text)
        *text = received;
    return reply;
}

ModemReply ModemDialogue::Command(std::string_view command, unsigned limitMs) {
    // Commands end with a carriage return; a failed write yields a reply of kind None, which
    // callers treat as no answer.
    if (!Write(std::string(command) + "\r"))
        return {};
    return Read(limitMs, false);
}

bool ModemDialogue::Prepare(std::string& error) {
    // A message left half-entered by an earlier run is abandoned first.
    Write(std::string(1, kEscape));
    ModemReply reply = Command("AT", limits_.commandMs);
    if (reply.kind == ModemReply::Kind::None)
        reply = Command("AT", limits_.commandMs); // the first AT may only wake the modem
    if (reply.kind != ModemReply::Kind::Ok) {
        error = reply.kind == ModemReply::Kind::None ? "Modem not responding"
                                                     : "Modem answers AT with " + ReplyText(reply);
        return false;
    }
    // ATE0 turns command echo off. Its reply is not checked, since ParseModemReply passes echoed
    // lines over anyway.
    Command("ATE0", limits_.commandMs);
    // PDU mode is tried first, and text mode only when the modem refuses it; textMode_ keeps the
    // choice for every later Send.
    if (Command("AT+CMGF=0", limits_.commandMs).kind == ModemReply::Kind::Ok) {
        textMode_ = false;
        return true;
    }
    reply = Command("AT+CMGF=1", limits_.commandMs);
    if (reply.kind == ModemReply::Kind::Ok) {
        textMode_ = true;
        return true;
    }
    // The error quotes the answer to AT+CMGF=1, the last mode tried.
    error = "Modem does not support SMS (AT+CMGF: " + ReplyText(reply) + ")";
    return false;
}

SendOutcome ModemDialogue::Send(std::string_view number, std::string_view text) {
    SendOutcome outcome;
    std::string command, body;
    if (textMode_) {
        // In text mode the number may start with one "+" and otherwise hold only digits.
        // "+4912345" passes, while "+" alone or "0171-23" is refused before anything reaches the
        // modem.
        std::string digits(number.substr(!number.empty() && number.front() == '+' ? 1 : 0));
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
            outcome.result = SendResult::InvalidMessage;
            outcome.error = "invalid phone number";
            return outcome;
        }
        // Text mode carries what a line can hold: a Ctrl-Z or Esc in the text would end it early.
        if (std::string_view(text).find_first_of(std::string{kCtrlZ, kEscape}) != std::string_view::npos) {
            outcome.result = SendResult::InvalidMessage;
            outcome.error = "message text holds control characters";
            return outcome;
        }
        command = "AT+CMGS=\"" + std::string(number) + "\"";
        body = std::string(text);
    } else {
        pdu::SubmitPdu pdu;
        if (!pdu::EncodeSubmitPdu(number, text, pdu, outcome.error)) {
            outcome.result = SendResult::InvalidMessage;
            return outcome;
        }
        // In PDU mode, AT+CMGS takes the TPDU length in octets, not the length of the hex text
        // written after the prompt.
        command = "AT+CMGS=" + std::to_string(pdu.tpduOctets);
        body = pdu.hex;
    }
    if (!Write(command + "\r")) {
        outcome.error = "Unable to write to modem";
        return outcome;
    }
    ModemReply reply = Read(limits_.promptMs, true);
    if (reply.kind != ModemReply::Kind::Prompt) {
        // Silence instead of a prompt may leave the modem waiting for text, so an Escape is sent
        // to abandon the message; the outcome then sets only an error text.
        if (reply.kind == ModemReply::Kind::None) {
            Write(std::string(1, kEscape));
            outcome.error = "No message prompt from modem";
            return outcome;
        }
        // An error reply to AT+CMGS means the modem turned the message down before any text was
        // sent.
        outcome.result = SendResult::Refused;
        outcome.error = ReplyText(reply);
        return outcome;
    }
    // The Ctrl-Z after the body tells the modem to send the message.
    if (!Write(body + kCtrlZ)) {
        outcome.error = "Unable to write to modem";
        return outcome;
    }
    reply = Read(limits_.sendMs, false);
    switch (reply.kind) {
    case ModemReply::Kind::Ok:
        outcome.result = SendResult::Sent;
        // The reference comes from a "+CMGS:" line read before OK; it keeps ModemReply's default
        // when no such line came.
        outcome.reference = reply.reference;
        return outcome;
    case ModemReply::Kind::None:
        Write(std::string(1, kEscape));
        outcome.error = "No answer from modem after sending";
        return outcome;
    default:
        outcome.result = SendResult::Refused;
        outcome.error = ReplyText(reply);
        return outcome;
    }
}

std::string ModemDevicePath(std::string_view modemName) {
    // Modem names match the platform configuration's entries without regard to case and only at
    // equal length. A name not listed there is taken as a COM port name.
    for (const auto& [name, device] : GetPlatformConfig().modems)
        if (name.size() == modemName.size() && strncasecmp(name.c_str(), modemName.data(), name.size()) == 0)
            return device;
    return ComPortDevicePath(modemName);
}

} // namespace tarv::gwsim
