#include "libs/acct/UserFile.h"

#include "config/Text.h"
#include "libs/acct/AccountStore.h"
#include "libs/acct/AcctLib.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace tarv {

using sqlite::Statement;

// A handle keeps the names in index order, read again when another connection changed the
// file (SQLite's data_version) or this one wrote, so that an index costs one lookup by name.
struct UserFile {
    sqlite3* db = nullptr;
    bool writable = false;
    std::vector<std::string> names;
    bool namesValid = false;
    sqlite3_int64 dataVersion = -1;
    sqlite3_stmt* dataVersionQuery = nullptr;
    sqlite3_stmt* recordQuery = nullptr;
    // The records of a run of indexes read together, as a list asks for the rows of a screen
    // one after another; valid with the name list.
    std::vector<UserRecord> window;
    long windowFirst = -1;
    std::chrono::steady_clock::time_point windowRead;
    sqlite3_stmt* windowQuery = nullptr;
};

namespace {

constexpr const char kUserFileName[] = "users.db";
constexpr long kWindowRows = 48;
// How long rows of a window are served without asking whether another process changed the file.
constexpr auto kWindowLifetime = std::chrono::milliseconds(500);
constexpr const char kSchema[] = "CREATE TABLE IF NOT EXISTS users("
                                 "name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
                                 "record BLOB NOT NULL)";

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The name a record or a caller's text holds: up to its NUL, within one name slot.
std::string_view NameOf(const char* text) {
    return std::string_view(text, ::strnlen(text, kUserNameSlot));
}

bool ReadNames(UserFile& file) {
    Statement query(file.db, "SELECT name FROM users ORDER BY name");
    if (!query.Ok())
        return false;
    std::vector<std::string> names;
    int rc;
    while ((rc = sqlite::StepWhileBusy(query.Get(), account_store::kBusyTimeoutMs)) == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(query.Get(), 0));
        names.emplace_back(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(query.Get(), 0)));
    }
    if (rc != SQLITE_DONE)
        return false;
    // SQLite's NOCASE order is ours; sorting again costs nothing on sorted input and keeps the
    // binary searches below honest should the two ever differ.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    file.names = std::move(names);
    file.namesValid = true;
    file.windowFirst = -1;
    return true;
}

sqlite3_int64 DataVersion(UserFile& file) {
    sqlite3_stmt* query = file.dataVersionQuery;
    sqlite3_int64 version = -1;
    if (sqlite::StepWhileBusy(query, account_store::kBusyTimeoutMs) == SQLITE_ROW)
        version = sqlite3_column_int64(query, 0);
    sqlite3_reset(query);
    return version;
}

// Brings the name list up to date; false when the file cannot be read.
bool CurrentNames(UserFile& file) {
    sqlite3_int64 version = DataVersion(file);
    if (file.namesValid && version == file.dataVersion && version != -1)
        return true;
    file.dataVersion = version;
    return ReadNames(file);
}

bool FetchRecord(UserFile& file, std::string_view name, UserRecord* record) {
    sqlite3_stmt* query = file.recordQuery;
    sqlite3_bind_text(query, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    bool found = sqlite::StepWhileBusy(query, account_store::kBusyTimeoutMs) == SQLITE_ROW;
    if (found && record)
        account_store::ReadRecordColumn(query, 0, record->bytes, kUserRecordSize);
    sqlite3_reset(query);
    sqlite3_clear_bindings(query);
    return found;
}

// Reads the records of the indexes from first on in one statement; false when the file no longer
// matches the name list (another process wrote in between), which the next call notices.
bool LoadWindow(UserFile& file, long first) {
    file.windowFirst = -1;
    file.window.clear();
    sqlite3_stmt* query = file.windowQuery;
    const std::string& firstName = file.names[static_cast<std::size_t>(first)];
    sqlite3_bind_text(query, 1, firstName.data(), static_cast<int>(firstName.size()), SQLITE_STATIC);
    sqlite3_bind_int64(query, 2, kWindowRows);
    bool matches = true;
    int rc;
    while (matches && (rc = sqlite::StepWhileBusy(query, account_store::kBusyTimeoutMs)) == SQLITE_ROW) {
        std::size_t index = static_cast<std::size_t>(first) + file.window.size();
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        std::string_view stored(name ? name : "", static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));
        if (index >= file.names.size() || stored != file.names[index]) {
            matches = false;
            break;
        }
        account_store::ReadRecordColumn(query, 1, file.window.emplace_back().bytes, kUserRecordSize);
    }
    sqlite3_reset(query);
    sqlite3_clear_bindings(query);
    if (!matches || file.window.empty()) {
        file.window.clear();
        return false;
    }
    file.windowFirst = first;
    file.windowRead = std::chrono::steady_clock::now();
    return true;
}

} // namespace

std::string RecordText(const UserRecord& record, std::size_t offset, std::size_t slot) {
    const char* start = reinterpret_cast<const char*>(record.bytes) + offset;
    return std::string(start, ::strnlen(start, slot));
}

void SetRecordText(UserRecord& record, std::size_t offset, std::size_t slot, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (text.size() > slot - 1) {
        std::size_t cut = slot - 1;
        while (cut > 0 && IsUtf8Continuation(text[cut]))
            --cut;
        text = text.substr(0, cut);
    }
    std::memset(record.bytes + offset, 0, slot);
    std::memcpy(record.bytes + offset, text.data(), text.size());
}

bool IsValidUserName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kUserNameSlot - 1)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        unsigned char byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7F;
    });
}

std::string UserFilePath() {
    return GetPrivateDataDirectory() + kUserFileName;
}

int SMSOpenUserFile(UserFileHandle* handle, std::uint32_t access) {
    if (!handle)
        return 0;
    *handle = nullptr;
    bool writable = access == kUserFileReadWrite;
    if (!writable && access != kUserFileRead)
        return 0;
    sqlite3* db = account_store::OpenStore(
        UserFilePath(), writable ? account_store::StoreAccess::ReadWrite : account_store::StoreAccess::Read,
        kSchema);
    if (!db)
        return 0;
    auto* file = new UserFile;
    file->db = db;
    file->writable = writable;
    sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &file->dataVersionQuery, nullptr);
    sqlite3_prepare_v2(db, "SELECT record FROM users WHERE name = ?", -1, &file->recordQuery, nullptr);
    sqlite3_prepare_v2(db, "SELECT name, record FROM users WHERE name >= ? ORDER BY name LIMIT ?", -1,
                       &file->windowQuery, nullptr);
    if (!file->dataVersionQuery || !file->recordQuery || !file->windowQuery) {
        SMSCloseUserFile(file);
        return 0;
    }
    *handle = file;
    return 1;
}

long SMSGetRecordCount(UserFileHandle handle) {
    if (!handle || !CurrentNames(*handle))
        return 0;
    return static_cast<long>(handle->names.size());
}

int SMSGetUserRecord(UserFileHandle handle, long index, UserRecord* record) {
    if (!handle || index < 0)
        return 0;
    UserFile& file = *handle;
    // A list asks for the rows of a screen one after another: rows of a fresh window need no
    // look at the file at all.
    bool inWindow = file.namesValid && file.windowFirst >= 0 && index >= file.windowFirst &&
                    index < file.windowFirst + static_cast<long>(file.window.size()) &&
                    std::chrono::steady_clock::now() - file.windowRead < kWindowLifetime;
    if (!inWindow) {
        if (!CurrentNames(file) || static_cast<std::size_t>(index) >= file.names.size())
            return 0;
        if (!LoadWindow(file, index))
            return FetchRecord(file, file.names[static_cast<std::size_t>(index)], record) ? 1 : 0;
    }
    if (record)
        *record = file.window[static_cast<std::size_t>(index - file.windowFirst)];
    return 1;
}

long SMSFindFirstUserRecord(UserFileHandle handle, const char* text, UserRecord* record) {
    if (!handle || !text || !CurrentNames(*handle))
        return -1;
    std::string_view prefix(text);
    const std::vector<std::string>& names = handle->names;
    auto first =
        std::lower_bound(names.begin(), names.end(), prefix, [](const std::string& name, std::string_view p) {
            return CompareNoCase(name, p) < 0;
        });
    if (first == names.end() || !StartsWithNoCase(*first, prefix))
        return -1;
    if (!FetchRecord(*handle, *first, record))
        return -1;
    return static_cast<long>(first - names.begin());
}

int SMSFindUserRecord(UserFileHandle handle, const char* name, UserRecord* record) {
    if (!handle || !name)
        return 0;
    return FetchRecord(*handle, NameOf(name), record) ? 1 : 0;
}

int SMSAddUser(UserFileHandle handle, const UserRecord* record) {
    if (!handle || !handle->writable || !record)
        return 0;
    const char* slot = reinterpret_cast<const char*>(record->bytes) + kUserNameOffset;
    if (::strnlen(slot, kUserNameSlot) == kUserNameSlot)
        return 0; // the name slot is not terminated
    std::string_view name = NameOf(slot);
    if (!IsValidUserName(name))
        return 0;
    Statement insert(handle->db, "INSERT INTO users(name, record) VALUES(?1, ?2) "
                                 "ON CONFLICT(name) DO UPDATE SET name = ?1, record = ?2");
    if (!insert.Ok())
        return 0;
    insert.BindText(1, name);
    insert.BindBlob(2, record->bytes, kUserRecordSize);
    int rc = sqlite::StepWhileBusy(insert.Get(), account_store::kBusyTimeoutMs);
    handle->namesValid = false;
    return rc == SQLITE_DONE ? 1 : 0;
}

int SMSDeleteUser(UserFileHandle handle, const char* name) {
    if (!handle || !handle->writable || !name)
        return 0;
    Statement remove(handle->db, "DELETE FROM users WHERE name = ?");
    if (!remove.Ok())
        return 0;
    remove.BindText(1, NameOf(name));
    int rc = sqlite::StepWhileBusy(remove.Get(), account_store::kBusyTimeoutMs);
    handle->namesValid = false;
    return rc == SQLITE_DONE ? 1 : 0;
}

void SMSCloseUserFile(UserFileHandle handle) {
    if (!handle)
        return;
    sqlite3_finalize(handle->dataVersionQuery);
    sqlite3_finalize(handle->recordQuery);
    sqlite3_finalize(handle->windowQuery);
    sqlite3_close(handle->db);
    delete handle;
}

} // namespace tarv
