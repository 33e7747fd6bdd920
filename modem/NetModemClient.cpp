/*
 * Fetches a network modem's identity and MMS settings with one HTTP GET each. AskPhone connects a
 * fresh TCP socket to the host named by the text, sends kInitRequest and hands the socket to
 * ReceiveHttpResponse. That reader uses HttpBodyStart and ExpectedLength to learn where the
 * headers end and how long the response is, and it stops at that length, at a close, at the idle
 * limit or at the size limit. GetHeaderValue then picks single headers out of the header block.
 */
#include "modem/NetModemClient.h"

#include "config/Text.h"
#include "modem/SocketWait.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarv {
namespace {

constexpr std::uint64_t kMsPerSecond = 1000;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The length the headers announce, counted from the start of the response; 0 when they announce
// none (or 0). Only the header block is searched, so that a body cannot set its own length.
std::uint64_t ExpectedLength(std::string_view response, std::size_t bodyStart) {
    std::string_view headers = response.substr(0, bodyStart);
    std::size_t at = FindNoCaseEnd(headers, kContentLengthHeader);
    if (at == kNotFound)
        return 0;
    while (at < headers.size() && IsBlank(headers[at]))
        ++at;
    std::uint64_t length = 0;
    for (; at < headers.size() && headers[at] >= '0' && headers[at] <= '9'; ++at) {
        // Example: "Content-length: 1500" yields 1500 after four digits; parsing stops at the
        // first non-digit.
        length = length * 10 + static_cast<std::uint64_t>(headers[at] - '0');
        if (length > kHttpResponseLimit)
            break; // more than will ever be read: the limit ends the read
    }
    // Adds the header size so the result compares directly with the response length: headers
    // ending at 40 with a length of 100 give 140. A zero length comes back as 0, which the reader
    // treats as unknown.
    return length == 0 ? 0 : length + bodyStart;
}

// Connects to the phone the text names, sends the request and reads the response; false when
// no connection could be made.
bool AskPhone(std::string_view text, const NetModemClientEnvironment& environment, std::string& response) {
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    std::string host = std::string(kNetModemHostPrefix) + std::string(text);
    if (ConnectToHost(socket, host, 0, environment.connect) != 0) {
        ::close(socket);
        return false;
    }
    // A request the phone did not take shows as an empty response.
    (void)::send(socket, kInitRequest, sizeof kInitRequest - 1, MSG_NOSIGNAL);
    response = ReceiveHttpResponse(socket, *environment.clock);
    ::close(socket);
    return true;
}

} // namespace

std::size_t HttpBodyStart(std::string_view response) {
    struct Ending {
        std::string_view text;
        std::size_t bodyOffset;
    };
    // Each ending is paired with the body's offset from where the ending was found; "\n\r\n"
    // covers the end of "\r\n\r\n". Every offset is at least 2, which leaves 0 free to mean not
    // found.
    static constexpr Ending kEndings[] = {{"\n\n", 2}, {"\n\r\n", 3}, {"\r\r", 2}};
    std::size_t best = 0;
    std::size_t bestAt = std::string_view::npos;
    for (const Ending& ending : kEndings) {
        std::size_t at = response.find(ending.text);
        if (at != std::string_view::npos && at < bestAt) {
            bestAt = at;
            best = at + ending.bodyOffset;
        }
    }
    return best;
}

std::string ReceiveHttpResponse(int socket, Clock& clock) {
    std::string response;
    std::size_t bodyStart = 0;
    std::size_t searched = 0;
    std::uint64_t expected = 0;
    unsigned emptyPolls = 0;
    const std::uint64_t idleLimitMs = std::uint64_t{kHttpIdleSeconds} * kMsPerSecond;
    std::uint64_t last = clock.NowMs();
    // Measured from the last byte received, so the idle limit restarts with each arrival of data.
    // Before any data arrives, it counts from the call.
    while (clock.NowMs() - last <= idleLimitMs) {
        if (bodyStart == 0) {
            // The header block is fixed once it has ended: looked for in what is new (and the
            // two bytes before it, where an ending may begin) until then, and read once.
            std::size_t from = searched > 2 ? searched - 2 : 0;
            // Two bytes of overlap are enough because the longest ending is three bytes. If one
            // chunk ended in "\n\r" and the next began with "\n", searching from two bytes back
            // still finds "\n\r\n".
            std::size_t start = HttpBodyStart(std::string_view(response).substr(from));
            if (start != 0) {
                // start is relative to from, so adding from gives the position in the whole
                // response.
                bodyStart = from + start;
                expected = ExpectedLength(response, bodyStart);
            }
            searched = response.size();
        }
        // Checked before each wait, so a response that has already reached its length or the limit
        // returns without waiting again.
        if ((expected != 0 && response.size() >= expected) || response.size() >= kHttpResponseLimit)
            break;

        pollfd entry{socket, POLLIN, 0};
        if (WaitReadable(clock, &entry, 1, idleLimitMs) <= 0)
            break;
        int available = 0;
        // FIONREAD gives the number of queued bytes. Reading that many, capped by the space left
        // under the limit, means no recv can grow the response past kHttpResponseLimit.
        if (::ioctl(socket, FIONREAD, &available) != 0)
            break;
        if (available > 0) {
            std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(available),
                                                     kHttpResponseLimit - response.size());
            std::size_t had = response.size();
            response.resize(had + want);
            ssize_t got;
            do {
                got = ::recv(socket, response.data() + had, want, 0);
            } while (got < 0 && errno == EINTR);
            // The string was grown for the read and is shrunk back to what actually arrived, so a
            // failed or short recv leaves no filler bytes.
            response.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            if (got < 0)
                break;
            if (got > 0)
                last = clock.NowMs();
        } else {
            // Readable with nothing to read: the peer has closed.
            if (++emptyPolls > kHttpEmptyPolls)
                break;
            // With kHttpEmptyPolls at 5, the sixth empty poll ends the read; the 1 ms sleep spaces
            // the polls out.
            clock.SleepMs(1);
        }
    }
    return response;
}

std::string GetHeaderValue(std::string_view response, std::string_view name, std::size_t capacity) {
    std::string value;
    if (name.empty() || capacity == 0)
        return value;
    std::size_t blockLength = 0;
    for (std::size_t at = response.find('\n'); at != std::string_view::npos;
         at = response.find('\n', at + 1)) {
        // The block ends at a line feed followed by another line feed or by CR LF, and blockLength
        // counts through that ending. When there is no such ending it stays 0, and nothing is
        // found.
        if (response.substr(at + 1, 1) == "\n") {
            blockLength = at + 2;
            break;
        }
        if (response.substr(at + 1, 2) == "\r\n") {
            blockLength = at + 3;
            break;
        }
    }
    for (std::size_t at = 0; at < blockLength && response[at] != '\0'; ++at) {
        // A match counts only at the start of the response or right after a line feed. Only the
        // first matching line is read, even if its value is empty.
        if ((at != 0 && response[at - 1] != '\n') || !StartsWithNoCase(response.substr(at), name))
            continue;
        std::size_t from = at + name.size();
        while (from < response.size() && IsBlank(response[from]))
            ++from;
        // Stops one short of capacity, so with 150 at most 149 characters are kept. A CR is a
        // control character, so it ends the value.
        for (; from < response.size() && value.size() + 1 < capacity; ++from) {
            auto c = static_cast<unsigned char>(response[from]);
            if (c < 32 || c == 127)
                break;
            value += static_cast<char>(c);
        }
        break;
    }
    return value;
}

bool QueryDeviceIdentity(std::string_view addressText, const NetModemClientEnvironment& environment) {
    std::string response;
    if (!AskPhone(addressText, environment, response))
        return false;
    // Both headers must be present and non-empty; a connection that answers without them counts as
    // no phone.
    return !GetHeaderValue(response, kDeviceNameHeader).empty() &&
           !GetHeaderValue(response, kDeviceIdHeader).empty();
}

bool QueryMmsSettings(std::string_view deviceName, std::string& mmsUrl, std::string& mmsProxy,
                      const NetModemClientEnvironment& environment) {
    // Cleared first, so both strings are empty on every false return.
    mmsUrl.clear();
    mmsProxy.clear();
    std::string response;
    if (!AskPhone(deviceName, environment, response))
        return false;
    mmsUrl = GetHeaderValue(response, kMmsUrlHeader);
    if (mmsUrl.empty())
        return false;
    mmsProxy = GetHeaderValue(response, kMmsProxyHeader);
    return true;
}

} // namespace tarv
