#pragma once
// A temporary site for one test (a SiteWithDataDir) whose platform configuration may name the
// gateway's service group, with the few file helpers the settings tests use.

#include "TempSite.h"
#include "config/Profile.h"
#include "platform/PlatformConfig.h"

#include <string>
#include <sys/stat.h>

namespace tarv::testing {

class SettingsSite : public SiteWithDataDir {
  public:
    // serviceGroup: the gateway's group the site's configuration names (empty: none).
    explicit SettingsSite(const std::string& serviceGroup = "") : SiteWithDataDir("settings") {
        PlatformConfig config = GetPlatformConfig();
        config.serviceGroup = serviceGroup;
        SetPlatformConfig(config);
    }

    std::string Data() const { return DataDir(); }

    static std::string Contents(const std::string& path) { return ReadFile(path); }
    static void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
        WriteFile(path, bytes);
        ::chmod(path.c_str(), mode);
    }
    static struct stat Stat(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st;
    }
    // A key as stored, or "<absent>".
    static std::string Value(const std::string& file, const std::string& section, const std::string& key) {
        return ReadProfileString(file, section, key, "<absent>", 1000);
    }
};

} // namespace tarv::testing
