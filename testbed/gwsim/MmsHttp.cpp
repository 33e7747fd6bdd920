/*
 * PostMms checks the URL with ParseHttpUrl, then Connect resolves the host and tries its addresses
 * with a non-blocking connect limited to kMmsConnectMs. The request header and the message go out
 * through SendAll. The reply is collected until the server closes the connection, more than
 * kMaxReplyBytes arrive, or kMmsReplyMs passes. Success needs an HTTP 200 status line and a body
 * whose MMS response status, read by pdu::ResponseStatusOf, is Ok. The connected and accepted
 * flags of the result tell an unreachable server from one that refused.
 */
#include "testbed/gwsim/MmsHttp.h"

#include "platform/Clock.h"
#include "testbed/pdu/MmsPdu.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarv::gwsim {
namespace {

constexpr std::size_t kMaxReplyBytes = 65536;

// True only when poll reports the one descriptor ready within the limit; a timeout, an error or an
// interrupting signal all give false.
bool WaitFor(int fd, short events, unsigned limitMs) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, static_cast<int>(limitMs)) == 1;
}

int Connect(const HttpUrl& url, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string port = std::to_string(url.port);
    if (int rc = ::getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = "Unable to resolve MMS server " + url.host + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    int lastError = 0;
    // Addresses are tried in the resolver's order until one connects, and the error reported at
    // the end is the one from the last address tried.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect normally returns EINPROGRESS; once the socket turns writable,
        // SO_ERROR tells whether the connection succeeded.
        if (rc != 0 && errno == EINPROGRESS && WaitFor(fd, POLLOUT, kMmsConnectMs)) {
            socklen_t size = sizeof lastError;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &lastError, &size);
            rc = lastError == 0 ? 0 : -1;
        } else if (rc != 0) {
            // A connect still in progress when the wait ran out is reported as ETIMEDOUT.
            lastError = errno == EINPROGRESS ? ETIMEDOUT : errno;
        }
        if (rc != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        error = "Unable to connect to MMS server " + url.host + ":" + port + ": " + std::strerror(lastError);
    return fd;
}

bool SendAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // With MSG_NOSIGNAL, a send on a closed connection returns an error instead of raising
        // SIGPIPE. A full send buffer waits up to kMmsReplyMs for room, and a zero return ends the
        // send as failed.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, kMmsReplyMs))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseHttpUrl(std::string_view url, HttpUrl& parsed) {
    constexpr std::string_view kScheme = "http://";
    if (url.size() <= kScheme.size() || strncasecmp(url.data(), kScheme.data(), kScheme.size()) != 0)
        return false;
    url.remove_prefix(kScheme.size());
    std::size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    parsed.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        port = rest.empty() ? rest : rest.substr(1);
        if (!rest.empty() && port.empty())
            return false;
    } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        // Without brackets, the last colon splits the host from the port, so an IPv6 address must
        // be bracketed to carry a port.
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty())
            return false;
    }
    if (!port.empty()) {
        std::string digits(port);
        char* end = nullptr;
        unsigned long value = std::strtoul(digits.c_str(), &end, 10);
        // The whole port must be decimal that strtoul takes to its end, from 1 to 65535.
        if (*end != '\0' || value == 0 || value > 65535)
            return false;
        parsed.port = static_cast<unsigned>(value);
    }
    parsed.host = std::string(host);
    // These checks keep the request line and the Host header on one line each. The path may hold
    // no CR, LF or blank; the host may hold no CR, LF, blank or slash, and may not be empty.
    return !parsed.host.empty() && parsed.path.find_first_of("\r\n ") == std::string::npos &&
           parsed.host.find_first_of("\r\n /") == std::string::npos;
}

MmsPostResult PostMms(const std::string& url, std::string_view message) {
    MmsPostResult result;
    HttpUrl target;
    if (!ParseHttpUrl(url, target)) {
        result.error = "Invalid MMS server URL " + url;
        return result;
    }
    int fd = Connect(target, result.error);
    if (fd < 0)
        return result;
    // Set as soon as the TCP connection exists, so a failed send or an unreadable reply still
    // counts as reached; the MMS sender retries without counting an attempt only while this stays
    // false.
    result.connected = true;
    // HTTP/1.0 without keep-alive lets the server close the connection after its reply, which is
    // what normally ends the read loop.
    std::string request = "POST " + target.path + " HTTP/1.0\r\nHost: " + target.host + ":" +
                          std::to_string(target.port) +
                          "\r\nContent-Type: application/vnd.wap.mms-message\r\nContent-Length: " +
                          std::to_string(message.size()) + "\r\n\r\n";
    std::string reply;
    if (SendAll(fd, request) && SendAll(fd, message)) {
        std::uint64_t start = SystemClock().NowMs();
        char chunk[4096];
        for (;;) {
            // The remaining time is recomputed on each pass, so all reads together take at most
            // kMmsReplyMs.
            std::uint64_t elapsed = SystemClock().NowMs() - start;
            if (elapsed >= kMmsReplyMs || !WaitFor(fd, POLLIN, static_cast<unsigned>(kMmsReplyMs - elapsed)))
                break;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            reply.append(chunk, static_cast<std::size_t>(n));
            if (reply.size() > kMaxReplyBytes)
                break;
        }
    }
    ::close(fd);
    unsigned status = 0;
    // The reply must hold at least 12 bytes and start "HTTP/x.y code": "HTTP/1.1 200 OK" yields
    // 200. A failed send leaves the reply empty and ends here.
    if (reply.size() < 12 || std::sscanf(reply.c_str(), "HTTP/%*u.%*u %u", &status) != 1) {
        result.error = "No HTTP answer from MMS server";
        return result;
    }
    if (status != 200) {
        result.error = "HTTP " + std::to_string(status) + " from MMS server";
        return result;
    }
    // The body starts after the first blank line; the headers themselves are not examined.
    std::size_t body = reply.find("\r\n\r\n");
    std::uint8_t responseStatus = 0;
    if (body == std::string::npos ||
        !pdu::ResponseStatusOf(std::string_view(reply).substr(body + 4), responseStatus)) {
        result.error = "MMS server answered without a send confirmation";
        return result;
    }
    if (responseStatus != pdu::kMmsStatusOk) {
        char text[64];
        std::snprintf(text, sizeof text, "MMS server response status 0x%02X", responseStatus);
        result.error = text;
        return result;
    }
    result.accepted = true;
    return result;
}

} // namespace tarv::gwsim
