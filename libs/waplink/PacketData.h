#pragma once
// The packet-data side of the WAP link module without any I/O: what the modem's answers mean, which
// context a dial uses, which texts may be sent at all, the dial errors and their texts, and the
// gateway address. The module (WapLinkModule.cpp) and the tests share these.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::waplink {

// The dial errors of WSPRasDial (600 to 799) and their texts, for WSPRasGetErrorString.
enum DialError : unsigned {
    kConnectionUnknown = 623,
    kModemUnavailable = 633,
    kModemError = 651,
    kNoNetworkService = 680,
    kAuthenticationRefused = 691,
    kSettingsRefused = 703,
    kTimedOut = 718,
    kApnUnknown = 720,
    kNoDataInterface = 762,
};

// The text of a dial error; nullptr for a code that is not one.
const char* DialErrorText(unsigned code);

// Longest APN, login name and password the module sends.
inline constexpr std::size_t kMaxApnLength = 100;
inline constexpr std::size_t kMaxCredentialLength = 127;

// True when text may go into a quoted AT command argument: no double quote, no control character
// (CR and LF among them), no DEL, not longer than maxLength. Anything else would end the argument
// or the command early and let the rest run as a command of its own.
bool SafeQuotedArgument(std::string_view text, std::size_t maxLength);

// The final result code of a modem's answer.
enum class FinalKind { None, Ok, Error, CmeError, CmsError, NoCarrier };
struct FinalResult {
    FinalKind kind = FinalKind::None;
    unsigned code = 0; // the number of +CME ERROR / +CMS ERROR
};

// The final result code of reply: the last line that is one; None while the answer is incomplete.
FinalResult ParseFinalResult(std::string_view reply);

// One packet-data context of the modem, as AT+CGDCONT? lists it.
struct PacketContext {
    unsigned cid = 0;
    std::string type;
    std::string apn;
};

// The "+CGDCONT: <cid>,"<type>","<apn>",..." lines of reply.
std::vector<PacketContext> ParseContexts(std::string_view reply);

// The highest context number AT+CGDCONT=? offers ("+CGDCONT: (1-16),"IP",..."); fallback when the
// answer names none.
unsigned ParseHighestContext(std::string_view reply, unsigned fallback);

// Mode 0: the context that holds apn (compared without case), 0 when none. Mode 1: that context,
// else the lowest free number from 1 to highest, else 0.
unsigned ChooseContext(const std::vector<PacketContext>& contexts, std::string_view apn, int mode,
                       unsigned highest);

// The address "+CGPADDR: <cid>,<address>" gives for cid; empty when none (or "0.0.0.0").
std::string ParseContextAddress(std::string_view reply, unsigned cid);

// True when "+CGREG: <n>,<stat>" (or +CREG) reports registration, home or roaming.
bool ParsePacketRegistration(std::string_view reply);

// The dial error a +CME ERROR code of the context commands stands for.
unsigned DialErrorForCme(unsigned code);

// The WAP gateway (MMS proxy): "host", "host:port", with or without a leading "http://" and a
// trailing "/". False for an empty host, a bad port or a text that is not a plain host name.
inline constexpr unsigned kDefaultGatewayPort = 8080;
struct GatewayAddress {
    std::string host;
    unsigned port = kDefaultGatewayPort;
};
bool ParseGatewayAddress(std::string_view text, GatewayAddress& address);

// "Modem: <name>" gives the modem's name; false for any other data connection.
bool ModemOfConnection(std::string_view connection, std::string& modem);

// The context definition for an init string: +CGDCONT=<cid>,"IP","<apn>".
std::string ContextDefinition(unsigned cid, std::string_view apn);

// The init string with the context defined: an existing definition of the same context is
// replaced, otherwise the definition is added as one more command of the line ("AT" opens an
// empty line). The result equals init when the definition is there already.
std::string InitStringWithContext(std::string_view init, unsigned cid, std::string_view apn);

} // namespace tarv::waplink
