#pragma once
// The runit backend of the service manager. A service is the directory <service-dir>/<name>/
// holding a "run" script that execs the service executable, the display name in "displayname",
// and a "down" file when the service is not to start with its supervisor. runsvdir supervises the
// service directory; runsv keeps each service's state in supervise/status.

#include "platform/ServiceManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace tarv::runit {

inline constexpr std::size_t kStatusRecordSize = 20;

// The run script for an executable: it execs the program without arguments; the path is quoted
// so that the shell takes every character of it literally.
std::string RunScript(const std::string& executable);

// The state runsv's status record shows; a service without a live runsv is Stopped.
ServiceState StateFromStatus(const std::uint8_t* status, std::size_t size, bool supervised);

// The runsvdir process supervising the directory (ending in "/"), or 0 when none does.
pid_t FindSupervisor(const std::string& serviceDirectory);

// Makes sure a runsvdir supervises the directory: starts one in its own session, detached from
// every terminal and descriptor of this process, when none does, and records its process id in
// ".runsvdir.pid" there. Two consoles serialise on ".runsvdir.lock". The runsvdir's id, or 0.
pid_t EnsureSupervisor(const std::string& serviceDirectory, OsError& error);

} // namespace tarv::runit
