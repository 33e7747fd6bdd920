#include "platform/RunitServiceManager.h"

#include "config/Files.h"
#include "platform/Process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarv::runit {
namespace {

constexpr const char kRunsvdirProgram[] = "runsvdir";
constexpr const char kSupervisorPidFile[] = ".runsvdir.pid";
constexpr const char kSupervisorLockFile[] = ".runsvdir.lock";
constexpr const char kDeletedPrefix[] = ".deleted.";
constexpr const char kDisplayNameFile[] = "displayname";
constexpr const char kDownFile[] = "down";
// runsvdir looks at its directory at least every five seconds; a new service is supervised by then.
constexpr int kSupervisionWaitMs = 15000;
// How long Delete waits for runsv to end before it leaves the removal to the next full open.
constexpr int kSupervisionEndWaitMs = 5000;
constexpr int kPollMs = 100;

// Offsets in runsv's status record.
constexpr std::size_t kWantOffset = 17;
constexpr std::size_t kRunStateOffset = 19;
constexpr std::uint8_t kRunStateDown = 0;
constexpr std::uint8_t kRunStateRun = 1;

std::atomic<unsigned> deletionCounter{0};

std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteWholeFile(const std::string& path, std::string_view text, mode_t mode, OsError& error) {
    const char* failedCall = "";
    if (ReplaceFileAtomically(path, text, nullptr, mode, &failedCall))
        return true;
    error = OsError::Now(failedCall);
    return false;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

void RemoveTree(const std::string& path) {
    ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// True while a runsv holds the service's lock; readable by anyone, so a read-only caller can tell.
bool IsSupervised(const std::string& servicePath) {
    int fd = ::open((servicePath + "/supervise/lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// runsv's control pipe takes one-letter commands; without a runsv reading it the open fails with
// ENXIO instead of blocking.
bool SendControl(const std::string& servicePath, std::string_view commands, OsError& error) {
    int fd = ::open((servicePath + "/supervise/control").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = OsError::Now("supervise/control");
        return false;
    }
    ssize_t n = ::write(fd, commands.data(), commands.size());
    if (n != static_cast<ssize_t>(commands.size()))
        error = n < 0 ? OsError::Now("supervise/control") : OsError{"supervise/control", EAGAIN};
    ::close(fd);
    return n == static_cast<ssize_t>(commands.size());
}

bool WaitForSupervision(const std::string& servicePath, bool supervised, int timeoutMs) {
    for (int waited = 0;; waited += kPollMs) {
        if (IsSupervised(servicePath) == supervised) {
            // runsv takes its lock before it opens the control pipe; when it just started, wait
            // until the pipe answers as well.
            if (!supervised)
                return true;
            int fd = ::open((servicePath + "/supervise/control").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
        }
        if (waited >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

std::vector<std::string> ReadCommandLine(pid_t pid) {
    std::vector<std::string> words;
    int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return words;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return WithoutSlash(path);
}

// True when the process is a runsvdir whose directory argument is the service directory.
bool SupervisesDirectory(pid_t pid, const std::string& canonicalDir) {
    if (pid <= 0)
        return false;
    std::vector<std::string> words = ReadCommandLine(pid);
    if (words.empty())
        return false;
    std::string_view program = words[0];
    std::size_t slash = program.rfind('/');
    if (slash != std::string_view::npos)
        program.remove_prefix(slash + 1);
    if (program != kRunsvdirProgram)
        return false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (!words[i].empty() && words[i][0] == '-')
            continue;
        // A relative argument is relative to the runsvdir's own working directory.
        std::string dir = words[i];
        if (dir[0] != '/')
            dir = CanonicalPath("/proc/" + std::to_string(pid) + "/cwd") + "/" + dir;
        return CanonicalPath(dir) == canonicalDir;
    }
    return false;
}

pid_t ReadPidFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[32] = {};
    ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    return static_cast<pid_t>(std::strtol(buffer, nullptr, 10));
}

pid_t SpawnSupervisor(const std::string& serviceDirectory, OsError& error) {
    // The supervisor outlives the console: it must hold none of the console's descriptors, or a
    // caller reading the console's output would wait for the supervisor to end as well.
    ProcessOptions options;
    options.workingDir = "/";
    options.ownSession = true;
    options.inputFromNull = true;
    options.outputFile = "/dev/null";
    options.closeOtherDescriptors = true;
    pid_t pid = StartProcess({kRunsvdirProgram, "-P", WithoutSlash(serviceDirectory)}, options, error);
    if (pid < 0)
        return 0;
    // The console is the supervisor's parent until it ends; collect the exit status should the
    // supervisor end first, so that no zombie stays behind.
    ReapInBackground(pid);
    return pid;
}

// Removes what Delete left behind because its runsv was still ending the service.
void SweepDeletedServices(const std::string& serviceDirectory) {
    DIR* dir = ::opendir(serviceDirectory.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> leftovers;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.substr(0, sizeof kDeletedPrefix - 1) == kDeletedPrefix)
            leftovers.emplace_back(serviceDirectory + std::string(name));
    }
    ::closedir(dir);
    for (const std::string& path : leftovers)
        if (!IsSupervised(path))
            RemoveTree(path);
}

bool IsValidServiceName(std::string_view name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string_view::npos;
}

class RunitService : public Service {
  public:
    RunitService(std::string serviceDirectory, std::string path, ManagerAccess access)
        : serviceDirectory_(std::move(serviceDirectory)), path_(std::move(path)), access_(access) {}

    bool QueryState(ServiceState& state) override {
        bool supervised = IsSupervised(path_);
        std::uint8_t status[kStatusRecordSize] = {};
        std::size_t size = 0;
        int fd = ::open((path_ + "/supervise/status").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ssize_t n = ::read(fd, status, sizeof status);
            size = n > 0 ? static_cast<std::size_t>(n) : 0;
            ::close(fd);
        }
        state = StateFromStatus(status, size, supervised);
        return true;
    }

    bool ChangeConfig(const ServiceConfig& config) override {
        if (access_ != ManagerAccess::Full)
            return Fail({"ChangeConfig", EACCES});
        OsError error;
        if (!WriteConfig(path_, config, error))
            return Fail(error);
        return true;
    }

    bool Start() override {
        if (!MayStart(access_))
            return false;
        OsError error;
        if (EnsureSupervisor(serviceDirectory_, error) == 0)
            return Fail(error);
        if (!WaitForSupervision(path_, true, kSupervisionWaitMs))
            return Fail({"runsv", ETIMEDOUT});
        if (!SendControl(path_, "u", error))
            return Fail(error);
        return true;
    }

    bool SendStop() override {
        if (access_ != ManagerAccess::Full)
            return Fail({"SendStop", EACCES});
        OsError error;
        if (!SendControl(path_, "d", error)) {
            // Nobody reads the control pipe: the service does not run.
            if (error.code == ENXIO)
                error.code = ESRCH;
            return Fail(error);
        }
        return true;
    }

    bool Delete() override {
        if (access_ != ManagerAccess::Full)
            return Fail({"Delete", EACCES});
        // Out of runsvdir's sight first, so that it does not start a new runsv for the service;
        // a name beginning with a dot is not a service to runsvdir.
        std::string name = path_.substr(path_.rfind('/') + 1);
        std::string deleted = serviceDirectory_ + kDeletedPrefix + name + "." + std::to_string(::getpid()) +
                              "." + std::to_string(deletionCounter.fetch_add(1));
        if (::rename(path_.c_str(), deleted.c_str()) != 0)
            return Fail(OsError::Now("rename"));
        // Down, then exit: runsv ends once the service is down. Without a runsv there is nothing
        // to end, so a failure here changes nothing.
        OsError ignored;
        SendControl(deleted, "dx", ignored);
        if (WaitForSupervision(deleted, false, kSupervisionEndWaitMs))
            RemoveTree(deleted);
        return true;
    }

    // Writes the service's files; false with error telling the call that failed.
    static bool WriteConfig(const std::string& path, const ServiceConfig& config, OsError& error) {
        if (!WriteWholeFile(path + "/" + kDisplayNameFile, config.displayName + "\n", 0644, error))
            return false;
        if (!WriteWholeFile(path + "/run", RunScript(config.executable), 0755, error))
            return false;
        std::string down = path + "/" + kDownFile;
        if (config.startType == StartType::Demand) {
            int fd = ::open(down.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) {
                error = OsError::Now("open");
                return false;
            }
            ::close(fd);
        } else if (::unlink(down.c_str()) != 0 && errno != ENOENT) {
            error = OsError::Now("unlink");
            return false;
        }
        return true;
    }

  private:
    std::string serviceDirectory_;
    std::string path_;
    ManagerAccess access_;
};

class RunitSession : public ServiceManagerSession {
  public:
    RunitSession(std::string serviceDirectory, ManagerAccess access)
        : serviceDirectory_(std::move(serviceDirectory)), access_(access) {}

    ManagerAccess Access() const override { return access_; }

    std::unique_ptr<Service> OpenService(std::string_view name) override {
        if (!IsValidServiceName(name)) {
            error_ = {"OpenService", EINVAL};
            return nullptr;
        }
        std::string path = serviceDirectory_ + std::string(name);
        if (!IsDirectory(path)) {
            error_ = {"OpenService", ENOENT};
            return nullptr;
        }
        return std::make_unique<RunitService>(serviceDirectory_, path, access_);
    }

    std::unique_ptr<Service> CreateService(std::string_view name, const ServiceConfig& config) override {
        if (access_ != ManagerAccess::Full) {
            error_ = {"CreateService", EACCES};
            return nullptr;
        }
        if (!IsValidServiceName(name)) {
            error_ = {"CreateService", EINVAL};
            return nullptr;
        }
        std::string path = serviceDirectory_ + std::string(name);
        if (IsDirectory(path)) {
            error_ = {"CreateService", EEXIST};
            return nullptr;
        }
        // Built under a dot name and renamed into place, so that runsvdir never sees a service
        // without its run script. The supervise directory and its lock are made readable here,
        // so that a caller without rights can still query the state.
        std::string building =
            serviceDirectory_ + "." + std::string(name) + ".new." + std::to_string(::getpid());
        RemoveTree(building);
        if (::mkdir(building.c_str(), 0755) != 0 || ::mkdir((building + "/supervise").c_str(), 0755) != 0) {
            error_ = OsError::Now("mkdir");
            RemoveTree(building);
            return nullptr;
        }
        ::chmod(building.c_str(), 0755);
        ::chmod((building + "/supervise").c_str(), 0755);
        int lock = ::open((building + "/supervise/lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (lock >= 0) {
            ::fchmod(lock, 0644);
            ::close(lock);
        }
        if (!RunitService::WriteConfig(building, config, error_)) {
            RemoveTree(building);
            return nullptr;
        }
        if (::rename(building.c_str(), path.c_str()) != 0) {
            error_ = OsError::Now("rename");
            RemoveTree(building);
            return nullptr;
        }
        // A supervisor that cannot be started now is started again by the service's Start,
        // which reports the failure.
        OsError ignored;
        EnsureSupervisor(serviceDirectory_, ignored);
        return std::make_unique<RunitService>(serviceDirectory_, path, access_);
    }

  private:
    std::string serviceDirectory_;
    ManagerAccess access_;
};

class RunitServiceManager : public ServiceManager {
  public:
    explicit RunitServiceManager(std::string serviceDirectory)
        : serviceDirectory_(std::move(serviceDirectory)) {
        if (serviceDirectory_.empty() || serviceDirectory_.back() != '/')
            serviceDirectory_ += '/';
    }

    std::unique_ptr<ServiceManagerSession> Open(ManagerAccess access) override {
        if (access == ManagerAccess::Full) {
            // Rights to change the services are write access to their directory.
            if (!MakeDirectories(serviceDirectory_, 0755)) {
                error_ = OsError::Now("mkdir");
                return nullptr;
            }
            if (::access(serviceDirectory_.c_str(), W_OK | X_OK) != 0) {
                error_ = OsError::Now("access");
                return nullptr;
            }
            SweepDeletedServices(serviceDirectory_);
        }
        // A read-only session on a directory that does not exist yet simply finds no service.
        return std::make_unique<RunitSession>(serviceDirectory_, access);
    }

  private:
    std::string serviceDirectory_;
};

} // namespace

std::string RunScript(const std::string& executable) {
    std::string quoted = "'";
    for (char c : executable) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return "#!/bin/sh\n# The gateway service; written by the console.\nexec " + quoted + "\n";
}

ServiceState StateFromStatus(const std::uint8_t* status, std::size_t size, bool supervised) {
    if (!supervised || size < kStatusRecordSize)
        return ServiceState::Stopped;
    bool wantUp = status[kWantOffset] == 'u';
    std::uint8_t runState = status[kRunStateOffset];
    if (runState == kRunStateRun)
        return wantUp ? ServiceState::Running : ServiceState::StopPending;
    if (runState == kRunStateDown)
        return wantUp ? ServiceState::StartPending : ServiceState::Stopped;
    // The finish script runs: on the way up again, or on the way down.
    return wantUp ? ServiceState::StartPending : ServiceState::StopPending;
}

pid_t FindSupervisor(const std::string& serviceDirectory) {
    std::string canonical = CanonicalPath(serviceDirectory);
    pid_t recorded = ReadPidFile(serviceDirectory + kSupervisorPidFile);
    if (SupervisesDirectory(recorded, canonical))
        return recorded;
    // A runsvdir started by the system's init, or by a console that could not record it.
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return 0;
    pid_t found = 0;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0)
            continue;
        if (SupervisesDirectory(static_cast<pid_t>(pid), canonical)) {
            found = static_cast<pid_t>(pid);
            break;
        }
    }
    ::closedir(proc);
    return found;
}

pid_t EnsureSupervisor(const std::string& serviceDirectory, OsError& error) {
    std::string dir = serviceDirectory;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    int lock = ::open((dir + kSupervisorLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        error = OsError::Now("open");
        return 0;
    }
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    pid_t pid = FindSupervisor(dir);
    if (pid == 0) {
        pid = SpawnSupervisor(dir, error);
        if (pid != 0) {
            // The record only spares the next caller a search of /proc: without it the
            // supervisor is still found.
            OsError ignored;
            WriteWholeFile(dir + kSupervisorPidFile, std::to_string(pid) + "\n", 0644, ignored);
        }
    }
    ::close(lock);
    return pid;
}

} // namespace tarv::runit

namespace tarv {

std::unique_ptr<ServiceManager> MakeRunitServiceManager(const std::string& serviceDirectory) {
    return std::make_unique<runit::RunitServiceManager>(serviceDirectory);
}

} // namespace tarv
