// The simulated modem's packet-data commands: contexts (AT+CGDCONT), credentials (AT+CGAUTH),
// activation (AT+CGACT) with the data link brought up and down, addresses (AT+CGPADDR) and packet
// registration (AT+CGREG), refusing an unknown APN and wrong credentials as a network would.
#include "testbed/modemsim/ModemProfile.h"

#include "config/Text.h"

#include <fstream>

namespace tarv::modemsim {
namespace {

// Context numbers run from 1 to this value: AT+CGDCONT=? reports the range, and AT+CGDCONT= and
// AT+CGAUTH= refuse a cid outside it.
constexpr unsigned kHighestContext = 16;
// The +CME ERROR codes passed to CmeError, one for each kind of refusal below.
constexpr unsigned kCmeNotAllowed = 3;
constexpr unsigned kCmeSimPinRequired = 11;
constexpr unsigned kCmeNoNetworkService = 30;
constexpr unsigned kCmeInvalidIndex = 21;
constexpr unsigned kCmePdpAuthenticationFailure = 149;
constexpr unsigned kCmeUnknownApn = 533;

// The arguments of a command, split at commas outside quotes, quotes removed.
std::vector<std::string> Arguments(std::string_view text) {
    // The split starts with one empty field, so args[0] always exists, even for an empty argument.
    // Each quote toggles the quoted state, and a comma inside quotes stays in the field. For
    // example, 1,"IP","internet" gives {"1", "IP", "internet"}.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Only one to five decimal digits are accepted, with no sign or spaces. That keeps std::stoul from
// throwing and keeps value at or below 99999. On false, value is left unchanged.
bool Number(const std::string& text, unsigned& value) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<unsigned>(std::stoul(text));
    return true;
}

std::string AddressOnly(const std::string& address) {
    return address.substr(0, address.find('/'));
}

} // namespace

// Reads key=value lines into profile. Keys the file does not name keep their earlier values. A
// line without '=' takes the whole line as the key and an empty value. The first unknown key or
// bad context stops the read with an error, and fields set before that point stay set.
bool ReadPacketDataProfile(const std::string& file, PacketDataProfile& profile, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file;
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        // Strips the CR that files with CRLF line ends leave behind.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t eq = line.find('=');
        std::string key = line.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (key == "apn") {
            profile.apn = value;
        } else if (key == "login") {
            profile.login = value;
        } else if (key == "password") {
            profile.password = value;
        } else if (key == "interface") {
            profile.dataInterface = value;
        } else if (key == "address") {
            profile.dataAddress = value;
        } else if (key == "service") {
            // Any value except "no" turns network service on.
            profile.service = value != "no";
        } else if (key == "context") {
            unsigned cid = 0;
            std::size_t comma = value.find(',');
            // "1,internet" sets contexts[1] to "internet". A cid of 0 or text with no comma is
            // refused. A repeated cid replaces the earlier APN.
            if (comma == std::string::npos || !Number(value.substr(0, comma), cid) || cid == 0) {
                error = "context takes <cid>,<apn>";
                return false;
            }
            profile.contexts[cid] = value.substr(comma + 1);
        } else {
            error = "unknown packet-data key " + key;
            return false;
        }
    }
    return true;
}

std::string AtInterpreter::PacketData(std::string_view command, std::string_view argument, std::string_view) {
    // AT+CMEE is always answered OK, even while the SIM is locked. Every other command is refused
    // while the SIM is locked.
    if (command.substr(0, 5) == "+CMEE")
        return Final(true);
    if (SimLocked())
        return CmeError(kCmeSimPinRequired);
    const PacketDataProfile& network = profile_.packetData;
    // Registration is worked out again on every command. It needs the radio on, at least
    // registerAfter operator polls, and service enabled in the profile.
    bool registered = radioOn_ && operatorPolls_ >= profile_.registerAfter && network.service;

    if (command == "+CGREG?")
        return Info(registered ? "+CGREG: 0,1" : "+CGREG: 0,0") + Final(true);
    if (command == "+CGDCONT=?")
        return Info("+CGDCONT: (1-" + std::to_string(kHighestContext) + "),\"IP\",,,(0-2),(0-4)") +
               Final(true);
    if (command == "+CGDCONT?") {
        std::string out;
        for (const auto& [cid, apn] : contexts_)
            out += Info("+CGDCONT: " + std::to_string(cid) + ",\"IP\",\"" + apn + "\",\"0.0.0.0\",0,0");
        return out + Final(true);
    }
    // Arguments are split only after the query forms, which take none, have been handled.
    std::vector<std::string> args = Arguments(argument);
    unsigned cid = 0;
    // A cid alone deletes that context. Otherwise the third field is the APN and the PDP type is
    // ignored. AT+CGDCONT=1,"IP","internet" stores "internet" for cid 1, and AT+CGDCONT=1,"IP"
    // stores an empty APN.
    if (command.substr(0, 9) == "+CGDCONT=") {
        if (!Number(args[0], cid) || cid == 0 || cid > kHighestContext)
            return CmeError(kCmeInvalidIndex);
        if (args.size() == 1)
            contexts_.erase(cid);
        else
            contexts_[cid] = args.size() > 2 ? args[2] : "";
        return Final(true);
    }
    if (command.substr(0, 8) == "+CGAUTH=") {
        Credentials credentials;
        // The protocol must be 0 to 2, and login and password may be left out. A new AT+CGAUTH for
        // the same cid replaces the old one.
        if (!Number(args[0], cid) || cid == 0 || cid > kHighestContext || args.size() < 2 ||
            !Number(args[1], credentials.protocol) || credentials.protocol > 2)
            return CmeError(kCmeInvalidIndex);
        credentials.login = args.size() > 2 ? args[2] : "";
        credentials.password = args.size() > 3 ? args[3] : "";
        credentials_[cid] = credentials;
        return Final(true);
    }
    if (command == "+CGACT?") {
        std::string out;
        // One line per defined context: 1 if it is in activeContexts_, 0 otherwise.
        for (const auto& [number, apn] : contexts_)
            out +=
                Info("+CGACT: " + std::to_string(number) + "," + (activeContexts_.count(number) ? "1" : "0"));
        return out + Final(true);
    }
    if (command.substr(0, 7) == "+CGACT=") {
        unsigned state = 0;
        // Malformed arguments give a plain ERROR, not a +CME ERROR.
        if (args.size() < 2 || !Number(args[0], state) || state > 1 || !Number(args[1], cid))
            return Final(false);
        if (state == 0) {
            // Deactivation does not check that the cid is defined, and erasing an inactive cid
            // changes nothing. The link goes down only when the last active context is removed.
            bool wasUp = !activeContexts_.empty();
            activeContexts_.erase(cid);
            if (wasUp && activeContexts_.empty() && dataLink_)
                dataLink_(false);
            return Final(true);
        }
        // Activation checks run in a fixed order: context defined, then registered, then APN, then
        // credentials. The first check that fails sets the error code.
        auto context = contexts_.find(cid);
        if (context == contexts_.end())
            return CmeError(kCmeNotAllowed);
        if (!registered)
            return CmeError(kCmeNoNetworkService);
        // The APN is compared without regard to case. An empty network APN accepts any APN.
        if (!network.apn.empty() && !EqualsNoCase(context->second, network.apn))
            return CmeError(kCmeUnknownApn);
        if (!network.login.empty() || !network.password.empty()) {
            // A cid that never had AT+CGAUTH gets a default-constructed Credentials entry here.
            const Credentials& given = credentials_[cid];
            if (given.protocol == 0 || given.login != network.login || given.password != network.password)
                return CmeError(kCmePdpAuthenticationFailure);
        }
        bool wasUp = !activeContexts_.empty();
        // Reactivating a context that is already active, or activating a second one, does not call
        // dataLink_ again. Only the first active context brings the link up.
        activeContexts_[cid] = true;
        if (!wasUp && dataLink_)
            dataLink_(true);
        return Final(true);
    }
    if (command.substr(0, 9) == "+CGPADDR=") {
        if (!Number(args[0], cid))
            return Final(false);
        // The profile's address is reported only while the cid is active and the profile has one.
        // Otherwise the answer is 0.0.0.0.
        bool active = activeContexts_.count(cid) > 0 && !network.dataAddress.empty();
        return Info(
                   "+CGPADDR: " + std::to_string(cid) +
                   (active ? ",\"" + AddressOnly(network.dataAddress) + "\"" : std::string(",\"0.0.0.0\""))) +
               Final(true);
    }
    // Any packet-data command not handled above gets a plain ERROR.
    return Final(false);
}

} // namespace tarv::modemsim
