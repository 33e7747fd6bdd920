/*
 * Implements WaitReadable in two ways, chosen by which clock object is passed. One way is a real
 * blocking poll whose timeout is recomputed after each signal. The other is a zero-timeout poll
 * repeated between short sleeps on the given clock, so a test clock decides how much time passes.
 * Both return poll's ready count, 0 on timeout, or -1 with errno.
 */
#include "modem/SocketWait.h"

#include <algorithm>
#include <cerrno>

namespace tarv {
namespace {

int PollOnce(pollfd* sockets, nfds_t count, int timeoutMs) {
    int result;
    do {
        result = ::poll(sockets, count, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

int WaitReadable(Clock& clock, pollfd* sockets, nfds_t count, std::uint64_t ms) {
    // The path is chosen by identity, not by type: only the process's own SystemClock() instance
    // gets the blocking poll.
    if (&clock == &SystemClock()) {
        // A signal cuts the poll short; the rest of the wait is measured from the start.
        std::uint64_t start = clock.NowMs();
        for (;;) {
            std::uint64_t elapsed = clock.NowMs() - start;
            std::uint64_t left = elapsed >= ms ? 0 : ms - elapsed;
            // poll takes an int timeout, so the remaining wait is capped at 0x7fffffff ms; a huge
            // ms never turns into a negative value, which poll would read as "wait forever".
            int result = ::poll(sockets, count, static_cast<int>(std::min<std::uint64_t>(left, 0x7fffffff)));
            if (result >= 0 || errno != EINTR)
                return result;
        }
    }
    std::uint64_t start = clock.NowMs();
    for (;;) {
        int result = PollOnce(sockets, count, 0);
        if (result != 0)
            return result;
        std::uint64_t elapsed = clock.NowMs() - start;
        if (elapsed >= ms)
            return 0;
        // Each sleep is at most kClockedWaitStepMs, or less near the end: with ms 25 and a clock
        // that advances exactly as slept, the sleeps are 10, 10 and 5.
        clock.SleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(ms - elapsed, kClockedWaitStepMs)));
    }
}

} // namespace tarv
