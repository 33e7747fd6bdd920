/*
 * Runs SQLite statements that may answer busy or locked again and again, pausing 5 ms between
 * tries, until a deadline passes. SetUpWritableStore uses this to run three steps in order: the
 * journal mode, then the sync level, then the schema.
 */
#include "platform/SqliteStore.h"

#include <chrono>
#include <thread>

namespace tarv::sqlite {
namespace {

constexpr int kBusyRetryPauseMs = 5;

bool IsBusy(int rc) {
    // Extended result codes keep the primary code in the low byte, so SQLITE_BUSY_SNAPSHOT or
    // SQLITE_LOCKED_SHAREDCACHE, for example, also count as busy.
    rc &= 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

template <typename Attempt> int RetryWhileBusy(Attempt attempt, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int rc = attempt();
    // The first attempt always runs, even when timeoutMs is zero or negative. The last code is
    // returned whether it is still busy or not.
    while (IsBusy(rc) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryPauseMs));
        rc = attempt();
    }
    return rc;
}

} // namespace

int ExecWhileBusy(sqlite3* db, const char* sql, int timeoutMs) {
    return RetryWhileBusy([&] { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }, timeoutMs);
}

int StepWhileBusy(sqlite3_stmt* statement, int timeoutMs) {
    return RetryWhileBusy(
        [&] {
            int rc = sqlite3_step(statement);
            if (IsBusy(rc))
                sqlite3_reset(statement); // keeps the bound values
            return rc;
        },
        timeoutMs);
}

int SetUpWritableStore(sqlite3* db, const char* schema, int timeoutMs) {
    for (const char* step : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", schema}) {
        const int rc = ExecWhileBusy(db, step, timeoutMs);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace tarv::sqlite
