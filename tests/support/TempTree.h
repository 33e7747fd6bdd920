#pragma once
// The one temporary tree of the tests: a fresh directory below /tmp, removed with everything in it
// when the fixture ends (without a shell), and the few file helpers tests need around it.
//
//   TempTree tree("queues");          // /tmp/tarv-queues-XXXXXX/
//   tree.Write("a/b.INI", "[S]\n");   // creates a/ on the way
//   tree.Read("a/b.INI");
//
// TempSite (TempSite.h) is a TempTree the platform configuration and the INI paths point into.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv::testing {

// Makes a directory and its parents (mode 0775, as the gateway's trees are made).
inline void MakeDirectories(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
}

// Writes bytes to a file, replacing it, creating the directories on the way.
inline void WriteFile(const std::string& path, std::string_view bytes) {
    const std::filesystem::path file(path);
    if (file.has_parent_path())
        MakeDirectories(file.parent_path().string());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file's bytes ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Something is at the path, a dangling symlink included.
inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names in a directory other than "." and "..", sorted.
inline std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets a file's or directory's modification time to secondsAgo before now.
inline void SetAge(const std::string& path, std::time_t secondsAgo) {
    const std::time_t when = std::time(nullptr) - secondsAgo;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class TempTree {
  public:
    // The directory is /tmp/tarv-<tag>-XXXXXX; the tag only helps finding a tree left by a crash.
    explicit TempTree(std::string_view tag = "test") {
        std::string pattern = "/tmp/tarv-" + std::string(tag) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory " << pattern;
            return;
        }
        root_ = pattern + "/";
    }
    ~TempTree() {
        if (root_.empty())
            return;
        // Files a test made read-only or unreadable must go too.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                ::chmod(it->path().c_str(), 0700);
        }
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's directory, ending in "/".
    const std::string& Root() const { return root_; }
    // A path below the root ("a/b" gives "<root>a/b").
    std::string Path(std::string_view relative) const { return root_ + std::string(relative); }

    // Writes a file below the root, creating its directories; returns its path.
    std::string Write(std::string_view relative, std::string_view bytes) const {
        const std::string path = Path(relative);
        WriteFile(path, bytes);
        return path;
    }
    std::string Read(std::string_view relative) const { return ReadFile(Path(relative)); }
    std::string MakeDirectory(std::string_view relative) const {
        const std::string path = Path(relative);
        MakeDirectories(path);
        return path;
    }
    bool Exists(std::string_view relative) const { return testing::Exists(Path(relative)); }
    std::vector<std::string> List(std::string_view relative = {}) const {
        return ListDirectory(Path(relative));
    }
    void SetAge(std::string_view relative, std::time_t secondsAgo) const {
        testing::SetAge(Path(relative), secondsAgo);
    }

  private:
    std::string root_;
};

} // namespace tarv::testing
