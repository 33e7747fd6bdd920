#pragma once
// A temporary store tree for one test, removed with everything in it when the test ends.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

namespace tarv::testing {

class QueueTestTree {
  public:
    QueueTestTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarv-queues-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        root_ = pattern + "/";
    }
    ~QueueTestTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    QueueTestTree(const QueueTestTree&) = delete;
    QueueTestTree& operator=(const QueueTestTree&) = delete;

    // The tree's directory, ending in "/".
    const std::string& Root() const { return root_; }

    // Writes a file below the root (relative path with "/"), creating its directories.
    std::string Write(std::string_view relative, std::string_view bytes) const {
        const std::filesystem::path path = root_ + std::string(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::string MakeDirectory(std::string_view relative) const {
        const std::string path = root_ + std::string(relative);
        std::filesystem::create_directories(path);
        return path;
    }

    bool Exists(std::string_view relative) const {
        return std::filesystem::exists(root_ + std::string(relative));
    }

    // Sets a directory's or file's modification time to secondsAgo before now.
    void SetAge(std::string_view relative, std::time_t secondsAgo) const {
        const std::string path = root_ + std::string(relative);
        const std::time_t when = std::time(nullptr) - secondsAgo;
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

  private:
    std::string root_;
};

} // namespace tarv::testing
