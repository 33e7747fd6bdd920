/*
 * Implements the simulated modem's AT command interpreter and the parsing of the options that
 * choose its profile. Feed splits the host's bytes into command lines, or into a message body
 * while an AT+CMGS prompt is open. Execute trims and records each line, then hands it to Basic for
 * single-letter commands or to Extended for commands that start with +, *, !, ^ or $. Every reply
 * is built by Info, Final, CmeError and CmsError, whose format follows the verbose flag. Restart,
 * run by the constructor and by an accepted reset command, resets the session state; the PIN
 * failure count, the message reference, serviceCentre_, the transcript and the sent messages are
 * kept.
 */
#include "testbed/modemsim/ModemProfile.h"

#include "testbed/pdu/SmsPdu.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tarv::modemsim {
namespace {

// Ctrl-Z ends a message body and sends it; Escape abandons the body, or clears a half-typed
// command line.
constexpr char kCtrlZ = 0x1A;
constexpr char kEscape = 0x1B;
constexpr char kBackspace = 0x08;
// Characters past this length are dropped from a command line without any error.
constexpr std::size_t kLineMax = 1024;
// After this many wrong PINs, AT+CPIN? reports SIM PUK and every further AT+CPIN= answers with the
// PUK-required error.
constexpr unsigned kPinAttempts = 3;

// Numeric codes sent after "+CME ERROR:" and "+CMS ERROR:".
constexpr unsigned kCmeNotAllowed = 3;
constexpr unsigned kCmeSimPinRequired = 11;
constexpr unsigned kCmeSimPukRequired = 12;
constexpr unsigned kCmeIncorrectPassword = 16;
constexpr unsigned kCmsSimBusy = 314;
constexpr unsigned kCmsInvalidPduParameter = 304;
constexpr unsigned kCmsInvalidTextParameter = 305;

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Only 1 to 9 decimal digits are accepted, so the value always fits in a 32-bit unsigned. Signs,
// spaces and an empty string are refused, so "12a" and "-1" both return false.
bool ParseNumber(const std::string& text, unsigned& value) {
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    value = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

// Removes a single pair of enclosing quotes. A lone quote character, or text quoted at only one
// end, is returned unchanged.
std::string Unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

} // namespace

// Each option can be written "--name=value" or "--name value". Flags ignore any "=value". Parsing
// stops at the first bad option and sets error, but profile fields set by earlier options stay
// set.
bool ParseProfileOptions(const std::vector<std::string>& args, ModemProfile& profile, std::string& logFile,
                         std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        std::size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Takes the next argument only when no "=value" was given, so a value-taking option left
        // at the end of the list produces "needs a value".
        auto takeValue = [&]() {
            if (!hasValue && i + 1 < args.size()) {
                value = args[++i];
                hasValue = true;
            }
            if (!hasValue)
                error = name + " needs a value";
            return hasValue;
        };
        auto takeNumber = [&](unsigned& number) {
            if (!takeValue())
                return false;
            if (!ParseNumber(value, number)) {
                error = name + ": not a number: " + value;
                return false;
            }
            return true;
        };
        if (name == "--speed") {
            if (!takeNumber(profile.onlySpeed))
                return false;
        } else if (name == "--silent") {
            profile.silent = true;
        } else if (name == "--text-only") {
            profile.textOnly = true;
        } else if (name == "--pin") {
            if (!takeValue())
                return false;
            profile.pin = value;
        } else if (name == "--radio-off") {
            profile.radioOff = true;
        } else if (name == "--register-after") {
            if (!takeNumber(profile.registerAfter))
                return false;
        } else if (name == "--reject-csms") {
            profile.rejectCsms = true;
        } else if (name == "--cmgs") {
            if (!takeValue())
                return false;
            if (value == "prompt")
                profile.sendAnswer = SendAnswer::Prompt;
            else if (value == "ok")
                profile.sendAnswer = SendAnswer::Ok;
            else if (value == "error")
                profile.sendAnswer = SendAnswer::Error;
            else {
                error = "--cmgs takes prompt, ok or error";
                return false;
            }
        } else if (name == "--cms-error") {
            if (!takeNumber(profile.cmsError))
                return false;
        } else if (name == "--storage-errors") {
            if (!takeNumber(profile.storageErrors))
                return false;
        } else if (name == "--reset") {
            if (!takeValue())
                return false;
            if (value == "cfun")
                profile.reset = ResetCommand::Cfun;
            else if (value == "e2reset")
                profile.reset = ResetCommand::E2Reset;
            else if (value == "bang")
                profile.reset = ResetCommand::Bang;
            else if (value == "none")
                profile.reset = ResetCommand::None;
            else {
                error = "--reset takes cfun, e2reset, bang or none";
                return false;
            }
        } else if (name == "--refuse-messages") {
            profile.refuseMessages = true;
        } else if (name == "--smsc") {
            if (!takeValue())
                return false;
            profile.serviceCentre = value;
        } else if (name == "--packet-data") {
            // The packet-data settings come from the named file. Any error text is left for
            // ReadPacketDataProfile to set.
            if (!takeValue() || !ReadPacketDataProfile(value, profile.packetData, error))
                return false;
        } else if (name == "--log") {
            if (!takeValue())
                return false;
            logFile = value;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    return true;
}

// serviceCentre_ is copied only here and not in Restart, so a number set with AT+CSCA= survives a
// modem reset.
AtInterpreter::AtInterpreter(ModemProfile profile) : profile_(std::move(profile)) {
    serviceCentre_ = profile_.serviceCentre;
    Restart();
}

// wrongPins_ is not cleared here, so a SIM that reached the PUK state stays there across resets.
// pinEntered_ is cleared, so a reset locks a PIN-protected SIM again.
void AtInterpreter::Restart() {
    line_.clear();
    body_.clear();
    inMessage_ = false;
    echo_ = true;
    verbose_ = true;
    radioOn_ = !profile_.radioOff;
    pinEntered_ = false;
    operatorPolls_ = 0;
    storageErrorsLeft_ = profile_.storageErrors;
    messageFormat_ = profile_.textOnly ? 1 : 0;
    contexts_ = profile_.packetData.contexts;
    credentials_.clear();
    // Must be read before the active contexts are cleared, so that the handler is told the link
    // went down only when it was up.
    bool wasUp = !activeContexts_.empty();
    activeContexts_.clear();
    if (wasUp && dataLink_)
        dataLink_(false);
}

// A partial line already buffered is discarded while the modem is deaf, so a later command sent at
// the right speed starts clean.
std::string AtInterpreter::Feed(std::string_view bytes, unsigned lineSpeed) {
    // At a speed the modem does not run at, what arrives is noise: nothing is understood.
    if (profile_.silent || (profile_.onlySpeed != 0 && lineSpeed != profile_.onlySpeed)) {
        line_.clear();
        return {};
    }
    std::string out;
    for (char c : bytes) {
        // In message mode every byte except Ctrl-Z and Escape goes into the body, including CR and
        // LF. The Ctrl-Z and Escape themselves are never echoed.
        if (inMessage_) {
            if (c == kCtrlZ || c == kEscape) {
                out += FinishMessage(c == kCtrlZ);
            } else {
                body_ += c;
                if (echo_)
                    out += c;
            }
            continue;
        }
        // The CR that ends a line is echoed before that line's reply.
        if (echo_ && c != kEscape)
            out += c;
        if (c == '\r') {
            // line_ is cleared after the move because a moved-from string has no guaranteed
            // contents.
            std::string line = std::move(line_);
            line_.clear();
            out += Execute(std::move(line));
        } else if (c == kBackspace) {
            if (!line_.empty())
                line_.pop_back();
        } else if (c == kEscape) {
            line_.clear();
        } else if (c != '\n' && line_.size() < kLineMax) {
            line_ += c;
        }
    }
    return out;
}

// Lines that do not start with "AT" in any case, including the empty line a lone CR makes, get no
// reply and are not recorded.
std::string AtInterpreter::Execute(std::string line) {
    // "+++" is the data-mode escape; the modem is in command mode already and takes the rest.
    std::size_t plus = 0;
    while (plus < 3 && plus < line.size() && line[plus] == '+')
        ++plus;
    if (plus == 3)
        line.erase(0, 3);
    while (!line.empty() && line.front() == ' ')
        line.erase(0, 1);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (line.size() < 2 || Upper(line.substr(0, 2)) != "AT")
        return {};
    // The transcript and the log never hold a password.
    if (Upper(line).rfind("AT+CGAUTH=", 0) == 0 && std::count(line.begin(), line.end(), '"') >= 4)
        transcript_.push_back(line.substr(0, line.find('"', line.find('"') + 1) + 1) + ",\"***\"");
    else
        transcript_.push_back(line);
    std::string_view rest = std::string_view(line).substr(2);
    if (rest.empty())
        return Final(true);
    char first = rest.front();
    // The upper-cased text is used for matching. The original is passed along so that arguments
    // such as a PIN, an APN or a number keep their case.
    if (first == '+' || first == '*' || first == '!' || first == '^' || first == '$')
        return Extended(Upper(rest), rest);
    return Basic(Upper(rest));
}

// Reads letters, each with optional digits, so "E0V1" sets echo off and verbose on. A missing
// number counts as 0, so "ATE" turns echo off. An unknown letter answers ERROR, but changes made
// by earlier letters on the same line stay. The final code uses the new verbose_, so "ATV0"
// answers "0\r".
std::string AtInterpreter::Basic(std::string_view commands) {
    std::size_t i = 0;
    bool ampersand = false;
    std::string info;
    while (i < commands.size()) {
        char letter = commands[i++];
        if (letter == ' ')
            continue;
        if (letter == '&') {
            ampersand = true;
            continue;
        }
        unsigned value = 0;
        while (i < commands.size() && commands[i] >= '0' && commands[i] <= '9')
            value = value * 10 + static_cast<unsigned>(commands[i++] - '0');
        if (ampersand) {
            ampersand = false;
            // AT&F only restores echo and verbose. &C, &D, &K and &W are accepted and change
            // nothing; any other & command answers ERROR.
            if (letter == 'F') {
                echo_ = true;
                verbose_ = true;
            } else if (letter != 'C' && letter != 'D' && letter != 'K' && letter != 'W') {
                return Final(false);
            }
            continue;
        }
        switch (letter) {
        case 'E':
            echo_ = value != 0;
            break;
        case 'V':
            verbose_ = value != 0;
            break;
        // ATZ does not call Restart; it only turns echo and verbose back on.
        case 'Z':
            echo_ = true;
            verbose_ = true;
            break;
        case 'I':
            info += Info("TARV MODEMSIM");
            break;
        case 'H':
        case 'Q':
        case 'X':
        case 'L':
        case 'M':
        case 'S':
            break;
        default:
            return Final(false);
        }
    }
    return info + Final(true);
}

// The SIM is locked only when the profile sets a PIN and it has not been entered since the last
// Restart.
bool AtInterpreter::SimLocked() const {
    return !profile_.pin.empty() && !pinEntered_;
}

// The order of the checks decides which commands work without the SIM. Identity, radio, PIN, reset
// and signal commands come first, then +CG and +CMEE commands. After those, only the listed SMS
// and network commands need an unlocked SIM, and everything else answers ERROR.
std::string AtInterpreter::Extended(std::string_view command, std::string_view original) {
    std::string_view argument;
    std::size_t eq = command.find('=');
    // The offset found in the upper-cased copy also works in the original, because upper-casing
    // keeps the length.
    if (eq != std::string_view::npos)
        argument = original.substr(eq + 1);

    if (command == "+CFUN?")
        return Info(radioOn_ ? "+CFUN: 1" : "+CFUN: 0") + Final(true);
    if (command == "+CFUN=?")
        return Info(profile_.reset == ResetCommand::Cfun ? "+CFUN: (0,1,4),(0,1)" : "+CFUN: (0,1,4)") +
               Final(true);
    // AT+CFUN=<fun>[,<rst>]. A reset value of 1 restarts the modem only when the profile's reset
    // command is Cfun; any other reset value is ignored.
    if (StartsWith(command, "+CFUN=")) {
        std::string args(argument);
        std::string function = args.substr(0, args.find(','));
        std::string resetArg = args.find(',') == std::string::npos ? "" : args.substr(args.find(',') + 1);
        unsigned fun = 0, rst = 0;
        if (!ParseNumber(function, fun) || (!resetArg.empty() && !ParseNumber(resetArg, rst)))
            return Final(false);
        if (rst == 1) {
            if (profile_.reset != ResetCommand::Cfun)
                return Final(false);
            // The OK is built before Restart turns verbose back on, so after ATV0 the reply to
            // AT+CFUN=1,1 is "0\r".
            std::string ok = Final(true);
            Restart();
            return ok;
        }
        if (fun == 1)
            radioOn_ = true;
        else if (fun == 0 || fun == 4)
            radioOn_ = false;
        else
            return Final(false);
        return Final(true);
    }
    if (command == "*E2RESET=?")
        return Final(profile_.reset == ResetCommand::E2Reset);
    // Each reset command is accepted only when it is the one the profile names; otherwise the
    // answer is ERROR.
    if (command == "*E2RESET" || command == "!RESET") {
        ResetCommand needed = command == "!RESET" ? ResetCommand::Bang : ResetCommand::E2Reset;
        if (profile_.reset != needed)
            return Final(false);
        std::string ok = Final(true);
        Restart();
        return ok;
    }
    if (command == "+CPIN?") {
        if (!SimLocked())
            return Info("+CPIN: READY") + Final(true);
        return Info(wrongPins_ >= kPinAttempts ? "+CPIN: SIM PUK" : "+CPIN: SIM PIN") + Final(true);
    }
    // A PIN sent to an unlocked SIM gets error 3. Every wrong PIN adds to wrongPins_ until the
    // limit is reached.
    if (StartsWith(command, "+CPIN=")) {
        if (!SimLocked())
            return CmeError(kCmeNotAllowed);
        if (wrongPins_ >= kPinAttempts)
            return CmeError(kCmeSimPukRequired);
        if (Unquote(argument) == profile_.pin) {
            pinEntered_ = true;
            wrongPins_ = 0;
            return Final(true);
        }
        ++wrongPins_;
        return CmeError(kCmeIncorrectPassword);
    }
    // These identity commands are tested before the general +CG branch, so +CGMI, +CGMM, +CGMR and
    // +CGSN never reach PacketData. Any other +CGM command answers ERROR.
    if (StartsWith(command, "+CGM") || command == "+CGSN") {
        if (command == "+CGMI")
            return Info("TARV") + Final(true);
        if (command == "+CGMM")
            return Info("MODEMSIM") + Final(true);
        if (command == "+CGMR")
            return Info("1.0") + Final(true);
        if (command == "+CGSN")
            return Info("490154203237518") + Final(true);
        return Final(false);
    }
    if (command == "+CSQ")
        return Info(radioOn_ ? "+CSQ: 20,99" : "+CSQ: 99,99") + Final(true);

    if (StartsWith(command, "+CG") || StartsWith(command, "+CMEE"))
        return PacketData(command, argument, original);

    // Everything below needs the SIM.
    bool simCommand = StartsWith(command, "+COPS") || StartsWith(command, "+CREG") ||
                      StartsWith(command, "+CPMS") || StartsWith(command, "+CSMS") ||
                      StartsWith(command, "+CMGF") || StartsWith(command, "+CMGS") ||
                      StartsWith(command, "+CSCA");
    if (!simCommand)
        return Final(false);
    if (SimLocked())
        return CmeError(kCmeSimPinRequired);

    // With registerAfter = 2 and the radio on, the first two AT+COPS? answer "+COPS: 0" and raise
    // operatorPolls_ to 2, so the third reports the operator. AT+CREG? never advances the count
    // and reports status 2 until then. Polls made while the radio is off do not count.
    bool registered = radioOn_ && operatorPolls_ >= profile_.registerAfter;
    if (command == "+COPS?") {
        if (radioOn_ && !registered)
            ++operatorPolls_;
        return Info(registered ? "+COPS: 0,0,\"TARV TEST\"" : "+COPS: 0") + Final(true);
    }
    if (command == "+CREG?")
        return Info(registered ? "+CREG: 0,1" : "+CREG: 0,2") + Final(true);
    // The first storageErrors queries after each Restart answer SIM busy (314); later queries
    // report the storage.
    if (command == "+CPMS?") {
        if (storageErrorsLeft_ > 0) {
            --storageErrorsLeft_;
            return CmsError(kCmsSimBusy);
        }
        return Info("+CPMS: \"SM\",0,30,\"SM\",0,30,\"SM\",0,30") + Final(true);
    }
    if (command == "+CSMS?") {
        if (profile_.rejectCsms)
            return CmsError(profile_.cmsError);
        return Info("+CSMS: 0,1,1,1") + Final(true);
    }
    // Only services 0, 1 and 128 are accepted.
    if (StartsWith(command, "+CSMS=")) {
        unsigned service = 0;
        if (profile_.rejectCsms || !ParseNumber(std::string(argument), service) ||
            (service != 0 && service != 1 && service != 128))
            return CmsError(profile_.cmsError);
        return Info("+CSMS: 1,1,1") + Final(true);
    }
    if (command == "+CMGF?")
        return Info(messageFormat_ == 0 ? "+CMGF: 0" : "+CMGF: 1") + Final(true);
    if (command == "+CMGF=?")
        return Info(profile_.textOnly ? "+CMGF: (1)" : "+CMGF: (0,1)") + Final(true);
    // The format commands match the exact text, so "AT+CMGF=01" falls through to ERROR.
    if (command == "+CMGF=0") {
        if (profile_.textOnly)
            return Final(false);
        messageFormat_ = 0;
        return Final(true);
    }
    if (command == "+CMGF=1") {
        messageFormat_ = 1;
        return Final(true);
    }
    // The type is 145 when the stored number starts with "+", otherwise 129.
    if (command == "+CSCA?")
        return Info("+CSCA: \"" + serviceCentre_ + "\"," +
                    (StartsWith(serviceCentre_, "+") ? "145" : "129")) +
               Final(true);
    // Only the number before the first comma is used, and any type given after it is ignored. An
    // empty or "" number answers error 305.
    if (StartsWith(command, "+CSCA=")) {
        std::string args(argument);
        std::string number = Unquote(args.substr(0, args.find(',')));
        if (number.empty())
            return CmsError(kCmsInvalidTextParameter);
        serviceCentre_ = number;
        return Final(true);
    }
    // PDU mode needs a decimal length and text mode a quoted number. The Ok and Error answers
    // reply at once, with no prompt and nothing recorded. Prompt opens message mode and returns
    // "\r\n> " with no final result code.
    if (StartsWith(command, "+CMGS=")) {
        unsigned length = 0;
        bool pduArgument = ParseNumber(std::string(argument), length);
        bool textArgument = !argument.empty() && argument.front() == '"';
        if (messageFormat_ == 0 && !pduArgument)
            return CmsError(kCmsInvalidPduParameter);
        if (messageFormat_ == 1 && !textArgument)
            return CmsError(kCmsInvalidTextParameter);
        switch (profile_.sendAnswer) {
        case SendAnswer::Ok:
            return Final(true);
        case SendAnswer::Error:
            return CmsError(profile_.cmsError);
        case SendAnswer::Prompt:
            break;
        }
        inMessage_ = true;
        body_.clear();
        promptLength_ = length;
        // For "\"+4712345678\",145" the number is taken up to the first comma after the opening
        // quote, then unquoted, giving +4712345678.
        promptNumber_ = textArgument ? Unquote(std::string(argument).substr(0, argument.find(',', 1))) : "";
        return "\r\n> ";
    }
    return Final(false);
}

// Escape records "CANCEL", stores no message and sends no reply. Ctrl-Z stores the message whether
// or not it is accepted, together with its error.
std::string AtInterpreter::FinishMessage(bool send) {
    inMessage_ = false;
    if (!send) {
        transcript_.push_back("CANCEL");
        return {};
    }
    transcript_.push_back("SEND " + body_);
    SentMessage message;
    message.body = body_;
    // The format in force at Ctrl-Z decides how the body is read. In PDU mode, a body that fails
    // to decode, or whose tpduOctets differs from the length given to AT+CMGS, answers error 304.
    if (messageFormat_ == 0) {
        pdu::DecodedSubmit decoded;
        if (!pdu::DecodeSubmitPdu(body_, decoded, message.error)) {
            messages_.push_back(message);
            return CmsError(kCmsInvalidPduParameter);
        }
        message.number = decoded.number;
        message.text = decoded.text;
        if (decoded.tpduOctets != promptLength_) {
            message.error = "length " + std::to_string(promptLength_) + " given for " +
                            std::to_string(decoded.tpduOctets) + " octets";
            messages_.push_back(message);
            return CmsError(kCmsInvalidPduParameter);
        }
    } else {
        message.number = promptNumber_;
        message.text = body_;
    }
    if (profile_.refuseMessages) {
        message.error = "+CMS ERROR: " + std::to_string(profile_.cmsError);
        messages_.push_back(message);
        return CmsError(profile_.cmsError);
    }
    message.accepted = true;
    messages_.push_back(message);
    ++messageReference_;
    // The reference starts at 1 and is reported modulo 256, so the 256th accepted message reports
    // 0.
    return Info("+CMGS: " + std::to_string(messageReference_ % 256)) + Final(true);
}

// In verbose mode each information line gets a CR LF before it as well as after it; in numeric
// mode only the trailing CR LF is sent.
std::string AtInterpreter::Info(std::string_view text) const {
    std::string line = verbose_ ? "\r\n" : "";
    line += text;
    line += "\r\n";
    return line;
}

// In numeric mode OK becomes "0\r" and ERROR becomes "4\r".
std::string AtInterpreter::Final(bool ok) const {
    if (verbose_)
        return ok ? "\r\nOK\r\n" : "\r\nERROR\r\n";
    return ok ? "0\r" : "4\r";
}

// In numeric mode the error code is lost, and the modem sends the plain ERROR code "4\r" instead.
std::string AtInterpreter::CmeError(unsigned code) const {
    return verbose_ ? "\r\n+CME ERROR: " + std::to_string(code) + "\r\n" : std::string("4\r");
}

std::string AtInterpreter::CmsError(unsigned code) const {
    return verbose_ ? "\r\n+CMS ERROR: " + std::to_string(code) + "\r\n" : std::string("4\r");
}

} // namespace tarv::modemsim
