#include "libs/acct/AccountStore.h"

#include "platform/PlatformConfig.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarv::account_store {
namespace {

constexpr mode_t kStoreMode = 0640;
constexpr int kBusyRetryPauseMs = 5;

bool IsBusy(int rc) {
    rc &= 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

template <typename Attempt> int RetryWhileBusy(Attempt attempt) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    int rc = attempt();
    while (IsBusy(rc) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryPauseMs));
        rc = attempt();
    }
    return rc;
}

bool ServiceGroup(gid_t& gid) {
    const std::string& name = GetPlatformConfig().serviceGroup;
    if (name.empty())
        return false;
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        gid = found->gr_gid;
        return true;
    }
    return false;
}

// Creates the store file itself before SQLite does, so that it never exists with wider modes
// (SQLite gives its log files the modes of the database file).
void CreateStoreFile(const std::string& path) {
    std::size_t last = path.rfind('/');
    if (last != std::string::npos && last > 0)
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos && slash <= last;
             slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0775);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kStoreMode);
    if (fd < 0)
        return;               // exists already, or cannot be made: the open below tells
    ::fchmod(fd, kStoreMode); // the umask may have taken group read away
    gid_t gid;
    if (ServiceGroup(gid))
        (void)::fchown(fd, static_cast<uid_t>(-1), gid);
    ::close(fd);
}

sqlite3* OpenConnection(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

} // namespace

int ExecWhileBusy(sqlite3* db, const char* sql) {
    return RetryWhileBusy([&] { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); });
}

int StepWhileBusy(sqlite3_stmt* statement) {
    return RetryWhileBusy([&] {
        int rc = sqlite3_step(statement);
        if (IsBusy(rc))
            sqlite3_reset(statement);
        return rc;
    });
}

sqlite3* OpenStore(const std::string& path, StoreAccess access, const char* schema) {
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    // A reader may still set the store up when it is missing; one that may not write to it
    // opens it read-only.
    sqlite3* db = nullptr;
    if (!exists)
        CreateStoreFile(path);
    db = OpenConnection(path, SQLITE_OPEN_READWRITE);
    if (!db && access == StoreAccess::Read)
        db = OpenConnection(path, SQLITE_OPEN_READONLY);
    if (!db)
        return nullptr;
    if (!sqlite3_db_readonly(db, "main")) {
        // WAL lets the services read while the console writes; NORMAL keeps every committed
        // write across a killed process (not across a power cut, where the last ones may go).
        if (ExecWhileBusy(db, "PRAGMA journal_mode=WAL") != SQLITE_OK ||
            ExecWhileBusy(db, "PRAGMA synchronous=NORMAL") != SQLITE_OK ||
            ExecWhileBusy(db, schema) != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
    }
    if (access == StoreAccess::Read)
        ExecWhileBusy(db, "PRAGMA query_only=1");
    return db;
}

int CompareNoCase(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + ('a' - 'A'));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

} // namespace tarv::account_store
