// The console's entry point. For now it resolves the site's directories and prints them.
#include "config/Directories.h"
#include "libs/acct/AcctLib.h"
#include "platform/PlatformConfig.h"

#include <cstdio>

int main() {
    const tarv::PlatformConfig& config = tarv::GetPlatformConfig();
    std::printf("platform configuration: %s\n",
                config.confFile.empty() ? "(built-in defaults)" : config.confFile.c_str());
    std::printf("program-data directory: %s\n", tarv::GetProgramDataDirectory().c_str());
    std::printf("private-data directory: %s\n", tarv::GetPrivateDataDirectory().c_str());
    std::printf("real program directory: %s\n", tarv::GetRealProgramDirectory().c_str());
    std::printf("SMSGW.INI:              %s\n", tarv::SmsIniPath().c_str());
    std::printf("SMS queue directory:    %s\n", tarv::QueueDirectory().c_str());
    return 0;
}
