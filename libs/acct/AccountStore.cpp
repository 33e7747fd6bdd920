#include "libs/acct/AccountStore.h"

#include "config/Files.h"
#include "platform/PlatformConfig.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv::account_store {
namespace {

constexpr mode_t kStoreMode = 0640;

// Creates the store file itself before SQLite does, so that it never exists with wider modes
// (SQLite gives its log files the modes of the database file).
void CreateStoreFile(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        MakeDirectories(path.substr(0, slash), 0775);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kStoreMode);
    if (fd < 0)
        return;               // exists already, or cannot be made: the open below tells
    ::fchmod(fd, kStoreMode); // the umask may have taken group read away
    gid_t gid;
    if (ServiceGroupId(gid))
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
        if (sqlite::SetUpWritableStore(db, schema, kBusyTimeoutMs) != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
    }
    if (access == StoreAccess::Read)
        sqlite::ExecWhileBusy(db, "PRAGMA query_only=1", kBusyTimeoutMs);
    return db;
}

void ReadRecordColumn(sqlite3_stmt* statement, int column, void* record, std::size_t size) {
    std::memset(record, 0, size);
    const void* blob = sqlite3_column_blob(statement, column);
    const std::size_t stored = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    if (blob)
        std::memcpy(record, blob, std::min(stored, size));
}

} // namespace tarv::account_store
