/*
 * Drives systemd through the systemctl command. A manager checks that the unit directory is
 * writable when it is opened with Full access. A session validates names and maps each one to
 * <name>.service in that directory. A service object runs one systemctl call per request.
 * Installing writes an escaped unit file, reloads systemd, then enables or disables the unit by
 * its start type, and deleting undoes this. Each systemctl call is a child process whose output
 * goes to a temporary file; it is waited on for up to 30 seconds, and state comes from the
 * LoadState and ActiveState lines of systemctl show.
 */
#include "platform/SystemdServiceManager.h"

#include "config/Files.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarv {
namespace systemd {

bool IsInit(const std::string& bootedMarker) {
    // lstat does not follow links, so a symlink at the marker path does not count as systemd being
    // init.
    struct stat st {};
    return ::lstat(bootedMarker.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool HoldsControlCharacter(std::string_view text) {
    // Any byte below 0x20 or DEL counts. A newline in a path or display name would end its key's
    // line and start another line in the unit file.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// A unit file expands "%" specifiers everywhere and "$" variables in command lines; a path is
// written in double quotes with both doubled and '\' and '"' escaped, so that it is taken as one
// literal word.
std::string QuotedCommandWord(std::string_view word) {
    std::string quoted = "\"";
    // Backslash and quote get a backslash in front, while % and $ are doubled. For example,
    // /opt/a%b$"c becomes "/opt/a%%b$$\"c" with the outer quotes added.
    for (char c : word) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        else if (c == '%' || c == '$')
            quoted += c;
        quoted += c;
    }
    return quoted + "\"";
}

std::string WithoutSpecifiers(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        // Only % is doubled, because Description= expands specifiers but not $ variables. For
        // example, "100% up" becomes "100%% up".
        if (c == '%')
            escaped += '%';
        escaped += c;
    }
    return escaped;
}

} // namespace

std::string UnitFile(const ServiceConfig& config) {
    // An empty result means the config was rejected; Install turns it into EINVAL. An empty
    // executable or any control character rejects the config.
    if (config.executable.empty() || HoldsControlCharacter(config.executable) ||
        HoldsControlCharacter(config.displayName))
        return {};
    std::string unit;
    unit += "# Written by tarvsms-console; reinstalling the services rewrites it.\n";
    unit += "[Unit]\n";
    unit += "Description=" + WithoutSpecifiers(config.displayName) + "\n";
    unit += "After=network.target\n\n";
    unit += "[Service]\n";
    unit += "Type=simple\n";
    unit += "ExecStart=" + QuotedCommandWord(config.executable) + "\n";
    // The gateway's services end their work on SIGTERM; one that fails is started again, as the
    // service control manager's recovery would.
    unit += "Restart=on-failure\n";
    unit += "RestartSec=5\n\n";
    unit += "[Install]\n";
    unit += "WantedBy=multi-user.target\n";
    return unit;
}

ServiceState StateFromProperties(std::string_view loadState, std::string_view activeState) {
    // not-found is checked first, so a unit systemd does not know is Stopped whatever its
    // ActiveState says. An empty value (property missing from the output) also ends as Stopped.
    if (loadState == "not-found")
        return ServiceState::Stopped;
    if (activeState == "active" || activeState == "reloading")
        return ServiceState::Running;
    if (activeState == "activating")
        return ServiceState::StartPending;
    if (activeState == "deactivating")
        return ServiceState::StopPending;
    // "inactive", "failed", "maintenance" and anything newer: not running.
    return ServiceState::Stopped;
}

bool IsValidServiceName(std::string_view name) {
    // A leading dot rejects "." and ".."; with '/' never allowed, the unit path built from the
    // name stays inside the unit directory.
    if (name.empty() || name[0] == '.')
        return false;
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

std::string NotInitText(const std::string& confFile) {
    return "The service manager \"systemd\" is chosen in " + (confFile.empty() ? "tarvsms.conf" : confFile) +
           ", but systemd is not this machine's init, so the gateway's services cannot be installed, started "
           "or "
           "stopped. Set [Services] Manager=runit there to use the embedded supervisor.";
}

} // namespace systemd

namespace {

// The child is polled every kPollMs while waiting, so a call that returns at once costs about 10
// ms.
constexpr unsigned kSystemctlTimeoutMs = 30000;
constexpr int kPollMs = 10;

struct SystemctlResult {
    // ran is true only when the child exited normally; exitCode then holds its exit status, and
    // error holds the errno of the step that failed otherwise.
    bool ran = false;
    int exitCode = -1;
    std::string output;
    int error = 0;
};

std::vector<std::string> CommandWords(const std::string& command) {
    std::vector<std::string> words = SplitCommandLine(command);
    // An empty or blank configured command falls back to "systemctl", found by name.
    if (words.empty())
        words.push_back("systemctl");
    return words;
}

// Runs systemctl with the arguments and collects what it prints.
SystemctlResult RunSystemctl(const std::string& command, const std::vector<std::string>& arguments) {
    SystemctlResult result;
    // The output goes to a file rather than a pipe, so a child that prints much cannot block on a
    // full pipe while it is only polled. The fd stays open so the file can be read after the child
    // is done and then unlinked.
    char outputPath[] = "/tmp/tarvsms-systemctl.XXXXXX";
    int outputFd = ::mkostemp(outputPath, O_CLOEXEC);
    if (outputFd < 0) {
        result.error = errno;
        return result;
    }
    std::vector<std::string> argv = CommandWords(command);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.inputFromNull = true;
    options.outputFile = outputPath;
    options.closeOtherDescriptors = true;
    OsError error;
    pid_t pid = StartProcess(argv, options, error);
    if (pid < 0) {
        result.error = error.code;
        ::close(outputFd);
        ::unlink(outputPath);
        return result;
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSystemctlTimeoutMs);
    // waitpid is polled with WNOHANG so the deadline can be checked. EINTR simply retries on the
    // next pass.
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            result.error = errno;
            break;
        }
        // On timeout the child is killed and then reaped with a blocking wait, so no zombie is
        // left; the result reports ETIMEDOUT.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.error = ETIMEDOUT;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    char buffer[4096];
    // Reads chunks until a short read, so output of any length is collected; an empty file ends at
    // once with nothing appended.
    for (;;) {
        std::size_t n = ReadFully(outputFd, buffer, sizeof buffer);
        result.output.append(buffer, n);
        if (n < sizeof buffer)
            break;
    }
    ::close(outputFd);
    ::unlink(outputPath);
    // Each failure path leaves ran false. A child ended by a signal, with no errno recorded, is
    // reported as EINTR.
    if (result.error == 0 && WIFEXITED(status)) {
        result.ran = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (result.error == 0) {
        result.error = EINTR;
    }
    return result;
}

// The value of "Key=value" in systemctl show's output.
std::string PropertyValue(const std::string& output, std::string_view key) {
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string_view line(output.data() + start, end - start);
        // The key must begin the line and be followed directly by '=', so "ActiveState" does not
        // match "SubActiveState=...". "Key=" gives an empty value, and a missing key gives an
        // empty string too.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
        start = end + 1;
    }
    return {};
}

bool WriteUnitFile(const std::string& path, const std::string& text, OsError& error) {
    // On failure ReplaceFileAtomically names the call that failed; errno is read at once into the
    // error.
    const char* failedCall = "";
    if (ReplaceFileAtomically(path, text, nullptr, 0644, &failedCall))
        return true;
    error = OsError::Now(failedCall);
    return false;
}

class SystemdService : public Service {
  public:
    SystemdService(std::string command, std::string unitPath, std::string unit, ManagerAccess access)
        : command_(std::move(command)), unitPath_(std::move(unitPath)), unit_(std::move(unit)),
          access_(access) {}

    bool QueryState(ServiceState& state) override {
        SystemctlResult result = RunSystemctl(command_, {"show", "--property=LoadState,ActiveState", unit_});
        // On any failure the state is still set to Stopped, so a caller that ignores the result
        // sees a stopped service. A nonzero exit without an errno becomes EIO.
        if (!result.ran || result.exitCode != 0) {
            state = ServiceState::Stopped;
            return Fail({"systemctl show", result.error != 0 ? result.error : EIO});
        }
        state = systemd::StateFromProperties(PropertyValue(result.output, "LoadState"),
                                             PropertyValue(result.output, "ActiveState"));
        return true;
    }

    bool ChangeConfig(const ServiceConfig& config) override {
        if (access_ != ManagerAccess::Full)
            return Fail({"ChangeConfig", EACCES});
        return Install(config);
    }

    bool Start() override {
        if (!MayStart(access_))
            return false;
        // --no-block: the caller follows the way up through QueryState, as with any manager.
        return Systemctl({"start", "--no-block", unit_}, "systemctl start");
    }

    bool SendStop() override {
        if (access_ != ManagerAccess::Full)
            return Fail({"SendStop", EACCES});
        return Systemctl({"stop", "--no-block", unit_}, "systemctl stop");
    }

    bool Delete() override {
        if (access_ != ManagerAccess::Full)
            return Fail({"Delete", EACCES});
        // Stopped and disabled first, so that no enablement link points at a removed file.
        if (!Systemctl({"disable", "--now", unit_}, "systemctl disable"))
            return false;
        // A unit file that is already gone is not an error, so Delete can finish a removal that
        // was interrupted before.
        if (::unlink(unitPath_.c_str()) != 0 && errno != ENOENT)
            return Fail(OsError::Now("unlink"));
        if (!Systemctl({"daemon-reload"}, "systemctl daemon-reload"))
            return false;
        // A unit that failed stays listed until its failure is forgotten; nothing depends on it.
        RunSystemctl(command_, {"reset-failed", unit_});
        return true;
    }

    // Writes the unit file, makes systemd read it and sets its enablement.
    bool Install(const ServiceConfig& config) {
        // Install assumes the access check was made: ChangeConfig checks it, and CreateService
        // checks before calling.
        std::string text = systemd::UnitFile(config);
        if (text.empty())
            return Fail({"UnitFile", EINVAL});
        OsError error;
        if (!WriteUnitFile(unitPath_, text, error))
            return Fail(error);
        if (!Systemctl({"daemon-reload"}, "systemctl daemon-reload"))
            return false;
        // Disabling for Demand removes an enablement left by an earlier Auto config, so switching
        // the start type takes effect.
        if (config.startType == StartType::Auto)
            return Systemctl({"enable", unit_}, "systemctl enable");
        return Systemctl({"disable", unit_}, "systemctl disable");
    }

  private:
    bool Systemctl(const std::vector<std::string>& arguments, const char* call) {
        SystemctlResult result = RunSystemctl(command_, arguments);
        // A run that never finished reports its errno, or EIO when none was recorded. A nonzero
        // exit also becomes EIO, because systemctl's exit status is not an errno.
        if (!result.ran)
            return Fail({call, result.error != 0 ? result.error : EIO});
        if (result.exitCode != 0)
            return Fail({call, EIO});
        return true;
    }

    std::string command_;
    std::string unitPath_;
    std::string unit_;
    ManagerAccess access_;
};

class SystemdSession : public ServiceManagerSession {
  public:
    SystemdSession(std::string unitDirectory, std::string command, ManagerAccess access)
        : unitDirectory_(std::move(unitDirectory)), command_(std::move(command)), access_(access) {}

    ManagerAccess Access() const override { return access_; }

    std::unique_ptr<Service> OpenService(std::string_view name) override {
        if (!systemd::IsValidServiceName(name)) {
            error_ = {"OpenService", EINVAL};
            return nullptr;
        }
        std::string path = UnitPath(name);
        struct stat st {};
        // stat follows links, so a symlinked unit file opens; a missing path or one that is not a
        // regular file gives ENOENT.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error_ = {"OpenService", ENOENT};
            return nullptr;
        }
        return std::make_unique<SystemdService>(command_, path, UnitName(name), access_);
    }

    std::unique_ptr<Service> CreateService(std::string_view name, const ServiceConfig& config) override {
        if (access_ != ManagerAccess::Full) {
            error_ = {"CreateService", EACCES};
            return nullptr;
        }
        if (!systemd::IsValidServiceName(name)) {
            error_ = {"CreateService", EINVAL};
            return nullptr;
        }
        std::string path = UnitPath(name);
        struct stat st {};
        // lstat sees any entry at the path, even a dangling symlink, and refuses it with EEXIST
        // instead of writing through it.
        if (::lstat(path.c_str(), &st) == 0) {
            error_ = {"CreateService", EEXIST};
            return nullptr;
        }
        auto service = std::make_unique<SystemdService>(command_, path, UnitName(name), access_);
        // The error is copied before the service object is destroyed. The file is removed and
        // systemd reloaded so that a failed install leaves no unit behind; neither result is
        // checked.
        if (!service->Install(config)) {
            error_ = service->LastError();
            ::unlink(path.c_str());
            RunSystemctl(command_, {"daemon-reload"});
            return nullptr;
        }
        return service;
    }

  private:
    static std::string UnitName(std::string_view name) { return std::string(name) + ".service"; }
    std::string UnitPath(std::string_view name) const { return unitDirectory_ + UnitName(name); }

    std::string unitDirectory_;
    std::string command_;
    ManagerAccess access_;
};

class SystemdServiceManager : public ServiceManager {
  public:
    SystemdServiceManager(std::string unitDirectory, std::string command)
        : unitDirectory_(std::move(unitDirectory)), command_(std::move(command)) {
        // Unit paths are built by appending the name, so a slash is ensured. For example,
        // "/x/units" plus "gw" gives "/x/units/gw.service".
        if (unitDirectory_.empty() || unitDirectory_.back() != '/')
            unitDirectory_ += '/';
    }

    std::unique_ptr<ServiceManagerSession> Open(ManagerAccess access) override {
        // Changing units takes the rights to write the unit directory (and, for systemctl, root).
        if (access == ManagerAccess::Full && ::access(unitDirectory_.c_str(), W_OK) != 0) {
            // Every access failure other than a missing directory is reported as EACCES. ReadOnly
            // opens make no check, so they succeed even when the directory is missing.
            error_ = {"Open", errno == ENOENT ? ENOENT : EACCES};
            return nullptr;
        }
        return std::make_unique<SystemdSession>(unitDirectory_, command_, access);
    }

  private:
    std::string unitDirectory_;
    std::string command_;
};

} // namespace

std::unique_ptr<ServiceManager> MakeSystemdServiceManager(const std::string& unitDirectory,
                                                          const std::string& systemctlCommand) {
    return std::make_unique<SystemdServiceManager>(unitDirectory, systemctlCommand);
}

} // namespace tarv
