#pragma once
// Deleting a message file that a gateway service may still be working on. A service marks a file
// it works on with an advisory lock (flock) for as long as it works on it; the console deletes a
// file only when it can take that lock itself. A file in use is left to a DeleteRetryWorker,
// which tries again every 5 seconds for up to 120 seconds.

#include "platform/Clock.h"

#include <cstdint>
#include <string>

namespace tarv {

inline constexpr std::uint32_t kDeleteRetryIntervalMs = 5000;
inline constexpr std::uint64_t kDeleteRetryLimitMs = 120000;

// Deletes the file at path unless another holder keeps it locked. True when no file is there
// afterwards (deleted now, or already gone).
bool DeleteQueueFile(const std::string& path);

// While the file exists and less than 120 seconds have passed since the start: delete it, and
// when it is still there, sleep 5 seconds. Touches nothing but the file.
void DeleteRetryWorker(const std::string& path, Clock& clock);

// Starts DeleteRetryWorker with its own copy of the path on a thread of its own, on the system
// clock, and does not wait for it.
void StartDeleteRetryWorker(const std::string& path);

// Workers started by StartDeleteRetryWorker that have not finished yet.
unsigned RunningDeleteRetryWorkers();

} // namespace tarv
