#pragma once
// A message file in use by another process, as a gateway service holds one it works on: a child
// process keeps an advisory lock on it until Release (or the end of the test).

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarv::testing {

class FileInUse {
  public:
    explicit FileInUse(const std::string& path) {
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            // Only async-signal-safe calls here: the test program has threads. The child keeps no
            // other descriptor, so that closing the parent's end of a release pipe always reaches
            // the child waiting on it (no sibling or the child itself holds a copy).
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1] && fd != release[0])
                    ::close(fd);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            char byte = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release[0], &byte, 1); // ends when the parent writes or closes
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd_ = release[1];
        char byte = 0;
        const bool locked = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
        EXPECT_TRUE(locked) << "the other process could not lock " << path;
    }
    ~FileInUse() { Release(); }
    FileInUse(const FileInUse&) = delete;
    FileInUse& operator=(const FileInUse&) = delete;

    // The other process lets go of the file and ends.
    void Release() {
        if (releaseFd_ >= 0) {
            ::close(releaseFd_);
            releaseFd_ = -1;
        }
        if (child_ > 0) {
            int status = 0;
            ::waitpid(child_, &status, 0);
            child_ = -1;
        }
    }

  private:
    pid_t child_ = -1;
    int releaseFd_ = -1;
};

} // namespace tarv::testing
