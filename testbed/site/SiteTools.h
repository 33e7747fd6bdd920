#pragma once
// What a site of the simulated gateway needs from its host, for the screenshot tool and the
// integration tests that build such sites in trees of their own: ports on 127.0.0.1 that no one
// listens on, the site's own copies of the programs (a program finds its site beside itself), and
// waiting on the processes the site starts.

#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tarv::site {

// The address of port on 127.0.0.1.
sockaddr_in LoopbackAddress(unsigned port);

// A TCP port on 127.0.0.1 that was free at the moment of the call; 0 when none could be had.
unsigned FreeLoopbackPort();

// Puts the program file from at to (replacing what is there): a hard link where both lie on one
// file system, so that the copy's executable path is its own, else a copy with mode 0755.
bool PlaceProgram(const std::string& from, const std::string& to);

// True when runit's runsvdir is installed where the system keeps its programs.
bool RunitAvailable();

// Polls condition every 50 ms until it holds (true) or the limit passed (false).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// The wait status WaitForChild gives for a child that was collected elsewhere before.
inline constexpr int kCollectedElsewhere = -1;

// Waits at most limit for a child of this process to end: its wait status as waitpid reports it
// (kCollectedElsewhere when there was nothing left to collect), nothing when it still runs at
// the limit.
std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds limit);

// The exit code a wait status stands for: the program's own, or 128 + the number of the signal
// that ended it; -1 for kCollectedElsewhere.
int ExitCodeOf(int waitStatus);

} // namespace tarv::site
