#pragma once
// Starting other programs: the service executables' firewall tool, the elevated copy of the
// console, the text editor and the opener. Nothing goes through a shell: a program gets exactly
// the argument words it is given.

#include <functional>
#include <string>
#include <vector>

namespace tarv {

struct ProcessResult {
    bool started = false;  // the program could be started
    bool finished = false; // it ended within the time allowed
    int exitCode = -1;     // its exit code when it finished normally
    int error = 0;         // errno of the failed start
};

// Starts argv[0] (a path, or a name looked up on PATH) with argv, in workingDir when not empty,
// and does not wait for it. True when it started.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workingDir = "");

// Starts argv and waits at most timeoutMs for it to end.
ProcessResult RunAndWait(const std::vector<std::string>& argv, unsigned timeoutMs);

// Opens a file with a configured command (editor or opener): the command's words, then the path.
bool OpenWithCommand(const std::string& command, const std::string& path, const std::string& workingDir = "");

// Tests see every detached start here instead of a real start; the hook's result is the start's.
// An empty hook restores real starts.
using ProcessStartHook = std::function<bool(const std::vector<std::string>& argv, const std::string& workingDir)>;
void SetProcessStartHook(ProcessStartHook hook);

} // namespace tarv
