#pragma once
// Private networks for the network modem tests: network namespaces of the test's own, joined by
// veth pairs, with simulated phones on the far side. Discovery sends to every local subnet, so it
// runs only on a thread that has entered such a namespace; nothing is ever sent on the machine's
// own interfaces. The namespaces carry the process id in their names and are removed when the
// PrivateNetwork goes, pass or fail (removing a namespace removes its veth ends with it).
// Making namespaces needs root.

#include "platform/Process.h"
#include "testbed/site/SiteTools.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarv::testing {

// The inode of the calling thread's network namespace.
inline ino_t CurrentNetworkNamespace() {
    struct stat info {};
    if (::stat(("/proc/self/task/" + std::to_string(::gettid()) + "/ns/net").c_str(), &info) != 0)
        return 0;
    return info.st_ino;
}

// The reason namespaces cannot be made here, or empty when they can.
inline std::string PrivateNetworkUnavailable() {
    if (::geteuid() != 0)
        return "network namespaces need root; the private-network cases are skipped";
    if (::access("/usr/sbin/ip", X_OK) != 0 && ::access("/sbin/ip", X_OK) != 0 &&
        ::access("/bin/ip", X_OK) != 0)
        return "iproute2's ip is not installed; the private-network cases are skipped";
    return "";
}

// Moves the calling thread into a named namespace for its lifetime, and back.
class InsideNamespace {
  public:
    explicit InsideNamespace(const std::string& name) {
        original_ = ::open(("/proc/self/task/" + std::to_string(::gettid()) + "/ns/net").c_str(),
                           O_RDONLY | O_CLOEXEC);
        int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        entered_ = original_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            ::close(target);
    }
    ~InsideNamespace() {
        if (entered_ && ::setns(original_, CLONE_NEWNET) != 0)
            std::abort(); // a test thread must never go on in the wrong network
        if (original_ >= 0)
            ::close(original_);
    }
    InsideNamespace(const InsideNamespace&) = delete;
    InsideNamespace& operator=(const InsideNamespace&) = delete;
    bool Entered() const { return entered_; }

  private:
    int original_ = -1;
    bool entered_ = false;
};

// A simulated phone, started inside a namespace (or, with an empty name, where the test runs);
// ended (SIGTERM, then SIGKILL) when it goes.
class PhoneProcess {
  public:
    PhoneProcess(const std::string& netns, const std::vector<std::string>& options,
                 const std::string& outputFile) {
        std::vector<std::string> argv = {std::string(TARV_BIN_DIR) + "/phonesim"};
        if (!netns.empty())
            argv.insert(argv.begin(), {"ip", "netns", "exec", netns});
        argv.insert(argv.end(), options.begin(), options.end());
        ProcessOptions how;
        how.inputFromNull = true;
        how.outputFile = outputFile;
        OsError error;
        pid_t pid = StartProcess(argv, how, error);
        if (pid <= 0)
            return;
        pid_ = pid;
        site::WaitUntil(
            [&] {
                std::ifstream in(outputFile);
                std::string word;
                unsigned udp = 0, http = 0;
                if (in >> word >> word >> udp >> word >> http && word == "http") {
                    udpPort_ = static_cast<std::uint16_t>(udp);
                    httpPort_ = static_cast<std::uint16_t>(http);
                    return true;
                }
                return site::WaitForChild(pid_, std::chrono::milliseconds(0)).has_value() ? (pid_ = -1, true)
                                                                                          : false;
            },
            std::chrono::seconds(20));
    }
    ~PhoneProcess() { End(); }
    PhoneProcess(const PhoneProcess&) = delete;
    PhoneProcess& operator=(const PhoneProcess&) = delete;

    bool Ready() const { return pid_ > 0 && httpPort_ != 0; }
    std::uint16_t HttpPort() const { return httpPort_; }
    std::uint16_t UdpPort() const { return udpPort_; }
    void End() {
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
    std::uint16_t udpPort_ = 0;
    std::uint16_t httpPort_ = 0;
};

// Runs ip with the words given; true when it succeeded. What went wrong goes to error.
inline bool RunIp(const std::vector<std::string>& words, std::string& error) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), words.begin(), words.end());
    ProcessResult result = RunAndWait(argv, 20000);
    if (result.finished && result.exitCode == 0)
        return true;
    std::ostringstream text;
    for (const std::string& word : argv)
        text << word << ' ';
    text << "failed (exit " << result.exitCode << ")";
    error = text.str();
    return false;
}

// Namespaces named tarv-nm-<pid>-<n>-<role>, removed with the object.
class PrivateNetwork {
  public:
    PrivateNetwork() : tag_("tarv-nm-" + std::to_string(::getpid()) + "-" + std::to_string(NextNumber())) {
        RemoveLeftovers();
    }
    ~PrivateNetwork() {
        std::string ignored;
        for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it)
            RunIp({"netns", "delete", *it}, ignored);
    }
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    // A new namespace with its loopback up; its full name.
    std::string AddNamespace(const std::string& role, std::string& error) {
        std::string name = tag_ + "-" + role;
        if (!RunIp({"netns", "add", name}, error))
            return "";
        namespaces_.push_back(name);
        if (!RunIp({"-n", name, "link", "set", "lo", "up"}, error))
            return "";
        return name;
    }

    // A veth pair from one namespace to another, both ends up with the addresses given ("a/len").
    bool AddLink(const std::string& nearNs, const std::string& nearIf, const std::string& nearAddress,
                 const std::string& farNs, const std::string& farIf, const std::string& farAddress,
                 std::string& error) {
        return RunIp({"link", "add", nearIf, "netns", nearNs, "type", "veth", "peer", "name", farIf, "netns",
                      farNs},
                     error) &&
               RunIp({"-n", nearNs, "addr", "add", nearAddress, "dev", nearIf}, error) &&
               RunIp({"-n", farNs, "addr", "add", farAddress, "dev", farIf}, error) &&
               RunIp({"-n", nearNs, "link", "set", nearIf, "up"}, error) &&
               RunIp({"-n", farNs, "link", "set", farIf, "up"}, error);
    }

    bool AddAddress(const std::string& ns, const std::string& interfaceName, const std::string& address,
                    std::string& error) {
        return RunIp({"-n", ns, "addr", "add", address, "dev", interfaceName}, error);
    }

    // True when the named namespace exists (for the removal check).
    static bool Exists(const std::string& name) {
        return ::access(("/var/run/netns/" + name).c_str(), F_OK) == 0;
    }

  private:
    // Namespaces of earlier runs whose process died before it could remove them (a crash, a kill).
    static void RemoveLeftovers() {
        DIR* directory = ::opendir("/var/run/netns");
        if (directory == nullptr)
            return;
        std::vector<std::string> stale;
        while (dirent* entry = ::readdir(directory)) {
            std::string name = entry->d_name;
            if (name.rfind("tarv-nm-", 0) != 0)
                continue;
            pid_t owner = static_cast<pid_t>(std::strtol(name.c_str() + 8, nullptr, 10));
            if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
                stale.push_back(name);
        }
        ::closedir(directory);
        std::string ignored;
        for (const std::string& name : stale)
            RunIp({"netns", "delete", name}, ignored);
    }

    static unsigned NextNumber() {
        static std::atomic<unsigned> number{0};
        return ++number;
    }

    std::string tag_;
    std::vector<std::string> namespaces_;
};

} // namespace tarv::testing
