#pragma once
// A temporary site for one test: the platform configuration and the INI paths point at a fresh
// directory tree, removed again when the test ends.

#include "config/Directories.h"
#include "config/Profile.h"
#include "platform/PlatformConfig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace tarv::testing {

class SettingsSite {
  public:
    // serviceGroup: the gateway's group the site's configuration names (empty: none).
    explicit SettingsSite(const std::string& serviceGroup = "") {
        char pattern[] = "/tmp/tarv-settings-XXXXXX";
        root_ = std::string(::mkdtemp(pattern)) + "/";
        PlatformConfig config = PlatformConfigForRoot(root_);
        config.serviceGroup = serviceGroup;
        SetPlatformConfig(config);
        data_ = GetPlatformConfig().programDataDir;
        std::filesystem::create_directories(data_);
        SetIniPaths(data_ + "SMSGW.INI", data_ + "MMSC.INI");
    }
    ~SettingsSite() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    SettingsSite(const SettingsSite&) = delete;
    SettingsSite& operator=(const SettingsSite&) = delete;

    const std::string& Data() const { return data_; }

    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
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

  private:
    std::string root_;
    std::string data_;
};

} // namespace tarv::testing
