#pragma once
// The publish record's SQLite database: one file in the program folder that every copy of
// the program on the folder opens, each decision one transaction under SQLite's own lock.
// WAL journal and synchronous=FULL: a transaction committed is on the disk, and a copy
// killed inside one leaves nothing of it.
//
// What SQLite does not do by itself, this does:
//   - Waits for another copy's transaction in short tries, so that a wait sees its stop and
//     its bound and names whom it waits for (a copy stopped inside a transaction holds the
//     others for as long as it stays stopped, no longer). The threads of this copy take turns
//     at writing without a pause: one hands the turn to the next as it commits.
//   - Never writes into a file the path no longer names. A file deleted, or replaced by an
//     older copy of it, under running copies is noticed before a write (SQLite would go on
//     writing into the unlinked file without a word): under the folder's lock the newest of
//     both files (by each entry's change count, and the entries forgotten) goes into the
//     path's file, and the write goes there. Nor does it open the path's file while the path
//     no longer names the file this copy has open: that file's WAL and shared memory may still
//     lie beside the path, and a connection opened there would take them for the new file's;
//     one connection of the file is kept apart from the transactions for this, and the newest
//     is put back from it first. The WAL and shared-memory files beside the path
//     that belonged to the file that went are taken away first, so that the new file never
//     shares them, and a connection to a file that went never deletes them by name.
//   - Keeps aside a database SQLite finds damaged, or a file at the path that is not one,
//     under a name that says so, and begins a new one (as after a deletion): the seller is
//     told.
//   - Never writes a database whose schema is newer than this program's (user_version).
//
// Needs: SQLite, the clock of the waits. Offers: transactions (run) over a pool of
// connections, one thread at a time each, and statements cached per connection.

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "items/publish_record.h"
#include "platform/file_lock.h"

namespace tavrilo::items {

// The schema this program writes (user_version); a database of a greater one is a newer
// program's, never written here.
inline constexpr int kRecordSchema = 1;

// A statement's failure inside a transaction: SQLite's result code, with its errno.
class RecordFault : public std::runtime_error {
 public:
  RecordFault(int code, int system_errno, const std::string& what)
      : std::runtime_error(what), code_(code), system_errno_(system_errno) {}
  int code() const { return code_; }
  int system_errno() const { return system_errno_; }

 private:
  int code_;
  int system_errno_;
};

// One statement of a transaction, reset when it goes out of scope. Texts are bound and
// read as bytes (GBK stays GBK), digests as 16 bytes.
class RecordStatement {
 public:
  RecordStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  RecordStatement(const RecordStatement&) = delete;
  RecordStatement& operator=(const RecordStatement&) = delete;
  ~RecordStatement();

  RecordStatement& bind(int at, std::int64_t value);
  RecordStatement& bind(int at, std::string_view bytes);
  RecordStatement& bind(int at, const VersionKey& key);
  // A digest of zeros as no value (NULL).
  RecordStatement& bind_key_or_null(int at, const VersionKey& key);
  // Steps once: true while a row stands.
  bool step();
  // Steps to its end.
  void run();

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  VersionKey key(int column) const;  // zeros for NULL or anything but 16 bytes
  bool null(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_;
};

class RecordDatabase {
 public:
  // The transaction a piece of work runs in: its statements, prepared once per connection.
  class Transaction {
   public:
    RecordStatement sql(const char* text);
    void exec(const char* text);
    // The id SQLite gave the last row inserted.
    std::int64_t last_row() const;

   private:
    friend class RecordDatabase;
    explicit Transaction(void* connection) : connection_(connection) {}
    void* connection_;
  };

  enum class Kind {
    read,   // what every copy committed, at its beginning
    write,  // BEGIN IMMEDIATE: decided and written under the database's write lock
  };
  enum class Ran {
    done,     // committed (or read)
    stopped,  // the wait for another copy ended (its stop, its bound): nothing decided
    failed,   // a write failed or the database cannot be written (problem() says why)
  };
  // How a transaction waits for another copy's, and whom it names while it waits.
  struct Waiting {
    const RecordWait* wait = nullptr;  // the caller's stop and told (none: the waits' own)
    platform::LockWait waits;          // tries, pause, clock, bound
  };

  // Opens (and where missing, makes) the database at `path`. `vfs`: the SQLite VFS to
  // use (empty: the default; tests give one that fails writes). `durable`: a transaction
  // committed is on the disk (synchronous=FULL; else the system writes it when it will).
  explicit RecordDatabase(std::filesystem::path path, std::string vfs = {}, bool durable = true);
  ~RecordDatabase();
  RecordDatabase(const RecordDatabase&) = delete;
  RecordDatabase& operator=(const RecordDatabase&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Runs `work` in one transaction of `kind`; `work` throws RecordFault (from a statement)
  // to give up, and nothing it did stays. A write transaction first makes sure the path
  // still names the file written (putting back the newest where it does not); so does a
  // read with `fresh` (a read that decides what is written next).
  Ran run(Kind kind, const std::function<void(Transaction&)>& work, const Waiting& waiting, bool fresh = false);

  // Why the last transaction failed (GBK); empty when it did not. With the errno of the
  // failure, when the system gave one.
  std::string problem() const;
  int problem_errno() const;
  // The database's schema is newer than this program's: never written.
  bool newer_schema() const { return newer_schema_; }
  // The copy a wait for another copy's transaction gave up on at its bound
  // (platform::lock_holder_text), since the last write that went through; empty when none.
  std::string last_holder() const;
  // What the seller is to be told of the database (a damaged one kept aside, one of a newer
  // schema), in the order found (GBK); taken once.
  std::vector<std::string> notes_take();
  // Whether the path no longer names the file last opened (tests; a wait of the writer).
  bool moved() const;
  // Closes the connections not in use (all but those of transactions running).
  void close_idle();
  // Told (on the reading thread) when a read finds that the path no longer names the file it
  // read: whoever may wait for the database's locks puts the newest back (the writer thread).
  void set_moved_seen(std::function<void()> seen);
  // Called inside every write transaction once its work is done, before it commits (tests:
  // a copy killed or stopped inside a transaction).
  void set_before_commit(std::function<void()> hook);

  struct Connection;

 private:
  std::unique_ptr<Connection> connection_take(const Waiting& waiting, Ran& why);
  void connection_give(std::unique_ptr<Connection> connection);
  // A connection at the path, of the file the kept connection has open (the newest put back
  // from that one first where the path no longer names it); the kept one where there is none.
  std::unique_ptr<Connection> open_connection(const Waiting& waiting, Ran& why);
  // A connection at the path; `folder_held`: the caller holds the folder's lock.
  std::unique_ptr<Connection> open_one(const Waiting& waiting, bool folder_held = false);
  // Where the path no longer names the kept connection's file, the newest is put back from it.
  Ran settle_moved(const Waiting& waiting);
  // This copy's turn at writing, waited for as `waiting` says: false when the wait ended.
  // `told`: whether the waiter was told whom it waits for.
  bool take_turn(const Waiting& waiting, bool& told);
  void turn_give();
  // The file at the path is not the one `old` has open: the newest of both goes into the
  // path's file, and `kept` becomes a connection of that file, for the caller to make the new
  // generation's kept one.
  // Stopped when the wait for the folder's lock ended first; failed (problem() says why) when
  // it could not be done.
  Ran put_back(Connection& old, const Waiting& waiting, std::unique_ptr<Connection>& kept);
  // The database at the path is damaged, or not one: kept aside, told; a new one follows.
  void keep_damaged_aside(Connection& connection, const RecordFault& fault, const Waiting& waiting);
  void fail(const std::string& reason, int system_errno);
  void note(std::string text);
  void gave_up_on(long holder);

  const std::filesystem::path path_;
  const std::string vfs_;
  const bool durable_;
  mutable std::mutex lock_;
  // Held by the thread of this copy's that writes: SQLite's busy handler waits in pauses, which
  // only another copy's transaction may cost.
  std::mutex turn_lock_;
  std::condition_variable turn_free_;
  bool turn_held_ = false;
  std::vector<std::unique_ptr<Connection>> idle_;
  // Raised whenever the path's file changes under the record (put back, kept aside): the
  // connections of an earlier one are closed when next taken. Every connection of one
  // generation has one file open, the kept connection's: what one put back is what all held.
  std::atomic<std::uint64_t> generation_{1};
  // The connection kept of the current generation's file (see above).
  std::mutex keeper_lock_;
  std::unique_ptr<Connection> keeper_;
  std::atomic<bool> newer_schema_{false};
  std::string problem_;
  int problem_errno_ = 0;
  std::string last_holder_;
  std::function<void()> moved_seen_;
  std::function<void()> before_commit_;
  std::vector<std::string> notes_;
};

// The reason SQLite gives for `code` (with `system_errno` when the system gave one), as the
// seller reads it (GBK).
std::string record_fault_reason(int code, int system_errno);

}  // namespace tavrilo::items
