#pragma once
// The simulator's modules that carry messages: the SMS service's sender, which takes the requests
// of the SMS queue and sends them through the configured modem, and the MMSC service's sender,
// which delivers the queued MMS to the MMS server of their route over HTTP. Both write what the
// gateway writes: the day's send log, the statistics counters, the connection's error file and
// the retry details in the queued file.
//
// Timing, from tarvsms.conf [Simulator] (milliseconds unless said): SmsPollMs / MmsPollMs (2000),
// how often a queue is looked at without a wake; RetryMs (30000), the pause before a failed
// message is tried again; MaxAttempts (3), the attempts before a message fails for good.

#include "testbed/gwsim/Simulator.h"

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::gwsim {

struct RetryPolicy {
    unsigned pollMs = 2000;
    unsigned retryMs = 30000;
    unsigned maxAttempts = 3;
};
// The policy of this site (tarvsms.conf [Simulator]); pollKey names the poll setting.
RetryPolicy ReadRetryPolicy(const char* pollKey);

// "YYYY-MM-DD hh:mm:ss" of a moment in local time.
std::string LogTime(std::time_t when);
// A value as one comma-separated log field: commas become ";", line ends and other control
// characters blanks.
std::string LogField(std::string_view value);
// Appends one line (CR LF added) to a log in the program-data directory, in one write.
bool AppendLogLine(const std::string& fileName, const std::string& line);

// The regular files of a queue's root and first-level folders whose names end in extension
// (without regard to case), hidden names left out; full paths in name order.
std::vector<std::string> QueuedFiles(const std::string& queue, std::string_view extension);
// A queued file's name without its folder and its extension.
std::string QueuedBaseName(const std::string& path);

std::unique_ptr<Module> MakeSmsOutModule();
std::unique_ptr<Module> MakeMmsOutModule();

} // namespace tarv::gwsim
