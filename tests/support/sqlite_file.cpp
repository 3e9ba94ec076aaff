/*
 * Runs SQL on a database file through short-lived connections of its own, each opened read-write
 * without creating the file and closed before returning, and holds a write transaction open on one
 * connection kept for a HeldTransaction's life. sqlite_exec gives empty text on success and a
 * message on failure. sqlite_value prefixes its failures with "error: " so they stand apart from a
 * value. sqlite_snapshot builds a VACUUM INTO statement and runs it through sqlite_exec.
 */
#include "support/sqlite_file.h"

#include <sqlite3.h>

namespace tavrilo::test {
namespace {

// A connection of its own to the database there (none is made where none is), which waits a
// while for the program's transactions.
sqlite3* open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, and that handle still has to be
    // closed.
    sqlite3_close(db);
    return nullptr;
  }
  // A minute of retries on a locked database, so a statement waits out another connection's
  // transaction instead of failing with SQLITE_BUSY at once.
  sqlite3_busy_timeout(db, 60'000);
  return db;
}

}  // namespace

std::string sqlite_exec(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = open(path);
  if (db == nullptr) return "cannot open " + path.string();
  char* error = nullptr;
  std::string out;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // A failure with no message still gives non-empty text, so a caller never takes it for
    // success.
    out = error != nullptr ? error : "failed";
  }
  sqlite3_free(error);
  sqlite3_close(db);
  return out;
}

std::string sqlite_value(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = open(path);
  if (db == nullptr) return "error: cannot open " + path.string();
  sqlite3_stmt* statement = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    out = std::string("error: ") + sqlite3_errmsg(db);
  } else if (const int code = sqlite3_step(statement); code == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement, 0);
    // A NULL column gives a null pointer and so "", the same as when there is no row.
    out = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  } else if (code != SQLITE_DONE) {
    out = std::string("error: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return out;
}

bool sqlite_snapshot(const std::filesystem::path& path, const std::filesystem::path& into) {
  std::string sql = "VACUUM INTO '";
  // Each single quote in the path is doubled so it stays inside the SQL string literal: it's
  // becomes it''s.
  for (const char c : into.string()) sql += c == '\'' ? std::string("''") : std::string(1, c);
  sql += "'";
  return sqlite_exec(path, sql).empty();
}

HeldTransaction::HeldTransaction(const std::filesystem::path& path) : db_(open(path)) {
  // BEGIN IMMEDIATE takes the write lock at once. holding_ is false when the file did not open or
  // another writer kept the lock past the busy timeout.
  holding_ = db_ != nullptr && sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

HeldTransaction::~HeldTransaction() {
  release();
  // release() comes first, so a transaction still held is committed before the connection closes.
  sqlite3_close(db_);
}

void HeldTransaction::release() {
  if (holding_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  holding_ = false;
}

}  // namespace tavrilo::test
