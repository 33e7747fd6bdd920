#pragma once
// The number of messages waiting in the two outbound queues: request files ("*.REQ") in the SMS
// queue directory and its direct subdirectories, and complete MMS messages ("*.MMS" with their
// ".INI" companion) in the VASP queue directory and its direct subdirectories.

#include <string>

namespace tarv {

// Counts in the given queue directory (ending in "/"); a directory that cannot be listed counts 0.
unsigned CountSmsQueueIn(const std::string& queueDirectory);
unsigned CountMmsQueueIn(const std::string& vaspQueueDirectory);

// The same in this site's configured queue directories.
unsigned CountSmsQueue();
unsigned CountMmsQueue();

} // namespace tarv
