/*
 * Builds the list of pickable modems, configured entries first and then the serial by-id
 * directory, and opens one by its friendly name. Each lookup re-reads both sources through
 * ListModemDevices, so FindModemPort and OpenTapiModem see the devices present at the moment of
 * the call. OpenTapiModem walks every entry with that name, case ignored, and returns the first
 * port that opens, answers as a terminal and takes the raw 8N1 settings. Each failure along the
 * way shows an error box unless suppressed.
 */
#include "modem/ModemList.h"

#include "config/Text.h"
#include "modem/AtChannel.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>

namespace tarv {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    // Equal length plus a match at offset 0 makes this a case-insensitive equality test, so "COM3"
    // does not match "COM3 extra".
    return a.size() == b.size() && FindNoCase(a, b) == 0;
}

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

std::vector<ListedModem> ByIdEntries(const std::string& byIdDirectory) {
    std::vector<ListedModem> modems;
    std::string dir = WithSlash(byIdDirectory);
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return modems; // no USB serial devices at all
    while (dirent* entry = ::readdir(handle)) {
        // Skips "." and ".." along with any hidden entry.
        if (entry->d_name[0] == '.')
            continue;
        std::string link = dir + entry->d_name;
        char resolved[PATH_MAX];
        // A by-id entry is normally a symlink; realpath gives the node it points to, and when
        // resolution fails the link path itself is kept so the entry is still listed.
        std::string node = ::realpath(link.c_str(), resolved) ? std::string(resolved) : link;
        modems.push_back({entry->d_name, node});
    }
    ::closedir(handle);
    // readdir gives no particular order, so sorting by name gives the by-id part a stable order.
    std::sort(modems.begin(), modems.end(),
              [](const ListedModem& a, const ListedModem& b) { return a.friendlyName < b.friendlyName; });
    return modems;
}

constexpr std::size_t kMessageCapacity = 128;

void ShowOpenFailure(const char* message, bool suppressed) {
    if (!suppressed)
        ShowMessageBox(message, MessageIcon::Error, MessageButtons::Ok, kMessageForeground);
}

} // namespace

std::vector<ListedModem> ListModemDevices(const std::string& byIdDirectory) {
    std::vector<ListedModem> modems;
    for (const auto& [name, node] : GetPlatformConfig().modems)
        modems.push_back({name, node});
    std::vector<ListedModem> byId = ByIdEntries(byIdDirectory);
    // Nothing is de-duplicated, so a configured name also seen under by-id is tried from the
    // configuration first.
    modems.insert(modems.end(), byId.begin(), byId.end());
    return modems;
}

std::vector<std::string> ListTapiModems(const std::string& byIdDirectory) {
    std::vector<std::string> names;
    for (const ListedModem& modem : ListModemDevices(byIdDirectory))
        names.push_back(modem.friendlyName);
    return names;
}

bool FindModemPort(std::string_view friendlyName, std::string& port, const std::string& byIdDirectory) {
    port.clear();
    for (const ListedModem& modem : ListModemDevices(byIdDirectory)) {
        if (SameName(modem.friendlyName, friendlyName) && !modem.node.empty()) {
            port = modem.node.substr(0, kPortNameMax);
            return true;
        }
    }
    return false;
}

std::unique_ptr<SerialPort> OpenTapiModem(std::string_view friendlyName, std::string& portName, bool retried,
                                          SerialPortOpener& opener, const std::string& byIdDirectory) {
    // This fills portName with the first same-named node, so below portName is non-empty whenever
    // such a modem exists; with retried false, that hides every failure box and leaves the caller
    // to try the port directly.
    FindModemPort(friendlyName, portName, byIdDirectory);
    for (const ListedModem& modem : ListModemDevices(byIdDirectory)) {
        if (!SameName(modem.friendlyName, friendlyName))
            continue;
        bool suppressed = !portName.empty() && !retried;
        OsError error;
        std::unique_ptr<SerialPort> port = opener.Open(modem.node, error);
        if (!port) {
            char message[kMessageCapacity];
            std::snprintf(message, sizeof message, "Unable to initialize modem:  Error %X from lineOpen",
                          static_cast<unsigned>(error.code));
            ShowOpenFailure(message, suppressed);
            // A failed open moves on to the next entry of the same name instead of giving up.
            continue;
        }
        portName = modem.node.substr(0, kPortNameMax);
        // A node that is no terminal gives no channel to speak AT commands on.
        LineSettings settings;
        if (!port->SetupQueues(kPortQueueBytes, kPortQueueBytes) || !port->GetLineSettings(settings)) {
            char message[kMessageCapacity];
            std::snprintf(message, sizeof message, "Unable to initialize modem:  Error %X from lineGetID",
                          static_cast<unsigned>(port->LastError().code));
            ShowOpenFailure(message, suppressed);
            continue;
        }
        settings.baud = kListedModemSpeed;
        settings.parity = 'N';
        settings.dataBits = 8;
        settings.stopBits = 1;
        port->SetLineSettings(settings);
        return port;
    }
    return nullptr;
}

} // namespace tarv
