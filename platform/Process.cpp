#include "platform/Process.h"

#include "platform/PlatformConfig.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarv {
namespace {

std::mutex hookMutex;
ProcessStartHook startHook;

// Spawns argv; the child gets its own session when detached so that it outlives the console.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& workingDir, bool detached, int& error) {
    error = 0;
    if (argv.empty()) {
        error = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detached)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    if (detached)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = rc;
        return -1;
    }
    return pid;
}

} // namespace

void SetProcessStartHook(ProcessStartHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    startHook = std::move(hook);
}

bool StartDetached(const std::vector<std::string>& argv, const std::string& workingDir) {
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        if (startHook)
            return startHook(argv, workingDir);
    }
    int error = 0;
    // A double fork would hide the child from us entirely; instead the child runs in its own
    // session and a reaper thread collects its exit status so that no zombie stays behind.
    pid_t pid = Spawn(argv, workingDir, true, error);
    if (pid < 0)
        return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

ProcessResult RunAndWait(const std::vector<std::string>& argv, unsigned timeoutMs) {
    ProcessResult result;
    pid_t pid = Spawn(argv, "", false, result.error);
    if (pid < 0)
        return result;
    result.started = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.finished = true;
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return result;
        }
        if (done < 0 && errno != EINTR)
            return result;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // No longer waited for; a reaper collects it when it ends.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return result;
}

bool OpenWithCommand(const std::string& command, const std::string& path, const std::string& workingDir) {
    std::vector<std::string> argv = SplitCommandLine(command);
    if (argv.empty())
        return false;
    argv.push_back(path);
    return StartDetached(argv, workingDir);
}

} // namespace tarv
