#pragma once
// The publish record's SQLite database: one file in the program folder that every copy of
// the program on the folder opens, each decision one transaction under SQLite's own lock.
// WAL journal and synchronous=FULL: a transaction committed is on the disk, and a copy
// killed inside one leaves nothing of it.
//
// What SQLite does not do by itself, this does:
//   - Waits for another copy's transaction in short tries, so that a wait sees its stop and
//     its bound and names whom it waits for (a copy stopped inside a transaction holds the
//     others for as long as it stays stopped, no longer).
//   - Keeps the database the running copies hold under a second name (the held name, with
//     its WAL and shared memory: publish_record_files.h) and opens it by that name. The file
//     at the path deleted, or replaced by an older copy of it, under running copies is
//     noticed before any decision (SQLite would go on writing into the unlinked file
//     without a word): under the folder's lock what was put at the path joins the held
//     database (by each entry's change count, and the entries forgotten) and the path names
//     the held database again, however many times the path changed before every copy
//     noticed, since no copy's file is ever reachable only through another copy's open
//     files. Only when no running copy holds a database by that name (all of its names
//     deleted) does the newest this connection holds go into the path's file, which becomes
//     the held one. A WAL or shared-memory file beside the path that is not its file's is
//     taken away before the path's file is opened, and no connection deletes one by name.
//   - Keeps aside a database SQLite finds damaged, or a file at the path that is not one,
//     under a name that says so, and begins a new one (as after a deletion): the seller is
//     told.
//   - Never writes a database whose schema is newer than this program's (user_version).
//
// Needs: SQLite, the clock of the waits. Offers: transactions (run) over a pool of
// connections, one thread at a time each, and statements cached per connection.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "items/publish_record.h"
#include "items/publish_record_files.h"
#include "platform/clock.h"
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

    // What ends the wait: the caller's stop, else the waits' own.
    std::stop_token stop() const { return wait != nullptr ? wait->stop : waits.stop; }
    // Now, on the clock the wait is measured by.
    std::chrono::steady_clock::time_point now() const {
      return waits.clock != nullptr ? waits.clock->steady_now() : std::chrono::steady_clock::now();
    }
    // Says whom the wait waits for (`holder`, a process id; 0: not known), to the waits and
    // to the caller.
    void tell(long holder) const;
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
  // The copy the last wait gave up on at its bound, as the seller reads it (GBK); empty once
  // a write went since, or when none.
  std::string last_holder() const;
  int problem_errno() const;
  // The database's schema is newer than this program's: never written.
  bool newer_schema() const { return newer_schema_; }
  // What the seller is to be told of the database (a damaged one kept aside, one of a newer
  // schema), in the order found (GBK); taken once.
  std::vector<std::string> notes_take();
  // Whether the path no longer names the file last opened (tests; a wait of the writer).
  bool moved() const;
  // Whether the path no longer names the file a connection of this copy's has open (this
  // copy's end puts it back first).
  bool holds_moved() const;
  // Closes the connections not in use (all but those of transactions running).
  void close_idle();
  // Copies what the WAL holds into the database's own file, as far as no copy's read holds
  // it back, without waiting for anyone (a passive checkpoint). Nothing for a newer
  // program's database, which this program never writes.
  void checkpoint(const Waiting& waiting);
  // Told (on the reading thread) when a read finds that the path no longer names the file it
  // read: whoever may wait for the database's locks puts the newest back (the writer thread).
  void set_moved_seen(std::function<void()> seen);
  // Called inside every write transaction once its work is done, before it commits (tests:
  // a copy killed or stopped inside a transaction).
  void set_before_commit(std::function<void()> hook);

  struct Connection;

 private:
  std::unique_ptr<Connection> connection_take(const Waiting& waiting);
  void connection_give(std::unique_ptr<Connection> connection);
  // A connection to the file the path names, what it names settled first (put back where
  // running copies hold another; made where it names none); under the folder's lock.
  std::unique_ptr<Connection> open_connection(const Waiting& waiting);
  // A connection to the database file `name` names (the path, or the held name).
  std::unique_ptr<Connection> connect(const std::filesystem::path& name, const Waiting& waiting);
  // The file at the path is not the one `old` has open. Where running copies hold a file
  // (the held name names it), it goes on: `old`'s file (when another) and what was put at
  // the path join it, and the path names it again; else the newest of `old`'s file goes into
  // the path's file (made where none is). Under the folder's lock.
  enum class PutBack {
    stopped,    // the wait for the folder's lock ended first
    failed,     // a write failed, or the file is a newer program's (problem() says why)
    goes_on,    // `old` has the file the path names again
    goes_away,  // `old`'s file is not the record's any more: a new connection follows
  };
  PutBack put_back(Connection& old, const Waiting& waiting);
  // Its two ways (under the folder's lock): into the file the held name names, which running
  // copies hold; or, where none holds one, into the path's file (made where none is).
  PutBack put_back_into_held(Connection& old, const std::filesystem::path& held, const RecordFileId& at_held);
  PutBack put_back_into_path(Connection& old, const std::filesystem::path& held);
  // This copy's turn at writing, waited for as `waiting` says (`told`: whom it waits for was
  // said): false when the wait ended first. Its threads queue here, not in SQLite's busy
  // handler, whose tries would cost each a pause while another thread of this copy commits.
  bool take_turn(const Waiting& waiting, bool& told);
  // One try at run()'s transaction: how it ended, or none where it is tried again (the file
  // was put back, or kept aside). `told`: whom it waits for was said.
  std::optional<Ran> attempt(Kind kind, const std::function<void(Transaction&)>& work, const Waiting& waiting,
                             bool fresh, bool& told, int round);
  // The file `c` has open went from the path: the newest is put back before anything is
  // decided (none: the transaction is tried again).
  std::optional<Ran> put_back_first(std::unique_ptr<Connection> c, const Waiting& waiting, int round);
  // How a transaction that met `f` ends (none: tried again, a damaged file kept aside).
  std::optional<Ran> faulted(std::unique_ptr<Connection> c, const RecordFault& f, bool write, const Waiting& waiting,
                             int round);
  // A wait for `holder` (a process id; none: 0) ended at its bound.
  void gave_up_on(long holder);
  void turn_give();
  // `file` attached to `c` as `as`; `written`: in the record's journal and sync modes.
  void attach(Connection& c, const std::filesystem::path& file, const char* as, bool written);
  // The newest of attached database `from` put into attached database `into` (its tables
  // made where it has none): false where `into` is of a newer schema (nothing put).
  bool merge_into(Connection& c, const char* from, const char* into);
  // What was put at the path is no record this program reads: kept aside whole, told
  // (`record_goes_on`: the held database stays the record; else a new one follows).
  void keep_put_aside(const RecordFault& fault, bool record_goes_on);
  // The database at the path is damaged, or not one: kept aside, told; a new one follows.
  void keep_damaged_aside(Connection& connection, const RecordFault& fault, const Waiting& waiting);
  void fail(const std::string& reason, int system_errno);
  void note(std::string text);

  const std::filesystem::path path_;
  const std::string vfs_;
  const bool durable_;
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::mutex turn_lock_;
  std::condition_variable turn_free_;
  bool turn_held_ = false;
  // Raised whenever the path's file changes under the record (put back, kept aside): the
  // connections of an earlier one are closed when next taken.
  std::atomic<std::uint64_t> generation_{1};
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
