#pragma once
// The systemd backend of the service manager: a service is a unit file "<name>.service" in a unit
// directory (/etc/systemd/system/ when installed), and every change goes through systemctl, so
// that systemd itself loads, enables, starts, stops and reports the unit. The states systemd
// reports are mapped onto the four the console tells apart.

#include "platform/ServiceManager.h"

#include <memory>
#include <string>
#include <string_view>

namespace tarv {

namespace systemd {

// The directory whose presence tells that systemd is this machine's init.
inline constexpr const char kBootedMarker[] = "/run/systemd/system";

// True when systemd runs as the machine's init (the check sd_booted makes).
bool IsInit(const std::string& bootedMarker = kBootedMarker);

// The unit file for a service. Empty when the executable or the display name holds a character a
// unit file cannot carry on one line (a line break or another control character).
std::string UnitFile(const ServiceConfig& config);

// The state of a unit from its LoadState and ActiveState properties.
ServiceState StateFromProperties(std::string_view loadState, std::string_view activeState);

// A unit name for a service name: letters, digits, '-', '_' and '.', not beginning with '.'.
bool IsValidServiceName(std::string_view name);

// The sentence the console shows when systemd was chosen but is not this machine's init.
std::string NotInitText(const std::string& confFile);

} // namespace systemd

// The systemd backend on a unit directory (ending in "/"), reaching systemd through the systemctl
// command (its words; the first one a path or a name looked up on PATH). It does not check that
// systemd is the init: SystemServiceManager does before it chooses this backend.
std::unique_ptr<ServiceManager> MakeSystemdServiceManager(const std::string& unitDirectory,
                                                          const std::string& systemctlCommand);

} // namespace tarv
