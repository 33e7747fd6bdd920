/*
 * Interprets modem replies to packet-data AT commands and builds context-definition commands.
 * Lines splits reply text into trimmed non-empty lines, Fields splits a line's value into comma
 * fields, and ParseUnsigned reads numbers; each public parser keeps only lines with its prefix.
 * ParseContexts and ParseHighestContext feed ChooseContext, whose cid then goes to
 * InitStringWithContext and ParseContextAddress. DialErrorForCme maps CME codes to dial errors,
 * which DialErrorText describes.
 */
#include "libs/waplink/PacketData.h"

#include "config/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tarv::waplink {
namespace {

struct ErrorRow {
    unsigned code;
    const char* text;
};

constexpr ErrorRow kDialErrors[] = {
    {kConnectionUnknown, "This data connection cannot be dialled: only a modem's own data connection "
                         "(\"Modem: \" and a listed modem) can be used here."},
    {kModemUnavailable, "The modem could not be opened: it is missing, or another program is using it."},
    {kModemError, "The modem refused a packet-data command."},
    {kNoNetworkService, "The modem is not registered for packet data on the mobile network."},
    {kAuthenticationRefused, "The network refused the APN login name or password."},
    {kSettingsRefused, "The APN, login name or password holds a character a modem command cannot carry "
                       "(a double quote, a line break or another control character), or is too long."},
    {kTimedOut, "The modem or the network did not answer in time."},
    {kApnUnknown, "The network does not know the access point name (APN)."},
    {kNoDataInterface, "The modem's data interface was not found or did not come up."},
};

// +CME ERROR codes of the packet-domain commands.
constexpr unsigned kCmeNoNetworkService = 30;
constexpr unsigned kCmeNetworkTimeout = 31;
constexpr unsigned kCmeUserAuthenticationFailed = 29; // older numbering of the same refusal
constexpr unsigned kCmeMissingApn = 27;
constexpr unsigned kCmeGprsNotAllowed = 107;
constexpr unsigned kCmeNoSuitableCells = 112;
constexpr unsigned kCmePdpAuthenticationFailure = 149;
constexpr unsigned kCmeUnknownApn = 533;

constexpr unsigned kRegisteredHome = 1;
constexpr unsigned kRegisteredRoaming = 5;
constexpr unsigned kHighestPort = 65535;

// Splitting on CR and LF alike leaves an empty piece inside CRLF, which is dropped with blank
// lines; running to start == size lets the last line end without a terminator.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        while (!line.empty() && line.back() == ' ')
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Leading blanks are skipped and at most 9 digits are taken, so the result always fits; a sign,
// trailing blank or empty text fails and leaves value unchanged.
bool ParseUnsigned(std::string_view text, unsigned& value) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (text.empty() || text.size() > 9)
        return false;
    unsigned result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + static_cast<unsigned>(c - '0');
    }
    value = result;
    return true;
}

// The comma-separated fields of a reply line's value; quotes group, and are removed.
std::vector<std::string> Fields(std::string_view value) {
    // An empty value gives one empty field. Parentheses outside quotes are kept and their commas
    // do not split, e.g. (1-16),"IP" gives (1-16) and IP.
    std::vector<std::string> fields(1);
    bool quoted = false;
    int depth = 0;
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            ++depth;
            fields.back() += c;
        } else if (!quoted && c == ')') {
            --depth;
            fields.back() += c;
        } else if (!quoted && depth == 0 && c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    for (std::string& field : fields) {
        while (!field.empty() && field.front() == ' ')
            field.erase(0, 1);
    }
    return fields;
}

// The value after "<prefix>" on a line that begins with it.
bool ValueOf(std::string_view line, std::string_view prefix, std::string_view& value) {
    // The prefix compares without regard to case; the value keeps any blank after it.
    if (!StartsWithNoCase(line, prefix))
        return false;
    value = line.substr(prefix.size());
    return true;
}

} // namespace

const char* DialErrorText(unsigned code) {
    for (const ErrorRow& row : kDialErrors)
        if (row.code == code)
            return row.text;
    return nullptr;
}

// Refuses text longer than maxLength, and any double quote, byte below 0x20 or 0x7F, which would
// end or break a quoted AT argument.
bool SafeQuotedArgument(std::string_view text, std::size_t maxLength) {
    if (text.size() > maxLength)
        return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return c == '"' || byte < 0x20 || byte == 0x7F;
    });
}

// Every line is scanned, so the last final result in the reply wins and other lines leave it
// alone; an unreadable error code is kept as 0.
FinalResult ParseFinalResult(std::string_view reply) {
    FinalResult result;
    for (std::string_view line : Lines(reply)) {
        std::string_view value;
        if (line == "OK") {
            result = {FinalKind::Ok, 0};
        } else if (line == "ERROR") {
            result = {FinalKind::Error, 0};
        } else if (line == "NO CARRIER") {
            result = {FinalKind::NoCarrier, 0};
        } else if (ValueOf(line, "+CME ERROR:", value)) {
            unsigned code = 0;
            result = {FinalKind::CmeError, ParseUnsigned(value, code) ? code : 0};
        } else if (ValueOf(line, "+CMS ERROR:", value)) {
            unsigned code = 0;
            result = {FinalKind::CmsError, ParseUnsigned(value, code) ? code : 0};
        }
    }
    return result;
}

std::vector<PacketContext> ParseContexts(std::string_view reply) {
    std::vector<PacketContext> contexts;
    for (std::string_view line : Lines(reply)) {
        std::string_view value;
        if (!ValueOf(line, "+CGDCONT:", value))
            continue;
        std::vector<std::string> fields = Fields(value);
        PacketContext context;
        // A line whose first field is no number, or is cid 0, is skipped.
        if (fields.empty() || !ParseUnsigned(fields[0], context.cid) || context.cid == 0)
            continue;
        if (fields.size() > 1)
            context.type = fields[1];
        if (fields.size() > 2)
            context.apn = fields[2];
        contexts.push_back(std::move(context));
    }
    return contexts;
}

unsigned ParseHighestContext(std::string_view reply, unsigned fallback) {
    unsigned highest = 0;
    for (std::string_view line : Lines(reply)) {
        std::string_view value;
        if (!ValueOf(line, "+CGDCONT:", value))
            continue;
        std::vector<std::string> fields = Fields(value);
        // fields[0] is the cid range of the test reply, kept whole by Fields because its
        // separators lie inside parentheses.
        std::string range = fields.empty() ? "" : fields[0];
        // "(1-16)" or "(1,2,3)": the largest number in the parentheses.
        unsigned number = 0;
        bool inNumber = false;
        for (char c : range) {
            if (c >= '0' && c <= '9') {
                // A digit run counts only while below 100000; one that grows past that is dropped
                // and later digits start a new run. For (1-16) the runs 1 and 16 give 16.
                number =
                    inNumber ? number * 10 + static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - '0');
                inNumber = number < 100000;
            } else {
                if (inNumber)
                    highest = std::max(highest, number);
                inNumber = false;
            }
        }
        if (inNumber)
            highest = std::max(highest, number);
    }
    // With no range line, or only zeros, fallback is used.
    return highest != 0 ? highest : fallback;
}

unsigned ChooseContext(const std::vector<PacketContext>& contexts, std::string_view apn, int mode,
                       unsigned highest) {
    // A context already defined with the same APN, compared without regard to case, is reused in
    // any mode.
    for (const PacketContext& context : contexts)
        if (EqualsNoCase(context.apn, apn))
            return context.cid;
    // Only mode 1 may take a new cid: the lowest from 1 to highest not yet defined, e.g. defined
    // cids 1 and 3 with highest 16 give 2. Otherwise 0.
    if (mode != 1)
        return 0;
    for (unsigned cid = 1; cid <= highest; ++cid) {
        bool used = std::any_of(contexts.begin(), contexts.end(),
                                [cid](const PacketContext& context) { return context.cid == cid; });
        if (!used)
            return cid;
    }
    return 0;
}

std::string ParseContextAddress(std::string_view reply, unsigned cid) {
    for (std::string_view line : Lines(reply)) {
        std::string_view value;
        if (!ValueOf(line, "+CGPADDR:", value))
            continue;
        std::vector<std::string> fields = Fields(value);
        unsigned number = 0;
        if (fields.size() < 2 || !ParseUnsigned(fields[0], number) || number != cid)
            continue;
        if (fields[1].empty() || fields[1] == "0.0.0.0")
            return {};
        return fields[1];
    }
    return {};
}

bool ParsePacketRegistration(std::string_view reply) {
    for (std::string_view line : Lines(reply)) {
        std::string_view value;
        if (!ValueOf(line, "+CGREG:", value) && !ValueOf(line, "+CREG:", value))
            continue;
        std::vector<std::string> fields = Fields(value);
        // The first line with a readable state decides, e.g. +CGREG: 0,5 counts as registered
        // roaming.
        unsigned status = 0;
        // The answer to the query is "<n>,<stat>[,...]"; an unsolicited report is "<stat>".
        std::string stat = fields.size() >= 2 ? fields[1] : fields[0];
        if (ParseUnsigned(stat, status))
            return status == kRegisteredHome || status == kRegisteredRoaming;
    }
    return false;
}

// Both authentication codes give kAuthenticationRefused; any code not listed gives kModemError.
unsigned DialErrorForCme(unsigned code) {
    switch (code) {
    case kCmePdpAuthenticationFailure:
    case kCmeUserAuthenticationFailed:
        return kAuthenticationRefused;
    case kCmeUnknownApn:
    case kCmeMissingApn:
        return kApnUnknown;
    case kCmeNoNetworkService:
    case kCmeGprsNotAllowed:
    case kCmeNoSuitableCells:
        return kNoNetworkService;
    case kCmeNetworkTimeout:
        return kTimedOut;
    default:
        return kModemError;
    }
}

bool ParseGatewayAddress(std::string_view text, GatewayAddress& address) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (StartsWithNoCase(text, "http://"))
        text.remove_prefix(7);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    GatewayAddress parsed;
    std::size_t colon = text.rfind(':');
    std::string_view host = text;
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        if (!ParseUnsigned(text.substr(colon + 1), parsed.port) || parsed.port == 0 ||
            parsed.port > kHighestPort)
            return false;
    }
    if (host.empty())
        return false;
    // Only letters, digits, dot, dash and underscore are allowed; on any failure address keeps its
    // old value.
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    }
    parsed.host = std::string(host);
    address = parsed;
    return true;
}

bool ModemOfConnection(std::string_view connection, std::string& modem) {
    constexpr std::string_view kPrefix = "Modem: ";
    if (connection.substr(0, kPrefix.size()) != kPrefix)
        return false;
    modem = std::string(connection.substr(kPrefix.size()));
    return !modem.empty();
}

std::string ContextDefinition(unsigned cid, std::string_view apn) {
    return "+CGDCONT=" + std::to_string(cid) + ",\"IP\",\"" + std::string(apn) + "\"";
}

std::string InitStringWithContext(std::string_view init, unsigned cid, std::string_view apn) {
    std::string definition = ContextDefinition(cid, apn);
    std::string line(init);
    // Trailing blanks and semicolons are removed so an added command joins with exactly one ';'.
    while (!line.empty() && (line.back() == ' ' || line.back() == ';'))
        line.pop_back();
    if (line.empty())
        return "AT" + definition;
    // Find an earlier definition of the same context: "+CGDCONT=<cid>," up to the next ';'
    // outside quotes, or the end.
    std::string key = "+CGDCONT=" + std::to_string(cid) + ",";
    // Only the first definition of this cid is handled; it runs to the next ';' outside quotes, so
    // a quoted APN holding ';' stays whole.
    for (std::size_t at = 0; at + key.size() <= line.size(); ++at) {
        if (!StartsWithNoCase(std::string_view(line).substr(at), key))
            continue;
        std::size_t end = at;
        bool quoted = false;
        while (end < line.size() && (quoted || line[end] != ';')) {
            if (line[end] == '"')
                quoted = !quoted;
            ++end;
        }
        // An identical definition returns init unchanged, including what the trim removed.
        if (line.compare(at, end - at, definition) == 0)
            return std::string(init);
        // Otherwise it is replaced in place, e.g. AT+CFUN=1;+CGDCONT=1,"IP","old" with cid 1 and
        // APN new becomes AT+CFUN=1;+CGDCONT=1,"IP","new".
        return line.substr(0, at) + definition + line.substr(end);
    }
    // A bare AT takes the definition directly; any other init gets it after a ';'.
    if (EqualsNoCase(line, "AT"))
        return line + definition;
    return line + ";" + definition;
}

} // namespace tarv::waplink
