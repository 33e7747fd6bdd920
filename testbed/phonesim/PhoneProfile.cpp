/*
 * Turns command-line options into a PhoneProfile and builds from it what the simulated phone
 * sends: its discovery answers, the "/init" response head and the body bytes. ParseOptions fills
 * the profile, and the other functions only read it. ParseOptions guarantees at least one name,
 * which ResponseHead relies on through names.front(). ResponseHead's Content-Length comes from
 * BodySize unless one was given, and BodyBytes produces the body that length describes.
 */
#include "testbed/phonesim/PhoneProfile.h"

#include <algorithm>
#include <cstdlib>

namespace tarv::phonesim {
namespace {

constexpr char kResponsePrefix[] = "DISCOVER_ZIDEVERIZEDO_RESPONSE=";
constexpr char kDefaultBody[] = "OK\n";

// Rejects empty text and anything other than digits, so signs and blanks that strtoull would
// accept fail here. At most 19 digits always fit in 64 bits, so strtoull cannot overflow. Example:
// "65536" with limit 65535 fails.
bool ReadNumber(const std::string& text, std::uint64_t limit, std::uint64_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= limit;
}

} // namespace

bool ParseOptions(const std::vector<std::string>& arguments, PhoneProfile& profile, std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Takes the next argument by advancing the loop's own i, so the outer loop skips that
        // value. When no argument follows, error names the option.
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                error = option + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        auto number = [&](std::uint64_t limit, std::uint64_t& out) {
            std::string text;
            if (!value(text))
                return false;
            if (!ReadNumber(text, limit, out)) {
                error = option + ": not a number up to " + std::to_string(limit) + ": " + text;
                return false;
            }
            return true;
        };
        std::string text;
        std::uint64_t n = 0;
        if (option == "--name") {
            if (!value(text))
                return false;
            profile.names.push_back(text);
        } else if (option == "--address") {
            if (!value(profile.address))
                return false;
        } else if (option == "--udp-port" || option == "--http-port" || option == "--report-port") {
            // The 65535 limit makes the cast below lossless. 0 passes: for --http-port it asks for
            // any free port.
            if (!number(65535, n))
                return false;
            auto port = static_cast<std::uint16_t>(n);
            if (option == "--udp-port")
                profile.udpPort = port;
            else if (option == "--http-port")
                profile.httpPort = port;
            else {
                profile.reportPort = port;
                profile.reportPortGiven = true;
            }
        } else if (option == "--unicast-only") {
            profile.unicastOnly = true;
        } else if (option == "--lower-case") {
            profile.lowerCasePrefix = true;
        } else if (option == "--leading-blanks") {
            profile.leadingBlanks = true;
        } else if (option == "--device-id") {
            if (!value(profile.deviceId))
                return false;
        } else if (option == "--no-id") {
            profile.noDeviceId = true;
        } else if (option == "--mms-url") {
            if (!value(profile.mmsUrl))
                return false;
        } else if (option == "--mms-proxy") {
            if (!value(profile.mmsProxy))
                return false;
        } else if (option == "--header") {
            if (!value(text))
                return false;
            profile.extraHeaders.push_back(text);
        } else if (option == "--bare-lf") {
            profile.bareLineFeeds = true;
        } else if (option == "--no-content-length") {
            profile.noContentLength = true;
        } else if (option == "--content-length") {
            // Stores straight into the profile. The flag is set only after the number parsed, so a
            // bad value leaves contentLengthGiven false.
            if (!number(UINT64_MAX / 2, profile.contentLength))
                return false;
            profile.contentLengthGiven = true;
        } else if (option == "--body-size") {
            if (!number(UINT64_MAX / 2, profile.bodySize))
                return false;
        } else if (option == "--trickle") {
            // Pauses are capped at 60000 ms per byte.
            if (!number(60000, n))
                return false;
            profile.trickleMs = static_cast<unsigned>(n);
        } else if (option == "--stall") {
            profile.stall = true;
        } else if (option == "--endless") {
            profile.endless = true;
        } else if (option == "--keep-open") {
            profile.keepOpen = true;
        } else if (option == "--log") {
            if (!value(profile.logFile))
                return false;
        } else if (option == "--no-parent-watch") {
            profile.parentWatch = false;
        } else {
            error = "unknown option " + option;
            return false;
        }
    }
    // The default is added only after all options, so any --name replaces Phone1 instead of
    // joining it.
    if (profile.names.empty())
        profile.names.push_back("Phone1");
    return true;
}

std::vector<std::string> DiscoveryAnswers(const PhoneProfile& profile, std::uint16_t httpPort) {
    std::string prefix = kResponsePrefix;
    // Lower-cases ASCII letters only, before the blanks are prepended.
    if (profile.lowerCasePrefix)
        std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                       [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    if (profile.leadingBlanks)
        prefix = "  " + prefix;
    // A given report port wins even when it is 0; otherwise answers report the real TCP port.
    // Example: names Phone1 and Phone2 on port 8080 give two answers ending "Phone1:8080" and
    // "Phone2:8080".
    std::uint16_t port = profile.reportPortGiven ? profile.reportPort : httpPort;
    std::vector<std::string> answers;
    for (const std::string& name : profile.names)
        answers.push_back(prefix + name + ":" + std::to_string(port));
    return answers;
}

std::uint64_t BodySize(const PhoneProfile& profile) {
    return profile.bodySize;
}

std::string ResponseHead(const PhoneProfile& profile) {
    const char* eol = profile.bareLineFeeds ? "\n" : "\r\n";
    std::string head = std::string("HTTP/1.0 200 OK") + eol + "Content-Type: text/plain" + eol;
    head += "X-TarvSMS-DeviceName: " + profile.names.front() + eol;
    if (!profile.noDeviceId)
        head += "X-TarvSMS-DeviceID: " + profile.deviceId + eol;
    if (!profile.mmsUrl.empty())
        head += "X-TarvSMS-MMSURL: " + profile.mmsUrl + eol;
    if (!profile.mmsProxy.empty())
        head += "X-TarvSMS-MMSProxy: " + profile.mmsProxy + eol;
    for (const std::string& header : profile.extraHeaders)
        head += header + eol;
    // Content-Length is left out with --no-content-length, or for an endless body when no length
    // was given. A given length is sent as is, even when it differs from the body's size.
    if (!profile.noContentLength && (!profile.endless || profile.contentLengthGiven))
        head += "Content-Length: " +
                std::to_string(profile.contentLengthGiven ? profile.contentLength : BodySize(profile)) + eol;
    head += eol;
    return head;
}

std::string BodyBytes(const PhoneProfile& profile, std::uint64_t offset, std::size_t count) {
    // A finite body clamps count to the bytes left and returns empty at the end, which
    // ServeConnection takes as the end of the body. Example: size 3, offset 2, count 65536 gives
    // count 1. An endless body skips this and yields count 'x' bytes at any offset.
    if (!profile.endless) {
        std::uint64_t size = BodySize(profile);
        if (offset >= size)
            return {};
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
        // Subtracting 1 drops the terminating NUL, so only a size of exactly 3 returns the "OK\n"
        // text.
        if (size == sizeof kDefaultBody - 1)
            return std::string(kDefaultBody).substr(static_cast<std::size_t>(offset), count);
    }
    return std::string(count, 'x');
}

} // namespace tarv::phonesim
