#pragma once
// What the connection tests need from the host: a private network of two namespaces joined by a
// veth pair (the modem's data interface on one side, the MMS proxy stand-in on the other),
// and processes started inside a namespace and ended by their id.

#include "TempTree.h"
#include "platform/Process.h"
#include "testbed/site/SiteTools.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarv::testing {

inline constexpr char kProxyAddress[] = "10.64.0.1";
inline constexpr char kModemAddress[] = "10.64.0.2/24";
inline constexpr unsigned kProxyPort = 8080;
inline constexpr char kDataInterface[] = "wdata0";
inline constexpr char kProxyInterface[] = "wproxy0";

inline bool Run(const std::vector<std::string>& argv) {
    ProcessResult result = RunAndWait(argv, 30000);
    return result.finished && result.exitCode == 0;
}

// A process of the test, ended (SIGTERM, then SIGKILL) when the object goes.
class TestProcess {
  public:
    TestProcess() = default;
    TestProcess(const std::vector<std::string>& argv, const std::string& outputFile) {
        ProcessOptions options;
        options.inputFromNull = true;
        options.outputFile = outputFile;
        OsError error;
        pid_ = StartProcess(argv, options, error);
    }
    ~TestProcess() { Stop(); }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;
    TestProcess(TestProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    TestProcess& operator=(TestProcess&& other) noexcept {
        Stop();
        pid_ = other.pid_;
        other.pid_ = -1;
        return *this;
    }

    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0 && !site::WaitForChild(pid_, std::chrono::milliseconds(0)); }
    // Waits for the process to end by itself; its exit code, or -1 at the limit.
    int Wait(std::chrono::milliseconds limit) {
        std::optional<int> status = site::WaitForChild(pid_, limit);
        if (!status)
            return -1;
        pid_ = -1;
        return site::ExitCodeOf(*status);
    }
    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (!site::WaitForChild(pid_, std::chrono::seconds(10))) {
            ::kill(pid_, SIGKILL);
            site::WaitForChild(pid_, std::chrono::seconds(10));
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// Two network namespaces of this test, joined by a veth pair: kDataInterface (down, without an
// address) in the modem's namespace, kProxyInterface (up, kProxyAddress) in the proxy's. Both are
// removed when the object goes.
class PrivateNetwork {
  public:
    PrivateNetwork() {
        static std::atomic<unsigned> counter{0};
        std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(counter++);
        modemSide_ = "tarvwap-" + suffix + "-m";
        proxySide_ = "tarvwap-" + suffix + "-p";
        ready_ = Run({"ip", "netns", "add", modemSide_}) && Run({"ip", "netns", "add", proxySide_}) &&
                 Run({"ip", "link", "add", "name", kDataInterface, "netns", modemSide_, "type", "veth",
                      "peer", "name", kProxyInterface, "netns", proxySide_}) &&
                 Run({"ip", "-n", modemSide_, "link", "set", "lo", "up"}) &&
                 Run({"ip", "-n", proxySide_, "link", "set", "lo", "up"}) &&
                 Run({"ip", "-n", proxySide_, "addr", "add", std::string(kProxyAddress) + "/24", "dev",
                      kProxyInterface}) &&
                 Run({"ip", "-n", proxySide_, "link", "set", kProxyInterface, "up"});
    }
    ~PrivateNetwork() {
        Run({"ip", "netns", "del", modemSide_});
        Run({"ip", "netns", "del", proxySide_});
    }
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool Ready() const { return ready_; }
    const std::string& ModemSide() const { return modemSide_; }
    const std::string& ProxySide() const { return proxySide_; }

    // argv run inside the modem's namespace.
    std::vector<std::string> InModemSide(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"ip", "netns", "exec", modemSide_});
        return argv;
    }

    // A listening TCP socket on address:port in the proxy's namespace; -1 on failure. Only the
    // calling thread enters the namespace, and only for the time of the socket's making.
    int ListenInProxySide(const char* address, unsigned port) const {
        int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int target = ::open(("/run/netns/" + proxySide_).c_str(), O_RDONLY | O_CLOEXEC);
        int fd = -1;
        if (original >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in bound{};
            bound.sin_family = AF_INET;
            bound.sin_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET, address, &bound.sin_addr);
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || ::listen(fd, 8) != 0) {
                ::close(fd);
                fd = -1;
            }
            if (::setns(original, CLONE_NEWNET) != 0)
                std::abort(); // a test thread left in the private namespace would mislead every later test
        }
        if (original >= 0)
            ::close(original);
        if (target >= 0)
            ::close(target);
        return fd;
    }

  private:
    std::string modemSide_;
    std::string proxySide_;
    bool ready_ = false;
};

// The MMS proxy stand-in: answers every HTTP request with 200 and records its request line.
class ProxyStandIn {
  public:
    explicit ProxyStandIn(int listenFd) : fd_(listenFd) {
        if (fd_ >= 0)
            thread_ = std::thread([this] { Serve(); });
    }
    ~ProxyStandIn() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

  private:
    void Serve() {
        while (!stop_) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 100) != 1)
                continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd in{client, POLLIN, 0};
                if (::poll(&in, 1, 5000) != 1)
                    break;
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request.substr(0, request.find("\r\n")));
            }
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// True while another open file holds the advisory lock of the node (the service holds the modem).
inline bool PortHeldElsewhere(const std::string& node) {
    int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace tarv::testing
