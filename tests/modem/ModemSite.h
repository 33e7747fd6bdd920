#pragma once
// A temporary site for one modem test (a SiteWithDataDir) that can also say which serial ports and
// modems the platform configuration names.

#include "TempSite.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "platform/PlatformConfig.h"

#include <string>
#include <utility>
#include <vector>

namespace tarv::testing {

class ModemSite : public SiteWithDataDir {
  public:
    ModemSite() : SiteWithDataDir("modem") {}

    // Writes tarvsms.conf with the given COM ports and modems and loads it, as the product would.
    void Configure(const std::vector<std::pair<std::string, std::string>>& comPorts,
                   const std::vector<std::pair<std::string, std::string>>& modems) {
        std::string conf = "[ComPorts]\n";
        for (const auto& [name, node] : comPorts)
            conf += name + "=" + node + "\n";
        conf += "[Modems]\n";
        for (const auto& [name, node] : modems)
            conf += name + "=" + node + "\n";
        UsePlatformConf(conf);
    }

    void SetOldModemTimeouts(const std::string& value) {
        WriteProfileString(SmsIniPath(), "SMSGW", "OldModemTimeouts", value);
    }
};

} // namespace tarv::testing
