#include "queues/DeleteRetry.h"

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

std::atomic<unsigned> runningWorkers{0};

// lstat, not a pattern match: a listed name may hold "*" or "?", and a symbolic link is an entry
// of its own.
bool EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

bool DeleteQueueFile(const std::string& path) {
    if (path.empty())
        return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        // A service holding the lock is still working on the file.
        const bool inUse = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!inUse)
            ::unlink(path.c_str());
        ::close(fd); // releases our lock with the description
    } else if (errno != ENOENT) {
        // Not openable for reading (no read permission, a symbolic link): no service lock can be
        // asked about, so the entry is removed as it stands.
        ::unlink(path.c_str());
    }
    return !EntryExists(path);
}

void DeleteRetryWorker(const std::string& path, Clock& clock) {
    const std::uint64_t start = clock.NowMs();
    while (EntryExists(path) && clock.NowMs() - start < kDeleteRetryLimitMs) {
        if (!DeleteQueueFile(path))
            clock.SleepMs(kDeleteRetryIntervalMs);
    }
}

void StartDeleteRetryWorker(const std::string& path) {
    ++runningWorkers;
    std::thread([copy = path] {
        DeleteRetryWorker(copy, SystemClock());
        --runningWorkers;
    }).detach();
}

unsigned RunningDeleteRetryWorkers() {
    return runningWorkers.load();
}

} // namespace tarv
