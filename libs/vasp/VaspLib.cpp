#include "libs/vasp/VaspLib.h"

#include "libs/acct/AccountStore.h"
#include "libs/acct/AcctLib.h"

#include <cstring>
#include <string_view>

namespace tarv {
namespace {

using sqlite::Statement;

constexpr const char kStoreFileName[] = "vasp.db";
constexpr const char kSchema[] = "CREATE TABLE IF NOT EXISTS mm7_accounts("
                                 "name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
                                 "record BLOB NOT NULL);"
                                 "CREATE TABLE IF NOT EXISTS outbound_accounts("
                                 "name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE)";

// One opened store for the length of a call.
class Store {
  public:
    explicit Store(account_store::StoreAccess access)
        : db_(account_store::OpenStore(VaspStorePath(), access, kSchema)) {}
    ~Store() { sqlite3_close(db_); }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    sqlite3* Db() const { return db_; }

  private:
    sqlite3* db_;
};

// A name read up to its NUL within one name slot; empty when the slot holds no terminator.
std::string_view NameOf(const char* text) {
    std::size_t length = ::strnlen(text, kMm7NameSlot);
    return length == kMm7NameSlot ? std::string_view() : std::string_view(text, length);
}

// Runs one statement that binds a name (and optionally a record) and changes the store.
int Change(const char* sql, std::string_view name, const Mm7AccountRecord* record = nullptr) {
    if (name.empty())
        return 0;
    Store store(account_store::StoreAccess::ReadWrite);
    if (!store.Db())
        return 0;
    Statement statement(store.Db(), sql);
    if (!statement.Ok())
        return 0;
    statement.BindText(1, name);
    if (record)
        statement.BindBlob(2, record->bytes, kMm7AccountRecordSize);
    return sqlite::StepWhileBusy(statement.Get(), account_store::kBusyTimeoutMs) == SQLITE_DONE ? 1 : 0;
}

// Runs one query that binds a name; non-zero when it gives a row, whose first column (the
// account's record) is then copied into record when one is given.
int Find(const char* sql, const char* name, Mm7AccountRecord* record = nullptr) {
    if (!name)
        return 0;
    std::string_view key = NameOf(name);
    if (key.empty())
        return 0;
    Store store(account_store::StoreAccess::Read);
    if (!store.Db())
        return 0;
    Statement query(store.Db(), sql);
    if (!query.Ok())
        return 0;
    query.BindText(1, key);
    if (sqlite::StepWhileBusy(query.Get(), account_store::kBusyTimeoutMs) != SQLITE_ROW)
        return 0;
    if (record)
        account_store::ReadRecordColumn(query.Get(), 0, record->bytes, kMm7AccountRecordSize);
    return 1;
}

} // namespace

std::string VaspStorePath() {
    return GetPrivateDataDirectory() + kStoreFileName;
}

int VASPFindUserRecord(const char* name, Mm7AccountRecord* record) {
    return Find("SELECT record FROM mm7_accounts WHERE name = ?", name, record);
}

int VASPAddUser(const Mm7AccountRecord* record) {
    if (!record)
        return 0;
    return Change("INSERT INTO mm7_accounts(name, record) VALUES(?1, ?2) "
                  "ON CONFLICT(name) DO UPDATE SET name = ?1, record = ?2",
                  NameOf(reinterpret_cast<const char*>(record->bytes) + kMm7NameOffset), record);
}

int VASPDeleteUser(const char* name) {
    return name ? Change("DELETE FROM mm7_accounts WHERE name = ?", NameOf(name)) : 0;
}

int VASPOutAddUser(const char* accountName) {
    return accountName
               ? Change("INSERT OR IGNORE INTO outbound_accounts(name) VALUES(?)", NameOf(accountName))
               : 0;
}

int VASPOutDeleteUser(const char* accountName) {
    return accountName ? Change("DELETE FROM outbound_accounts WHERE name = ?", NameOf(accountName)) : 0;
}

int VASPOutFindUser(const char* accountName) {
    return Find("SELECT 1 FROM outbound_accounts WHERE name = ?", accountName);
}

} // namespace tarv
