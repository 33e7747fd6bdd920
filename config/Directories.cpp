#include "config/Directories.h"

#include "config/Profile.h"
#include "libs/acct/AcctLib.h"

#include <sys/stat.h>

namespace tarv {
namespace {

constexpr std::size_t kPathCapacity = 260; // paths of up to 259 characters

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string dir) {
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\'))
        dir += '/';
    return dir;
}

// A configured directory is used as written; the default lies in the program-data directory
// and is created when asked for.
std::string ConfiguredOrDefault(const std::string& ini, const char* section, const char* key,
                                const char* defaultName, bool createDefault) {
    std::string configured = ReadProfileString(ini, section, key, "", kPathCapacity);
    if (!configured.empty())
        return WithSlash(configured);
    std::string dir = GetProgramDataDirectory() + defaultName;
    if (createDefault && !DirectoryExists(dir))
        ::mkdir(dir.c_str(), 0775);
    return WithSlash(dir);
}

} // namespace

// The paths are held by the account library, which the services' side reads them from too.
void SetIniPaths(const std::string& smsIniPath, const std::string& mmscIniPath) {
    SMSIniSetFilename(smsIniPath);
    MMSCIniSetFilename(mmscIniPath);
}

std::string SmsIniPath() {
    std::string path = SMSIniFilename();
    return path.empty() ? GetProgramDataDirectory() + "SMSGW.INI" : path;
}

std::string MmscIniPath() {
    std::string path = MMSCIniFilename();
    return path.empty() ? GetProgramDataDirectory() + "MMSC.INI" : path;
}

std::string MmswapIniPath() {
    return GetProgramDataDirectory() + "MMSWAP.INI";
}
std::string ModemTestIniPath() {
    return GetProgramDataDirectory() + "MODEMTEST.INI";
}

std::string FileSystemSafeName(std::string_view name) {
    std::string safe(name);
    for (char& c : safe)
        if (c == ':' || c == '/' || c == '\\')
            c = '-';
    return safe;
}

std::string QueueDirectory(std::string_view subdirectory) {
    std::string dir = ConfiguredOrDefault(SmsIniPath(), "SMSGW", "QDir", "Q", true);
    if (subdirectory.empty())
        return dir;
    std::string sub = dir + FileSystemSafeName(subdirectory);
    // A path the gateway's path buffers cannot hold is treated like one that cannot be created,
    // rather than cut into the name of some other directory.
    if (sub.size() + 1 >= kPathCapacity)
        return dir;
    if (!DirectoryExists(sub))
        ::mkdir(sub.c_str(), 0775);
    if (!DirectoryExists(sub))
        return dir;
    return sub + "/";
}

std::string SmsInDirectory() {
    return ConfiguredOrDefault(SmsIniPath(), "SMSGW", "SmsInDir", "SMS-IN", false);
}
std::string MmsInDirectory() {
    return ConfiguredOrDefault(SmsIniPath(), "SMSGW", "MMSDir", "MMS-IN", true);
}
std::string VaspQueueDirectory() {
    return ConfiguredOrDefault(MmscIniPath(), "MMSC", "VASPQDir", "VASPQ", true);
}
std::string PhpDirectory() {
    return ConfiguredOrDefault(SmsIniPath(), "SMSGW", "PHPDir", "PHP", false);
}

} // namespace tarv
