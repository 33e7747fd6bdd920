#pragma once
// The SQLite side shared by the user file and the MM7/EAIF account store: opening a store file
// with the modes the account files need. Statements run through platform/SqliteStore.h with
// kBusyTimeoutMs.

#include "platform/SqliteStore.h"

#include <cstddef>
#include <sqlite3.h>
#include <string>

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

// Copies the blob in a column of the current row into a fixed-size record: cut to size when
// longer, zero-filled after its end when shorter or NULL.
void ReadRecordColumn(sqlite3_stmt* statement, int column, void* record, std::size_t size);

} // namespace tarv::account_store
