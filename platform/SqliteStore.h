#pragma once
// The SQLite side shared by the event store and the account stores: statements that another
// process may hold up for a while, and the way every store of the gateway is kept.

#include <cstddef>
#include <sqlite3.h>
#include <string_view>

namespace tarv::sqlite {

// SQLite answers "busy" at once, without waiting in its busy handler, where waiting could
// deadlock: a transaction that read and must now write while another connection writes, or a new
// store that another process is still setting up. These run such a statement (or the step of a
// prepared one, reset in between) again for up to timeoutMs.
int ExecWhileBusy(sqlite3* db, const char* sql, int timeoutMs);
int StepWhileBusy(sqlite3_stmt* statement, int timeoutMs);

// Sets up a store open for writing: the write-ahead log (readers go on while one writer appends;
// the mode is kept in the file, so only a new store changes), NORMAL synchronisation (every
// committed write survives a killed process) and the schema's statements. SQLITE_OK, or the code
// of the step that failed.
int SetUpWritableStore(sqlite3* db, const char* schema, int timeoutMs);

// A prepared statement finalised when it goes out of scope.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
    sqlite3_stmt* Get() const { return stmt_; }
    void BindText(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int index, const void* data, std::size_t size) {
        sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

} // namespace tarv::sqlite
