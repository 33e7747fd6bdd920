#pragma once
// A site of its own for one integration test: a temporary tree holding copies of the console and
// the gateway simulator beside their own tarvsms.conf, a data directory with the INI files, and a
// service directory for a runsvdir of the test's own. Ports are picked free on 127.0.0.1 and the
// status blocks get names no other test or site uses.
//
// The test process becomes a child subreaper, so that every process its programs leave behind
// (runsvdir, runsv, the simulators) stays its descendant; when the site ends, pass or fail, the
// supervisors are told to stop and every remaining descendant is ended by its process id.

#include "TempTree.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "testbed/site/SiteTools.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarv::testing {

inline constexpr const char* kSiteExecutables[] = {"tarvsms-console", "gwsvc", "mmscsvc", "fwconfig"};

// A listening socket on 127.0.0.1:port held by the test (-1 on failure).
inline int ListenOn(unsigned port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = site::LoopbackAddress(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool CanConnect(unsigned port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = site::LoopbackAddress(port);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Polls condition every 50 ms until it holds or timeoutMs passed.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return site::WaitUntil(condition, std::chrono::milliseconds(timeoutMs));
}

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    std::string output; // standard output and standard error together
    double seconds = 0;
};

// Starts argv without waiting, its output in a file; the process id, or -1.
inline pid_t StartProgram(const std::vector<std::string>& argv, const std::string& outputFile) {
    ProcessOptions options;
    options.inputFromNull = true;
    options.outputFile = outputFile;
    OsError error;
    return StartProcess(argv, options, error);
}

// Runs argv with its output in a file, waiting at most timeoutMs; a program still running then
// is killed. Nothing goes through a shell.
inline ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& outputFile,
                             int timeoutMs = 150000) {
    ProgramRun run;
    auto begin = std::chrono::steady_clock::now();
    pid_t pid = StartProgram(argv, outputFile);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    std::optional<int> status = site::WaitForChild(pid, std::chrono::milliseconds(timeoutMs));
    run.finished = status.has_value();
    if (!run.finished) {
        ::kill(pid, SIGKILL);
        int killed = 0;
        ::waitpid(pid, &killed, 0);
        status = killed;
    }
    run.exitCode = *status != site::kCollectedElsewhere && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.output = ReadFile(outputFile);
    return run;
}

// Waits at most timeoutMs for a started program to end; its exit code, or -1 when it did not end.
inline int WaitForExit(pid_t pid, int timeoutMs) {
    std::optional<int> status = site::WaitForChild(pid, std::chrono::milliseconds(timeoutMs));
    return status ? site::ExitCodeOf(*status) : -1;
}

// pid -> parent pid of every process on the machine.
inline std::map<pid_t, pid_t> ProcessParents() {
    std::map<pid_t, pid_t> parents;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return parents;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size())
            continue;
        // "pid (name) S ppid ..."
        parents[static_cast<pid_t>(pid)] =
            static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    }
    ::closedir(proc);
    return parents;
}

// Every live descendant of this process.
inline std::vector<pid_t> Descendants() {
    std::map<pid_t, pid_t> parents = ProcessParents();
    std::set<pid_t> ours = {::getpid()};
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto [pid, parent] : parents)
            if (ours.count(parent) != 0 && ours.insert(pid).second)
                grew = true;
    }
    ours.erase(::getpid());
    return {ours.begin(), ours.end()};
}

inline void ReapChildren() {
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
}

// Ends every descendant of this process: politely first, then by force; each by its id.
inline void EndDescendants() {
    for (int attempt = 0; attempt < 60; ++attempt) {
        ReapChildren();
        std::vector<pid_t> left = Descendants();
        if (left.empty())
            return;
        for (pid_t pid : left)
            ::kill(pid, attempt < 20 ? SIGTERM : SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "processes left behind: " << Descendants().size();
}

class GatewaySite {
  public:
    struct Options {
        bool ignoreStopSignal = false; // the SMS simulator obeys only its stop request
        std::string elevateCommand;    // [Commands] Elevate, relative to the site's root unless it
                                       // starts with "/"; empty: none available
        std::vector<std::string> extraExecutables;
    };

    explicit GatewaySite(const Options& options) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        static std::atomic<unsigned> counter{0};
        root_ = tree_.Root();
        ::chmod(root_.c_str(), 0755);
        for (const char* name : kSiteExecutables)
            CopyExecutable(name);
        for (const std::string& name : options.extraExecutables)
            CopyExecutable(name);
        shmPrefix_ = "tarvtest." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".";
        smsWebPort_ = site::FreeLoopbackPort();
        mmscWebPort_ = site::FreeLoopbackPort();
        ::mkdir(DataDir().c_str(), 0755);
        std::string conf = "[Directories]\nProgramData=" + DataDir() +
                           "\n[Services]\nManager=runit\nDirectory=" + ServiceDir() +
                           "\n[SharedMemory]\nPrefix=" + shmPrefix_ +
                           "\n[Simulator]\nBindAddress=127.0.0.1\n";
        if (options.ignoreStopSignal)
            conf += "IgnoreStopSignal=Yes\n";
        std::string elevate =
            options.elevateCommand.empty() ? "no-elevation-command" : options.elevateCommand;
        conf += "[Commands]\nElevate=" + (elevate[0] == '/' ? elevate : root_ + elevate) + "\n";
        WriteFile(root_ + "tarvsms.conf", conf);
        WriteFile(DataDir() + "SMSGW.INI", "[SMSGW]\r\nWebPort=" + std::to_string(smsWebPort_) + "\r\n");
        WriteFile(DataDir() + "MMSC.INI", "[MMSC]\r\nWebPort=" + std::to_string(mmscWebPort_) + "\r\n");
        ::chmod((DataDir() + "SMSGW.INI").c_str(), 0644);
        ::chmod((DataDir() + "MMSC.INI").c_str(), 0644);
        // In-process queries and status-block reads look at this site.
        SetPlatformConfig(LoadPlatformConfig(root_, root_ + "tarvsms.conf"));
    }

    ~GatewaySite() {
        StopSupervision();
        EndDescendants();
        DIR* shm = ::opendir("/dev/shm");
        if (shm != nullptr) {
            while (dirent* entry = ::readdir(shm))
                if (std::string(entry->d_name).rfind(shmPrefix_, 0) == 0)
                    ::unlink(("/dev/shm/" + std::string(entry->d_name)).c_str());
            ::closedir(shm);
        }
    }

    const std::string& Root() const { return root_; }
    std::string DataDir() const { return root_ + "data/"; }
    std::string ServiceDir() const { return root_ + "service/"; }
    unsigned SmsWebPort() const { return smsWebPort_; }
    unsigned MmscWebPort() const { return mmscWebPort_; }

    // Runs the console of this site with the given arguments.
    ProgramRun Console(const std::vector<std::string>& arguments, int timeoutMs = 150000) {
        std::vector<std::string> argv = {root_ + "tarvsms-console"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProgram(argv, root_ + "console-" + std::to_string(runs_++) + ".out", timeoutMs);
    }
    ProgramRun Run(const std::vector<std::string>& argv, int timeoutMs = 150000) {
        return RunProgram(argv, root_ + "run-" + std::to_string(runs_++) + ".out", timeoutMs);
    }

    bool StatusBlockExists(const char* name) const { return OpenSharedMemory(name, false).IsOpen(); }

    // The process id runsv reports for a service (0 when it has none).
    pid_t ServicePid(const std::string& service) const {
        std::string text = ReadFile(ServiceDir() + service + "/supervise/pid");
        return static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
    }

  private:
    void CopyExecutable(const std::string& name) {
        if (!site::PlaceProgram(std::string(TARV_BIN_DIR) + "/" + name, root_ + name))
            ADD_FAILURE() << "cannot place " << name << " in the site";
    }

    // Down and exit to every runsv of the site, then the site's runsvdir.
    void StopSupervision() {
        DIR* dir = ::opendir(ServiceDir().c_str());
        if (dir != nullptr) {
            while (dirent* entry = ::readdir(dir)) {
                std::string control = ServiceDir() + entry->d_name + "/supervise/control";
                int fd = ::open(control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    [[maybe_unused]] ssize_t n = ::write(fd, "dx", 2);
                    ::close(fd);
                }
            }
            ::closedir(dir);
        }
        std::string pidText = ReadFile(ServiceDir() + ".runsvdir.pid");
        pid_t supervisor = static_cast<pid_t>(std::strtol(pidText.c_str(), nullptr, 10));
        std::vector<pid_t> ours = Descendants();
        if (supervisor > 0 && std::find(ours.begin(), ours.end(), supervisor) != ours.end())
            ::kill(supervisor, SIGTERM);
    }

    TempTree tree_;
    std::string root_;
    std::string shmPrefix_;
    unsigned smsWebPort_ = 0;
    unsigned mmscWebPort_ = 0;
    unsigned runs_ = 0;
};

} // namespace tarv::testing
