#include "items/publish_record_database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "items/publish_record_files.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/write_failures.h"

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The record's tables. An entry's texts are bytes (GBK); a digest is 16 bytes; a moment's
// boot is its id's 16 bytes (NULL: not known). `seq` is the database's change count when
// the entry last changed (the newest entry has the highest), `told_seq` and `told_by` when
// and by which copy its outcome was last written. `gone` keeps the entries forgotten, so that
// an older copy of the file put back never brings one back.
constexpr const char* kSchema[] = {
    "CREATE TABLE @meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID",
    "INSERT INTO @meta VALUES('seq', 0)",
    "CREATE TABLE @entry(number INTEGER PRIMARY KEY, seq INTEGER NOT NULL, told_seq INTEGER NOT NULL,"
    " told_by INTEGER NOT NULL, state INTEGER NOT NULL, shop BLOB NOT NULL, item BLOB NOT NULL,"
    " title BLOB NOT NULL, note BLOB NOT NULL, sent BLOB, versions BLOB NOT NULL, source BLOB,"
    " sent_at INTEGER NOT NULL, sent_boot BLOB, sent_boot_ms INTEGER NOT NULL, seen INTEGER NOT NULL,"
    " looked_boot BLOB, looked_boot_ms INTEGER NOT NULL, hold_lag_ms INTEGER NOT NULL,"
    " left_mark INTEGER NOT NULL, left_boot BLOB, left_boot_ms INTEGER NOT NULL, left_wall INTEGER NOT NULL,"
    " left_lag_ms INTEGER NOT NULL, seen_boot BLOB, seen_boot_ms INTEGER NOT NULL, seen_wall INTEGER NOT NULL)",
    "CREATE INDEX @entry_title ON entry(title, shop)",
    "CREATE INDEX @entry_item ON entry(item, shop) WHERE item <> x''",
    "CREATE INDEX @entry_source ON entry(source) WHERE source IS NOT NULL",
    "CREATE INDEX @entry_told ON entry(told_seq)",
    // The entries whose save is unsettled or left a placeholder (state 2 is published): few
    // beside the published, and each decision asks for their versions.
    "CREATE INDEX @entry_unsettled ON entry(number) WHERE state <> 2",
    "CREATE TABLE @version(key BLOB NOT NULL, number INTEGER NOT NULL, PRIMARY KEY(key, number)) WITHOUT ROWID",
    "CREATE INDEX @version_entry ON version(number)",
    "CREATE TABLE @gone(number INTEGER PRIMARY KEY, seq INTEGER NOT NULL)",
    "PRAGMA @user_version=1",
};

static_assert(kRecordSchema == 1, "the schema's last statement names its version");

// The schema's statements for the database attached as `name` ("main", "fresh").
std::vector<std::string> schema_of(std::string_view name) {
  std::vector<std::string> statements;
  for (const char* statement : kSchema) {
    std::string text(statement);
    const std::size_t at = text.find('@');
    text.replace(at, 1, std::string(name) + ".");
    statements.push_back(std::move(text));
  }
  return statements;
}

// The newest of one database (`from`, as attached) put into another (`into`): the entries
// forgotten in either stay forgotten; of an entry both hold, the one changed later stands,
// with its versions; the change count goes on from the greater.
constexpr const char* kPutBack[] = {
    "INSERT INTO @into.gone(number, seq) SELECT number, seq FROM @from.gone WHERE true"
    " ON CONFLICT(number) DO UPDATE SET seq = max(seq, excluded.seq)",
    "DELETE FROM @into.entry WHERE number IN (SELECT number FROM @into.gone)",
    "DELETE FROM @into.version WHERE number IN (SELECT number FROM @into.gone)",
    "CREATE TEMP TABLE IF NOT EXISTS taken(number INTEGER PRIMARY KEY)",
    "DELETE FROM temp.taken",
    "INSERT INTO temp.taken SELECT m.number FROM @from.entry m LEFT JOIN @into.entry f ON f.number = m.number"
    " WHERE (f.number IS NULL OR f.seq < m.seq) AND m.number NOT IN (SELECT number FROM @into.gone)",
    "DELETE FROM @into.version WHERE number IN (SELECT number FROM temp.taken)",
    "INSERT OR REPLACE INTO @into.entry SELECT * FROM @from.entry WHERE number IN (SELECT number FROM temp.taken)",
    "INSERT OR IGNORE INTO @into.version SELECT key, number FROM @from.version"
    " WHERE number IN (SELECT number FROM temp.taken)",
    "UPDATE @into.meta SET value = max(value, (SELECT value FROM @from.meta WHERE name = 'seq')) WHERE name = 'seq'",
    "DELETE FROM temp.taken",
};

std::vector<std::string> put_back_of(std::string_view from, std::string_view into) {
  std::vector<std::string> statements;
  for (const char* statement : kPutBack) {
    std::string text(statement);
    for (const auto& [mark, name] : {std::pair{std::string_view("@from"), from}, {std::string_view("@into"), into}}) {
      for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        text.replace(at, mark.size(), name);
      }
    }
    statements.push_back(std::move(text));
  }
  return statements;
}

// Where SQLite keeps a WAL database's write lock: a byte of its shared-memory file.
constexpr long long kWalWriteLockByte = 120;
// How long another thread of this copy holds the turn at writing before a wait for it counts
// its pauses: a transaction mostly ends well within it.
constexpr std::chrono::milliseconds kLongTurn{250};

using FileId = RecordFileId;
FileId file_id(const fs::path& path) { return record_file_id(path); }

fs::path beside(const fs::path& path, std::string_view tail) { return fs::path(path.string() + std::string(tail)); }

// A database's three files: itself, its WAL and its shared memory.
constexpr std::string_view kFileTails[] = {"", "-wal", "-shm"};

// The second name of the database every running copy has open (and of its WAL and
// shared-memory files), beside the path: what the path names may be deleted or replaced
// underneath (a seller, a cleaning tool, a file put back from a backup) while the copies
// go on writing into the file they hold; by this name any copy, also one started since,
// still finds that file, takes in what was put at the path and names it there again. A
// file that no copy holds any more is no one's: a start leaves it (a record deleted while
// no copy runs is a fresh start).
fs::path held_name(const fs::path& path) {
  return path.parent_path() / (path.stem().string() + ".held" + path.extension().string());
}

bool damage_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The process that holds the write lock of the WAL database at `path` (0 when the system
// names none). Read from the system's list of locks: a descriptor of the shared-memory file
// opened and closed here would let go of this process's own locks on it.
long write_lock_holder(const fs::path& path) {
  return record_file_write_holder(record_file_id(beside(path, "-shm")), kWalWriteLockByte);
}

// The moment for a kept file's name.
std::string stamp_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

// A name beside `path` that no file has: its stem, `mark`, the moment, its extension.
fs::path free_name(const fs::path& path, std::string_view mark) {
  const std::string lead = path.stem().string() + std::string(mark) + stamp_now();
  fs::path aside = path;
  aside.replace_filename(lead + path.extension().string());
  std::error_code unlooked;
  for (int n = 2; fs::exists(fs::symlink_status(aside, unlooked)) ||
                  fs::exists(fs::symlink_status(beside(aside, "-wal"), unlooked));
       ++n) {
    aside.replace_filename(lead + "-" + std::to_string(n) + path.extension().string());
  }
  return aside;
}

// The program folder's lock, held while a database is made at the path or the path's file
// changes hands (put back, kept aside): two copies never make two files there. A thread
// that holds it already (a database found damaged while its connection is made) holds it
// on.
class FolderLock {
 public:
  FolderLock(const fs::path& folder, const platform::LockWait& wait) : folder_(folder.empty() ? "." : folder.string()) {
    if (held_here()[folder_]++ > 0) return;
    fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && !platform::lock_in_tries(fd_, LOCK_EX, wait)) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) held_here().erase(folder_);
  }
  ~FolderLock() {
    const auto found = held_here().find(folder_);
    if (found == held_here().end() || --found->second > 0) return;
    held_here().erase(found);
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return held_here().contains(folder_); }

 private:
  static std::unordered_map<std::string, int>& held_here() {
    thread_local std::unordered_map<std::string, int> held;
    return held;
  }
  std::string folder_;
  int fd_ = -1;
};

}  // namespace

// ---- statements ---------------------------------------------------------------------------------

namespace {
[[noreturn]] void fault(sqlite3* db, int code) {
  throw RecordFault(code, sqlite3_system_errno(db), sqlite3_errmsg(db));
}
}  // namespace

RecordStatement::~RecordStatement() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

RecordStatement& RecordStatement::bind(int at, std::int64_t value) {
  if (const int code = sqlite3_bind_int64(statement_, at, value); code != SQLITE_OK) fault(db_, code);
  return *this;
}

RecordStatement& RecordStatement::bind(int at, std::string_view bytes) {
  // An empty text is an empty value, never NULL: the columns compare as bytes.
  static constexpr char kNothing = 0;
  const char* data = bytes.empty() ? &kNothing : bytes.data();
  if (const int code = sqlite3_bind_blob64(statement_, at, data, bytes.size(), SQLITE_TRANSIENT); code != SQLITE_OK) {
    fault(db_, code);
  }
  return *this;
}

RecordStatement& RecordStatement::bind(int at, const VersionKey& key) {
  unsigned char bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(key.high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<unsigned char>(key.low >> (56 - 8 * i));
  }
  if (const int code = sqlite3_bind_blob(statement_, at, bytes, 16, SQLITE_TRANSIENT); code != SQLITE_OK) {
    fault(db_, code);
  }
  return *this;
}

RecordStatement& RecordStatement::bind_key_or_null(int at, const VersionKey& key) {
  if (!(key == VersionKey{})) return bind(at, key);
  if (const int code = sqlite3_bind_null(statement_, at); code != SQLITE_OK) fault(db_, code);
  return *this;
}

bool RecordStatement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  fault(db_, code);
}

void RecordStatement::run() {
  while (step()) {
  }
}

std::int64_t RecordStatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string RecordStatement::text(int column) const {
  const void* data = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

VersionKey RecordStatement::key(int column) const {
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(statement_, column));
  if (data == nullptr || sqlite3_column_bytes(statement_, column) != 16) return {};
  VersionKey key;
  for (int i = 0; i < 8; ++i) {
    key.high = key.high << 8 | data[i];
    key.low = key.low << 8 | data[8 + i];
  }
  return key;
}

bool RecordStatement::null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

// ---- connections --------------------------------------------------------------------------------

struct RecordDatabase::Connection {
  sqlite3* db = nullptr;
  std::uint64_t generation = 0;
  std::unordered_map<const char*, sqlite3_stmt*> statements;
  // The database's WAL and shared-memory files as they were when it was opened: the ones
  // to take away from beside the path should the database move.
  FileId wal;
  FileId shm;
  // The database file it has open, and the name it opened it by (the path, or the held
  // name while the path's file is put back).
  FileId file;
  fs::path name;
  // Closed without deleting its WAL and shared-memory files by name, however it stands.
  bool keep_names = false;
  // The wait of the transaction under way: what the busy handler goes by.
  const Waiting* waiting = nullptr;
  std::chrono::steady_clock::time_point began;
  bool waited = false;
  bool told = false;
  fs::path path;
  RecordDatabase* owner = nullptr;  // told whom a wait gave up on

  ~Connection() {
    for (auto& [text, statement] : statements) sqlite3_finalize(statement);
    if (db == nullptr) return;
    // A connection to a file the path no longer names keeps its WAL file's name as it is:
    // closing the last connection would otherwise delete, by name, the file that is now
    // another database's (and see keep_names).
    if (keep_names || moved()) {
      int persist = 1;
      sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    sqlite3_close_v2(db);
  }
  // Whether the path no longer names the file it has open.
  bool moved() const { return name != path ? !(record_file_id(path) == file) : name_moved(); }
  // Whether the name it opened the file by no longer names it.
  bool name_moved() const {
    int moved = 0;
    if (db == nullptr || sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return false;
    return moved != 0;
  }
  sqlite3_stmt* prepare(const char* text) {
    if (const auto found = statements.find(text); found != statements.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (const int code = sqlite3_prepare_v3(db, text, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        code != SQLITE_OK) {
      fault(db, code);
    }
    statements.emplace(text, statement);
    return statement;
  }
  void exec(const char* text) {
    char* error = nullptr;
    const int code = sqlite3_exec(db, text, nullptr, nullptr, &error);
    if (error != nullptr) sqlite3_free(error);
    if (code != SQLITE_OK) fault(db, code);
  }
  // Runs `text` when it can; gives SQLite's code.
  int try_exec(const char* text) { return sqlite3_exec(db, text, nullptr, nullptr, nullptr); }
  std::int64_t integer(const char* text) {
    RecordStatement statement(db, prepare(text));
    return statement.step() ? statement.integer(0) : 0;
  }
  // The same for a statement made once (not kept: one of a database attached for a while).
  std::int64_t integer_once(const std::string& text) {
    sqlite3_stmt* statement = nullptr;
    if (const int code = sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr); code != SQLITE_OK) {
      fault(db, code);
    }
    const int code = sqlite3_step(statement);
    const std::int64_t value = code == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE) fault(db, code);
    return value;
  }

  // SQLite's busy handler: another connection holds what this one waits for. The wait goes
  // in tries of the waits' pause, ends at its stop or bound (SQLite then answers busy, and
  // the transaction decides nothing), and names the copy waited for once it has lasted.
  static int busy(void* self, int count) {
    auto& c = *static_cast<Connection*>(self);
    if (c.waiting == nullptr) return 0;
    const platform::LockWait& waits = c.waiting->waits;
    if (count == 0 || !c.waited) {
      c.began = c.waiting->now();
      c.waited = true;
    }
    const std::stop_token stop = c.waiting->stop();
    if (stop.stop_requested()) return 0;
    const auto lasted = std::chrono::duration_cast<milliseconds>(c.waiting->now() - c.began);
    if (waits.bound && lasted >= *waits.bound) {
      if (c.owner != nullptr) c.owner->gave_up_on(write_lock_holder(c.name));
      return 0;
    }
    if (!c.told && lasted >= waits.tell_after) {
      c.told = true;
      c.waiting->tell(write_lock_holder(c.name));
    }
    // Another copy's transaction mostly ends within a commit's flush to the disk: the first
    // tries come after a millisecond or two, then ever further apart up to the waits' pause
    // (a copy stopped inside one holds it for as long as it stays stopped).
    const milliseconds pause = std::min(waits.pause, milliseconds(std::int64_t{1} << std::min(count / 2, 10)));
    if (waits.sleep) return waits.sleep(pause, stop) ? 1 : 0;
    std::this_thread::sleep_for(pause);
    return stop.stop_requested() ? 0 : 1;
  }
};

RecordStatement RecordDatabase::Transaction::sql(const char* text) {
  auto& c = *static_cast<Connection*>(connection_);
  return RecordStatement(c.db, c.prepare(text));
}

void RecordDatabase::Transaction::exec(const char* text) { static_cast<Connection*>(connection_)->exec(text); }

std::int64_t RecordDatabase::Transaction::last_row() const {
  return sqlite3_last_insert_rowid(static_cast<Connection*>(connection_)->db);
}

// ---- the database -------------------------------------------------------------------------------

std::string record_fault_reason(int code, int system_errno) {
  const int primary = code & 0xff;
  if (primary == SQLITE_FULL) return platform::write_failure_reason(ENOSPC);
  if (system_errno != 0 &&
      (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM)) {
    return platform::write_failure_reason(system_errno);
  }
  // SQLite keeps no system error for a failure its commit met: an I/O error is one.
  if (primary == SQLITE_IOERR) return platform::write_failure_reason(EIO);
  if (primary == SQLITE_READONLY || primary == SQLITE_PERM) return platform::write_failure_reason(EACCES);
  if (damage_code(code)) return "发布记录数据库已损坏";
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return "另一个本程序正占用发布记录";
  return std::string("数据库错误：") + sqlite3_errstr(code);
}

RecordDatabase::RecordDatabase(fs::path path, std::string vfs, bool durable)
    : path_(std::move(path)), vfs_(std::move(vfs)), durable_(durable) {}

RecordDatabase::~RecordDatabase() {
  std::lock_guard guard(lock_);
  idle_.clear();
}

std::string RecordDatabase::problem() const {
  std::lock_guard guard(lock_);
  return problem_;
}

int RecordDatabase::problem_errno() const {
  std::lock_guard guard(lock_);
  return problem_errno_;
}

std::vector<std::string> RecordDatabase::notes_take() {
  std::lock_guard guard(lock_);
  return std::exchange(notes_, {});
}

bool RecordDatabase::moved() const {
  const FileId at_path = file_id(path_);
  std::lock_guard guard(lock_);
  for (const auto& c : idle_) {
    if (c->generation == generation_ && c->moved()) return true;
  }
  return !at_path.known;
}

void RecordDatabase::checkpoint(const Waiting& waiting) {
  if (newer_schema_) return;
  std::unique_ptr<Connection> c = connection_take(waiting);
  if (!c) return;
  // Only into the file the path names: one that went is put back by the next transaction.
  if (!c->moved()) sqlite3_wal_checkpoint_v2(c->db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  connection_give(std::move(c));
}

void RecordDatabase::close_idle() {
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::lock_guard guard(lock_);
    closing.swap(idle_);
  }
}

void RecordDatabase::set_moved_seen(std::function<void()> seen) {
  std::lock_guard guard(lock_);
  moved_seen_ = std::move(seen);
}

void RecordDatabase::set_before_commit(std::function<void()> hook) {
  std::lock_guard guard(lock_);
  before_commit_ = std::move(hook);
}

void RecordDatabase::fail(const std::string& reason, int system_errno) {
  std::lock_guard guard(lock_);
  problem_ = reason;
  problem_errno_ = system_errno;
}

void RecordDatabase::note(std::string text) {
  platform::log_line(text);
  std::lock_guard guard(lock_);
  notes_.push_back(std::move(text));
}

bool RecordDatabase::holds_moved() const {
  std::lock_guard guard(lock_);
  for (const auto& c : idle_) {
    if (c->generation == generation_ && c->moved()) return true;
  }
  return false;
}

std::unique_ptr<RecordDatabase::Connection> RecordDatabase::connect(const fs::path& name, const Waiting& waiting) {
  auto c = std::make_unique<Connection>();
  c->path = path_;
  c->owner = this;
  c->name = name;
  c->generation = generation_;
  c->waiting = &waiting;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int code = sqlite3_open_v2(name.c_str(), &c->db, flags, vfs_.empty() ? nullptr : vfs_.c_str());
  if (code != SQLITE_OK) {
    const int system = c->db != nullptr ? sqlite3_system_errno(c->db) : 0;
    fail(record_fault_reason(code, system), system);
    return nullptr;
  }
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_busy_handler(c->db, &Connection::busy, c.get());
  try {
    c->exec(durable_ ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    c->exec("PRAGMA temp_store=MEMORY");
    // The WAL and shared-memory files stay when the last connection closes (the WAL cut to
    // nothing): they have two names each (the path's and the held name), and SQLite would
    // delete only the one it opened them by, leaving the other naming a file gone stale.
    c->keep_names = true;
    c->exec("PRAGMA journal_size_limit=4194304");
    // A newer program's database is read as it is: nothing of it changes here, not even its
    // journal's mode.
    const std::int64_t schema = c->integer("PRAGMA user_version");
    // WAL once, for a new file (a database of ours is one already: the pragma reads it).
    if (schema <= kRecordSchema) c->exec("PRAGMA journal_mode=WAL");
    if (schema > kRecordSchema) {
      if (!newer_schema_.exchange(true)) {
        note(std::string(kRecordNewerLead) + platform::gbk_name(path_) + std::string(kRecordNewerMiddle) +
             std::to_string(schema) + std::string(kRecordNewerTail));
      }
    } else if (schema < kRecordSchema) {
      // A database made now: its tables, once, under the write lock.
      c->exec("BEGIN IMMEDIATE");
      try {
        if (c->integer("PRAGMA user_version") == 0) {
          for (const std::string& statement : schema_of("main")) c->exec(statement.c_str());
        }
        c->exec("COMMIT");
      } catch (...) {
        c->try_exec("ROLLBACK");
        throw;
      }
    }
  } catch (const RecordFault& f) {
    if (damage_code(f.code())) {
      keep_damaged_aside(*c, f, waiting);
      c.reset();
      return open_connection(waiting);
    }
    fail(record_fault_reason(f.code(), f.system_errno()), f.system_errno());
    return nullptr;
  }
  // The file it has open, as the name names it before and after SQLite says the name still
  // names that file (a file changed underneath meanwhile is none of these).
  for (int tries = 0; tries < 4 && !c->file.known; ++tries) {
    const FileId before = file_id(name);
    if (!c->name_moved() && file_id(name) == before) c->file = before;
  }
  if (!c->file.known) {
    // The name went from under the connection as it was made: another follows.
    c.reset();
    return open_connection(waiting);
  }
  c->wal = file_id(beside(name, "-wal"));
  c->shm = file_id(beside(name, "-shm"));
  c->waiting = nullptr;
  c->waited = false;
  c->told = false;
  return c;
}

std::unique_ptr<RecordDatabase::Connection> RecordDatabase::open_connection(const Waiting& waiting) {
  // Under the folder's lock: what the path names is settled first, and a database is made
  // there by one copy alone.
  FolderLock folder(path_.parent_path(), waiting.waits);
  if (!folder.held()) return nullptr;
  // Opened again after a file was kept aside or changed as it was opened: a few rounds at
  // most (a damaged file that cannot be moved aside would come round for ever).
  thread_local int rounds = 0;
  if (rounds >= 4) {
    if (problem().empty()) fail("发布记录数据库无法打开", 0);
    return nullptr;
  }
  ++rounds;
  struct Round {
    ~Round() { --rounds; }
  } const round;
  const fs::path held = held_name(path_);
  const FileId at_held = file_id(held);
  std::error_code ignored;
  if (at_held.known && (at_held == file_id(path_) || record_file_locked(at_held).value_or(true))) {
    // The database the running copies hold (the path's, or one they hold while the path
    // names another or none): opened by the held name, which no one but the record changes,
    // so that what is put at the path meanwhile is never taken for it, nor its WAL and
    // shared memory for what is put there.
    std::unique_ptr<Connection> c = connect(held, waiting);
    if (!c) return nullptr;
    if (!(c->file == at_held)) return open_connection(waiting);  // changed as it was opened
    if (c->moved()) {
      // What the path names now joins it, and the path names it again.
      const PutBack put = put_back(*c, waiting);
      if (put == PutBack::failed || put == PutBack::stopped) return nullptr;
      if (put == PutBack::goes_away) return open_connection(waiting);
    }
    // The path's WAL and shared-memory names are the held file's.
    for (const std::string_view tail : {"-wal", "-shm"}) {
      if (fs::exists(beside(held, tail)) && !(file_id(beside(path_, tail)) == file_id(beside(held, tail)))) {
        record_file_named_again(beside(held, tail), beside(path_, tail));
      }
    }
    return c;
  }
  if (at_held.known) {
    // Left by copies that have all ended: no one's (a record deleted or replaced while no
    // copy ran is what the path names now). The WAL and shared memory beside the path that
    // are the held file's are not the path's file's.
    for (const std::string_view tail : {"-wal", "-shm"}) {
      if (file_id(beside(path_, tail)) == file_id(beside(held, tail))) fs::remove(beside(path_, tail), ignored);
    }
    for (const std::string_view tail : kFileTails) fs::remove(beside(held, tail), ignored);
  }
  if (!fs::exists(path_)) {
    // Made at the path: the WAL and shared-memory files a database deleted there left
    // behind (another copy may still have them open) are taken away first, so that the new
    // database never shares them.
    fs::remove(beside(path_, "-wal"), ignored);
    fs::remove(beside(path_, "-shm"), ignored);
  }
  std::unique_ptr<Connection> c = connect(path_, waiting);
  // The files it has open get the held name: no other copy changes them while the folder's
  // lock is held.
  if (c && c->file == file_id(path_)) {
    for (const std::string_view tail : kFileTails) {
      if (fs::exists(beside(path_, tail))) record_file_named_again(beside(path_, tail), beside(held, tail));
    }
  }
  return c;
}

std::unique_ptr<RecordDatabase::Connection> RecordDatabase::connection_take(const Waiting& waiting) {
  std::vector<std::unique_ptr<Connection>> stale;
  std::unique_ptr<Connection> c;
  {
    std::lock_guard guard(lock_);
    while (!idle_.empty() && !c) {
      std::unique_ptr<Connection> taken = std::move(idle_.back());
      idle_.pop_back();
      if (taken->generation == generation_) {
        c = std::move(taken);
      } else {
        stale.push_back(std::move(taken));
      }
    }
  }
  stale.clear();
  if (c) return c;
  return open_connection(waiting);
}

void RecordDatabase::connection_give(std::unique_ptr<Connection> c) {
  if (!c) return;
  c->waiting = nullptr;
  std::lock_guard guard(lock_);
  if (c->generation == generation_) idle_.push_back(std::move(c));
}

RecordDatabase::Ran RecordDatabase::run(Kind kind, const std::function<void(Transaction&)>& work,
                                        const Waiting& waiting, bool fresh) {
  const bool write = kind == Kind::write;
  if (write && newer_schema_) {
    fail(std::string(kRecordNewerReason), 0);
    return Ran::failed;
  }
  // Told once, whether while waiting for the turn or for another copy's transaction.
  bool told = false;
  if (write && !take_turn(waiting, told)) return Ran::stopped;
  // The turn goes to the next of this copy's writers however the transaction ends.
  struct Turn {
    RecordDatabase* database;
    ~Turn() {
      if (database != nullptr) database->turn_give();
    }
  } const turn{write ? this : nullptr};
  for (int round = 0;; ++round) {
    if (const std::optional<Ran> ran = attempt(kind, work, waiting, fresh, told, round)) return *ran;
  }
}

std::optional<RecordDatabase::Ran> RecordDatabase::attempt(Kind kind, const std::function<void(Transaction&)>& work,
                                                           const Waiting& waiting, bool fresh, bool& told, int round) {
  const bool write = kind == Kind::write;
  std::unique_ptr<Connection> c = connection_take(waiting);
  if (!c) {
    return waiting.stop().stop_requested() ? Ran::stopped : Ran::failed;
  }
  c->waiting = &waiting;
  c->waited = false;
  c->told = told;
  const int begun = c->try_exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
  told = c->told;
  if (begun != SQLITE_OK) {
    const int primary = begun & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      connection_give(std::move(c));
      return Ran::stopped;
    }
    const int system = sqlite3_system_errno(c->db);
    fail(record_fault_reason(begun, system), system);
    connection_give(std::move(c));
    return Ran::failed;
  }
  bool committed = false;
  try {
    // Nothing is written into, nor decided from, a file the path no longer names.
    if (c->moved()) {
      if (write || fresh) {
        c->try_exec("ROLLBACK");
        return put_back_first(std::move(c), waiting, round);
      }
      // A read that decides nothing reads on (what this copy held is the newest it knows);
      // the writer puts the newest back.
      std::function<void()> seen;
      {
        std::lock_guard guard(lock_);
        seen = moved_seen_;
      }
      if (seen) seen();
    }
    if (write && c->integer("PRAGMA user_version") > kRecordSchema) {
      // A newer program made the database anew meanwhile.
      c->try_exec("ROLLBACK");
      if (!newer_schema_.exchange(true)) {
        note(std::string(kRecordNewerLead) + platform::gbk_name(path_) + std::string(kRecordNewerMiddle) +
             std::to_string(kRecordSchema + 1) + std::string(kRecordNewerTail));
      }
      fail(std::string(kRecordNewerReason), 0);
      connection_give(std::move(c));
      return Ran::failed;
    }
    Transaction transaction(c.get());
    work(transaction);
    if (write) {
      std::function<void()> hook;
      {
        std::lock_guard guard(lock_);
        hook = before_commit_;
      }
      if (hook) hook();
    }
    c->exec("COMMIT");
    committed = true;
  } catch (const RecordFault& f) {
    if (!committed) c->try_exec("ROLLBACK");
    return faulted(std::move(c), f, write, waiting, round);
  }
  if (write) {
    platform::write_failure_report().succeeded(path_);
    fail({}, 0);
    std::lock_guard guard(lock_);
    last_holder_.clear();
  }
  connection_give(std::move(c));
  return Ran::done;
}

std::optional<RecordDatabase::Ran> RecordDatabase::put_back_first(std::unique_ptr<Connection> c,
                                                                  const Waiting& waiting, int round) {
  if (round > 8) return Ran::stopped;
  const PutBack put = put_back(*c, waiting);
  if (put == PutBack::stopped || put == PutBack::failed) {
    // Kept open: the file it holds stays this copy's (its lock says so to the next
    // connection made) until it is put back.
    connection_give(std::move(c));
    return put == PutBack::stopped ? Ran::stopped : Ran::failed;
  }
  // The connection goes on where the path names its file again; else it goes.
  if (put == PutBack::goes_on) connection_give(std::move(c));
  return std::nullopt;
}

std::optional<RecordDatabase::Ran> RecordDatabase::faulted(std::unique_ptr<Connection> c, const RecordFault& f,
                                                           bool write, const Waiting& waiting, int round) {
  const int primary = f.code() & 0xff;
  if (damage_code(f.code())) {
    keep_damaged_aside(*c, f, waiting);
    c.reset();
    if (round > 8) return Ran::failed;
    return std::nullopt;
  }
  const bool busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  if (busy && !write) {
    connection_give(std::move(c));
    return Ran::stopped;
  }
  fail(record_fault_reason(f.code(), f.system_errno()), f.system_errno());
  if (write && !busy) {
    // The disk refused it: the seller is told once for the cause, as for every file the
    // program writes; the writer tries again by itself.
    const int error = f.system_errno() != 0 ? f.system_errno() : primary == SQLITE_FULL ? ENOSPC : EIO;
    platform::write_failure_report().failed(path_, error, platform::WriteRetry::automatic);
  }
  connection_give(std::move(c));
  return Ran::failed;
}

void RecordDatabase::Waiting::tell(long holder) const {
  if (waits.waiting) waits.waiting(holder);
  if (wait != nullptr && wait->told) wait->told(platform::lock_holder_text(holder) + std::string(kStatusRecordHeldTail));
}

bool RecordDatabase::take_turn(const Waiting& waiting, bool& told) {
  std::unique_lock guard(turn_lock_);
  if (!turn_held_) return turn_held_ = true;
  const platform::LockWait& waits = waiting.waits;
  const std::stop_token stop = waiting.stop();
  const auto began = waiting.now();
  const auto began_really = std::chrono::steady_clock::now();
  // The turn is had the moment its holder lets it go; the tries only look at the stop, the
  // bound and whom the holder waits for. A wait measured by a clock of the caller's (tests)
  // moves it by a pause of its own only where the holder goes on a while.
  while (!turn_free_.wait_for(guard, milliseconds(10), [&] { return !turn_held_; })) {
    if (stop.stop_requested()) return false;
    if (waits.sleep && std::chrono::steady_clock::now() - began_really >= kLongTurn) {
      guard.unlock();
      const bool go_on = waits.sleep(waits.pause, stop);
      guard.lock();
      if (!go_on) return false;
      if (!turn_held_) break;
    }
    const auto lasted = std::chrono::duration_cast<milliseconds>(waiting.now() - began);
    // Whom the holder of the turn waits for: another copy inside a transaction (none: the
    // holder writes, and is waited for without a word).
    guard.unlock();
    const long holder = write_lock_holder(path_);
    guard.lock();
    if (waits.bound && lasted >= *waits.bound) {
      if (holder > 0) gave_up_on(holder);
      return false;
    }
    if (!told && holder > 0 && lasted >= waits.tell_after) {
      told = true;
      guard.unlock();
      waiting.tell(holder);
      guard.lock();
    }
  }
  return turn_held_ = true;
}

void RecordDatabase::turn_give() {
  {
    std::lock_guard guard(turn_lock_);
    turn_held_ = false;
  }
  turn_free_.notify_one();
}

std::string RecordDatabase::last_holder() const {
  std::lock_guard guard(lock_);
  return last_holder_;
}

void RecordDatabase::gave_up_on(long holder) {
  if (holder <= 0) return;
  std::lock_guard guard(lock_);
  last_holder_ = platform::lock_holder_text(holder);
}

RecordDatabase::PutBack RecordDatabase::put_back(Connection& old, const Waiting& waiting) {
  FolderLock folder(path_.parent_path(), waiting.waits);
  if (!folder.held()) return PutBack::stopped;
  // Another connection of this copy put it back meanwhile.
  if (old.generation != generation_ || !old.file.known) return PutBack::goes_away;
  if (!old.moved()) return PutBack::goes_on;
  const fs::path held = held_name(path_);
  const FileId at_held = file_id(held);
  old.waiting = &waiting;
  if (at_held.known && (at_held == old.file || record_file_locked(at_held).value_or(true))) {
    return put_back_into_held(old, held, at_held);
  }
  return put_back_into_path(old, held);
}

RecordDatabase::PutBack RecordDatabase::put_back_into_held(Connection& old, const fs::path& held,
                                                           const FileId& at_held) {
  // The database the running copies hold goes on: what this connection's file holds (when
  // it is another) and what was put at the path join it, and the path names it again.
  std::error_code ignored;
  const bool other = !(at_held == old.file);
  const FileId at_path = file_id(path_);
  const bool put_there = at_path.known && !(at_path == at_held);
  // No WAL or shared memory beside the path is the file's put there: they are the held
  // file's (which keeps them by its own name), or of a file gone before.
  if (!(at_path == at_held)) {
    fs::remove(beside(path_, "-wal"), ignored);
    fs::remove(beside(path_, "-shm"), ignored);
  }
  const std::string into = other ? "fresh" : "main";
  bool put_unreadable = false;
  try {
    if (other) attach(old, held, "fresh", true);
    if (put_there) attach(old, path_, "put", false);
    old.exec("BEGIN IMMEDIATE");
    try {
      if (other && !merge_into(old, "main", "fresh")) {
        // The held file is a newer program's: this program writes none.
        old.try_exec("ROLLBACK");
        old.try_exec("DETACH DATABASE put");
        old.try_exec("DETACH DATABASE fresh");
        fail(std::string(kRecordNewerReason), 0);
        return PutBack::failed;
      }
      if (put_there) {
        const std::int64_t schema = old.integer_once("PRAGMA put.user_version");
        if (schema > kRecordSchema) {
          // A newer program's database: never written, and this program writes none.
          old.try_exec("ROLLBACK");
          old.try_exec("DETACH DATABASE put");
          if (other) old.try_exec("DETACH DATABASE fresh");
          if (!newer_schema_.exchange(true)) {
            note(std::string(kRecordNewerLead) + platform::gbk_name(path_) + std::string(kRecordNewerMiddle) +
                 std::to_string(schema) + std::string(kRecordNewerTail));
          }
          fail(std::string(kRecordNewerReason), 0);
          return PutBack::failed;
        }
        if (schema > 0) {
          try {
            old.exec("SAVEPOINT put");
            for (const std::string& statement : put_back_of("put", into)) old.exec(statement.c_str());
            old.exec("RELEASE put");
          } catch (const RecordFault& f) {
            const int primary = f.code() & 0xff;
            if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw;
            // Not a record this program reads (damaged, another program's): kept aside
            // whole, and nothing of it taken.
            old.try_exec("ROLLBACK TO put");
            old.try_exec("RELEASE put");
            put_unreadable = true;
          }
        }
      }
      old.exec("COMMIT");
    } catch (...) {
      old.try_exec("ROLLBACK");
      throw;
    }
  } catch (const RecordFault& f) {
    old.try_exec("DETACH DATABASE put");
    if (other) old.try_exec("DETACH DATABASE fresh");
    if (damage_code(f.code()) && put_there) {
      // What was put at the path is no database at all: kept aside.
      keep_put_aside(f, true);
      return PutBack::goes_away;
    }
    fail(record_fault_reason(f.code(), f.system_errno()), f.system_errno());
    return PutBack::failed;
  }
  old.try_exec("DETACH DATABASE put");
  if (other) old.try_exec("DETACH DATABASE fresh");
  if (put_unreadable) keep_put_aside(RecordFault(SQLITE_NOTADB, 0, "not a publish record"), true);
  for (const std::string_view tail : kFileTails) {
    if (fs::exists(beside(held, tail))) record_file_named_again(beside(held, tail), beside(path_, tail));
  }
  platform::log_line("发布记录数据库 " + platform::gbk_name(path_) + " 被删除或替换，已把本程序所知的最新记录放回原处");
  if (other) {
    ++generation_;
    return PutBack::goes_away;
  }
  return PutBack::goes_on;
}

RecordDatabase::PutBack RecordDatabase::put_back_into_path(Connection& old, const fs::path& held) {
  std::error_code ignored;
  // No running copy holds another file: the newest of this connection's file goes into
  // the file the path names (a new one where it names none). The WAL and shared-memory
  // files beside the path that are not of a database there (the old file's, another's the
  // path named before) go first: the path's file never shares them, and the old file's
  // connections keep them open.
  const FileId at_path = file_id(path_);
  if (!at_path.known || file_id(beside(path_, "-wal")) == old.wal ||
      file_id(beside(path_, "-wal")) == file_id(beside(held, "-wal"))) {
    fs::remove(beside(path_, "-wal"), ignored);
  }
  if (!at_path.known || file_id(beside(path_, "-shm")) == old.shm ||
      file_id(beside(path_, "-shm")) == file_id(beside(held, "-shm"))) {
    fs::remove(beside(path_, "-shm"), ignored);
  }
  for (const std::string_view tail : kFileTails) fs::remove(beside(held, tail), ignored);
  bool put = false;
  bool damaged_fresh = false;
  try {
    attach(old, path_, "fresh", true);
    old.exec("BEGIN IMMEDIATE");
    try {
      put = merge_into(old, "main", "fresh");
      if (put) {
        old.exec("COMMIT");
      } else {
        old.try_exec("ROLLBACK");
      }
    } catch (...) {
      old.try_exec("ROLLBACK");
      throw;
    }
  } catch (const RecordFault& f) {
    damaged_fresh = damage_code(f.code());
    if (!damaged_fresh) fail(record_fault_reason(f.code(), f.system_errno()), f.system_errno());
  }
  old.try_exec("DETACH DATABASE fresh");
  if (damaged_fresh) {
    // The file put at the path is no database of the record's: kept aside; the next round
    // puts the newest back into a new one.
    keep_put_aside(RecordFault(SQLITE_NOTADB, 0, "not a database"), false);
    return PutBack::goes_away;
  }
  if (put) {
    platform::log_line("发布记录数据库 " + platform::gbk_name(path_) + " 被删除或替换，已把本程序所知的最新记录写回");
  }
  ++generation_;
  return put || newer_schema_ ? PutBack::goes_away : PutBack::failed;
}

void RecordDatabase::attach(Connection& c, const fs::path& file, const char* as, bool written) {
  const std::string sql = std::string("ATTACH DATABASE ?1 AS ") + as;
  sqlite3_stmt* statement = nullptr;
  if (const int code = sqlite3_prepare_v2(c.db, sql.c_str(), -1, &statement, nullptr); code != SQLITE_OK) {
    fault(c.db, code);
  }
  sqlite3_bind_text(statement, 1, file.c_str(), -1, SQLITE_TRANSIENT);
  const int code = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (code != SQLITE_DONE) fault(c.db, code);
  if (!written) return;
  // Its WAL and shared memory stay when it is let go, as the connections' own do.
  int persist = 1;
  sqlite3_file_control(c.db, as, SQLITE_FCNTL_PERSIST_WAL, &persist);
  // Written as the record is (a file made now takes the journal here).
  c.exec((std::string("PRAGMA ") + as + ".journal_mode=WAL").c_str());
  c.exec((std::string("PRAGMA ") + as + (durable_ ? ".synchronous=FULL" : ".synchronous=OFF")).c_str());
}

bool RecordDatabase::merge_into(Connection& c, const char* from, const char* into) {
  const std::string version = std::string("PRAGMA ") + into + ".user_version";
  const std::int64_t schema = c.integer_once(version);
  if (schema > kRecordSchema) {
    newer_schema_ = true;
    return false;
  }
  if (schema == 0) {
    // A file made now: the record's tables.
    for (const std::string& statement : schema_of(into)) c.exec(statement.c_str());
  }
  try {
    for (const std::string& statement : put_back_of(from, into)) c.exec(statement.c_str());
  } catch (const RecordFault& f) {
    // What the old file holds cannot be read whole (it is damaged): the other goes on as it
    // is, and the seller is told.
    if (!damage_code(f.code())) throw;
    note("发布记录数据库 " + platform::gbk_name(path_) + " 被移走或替换，本程序此前打开的数据库已损坏，未能将其内容并入");
  }
  return true;
}

void RecordDatabase::keep_put_aside(const RecordFault& fault, bool record_goes_on) {
  const fs::path aside = free_name(path_, ".damaged-");
  std::error_code ignored;
  fs::rename(path_, aside, ignored);
  fs::rename(beside(path_, "-wal"), beside(aside, "-wal"), ignored);
  fs::rename(beside(path_, "-shm"), beside(aside, "-shm"), ignored);
  note("发布记录数据库 " + platform::gbk_name(path_) + " 不是本程序能读的数据库（" + std::string(fault.what()) +
       "），已原样保留为 " + platform::gbk_name(aside) +
       (record_goes_on ? "，发布记录照旧保留在原处" : "，发布记录已重新建立"));
}

void RecordDatabase::keep_damaged_aside(Connection& connection, const RecordFault& fault, const Waiting& waiting) {
  FolderLock folder(path_.parent_path(), waiting.waits);
  // Only the file the path still names is kept aside (another copy may have done it).
  // (A connection whose opening failed cannot say whether its file moved: the name it opened
  // says which file it is.)
  const FileId opened = connection.file.known ? connection.file : file_id(connection.name);
  if (folder.held() && connection.generation == generation_ && opened.known && opened == file_id(path_)) {
    const fs::path aside = free_name(path_, ".damaged-");
    std::error_code error;
    fs::rename(path_, aside, error);
    if (!error) {
      std::error_code ignored;
      fs::rename(beside(path_, "-wal"), beside(aside, "-wal"), ignored);
      fs::rename(beside(path_, "-shm"), beside(aside, "-shm"), ignored);
      // Nor is it the file the running copies hold any more.
      const fs::path held = held_name(path_);
      if (file_id(held) == file_id(aside)) {
        for (const std::string_view tail : kFileTails) fs::remove(beside(held, tail), ignored);
      }
      note("发布记录数据库 " + platform::gbk_name(path_) + " 已损坏或不是数据库（SQLite：" + fault.what() +
           "），已原样保留为 " + platform::gbk_name(aside) + "，发布记录已重新建立");
    } else {
      fail(record_fault_reason(fault.code(), 0), 0);
    }
  }
  ++generation_;
}

}  // namespace tavrilo::items
