#pragma once
// A temporary directory for one test, removed with everything in it when the test ends.

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <gtest/gtest.h>
#include <string>

namespace tarv::testing {

class TempDirectory {
  public:
    TempDirectory() {
        char pattern[] = "/tmp/tarv-svc-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        else
            path_ = std::string(made) + "/";
    }
    ~TempDirectory() {
        if (!path_.empty())
            ::nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // The directory, ending in "/".
    const std::string& Path() const { return path_; }

  private:
    static int Remove(const char* path, const struct stat*, int, struct FTW*) {
        ::remove(path);
        return 0;
    }
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace tarv::testing
