/*
 * Starts programs with posix_spawnp, never through a shell, so that each child is either waited
 * for or handed to a detached reaper thread. StartProcess turns ProcessOptions into spawn
 * attributes and file actions. StartDetached and OpenWithCommand build on it unless a start hook
 * is installed, and RunAndWait polls for the child's exit until its timeout. The hook is state
 * shared between threads and is guarded by its own mutex.
 */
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

} // namespace

pid_t StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options, OsError& error) {
    if (argv.empty()) {
        // An empty argv has no program to start; it is reported like a spawn failure, with EINVAL.
        error = {"posix_spawn", EINVAL};
        return -1;
    }
    std::vector<char*> args;
    // The pointers stay valid because argv is left unchanged until the spawn returns; the
    // const_cast only fits the spawn signature.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With these two flags the child gets the empty mask and default dispositions set below,
    // rather than inheriting the caller's blocked or ignored signals.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.ownSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.inputFromNull)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions run in order, so this dup2 makes standard error share the file just opened
        // as standard output.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (options.closeOtherDescriptors)
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

    pid_t pid = -1;
    // posix_spawnp searches PATH when argv[0] has no slash; the caller's environment is passed on
    // unchanged.
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    // Both objects are destroyed whether or not the spawn succeeded.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp gives its error number as its result; errno is not set.
    if (rc != 0) {
        error = {"posix_spawn", rc};
        return -1;
    }
    return pid;
}

void ReapInBackground(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        // Retries only after an interruption by a signal; any other failure ends the thread.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void SetProcessStartHook(ProcessStartHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    startHook = std::move(hook);
}

bool StartDetached(const std::vector<std::string>& argv, const std::string& workingDir) {
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        // The hook runs with hookMutex held, and its result stands in for the real start entirely.
        if (startHook)
            return startHook(argv, workingDir);
    }
    ProcessOptions options;
    options.workingDir = workingDir;
    options.ownSession = true;
    options.inputFromNull = true;
    OsError error;
    // A double fork would hide the child from us entirely; instead the child runs in its own
    // session and a reaper thread collects its exit status so that no zombie stays behind.
    pid_t pid = StartProcess(argv, options, error);
    if (pid < 0)
        return false;
    ReapInBackground(pid);
    return true;
}

ProcessResult RunAndWait(const std::vector<std::string>& argv, unsigned timeoutMs) {
    ProcessResult result;
    pid_t pid = StartProcess(argv, ProcessOptions{}, result.error);
    if (pid < 0)
        return result;
    result.started = true;
    // A steady clock, so changes to the wall clock neither shorten nor lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.finished = true;
            // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives
            // 137.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return result;
        }
        // Returns with started true and finished false.
        if (done < 0 && errno != EINTR)
            return result;
        // done is 0 while the child runs. The deadline is checked after each poll, so an exit just
        // before the deadline is still seen; polls come every 20 ms.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // No longer waited for; a reaper collects it when it ends.
    ReapInBackground(pid);
    // On timeout the child keeps running, finished stays false and exitCode stays -1.
    return result;
}

bool OpenWithCommand(const std::string& command, const std::string& path, const std::string& workingDir) {
    // The command is split into words, so "editor --new-window" with path "/tmp/a.txt" starts
    // editor with two arguments.
    std::vector<std::string> argv = SplitCommandLine(command);
    if (argv.empty())
        return false;
    argv.push_back(path);
    return StartDetached(argv, workingDir);
}

} // namespace tarv
