// Prints the platform configuration and the account library's directories as this executable
// sees them, one "name=value" a line.

#include "libs/acct/AcctLib.h"
#include "platform/PlatformConfig.h"

#include <cstdio>

int main() {
    const tarv::PlatformConfig& c = tarv::GetPlatformConfig();
    std::printf("confFile=%s\n", c.confFile.c_str());
    std::printf("ProgramData=%s\n", tarv::GetProgramDataDirectory().c_str());
    std::printf("PrivateData=%s\n", tarv::GetPrivateDataDirectory().c_str());
    std::printf("RealProgram=%s\n", tarv::GetRealProgramDirectory().c_str());
    std::printf("Group=%s\n", c.serviceGroup.c_str());
    std::printf("Editor=%s\n", c.editorCommand.c_str());
    for (const auto& [name, device] : c.comPorts)
        std::printf("ComPort:%s=%s\n", name.c_str(), device.c_str());
    return 0;
}
