/*
 * Helpers for hosts that build simulated gateway sites, with no state shared between calls.
 * FreeLoopbackPort binds to port 0 and reads back the port the system assigned. PlaceProgram
 * hard-links a program and falls back to a byte copy. RunitAvailable looks for runsvdir in four
 * fixed directories. WaitUntil is a 50 ms polling loop, and WaitForChild uses it to reap a child
 * without blocking. ExitCodeOf turns the status WaitForChild returns into a shell-style exit code.
 */
#include "testbed/site/SiteTools.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarv::site {

sockaddr_in LoopbackAddress(unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

unsigned FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // Port 0: the system picks a free one.
    sockaddr_in address = LoopbackAddress(0);
    // address is reused as getsockname's output; if socket, bind or getsockname fails, port stays
    // 0, which callers read as "none".
    socklen_t length = sizeof address;
    unsigned port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool PlaceProgram(const std::string& from, const std::string& to) {
    // Unlinked first: a running program's file cannot be rewritten, but its name can go.
    if (::unlink(to.c_str()) != 0 && errno != ENOENT)
        return false;
    // link fails where the two paths lie on different file systems, and then the bytes are copied
    // instead.
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    bool copied = out >= 0;
    char buffer[65536];
    ssize_t n = 0;
    // A read of 0 is end of file and ends the loop; EINTR retries the read, and any other error
    // stops the copy.
    while (copied && (n = ::read(in, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            copied = errno == EINTR;
            continue;
        }
        // Handles partial writes: if only 40000 of 65536 bytes are written, done becomes 40000 and
        // the remaining 25536 are written next.
        for (ssize_t done = 0; copied && done < n;) {
            ssize_t written = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (written < 0)
                copied = errno == EINTR;
            else
                done += written;
        }
    }
    ::close(in);
    if (out >= 0) {
        // fchmod sets 0755 again because open's mode is reduced by the umask. close is checked
        // because a write error can first show there. copied comes last so fchmod and close run
        // even after a failed copy.
        copied = ::fchmod(out, 0755) == 0 && ::close(out) == 0 && copied;
    }
    // A failed copy is removed so that no partial program is left behind.
    if (!copied)
        ::unlink(to.c_str());
    return copied;
}

bool RunitAvailable() {
    for (const char* directory : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        if (::access((std::string(directory) + "runsvdir").c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> waitStatus;
    WaitUntil(
        [&] {
            int status = 0;
            // WNOHANG keeps each poll from blocking; a result of 0 means the child still runs.
            // ECHILD means there is nothing left to collect.
            pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                waitStatus = status;
            else if (done < 0 && errno == ECHILD)
                waitStatus = kCollectedElsewhere;
            return waitStatus.has_value();
        },
        limit);
    return waitStatus;
}

int ExitCodeOf(int waitStatus) {
    if (waitStatus == kCollectedElsewhere)
        return -1;
    // For example, exit(3) gives 3, and a child ended by signal 9 gives 137.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

} // namespace tarv::site
