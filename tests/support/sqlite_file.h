#pragma once
// An SQLite database file handled from outside the program, as another program, a tool or
// the seller handles it: statements run through a connection of their own, a copy of the
// database as it stands (VACUUM INTO: an older copy to put back later), and a connection
// inside a write transaction, as another copy of the program inside one holds the database.

#include <filesystem>
#include <string>

struct sqlite3;

namespace tavrilo::test {

// Runs `sql` (one or more statements) on the database at `path` (none is made where there is
// none): empty when it ran, else SQLite's message.
std::string sqlite_exec(const std::filesystem::path& path, const std::string& sql);
// The first column of the first row `sql` gives, as text ("" when none; "error: ..." when it
// could not run).
std::string sqlite_value(const std::filesystem::path& path, const std::string& sql);
// A copy of the database as it stands now, made at `into`: false when it could not be.
bool sqlite_snapshot(const std::filesystem::path& path, const std::filesystem::path& into);

// A connection inside a write transaction (BEGIN IMMEDIATE) of the database at `path`, from
// its making until release() (which commits) or its end.
class HeldTransaction {
 public:
  explicit HeldTransaction(const std::filesystem::path& path);
  ~HeldTransaction();
  HeldTransaction(const HeldTransaction&) = delete;
  HeldTransaction& operator=(const HeldTransaction&) = delete;

  bool holding() const { return holding_; }
  void release();

 private:
  sqlite3* db_ = nullptr;
  bool holding_ = false;
};

}  // namespace tavrilo::test
