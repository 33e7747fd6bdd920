/*
 * Reads and writes the debug switches of the three components, and finds their debug logs. Each
 * switch is the key "Debug" in the section named by its kDebugLogSwitches entry, inside the INI
 * file that DebugIniPath picks for its component. Load and save walk the table by index, so the
 * bool arrays line up with table order. FindDebugLog indexes the same table by the enum's value,
 * so the table must list the components in enum order.
 */
#include "status/DebugLogs.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace tarv {
namespace {

constexpr const char kDebugKey[] = "Debug";
constexpr const char kYes[] = "Yes";

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// OperatorMmsc breaks out of the switch to MmswapIniPath, and so does any value outside the three
// cases.
std::string DebugIniPath(DebugComponent component) {
    switch (component) {
    case DebugComponent::SmsGateway:
        return SmsIniPath();
    case DebugComponent::Mmsc:
        return MmscIniPath();
    case DebugComponent::OperatorMmsc:
        break;
    }
    return MmswapIniPath();
}

std::array<bool, kDebugComponentCount> LoadDebugSwitches() {
    std::array<bool, kDebugComponentCount> on{};
    for (std::size_t i = 0; i < kDebugLogSwitches.size(); ++i) {
        const DebugLogSwitch& s = kDebugLogSwitches[i];
        // A missing key gives IsYes the empty default, so the switch reads as off.
        on[i] = IsYes(
            ReadProfileString(DebugIniPath(s.component), s.section, kDebugKey, "", kDebugValueCapacity));
    }
    return on;
}

void SaveDebugSwitches(const std::array<bool, kDebugComponentCount>& on) {
    for (std::size_t i = 0; i < kDebugLogSwitches.size(); ++i) {
        const DebugLogSwitch& s = kDebugLogSwitches[i];
        // An off switch has its key deleted rather than set to another word, so a later load finds
        // it missing and reads it as off.
        if (on[i])
            WriteProfileString(DebugIniPath(s.component), s.section, kDebugKey, kYes);
        else
            DeleteProfileKey(DebugIniPath(s.component), s.section, kDebugKey);
    }
}

std::string FindDebugLog(DebugComponent component) {
    const DebugLogSwitch& s = kDebugLogSwitches[static_cast<std::size_t>(component)];
    std::string dir = GetProgramDataDirectory();
    // The directory text is joined straight to the file name, with no separator added between
    // them.
    std::string exact = dir + s.logFile;
    if (IsRegularFile(exact))
        return exact;
    // If the exact name is not a regular file, the first listing entry that matches it without
    // regard to case and is a regular file wins; listing order decides among several. With no
    // match, or if the directory cannot be opened, the result stays empty.
    std::string found;
    if (DIR* listing = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            if (EqualsNoCase(entry->d_name, s.logFile) && IsRegularFile(dir + entry->d_name)) {
                found = dir + entry->d_name;
                break;
            }
        }
        ::closedir(listing);
    }
    return found;
}

} // namespace tarv
