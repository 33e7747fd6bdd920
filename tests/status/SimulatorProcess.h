#pragma once
// A gateway simulator run directly (without a supervisor) from a copy beside a temporary site, so
// that it finds that site as its own. Ended by its process id when the test ends, pass or fail.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarv::testing {

class SimulatorProcess {
  public:
    // Copies program (a file of the build's bin directory) into siteRoot, beside a tarvsms.conf
    // naming the site's data directory (so that a system-wide configuration is never used), and
    // starts it there.
    SimulatorProcess(const std::string& siteRoot, const std::string& program) {
        std::string copy = siteRoot + program;
        std::ofstream(siteRoot + "tarvsms.conf") << "[Directories]\nProgramData=" << siteRoot << "data/\n";
        std::error_code error;
        std::filesystem::copy_file(std::string(TARV_BIN_DIR) + "/" + program, copy,
                                   std::filesystem::copy_options::overwrite_existing, error);
        char* argv[] = {copy.data(), nullptr};
        if (!error && ::posix_spawn(&pid_, copy.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    ~SimulatorProcess() { Stop(); }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    bool Running() const { return pid_ > 0; }

    // Asks it to end (SIGTERM), waits up to 20 s, then kills it. True when it ended on request.
    bool Stop() {
        if (pid_ <= 0)
            return false;
        ::kill(pid_, SIGTERM);
        bool ended = WaitForExit(std::chrono::seconds(20));
        if (!ended) {
            ::kill(pid_, SIGKILL);
            WaitForExit(std::chrono::seconds(20));
        }
        pid_ = -1;
        return ended;
    }

  private:
    bool WaitForExit(std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_ || (done < 0 && errno == ECHILD))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    pid_t pid_ = -1;
};

// Polls condition until it holds or the (generous) limit passes.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A TCP port on 127.0.0.1 that was free a moment ago.
inline unsigned FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    unsigned port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace tarv::testing
