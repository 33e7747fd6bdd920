#pragma once
// The platform configuration: where this site keeps its directories, which service manager runs
// the gateway's services, and the commands the console starts. It comes from "tarvsms.conf"
// beside the executable, else /etc/tarvsms/tarvsms.conf, else the built-in defaults (a portable
// tree beside the executable). Every path that names a directory ends in "/".

#include "config/Text.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tarv {

struct PlatformConfig {
    std::string confFile;           // the file the values came from; empty for the built-in defaults
    std::string executableDir;      // directory of the running executable
    std::string programDataDir;     // [Directories] ProgramData; default <executableDir>data/
    std::string privateDataDir;     // [Directories] PrivateData; default <programDataDir>private/
    std::string realProgramDir;     // [Directories] RealProgram; default <executableDir>
    std::string serviceManager;     // [Services] Manager; default "runit"
    std::string serviceDir;         // [Services] Directory; default <programDataDir>service/ (runit's
                                    // service directory; systemd's unit directory)
    std::string serviceGroup;       // [Services] Group; empty: no group ownership is set
    std::string eventStore;         // [EventLog] Store; default <programDataDir>eventlog.db
    std::string elevateCommand;     // [Commands] Elevate; default "pkexec"
    std::string editorCommand;      // [Commands] Editor; default "xdg-open"
    std::string openerCommand;      // [Commands] Opener; default "xdg-open"
    std::string systemctlCommand;   // [Commands] Systemctl; default "systemctl" (the systemd backend)
    std::string sharedMemoryPrefix; // [SharedMemory] Prefix (at most 63 characters); empty: the
                                    // status blocks take a prefix derived from programDataDir
    std::vector<std::pair<std::string, std::string>> comPorts; // [ComPorts] COMn=/dev/...
    std::vector<std::pair<std::string, std::string>> modems;   // [Modems] friendly name=/dev/...
};

// The configuration of this process, loaded on first use.
const PlatformConfig& GetPlatformConfig();

// Loads the configuration for an executable directory from confFile (no file: the defaults).
PlatformConfig LoadPlatformConfig(const std::string& executableDir, const std::string& confFile);

// Replaces the process's configuration (in-process tests point the platform at a temporary tree).
void SetPlatformConfig(const PlatformConfig& config);

// A configuration whose directories all lie below root (which must end in "/"), as the built-in
// defaults would lay them out beside an executable in root.
PlatformConfig PlatformConfigForRoot(const std::string& root);

// The id of the configured service group ([Services] Group: a group name or a decimal id); false
// when none is configured or there is no such group.
bool ServiceGroupId(gid_t& gid);

// The directory of the running executable, ending in "/".
std::string ExecutableDirectory();

// The full path of the running executable.
std::string ExecutablePath();

} // namespace tarv
