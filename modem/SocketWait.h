#pragma once
// Waiting for sockets to become readable, measured on a Clock. On the system clock the wait is one
// poll that returns as soon as a socket has data, so a long wait costs nothing while it lasts. Any
// other clock is a test's: the sockets are then looked at without waiting and the clock is slept
// on in short steps, so that the test's clock decides how long a "120-second" wait takes.

#include "platform/Clock.h"

#include <cstdint>
#include <poll.h>

namespace tarv {

// The step in which a wait on a test's clock is slept through.
inline constexpr std::uint32_t kClockedWaitStepMs = 10;

// Waits at most ms on the clock for one of the sockets to be readable (POLLIN asked in each
// entry's events; revents are filled in). The number of ready entries, 0 when the time passed,
// -1 when poll failed (its errno is kept).
int WaitReadable(Clock& clock, pollfd* sockets, nfds_t count, std::uint64_t ms);

} // namespace tarv
