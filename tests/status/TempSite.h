/*
 * Gives each test its own directory under /tmp, points the global platform configuration at it,
 * and deletes the tree when the site is destroyed. The static helpers write files with their
 * parent directories made, read files back, and build counter files from 32-bit counts.
 */
#pragma once
// A temporary site for one test: the platform configuration points at a fresh directory tree,
// removed again when the test ends.

#include "platform/PlatformConfig.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarv::testing {

class TempSite {
  public:
    TempSite() {
        char pattern[] = "/tmp/tarv-status-XXXXXX";
        // mkdtemp fills in the X's; the trailing "/" lets callers append file names directly.
        root_ = std::string(::mkdtemp(pattern)) + "/";
        SetPlatformConfig(PlatformConfigForRoot(root_));
    }
    ~TempSite() { std::system(("rm -rf '" + root_ + "'").c_str()); }
    TempSite(const TempSite&) = delete;
    TempSite& operator=(const TempSite&) = delete;

    const std::string& Root() const { return root_; }
    // Read from the global configuration, so these follow whatever configuration was set last.
    std::string DataDir() const { return GetPlatformConfig().programDataDir; }
    std::string PrivateDir() const { return GetPlatformConfig().privateDataDir; }

    static void MakeDirs(const std::string& dir) {
        // Starting at 1 skips the leading "/"; every prefix is made in turn, and errors for
        // directories that already exist are ignored.
        for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
             slash = dir.find('/', slash + 1))
            ::mkdir(dir.substr(0, slash).c_str(), 0775);
        ::mkdir(dir.c_str(), 0775);
    }
    static void Put(const std::string& path, const std::string& bytes) {
        std::size_t slash = path.rfind('/');
        MakeDirs(path.substr(0, slash));
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A counter file holding counts (little-endian), cut to byteLength when given.
    static void PutCounter(const std::string& path, const std::vector<std::uint32_t>& counts,
                           std::size_t byteLength = std::string::npos) {
        std::string bytes;
        // Least significant byte first: 0x01020304 is written as 04 03 02 01.
        for (std::uint32_t c : counts)
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<char>((c >> shift) & 0xFF));
        // resize also pads with zero bytes when byteLength exceeds the encoded length.
        if (byteLength != std::string::npos)
            bytes.resize(byteLength);
        Put(path, bytes);
    }

  private:
    std::string root_;
};

} // namespace tarv::testing
