// mmsc-standin: an MMS server on 127.0.0.1 for tests and demonstrations. It takes HTTP POSTs of
// encoded MMS (m-send-req), records each one and answers with an m-send-conf. It prints the port
// it listens on as its first line of output, and ends on SIGTERM, SIGINT or SIGHUP, or when the
// process that started it ends.
//
// Options: --port N (0, the default: any free port), --record DIR (each message is written as
// DIR/<n>.mms, its request line and headers as DIR/<n>.txt, and a line "<n> <recipients>
// <bytes>" appended to DIR/received.log), --status HEX (the response status, 80 = Ok, the
// default), --http-status N (answer with this HTTP status instead, no confirmation).

#include "config/Text.h"
#include "testbed/pdu/MmsPdu.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The accept loop wakes at least this often to check stopRequested, so a stop signal ends the
// server within about 200 ms.
constexpr int kPollMs = 200;
// Each wait for more request bytes may last this long; a client that stays silent longer gets a
// 400 answer.
constexpr int kClientMs = 5000;
// The limit is 4 << 20 = 4194304 bytes for head and body together; a request that grows past it is
// answered with 400.
constexpr std::size_t kMaxRequestBytes = 4 << 20;

// Set only by the signal handler and read by the accept loop, so it is a volatile sig_atomic_t.
volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

struct Options {
    unsigned port = 0;
    std::string recordDir;
    unsigned status = tarv::pdu::kMmsStatusOk;
    unsigned httpStatus = 200;
};

// Options come in name/value pairs. A name with no value after it, an unknown name, or a number
// followed by other characters (e.g. "--port 80x", where end points at 'x') makes parsing fail.
// --record always ends up with a trailing slash.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        std::string value = argv[++i];
        char* end = nullptr;
        if (name == "--port")
            options.port = static_cast<unsigned>(std::strtoul(value.c_str(), &end, 10));
        else if (name == "--record")
            options.recordDir = value.back() == '/' ? value : value + "/";
        else if (name == "--status")
            options.status = static_cast<unsigned>(std::strtoul(value.c_str(), &end, 16));
        else if (name == "--http-status")
            options.httpStatus = static_cast<unsigned>(std::strtoul(value.c_str(), &end, 10));
        else
            return false;
        // end stays null for --record, so this check applies only to the numeric options.
        if (end && *end != '\0')
            return false;
    }
    return options.port <= 65535 && options.status <= 0xFF;
}

// Reads one request: the head up to the empty line, then Content-Length bytes of body.
bool ReadRequest(int fd, std::string& head, std::string& body) {
    std::string data;
    char chunk[8192];
    std::size_t headEnd = std::string::npos;
    std::size_t length = 0;
    for (;;) {
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kClientMs) != 1)
            return false;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        data.append(chunk, static_cast<std::size_t>(n));
        if (data.size() > kMaxRequestBytes)
            return false;
        // The head is located only once. Each later chunk only raises the byte count until the
        // body is complete.
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            const std::string headers = data.substr(0, headEnd);
            // The name is matched without regard to case and only after a CR LF, so it is never
            // looked for on the request line. strtoul skips the spaces after the colon.
            const std::size_t at = tarv::FindNoCaseEnd(headers, "\r\ncontent-length:");
            if (at == tarv::kNotFound)
                return false;
            length = std::strtoul(headers.c_str() + at, nullptr, 10);
        }
    }
    head = data.substr(0, headEnd);
    body = data.substr(headEnd + 4, length);
    return true;
}

// Partial sends are repeated until all bytes are sent. MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE, and any send error silently abandons the rest.
void SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// A file that cannot be opened is skipped without notice.
void WriteFile(const std::string& path, const std::string& bytes) {
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

// count rises only for complete requests, so recording numbers and message IDs ("standin-1",
// "standin-2", ...) follow accepted requests. Recording happens before the --http-status refusal,
// so refused requests are recorded too.
void Serve(int client, const Options& options, unsigned& count) {
    std::string head, body;
    if (!ReadRequest(client, head, body)) {
        SendAll(client, "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    ++count;
    if (!options.recordDir.empty()) {
        std::string base = options.recordDir + std::to_string(count);
        WriteFile(base + ".mms", body);
        // The head ends before its final CR LF, so one is added back to end the last header line.
        WriteFile(base + ".txt", head + "\r\n");
        if (FILE* log = std::fopen((options.recordDir + "received.log").c_str(), "a")) {
            std::fprintf(log, "%u %s %zu\n", count, tarv::pdu::RecipientsOf(body).c_str(), body.size());
            std::fclose(log);
        }
    }
    if (options.httpStatus != 200) {
        SendAll(client,
                "HTTP/1.0 " + std::to_string(options.httpStatus) + " Refused\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    // The confirmation carries the request's own transaction ID back to the client.
    std::string confirmation = tarv::pdu::SendConfirmation(tarv::pdu::TransactionIdOf(body),
                                                           static_cast<std::uint8_t>(options.status),
                                                           "standin-" + std::to_string(count));
    SendAll(client, "HTTP/1.0 200 OK\r\nContent-Type: application/vnd.wap.mms-message\r\nContent-Length: " +
                        std::to_string(confirmation.size()) + "\r\n\r\n" + confirmation);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: mmsc-standin [--port N] [--record DIR] [--status HEX] [--http-status N]\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // sa_flags is left at zero, so a signal interrupts poll instead of restarting it, and the loop
    // sees the flag at once.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // If the parent ended before prctl, the process already belongs to init and the death signal
    // will never come, so it exits here.
    if (::getppid() == 1)
        return 0;

    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port. getsockname then reads back the real port, which is
    // printed and flushed so a parent reading a pipe sees it at once.
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("mmsc-standin: listen");
        return 1;
    }
    std::printf("%u\n", ntohs(address.sin_port));
    std::fflush(stdout);
    // Clients are served one at a time on this single thread; a slow client delays every other
    // client and the stop check.
    unsigned count = 0;
    while (!stopRequested) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) != 1)
            continue;
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        Serve(client, options, count);
        ::close(client);
    }
    ::close(listener);
    return 0;
}
