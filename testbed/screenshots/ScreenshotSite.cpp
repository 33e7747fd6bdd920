#include "testbed/screenshots/ScreenshotSite.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "libs/acct/AcctLib.h"
#include "platform/PlatformConfig.h"

#include <filesystem>

namespace tarv::screenshots {

void PrepareScreenshotSite(const std::string& root) {
    std::error_code error;
    std::filesystem::create_directories(root, error);
    PlatformConfig config = PlatformConfigForRoot(root);
    // The program's own files (manual, message template) stay beside the executable.
    config.realProgramDir = ExecutableDirectory();
    SetPlatformConfig(config);
    const std::string data = GetProgramDataDirectory();
    SetIniPaths(data + "SMSGW.INI", data + "MMSC.INI");

    const std::string sms = SmsIniPath();
    WriteProfileString(sms, "SMSGW", "Modem1", "Simulated GSM Modem");
    WriteProfileString(sms, "SMSGW", "WebPort", "8800");
    WriteProfileString(sms, "SMSGW", "SMPPPort", "2775");
    WriteProfileString(sms, "SMSGW", "ReceiveSMS", "Yes");
    WriteProfileString(sms, "SMSGW", "Debug", "Yes");
    WriteProfileString(sms, "Modem - Simulated GSM Modem", "ReceiveSMS", "Yes");
    WriteProfileString(sms, "Modem - Simulated GSM Modem", "MMSURL", "http://mms.example.net/servlets/mms");
    WriteProfileString(sms, "Modem - Simulated GSM Modem", "WAPGatewayIP", "10.10.10.10:8080");
    WriteProfileString(sms, "Modem - Simulated GSM Modem", "APN", "mms.example.net");
    WriteProfileString(MmscIniPath(), "MMSC", "Debug", "Yes");
}

} // namespace tarv::screenshots
