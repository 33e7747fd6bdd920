/*
 * Implements the console side of the hand-over over a local stream socket: Allocate connects,
 * sends the request line and reads the answer, keeping the connection in fd_ only when the modem
 * is granted. While fd_ is open, Retaken checks without waiting whether the service has spoken or
 * closed, and Release sends the release line, waits for a reply and closes. The open connection
 * stands for the hand-over, so the destructor's close also ends it.
 */
#include "libs/waplink/ModemHandOver.h"

#include "libs/acct/AcctLib.h"
#include "platform/LocalSocket.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarv::waplink {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Reads one line within waitMs; empty when none came (or the peer closed).
std::string ReadLine(int fd, unsigned waitMs) {
    SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs);
    std::string line;
    // Reads one byte at a time so nothing after the newline is taken from the socket and a later
    // line stays for Retaken to see; a partial line gives empty.
    while (line.empty() || line.back() != '\n') {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            return {};
        char c = 0;
        if (::recv(fd, &c, 1, 0) != 1)
            return {};
        line += c;
    }
    return line;
}

// A short send counts as failure; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool SendLine(int fd, const char* line) {
    std::size_t length = std::strlen(line);
    return ::send(fd, line, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

} // namespace

std::string HandOverSocketPath(std::string_view modem) {
    return WakeSocketPath(kHandOverInterface, modem);
}

HandOverClient::~HandOverClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

HandOverOutcome HandOverClient::Allocate(std::string_view modem, unsigned waitMs) {
    std::string path = HandOverSocketPath(modem);
    sockaddr_un address{};
    socklen_t length = LocalSocketAddress(path, address);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return HandOverOutcome::NoAnswer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        int error = errno;
        ::close(fd);
        // Nobody listens: no service holds the modem. Anything else is a service we cannot reach.
        return error == ENOENT || error == ECONNREFUSED ? HandOverOutcome::Free : HandOverOutcome::NoAnswer;
    }
    if (!SendLine(fd, kAllocateLine)) {
        ::close(fd);
        return HandOverOutcome::NoAnswer;
    }
    std::string answer = ReadLine(fd, waitMs);
    if (answer == kGrantedLine) {
        fd_ = fd;
        return HandOverOutcome::HandedOver;
    }
    // Closing the connection withdraws the request: a service that was about to grant it keeps
    // the modem.
    ::close(fd);
    return answer == kRefusedLine ? HandOverOutcome::Refused : HandOverOutcome::NoAnswer;
}

bool HandOverClient::Retaken() {
    if (fd_ < 0)
        return false;
    pollfd entry{fd_, POLLIN, 0};
    // The zero timeout only checks: data from the service or its closing the connection both make
    // the socket readable.
    return ::poll(&entry, 1, 0) == 1;
}

void HandOverClient::Release(unsigned waitMs) {
    if (fd_ < 0)
        return;
    if (SendLine(fd_, kReleaseLine))
        ReadLine(fd_, waitMs);
    ::close(fd_);
    fd_ = -1;
}

} // namespace tarv::waplink
