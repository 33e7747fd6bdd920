// The web interface's login: the SMS role answers each request on its web port with HTTP basic
// authentication checked against the gateway's user file, through the account library's own
// calls. A user whose web login is enabled and whose password matches is let in; so is everyone
// while [SMSGW] WebAuth is "No". The port itself is bound by the port module.
#include "testbed/gwsim/Simulator.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "libs/acct/UserFile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tarv::gwsim {
namespace {

constexpr std::size_t kMaxRequestHeader = 16384;
constexpr std::uint64_t kRequestTimeoutMs = 5000;
constexpr std::size_t kWebAuthCapacity = 16;
constexpr int kMaxRequestsPerTick = 32;

// Standard Base64 with optional padding; false on any other character.
bool DecodeBase64(std::string_view text, std::string& out) {
    out.clear();
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            break;
        else
            return false;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return true;
}

// The value of one header of a request head, or empty.
std::string_view HeaderValue(std::string_view head, std::string_view name) {
    std::size_t start = head.find("\r\n");
    while (start != std::string_view::npos && start + 2 < head.size()) {
        start += 2;
        std::size_t end = head.find("\r\n", start);
        std::string_view line =
            head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), name)) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            return value;
        }
        start = end;
    }
    return {};
}

// The user a basic-authentication header names, when the user file accepts it for the web.
bool AcceptedLogin(std::string_view authorization, std::string& user) {
    constexpr std::string_view kBasic = "Basic ";
    if (authorization.size() <= kBasic.size() || !StartsWithNoCase(authorization, kBasic))
        return false;
    std::string credentials;
    if (!DecodeBase64(authorization.substr(kBasic.size()), credentials))
        return false;
    std::size_t colon = credentials.find(':');
    if (colon == std::string::npos)
        return false;
    user = credentials.substr(0, colon);
    std::string password = credentials.substr(colon + 1);
    if (!IsValidUserName(user))
        return false;
    UserFileHandle file = nullptr;
    if (!SMSOpenUserFile(&file, kUserFileRead))
        return false;
    UserRecord record{};
    bool found = SMSFindUserRecord(file, user.c_str(), &record) != 0;
    SMSCloseUserFile(file);
    return found && record.bytes[kWebLoginDisabledOffset] == 0 &&
           RecordText(record, kPasswordOffset, kPasswordSlot) == password;
}

std::string Response(const char* status, const std::string& extraHeaders, const std::string& body) {
    return std::string("HTTP/1.0 ") + status +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

std::string AnswerTo(const std::string& head) {
    bool required = IsYes(ReadProfileString(SmsIniPath(), "SMSGW", "WebAuth", "Yes", kWebAuthCapacity));
    std::string user;
    if (!required)
        return Response("200 OK", "", "TarvSMS Lite web interface\r\n");
    if (AcceptedLogin(HeaderValue(head, "Authorization"), user))
        return Response("200 OK", "", "TarvSMS Lite web interface: " + user + "\r\n");
    return Response("401 Unauthorized", "WWW-Authenticate: Basic realm=\"TarvSMS Lite\"\r\n",
                    "Login required\r\n");
}

// A connection whose request head is still coming. Connections are read without blocking, so
// that a slow or silent client never holds up the simulator's other duties.
struct PendingRequest {
    int fd = -1;
    std::string head;
    std::uint64_t deadlineMs = 0;
    std::string peerAddress;
};

class WebAuthModule : public Module {
  public:
    const char* Name() const override { return "web login"; }

    void Tick(Context& context) override {
        if (context.role != Role::Sms)
            return;
        for (int i = 0; context.webListenFd >= 0 && i < kMaxRequestsPerTick; ++i) {
            sockaddr_in peer{};
            socklen_t peerSize = sizeof peer;
            int client = ::accept4(context.webListenFd, reinterpret_cast<sockaddr*>(&peer), &peerSize,
                                   SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                break; // no one waiting (the listener does not block)
            char address[INET_ADDRSTRLEN] = "";
            ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
            pending_.push_back({client, {}, context.nowMs + kRequestTimeoutMs, address});
        }
        for (std::size_t i = 0; i < pending_.size();) {
            if (Serve(pending_[i], context)) {
                ::close(pending_[i].fd);
                pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

    void Stop(Context&) override {
        for (PendingRequest& request : pending_)
            ::close(request.fd);
        pending_.clear();
    }

  private:
    // Reads what has come; answers once the head is complete. True when the connection is done.
    static bool Serve(PendingRequest& request, const Context& context) {
        const std::uint64_t nowMs = context.nowMs;
        char buffer[2048];
        for (;;) {
            ssize_t n = ::recv(request.fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return nowMs > request.deadlineMs;
            if (n <= 0)
                return true;
            request.head.append(buffer, static_cast<std::size_t>(n));
            if (request.head.find("\r\n\r\n") != std::string::npos)
                break;
            if (request.head.size() > kMaxRequestHeader)
                return true;
        }
        std::string response;
        bool handled = false;
        for (const WebRequestHandler& handler : context.webHandlers)
            if (!handled && handler)
                handled = handler({request.head, request.peerAddress}, response);
        if (!handled)
            response = AnswerTo(request.head);
        // A short answer to a fresh connection fits its send buffer at once.
        std::size_t sent = 0;
        while (sent < response.size()) {
            ssize_t n = ::send(request.fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::vector<PendingRequest> pending_;
};

} // namespace

std::unique_ptr<Module> MakeWebAuthModule() {
    return std::make_unique<WebAuthModule>();
}

} // namespace tarv::gwsim
