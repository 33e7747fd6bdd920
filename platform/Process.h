#pragma once
// Starting other programs: the service executables' firewall tool, the elevated copy of the
// console, the text editor and the opener. Nothing goes through a shell: a program gets exactly
// the argument words it is given.

#include "platform/OsError.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarv {

struct ProcessResult {
    bool started = false;  // the program could be started
    bool finished = false; // it ended within the time allowed
    int exitCode = -1;     // its exit code when it finished normally
    OsError error;         // the failed start
};

// How StartProcess sets up the child. Whatever the options, the child starts with an empty signal
// mask and every signal at its default disposition.
struct ProcessOptions {
    std::string workingDir;     // empty: the caller's
    bool ownSession = false;    // the child leads a session of its own, apart from the caller's terminal
    bool inputFromNull = false; // standard input reads /dev/null
    std::string outputFile;     // not empty: standard output and error go to this file (truncated)
    bool closeOtherDescriptors = false; // the child keeps no descriptor above standard error
};

// Starts argv[0] (a path, or a name looked up on PATH) with argv and does not wait for it. The
// process id, or -1 with error telling why the start failed ("posix_spawn" and its error
// number). The caller owns the child: it waits for it, or hands it to ReapInBackground.
pid_t StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options, OsError& error);

// Collects the exit status of a child nobody else waits for when it ends, so that no zombie stays
// behind.
void ReapInBackground(pid_t pid);

// Starts argv[0] (a path, or a name looked up on PATH) with argv, in workingDir when not empty,
// and does not wait for it. True when it started.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workingDir = "");

// Starts argv and waits at most timeoutMs for it to end.
ProcessResult RunAndWait(const std::vector<std::string>& argv, unsigned timeoutMs);

// Opens a file with a configured command (editor or opener): the command's words, then the path.
bool OpenWithCommand(const std::string& command, const std::string& path, const std::string& workingDir = "");

// Tests see every detached start here instead of a real start; the hook's result is the start's.
// An empty hook restores real starts.
using ProcessStartHook =
    std::function<bool(const std::vector<std::string>& argv, const std::string& workingDir)>;
void SetProcessStartHook(ProcessStartHook hook);

} // namespace tarv
