#pragma once
// A temporary site for one modem test: the platform configuration and SMSGW.INI point into a
// fresh directory, removed again when the test ends.

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "platform/PlatformConfig.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tarv::testing {

class ModemSite {
  public:
    ModemSite() {
        char pattern[] = "/tmp/tarv-modem-XXXXXX";
        char* made = ::mkdtemp(pattern);
        root_ = std::string(made ? made : "/tmp") + "/";
        config_ = PlatformConfigForRoot(root_);
        SetPlatformConfig(config_);
        SetIniPaths(root_ + "SMSGW.INI", root_ + "MMSC.INI");
    }
    ~ModemSite() {
        SetIniPaths("", "");
        DeleteTree(root_);
    }
    ModemSite(const ModemSite&) = delete;
    ModemSite& operator=(const ModemSite&) = delete;

    const std::string& Root() const { return root_; }

    // Writes tarvsms.conf with the given COM ports and modems and loads it, as the product would.
    void Configure(const std::vector<std::pair<std::string, std::string>>& comPorts,
                   const std::vector<std::pair<std::string, std::string>>& modems) {
        std::string conf = root_ + "tarvsms.conf";
        std::ofstream out(conf);
        out << "[ComPorts]\n";
        for (const auto& [name, node] : comPorts)
            out << name << "=" << node << "\n";
        out << "[Modems]\n";
        for (const auto& [name, node] : modems)
            out << name << "=" << node << "\n";
        out.close();
        config_ = LoadPlatformConfig(root_, conf);
        SetPlatformConfig(config_);
    }

    void SetOldModemTimeouts(const std::string& value) {
        WriteProfileString(SmsIniPath(), "SMSGW", "OldModemTimeouts", value);
    }

  private:
    std::string root_;
    PlatformConfig config_;
};

} // namespace tarv::testing
