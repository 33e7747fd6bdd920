#pragma once
// A temporary site for one test: a TempTree the platform configuration points at, with SMSGW.INI
// and MMSC.INI in its program-data directory. The directories themselves are not made (start-up
// and the code under test make them); when the site ends, the previous platform configuration
// comes back and the INI paths are unset again.

#include "TempTree.h"
#include "config/Directories.h"
#include "platform/PlatformConfig.h"

#include <string>
#include <string_view>

namespace tarv::testing {

class TempSite : public TempTree {
  public:
    explicit TempSite(std::string_view tag = "site") : TempTree(tag), previousConfig_(GetPlatformConfig()) {
        SetPlatformConfig(PlatformConfigForRoot(Root()));
        SetIniPaths(DataDir() + "SMSGW.INI", DataDir() + "MMSC.INI");
    }
    ~TempSite() {
        SetIniPaths("", "");
        SetPlatformConfig(previousConfig_);
    }

    // Writes the site's tarvsms.conf and loads it, as the program does at start-up.
    void UsePlatformConf(std::string_view text) {
        const std::string conf = Write("tarvsms.conf", text);
        SetPlatformConfig(LoadPlatformConfig(Root(), conf));
    }

    // The program-data and private-data directories, ending in "/".
    std::string DataDir() const { return GetPlatformConfig().programDataDir; }
    std::string PrivateDir() const { return GetPlatformConfig().privateDataDir; }

  private:
    PlatformConfig previousConfig_;
};

// A TempSite whose program-data directory is made, as start-up makes it.
class SiteWithDataDir : public TempSite {
  public:
    explicit SiteWithDataDir(std::string_view tag = "ui") : TempSite(tag) { MakeDirectories(DataDir()); }
};

} // namespace tarv::testing
