#include "libs/acct/AcctLib.h"

#include "config/Files.h"
#include "platform/PlatformConfig.h"

#include <mutex>
#include <sys/stat.h>

namespace tarv {
namespace {

std::mutex iniMutex;
std::string smsIniFile;
std::string mmscIniFile;

// Creates a directory and its missing parents; failures are left for the caller's later use to
// show.
void CreateDirectories(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return; // the common case: one look, no creation attempts
    MakeDirectories(dir, 0775);
}

} // namespace

std::string GetProgramDataDirectory() {
    std::string dir = GetPlatformConfig().programDataDir;
    CreateDirectories(dir);
    return dir;
}

std::string GetPrivateDataDirectory() {
    std::string dir = GetPlatformConfig().privateDataDir;
    CreateDirectories(dir);
    return dir;
}

std::string GetRealProgramDirectory() {
    return GetPlatformConfig().realProgramDir;
}

void SMSIniSetFilename(const std::string& path) {
    std::lock_guard<std::mutex> lock(iniMutex);
    smsIniFile = path;
}

void MMSCIniSetFilename(const std::string& path) {
    std::lock_guard<std::mutex> lock(iniMutex);
    mmscIniFile = path;
}

std::string SMSIniFilename() {
    std::lock_guard<std::mutex> lock(iniMutex);
    return smsIniFile;
}

std::string MMSCIniFilename() {
    std::lock_guard<std::mutex> lock(iniMutex);
    return mmscIniFile;
}

} // namespace tarv
