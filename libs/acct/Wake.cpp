// The wake-up signal from the console to the services: a datagram to a Unix socket per
// connection.

#include "libs/acct/AcctLib.h"
#include "platform/LocalSocket.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarv {
namespace {

constexpr const char kWakeDirectory[] = "wake/";
constexpr const char kAbstractPrefix[] = "tarvsms-wake-";
// Anyone who may queue a message may wake a service; a wake carries nothing but "look now".
constexpr mode_t kSocketMode = 0666;

std::string SafeName(std::string_view name) {
    std::string safe(name);
    for (char& c : safe)
        if (c == ':' || c == '/' || c == '\\')
            c = '-';
    return safe;
}

std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string Payload(std::string_view interfaceName, std::string_view connection) {
    std::string payload(interfaceName);
    payload += '\n';
    payload += connection;
    return payload;
}

} // namespace

std::string WakeSocketPath(std::string_view interfaceName, std::string_view connection) {
    std::string path =
        GetProgramDataDirectory() + kWakeDirectory + SafeName(interfaceName) + "-" + SafeName(connection);
    if (path.size() < sizeof(sockaddr_un{}.sun_path))
        return path;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(path)));
    return std::string("@") + kAbstractPrefix + hash;
}

void SetEventForInterface(std::string_view interfaceName, std::string_view connection) {
    std::string path = WakeSocketPath(interfaceName, connection);
    sockaddr_un address{};
    socklen_t length = LocalSocketAddress(path, address);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    std::string payload = Payload(interfaceName, connection);
    // No listener (no socket, or nobody bound) and a full queue of earlier wakes are all fine:
    // the service looks at its queue at its next poll, or is about to look anyway.
    (void)::sendto(fd, payload.data(), payload.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                   length);
    ::close(fd);
}

WakeListener::~WakeListener() {
    Close();
}

bool WakeListener::Open(std::string_view interfaceName, std::string_view connection) {
    Close();
    std::string path = WakeSocketPath(interfaceName, connection);
    sockaddr_un address{};
    socklen_t length = LocalSocketAddress(path, address);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (path[0] != '@') {
        ::mkdir((GetProgramDataDirectory() + kWakeDirectory).c_str(), 0775);
        // A socket file left by a listener that ended without closing is taken over; one that a
        // live listener still holds is not.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
            ::close(fd);
            return false;
        }
        ::close(fd);
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        ::unlink(path.c_str());
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return false;
    }
    if (path[0] != '@') {
        ::chmod(path.c_str(), kSocketMode);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            inode_ = static_cast<unsigned long>(st.st_ino);
    }
    fd_ = fd;
    path_ = path;
    return true;
}

bool WakeListener::Wait(int timeoutMs) {
    if (fd_ < 0)
        return false;
    pollfd entry{fd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    char buffer[512];
    bool woken = false;
    while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
        woken = true;
    return woken;
}

void WakeListener::Close() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    if (!path_.empty() && path_[0] != '@') {
        // Only this listener's own socket file is removed, not one a later listener bound.
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0 && static_cast<unsigned long>(st.st_ino) == inode_)
            ::unlink(path_.c_str());
    }
    path_.clear();
    inode_ = 0;
}

} // namespace tarv
