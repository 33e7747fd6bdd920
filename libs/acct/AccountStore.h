#pragma once
// The SQLite side shared by the user file and the MM7/EAIF account store: opening a store file
// with the modes the account files need, and running statements that another process may hold
// up for a while.

#include <sqlite3.h>
#include <string>
#include <string_view>

namespace tarv::account_store {

// How long a statement waits for another connection's write before it fails.
inline constexpr int kBusyTimeoutMs = 10000;

enum class StoreAccess { Read, ReadWrite };

// Opens (and when missing and allowed, creates) a store: the file is made with mode 0640 and
// handed to the service group of the platform configuration, so that the gateway's services may
// read it and nobody else; the write-ahead log and its index take the same modes. The schema
// statements run once the file is open for writing. A read store refuses writes (query_only).
// Returns nullptr when the store cannot be opened.
sqlite3* OpenStore(const std::string& path, StoreAccess access, const char* schema);

// Runs a statement (or the step of a prepared one) again while SQLite answers busy at once,
// which it does where waiting in its busy handler could deadlock (a store another process is
// still setting up), for up to kBusyTimeoutMs.
int ExecWhileBusy(sqlite3* db, const char* sql);
int StepWhileBusy(sqlite3_stmt* statement);

// Names compare as SQLite's NOCASE does: bytes with ASCII letters folded, a shorter name that is
// a prefix of the other first.
int CompareNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// A prepared statement finalised when it goes out of scope.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* Get() const { return stmt_; }
    void BindText(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int index, const void* data, std::size_t size) {
        sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace tarv::account_store
