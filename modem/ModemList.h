#pragma once
// The modems the operator can pick by name: those named in the platform configuration's
// [Modems] section (friendly name = device node) followed by the entries of /dev/serial/by-id
// (the entry name is the friendly name). All of them count as data-capable. Opening one by its
// friendly name gives a serial port on its node, ready for AT commands.

#include "platform/Serial.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

inline constexpr char kSerialByIdDirectory[] = "/dev/serial/by-id/";
// A listed modem's line runs raw 8N1 at this speed (the first one a direct port is tried at).
inline constexpr unsigned kListedModemSpeed = 115200;

struct ListedModem {
    std::string friendlyName;
    std::string node; // device node (a by-id entry resolved to the node it points at)
};

// Configured modems in their configured order, then the by-id entries sorted by name. A name may
// appear twice; openers try the entries in this order.
std::vector<ListedModem> ListModemDevices(const std::string& byIdDirectory = kSerialByIdDirectory);

// The friendly names of ListModemDevices, in the same order (the wizard's list sorts them).
std::vector<std::string> ListTapiModems(const std::string& byIdDirectory = kSerialByIdDirectory);

// The device node of the first modem with this friendly name (compared without case) into port;
// false, with port empty, when no modem has that name.
bool FindModemPort(std::string_view friendlyName, std::string& port,
                   const std::string& byIdDirectory = kSerialByIdDirectory);

// Opens the modem named friendlyName: every listed modem of that name is tried in order until
// one opens as a terminal. portName receives the modem's node. Failure messages are suppressed
// while portName is not empty and retried is false (the caller will then try the port
// directly). Returns nullptr when no modem of that name could be opened.
std::unique_ptr<SerialPort> OpenTapiModem(std::string_view friendlyName, std::string& portName, bool retried,
                                          SerialPortOpener& opener,
                                          const std::string& byIdDirectory = kSerialByIdDirectory);

} // namespace tarv
