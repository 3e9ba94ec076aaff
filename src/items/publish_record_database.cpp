#include "items/publish_record_database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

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

// The newest of the file a connection has open (main) put into the path's (fresh): the
// entries forgotten in either stay forgotten; of an entry both hold, the one changed later
// stands, with its versions; the change count goes on from the greater.
constexpr const char* kPutBack[] = {
    "INSERT INTO fresh.gone(number, seq) SELECT number, seq FROM main.gone WHERE true"
    " ON CONFLICT(number) DO UPDATE SET seq = max(seq, excluded.seq)",
    "DELETE FROM fresh.entry WHERE number IN (SELECT number FROM fresh.gone)",
    "DELETE FROM fresh.version WHERE number IN (SELECT number FROM fresh.gone)",
    "CREATE TEMP TABLE IF NOT EXISTS taken(number INTEGER PRIMARY KEY)",
    "DELETE FROM temp.taken",
    "INSERT INTO temp.taken SELECT m.number FROM main.entry m LEFT JOIN fresh.entry f ON f.number = m.number"
    " WHERE (f.number IS NULL OR f.seq < m.seq) AND m.number NOT IN (SELECT number FROM fresh.gone)",
    "DELETE FROM fresh.version WHERE number IN (SELECT number FROM temp.taken)",
    "INSERT OR REPLACE INTO fresh.entry SELECT * FROM main.entry WHERE number IN (SELECT number FROM temp.taken)",
    "INSERT OR IGNORE INTO fresh.version SELECT key, number FROM main.version"
    " WHERE number IN (SELECT number FROM temp.taken)",
    "UPDATE fresh.meta SET value = max(value, (SELECT value FROM main.meta WHERE name = 'seq')) WHERE name = 'seq'",
    "DELETE FROM temp.taken",
};

// Where SQLite keeps a WAL database's write lock: a byte of its shared-memory file.
constexpr off_t kWalWriteLockByte = 120;

}  // namespace

// A file's identity. (Outside the unnamed namespace: the connections, whose type the header
// names, hold it.)
struct RecordFileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
  bool operator==(const RecordFileId& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

namespace {

using FileId = RecordFileId;

FileId file_id(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, true};
}

fs::path beside(const fs::path& path, std::string_view tail) { return fs::path(path.string() + std::string(tail)); }

// Whether the database file at `path` says it is not in WAL mode (its header's write and read
// versions 1: an older copy made with VACUUM INTO, a database of another program): a WAL or
// shared-memory file beside it is then another database's, one the path named before, which
// SQLite would take for this one's.
bool rollback_header(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char header[20] = {};
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof header) && header[18] == 1 && header[19] == 1;
}

// Whether the database attached as `schema` is no longer the file the path names.
bool schema_moved(sqlite3* db, const char* schema) {
  int moved = 0;
  if (sqlite3_file_control(db, schema, SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return true;
  return moved != 0;
}

// The path as an SQLite URI. `made`: a database is made where none is; else only a file there
// is opened: a database opened where one was looked at, never one made when that one went a
// moment before, beside the WAL and shared-memory files of the one that went.
std::string path_uri(const fs::path& path, bool made) {
  std::string uri = "file:";
  for (const char c : path.native()) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789abcdef";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      uri += c;
    }
  }
  return uri + (made ? "?mode=rwc" : "?mode=rw");
}

bool damage_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The process that holds the write lock of the WAL database at `path` (0 when the system
// names none: no holder, or one of this process).
long write_lock_holder(const fs::path& path) {
  const int fd = ::open(beside(path, "-shm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kWalWriteLockByte;
  probe.l_len = 1;
  long holder = 0;
  if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) holder = probe.l_pid;
  ::close(fd);
  return holder;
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
// changes hands (put back, kept aside): two copies never make two files there.
class FolderLock {
 public:
  FolderLock(const fs::path& folder, const platform::LockWait& wait) {
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error_ = fd_ < 0 ? errno : 0;
    if (fd_ >= 0 && !platform::lock_in_tries(fd_, LOCK_EX, wait)) {
      error_ = errno;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }
  // Why it is not held: ECANCELED or ETIMEDOUT when the wait for it ended, else the system's.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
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
  // The database file it has open (as the path named it when it was opened).
  FileId file;
  std::unordered_map<const char*, sqlite3_stmt*> statements;
  // The database's WAL and shared-memory files as they were when it was opened: the ones
  // to take away from beside the path should the database move.
  FileId wal;
  FileId shm;
  // The wait of the transaction under way: what the busy handler goes by.
  const Waiting* waiting = nullptr;
  std::chrono::steady_clock::time_point began;
  bool waited = false;
  bool told = false;
  fs::path path;
  RecordDatabase* owner = nullptr;

  ~Connection() {
    for (auto& [text, statement] : statements) sqlite3_finalize(statement);
    if (db == nullptr) return;
    // A connection to a file the path no longer names keeps its WAL file's name as it is:
    // closing the last connection would otherwise delete, by name, the file that is now
    // another database's.
    if (moved()) {
      int persist = 1;
      sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    sqlite3_close_v2(db);
  }
  bool moved() const {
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

  // SQLite's busy handler: another connection holds what this one waits for. The wait goes
  // in tries of the waits' pause, ends at its stop or bound (SQLite then answers busy, and
  // the transaction decides nothing), and names the copy waited for once it has lasted.
  static int busy(void* self, int count) {
    auto& c = *static_cast<Connection*>(self);
    if (c.waiting == nullptr) return 0;
    const platform::LockWait& waits = c.waiting->waits;
    const RecordWait* wait = c.waiting->wait;
    const auto steady = [&] {
      return waits.clock != nullptr ? waits.clock->steady_now() : std::chrono::steady_clock::now();
    };
    if (count == 0 || !c.waited) {
      c.began = steady();
      c.waited = true;
    }
    const std::stop_token stop = wait != nullptr ? wait->stop : waits.stop;
    if (stop.stop_requested()) return 0;
    const auto lasted = std::chrono::duration_cast<milliseconds>(steady() - c.began);
    if (waits.bound && lasted >= *waits.bound) {
      // The end says whom it gave up on, also after a bound shorter than the telling's moment.
      if (c.owner != nullptr) c.owner->gave_up_on(write_lock_holder(c.path));
      return 0;
    }
    if (!c.told && lasted >= waits.tell_after) {
      c.told = true;
      const long holder = write_lock_holder(c.path);
      if (waits.waiting) waits.waiting(holder);
      if (wait != nullptr && wait->told) {
        wait->told(platform::lock_holder_text(holder) + std::string(kStatusRecordHeldTail));
      }
    }
    if (waits.sleep) return waits.sleep(waits.pause, stop) ? 1 : 0;
    std::this_thread::sleep_for(waits.pause);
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
  {
    std::lock_guard guard(keeper_lock_);
    keeper_.reset();
  }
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

std::string RecordDatabase::last_holder() const {
  std::lock_guard guard(lock_);
  return last_holder_;
}

void RecordDatabase::gave_up_on(long holder) {
  std::lock_guard guard(lock_);
  last_holder_ = platform::lock_holder_text(holder);
}

std::vector<std::string> RecordDatabase::notes_take() {
  std::lock_guard guard(lock_);
  return std::exchange(notes_, {});
}

bool RecordDatabase::moved() const {
  const FileId at_path = file_id(path_);
  {
    std::lock_guard guard(const_cast<std::mutex&>(keeper_lock_));
    if (keeper_ && keeper_->generation == generation_ && keeper_->moved()) return true;
  }
  std::lock_guard guard(lock_);
  for (const auto& c : idle_) {
    if (c->generation == generation_ && c->moved()) return true;
  }
  return !at_path.known;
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

std::unique_ptr<RecordDatabase::Connection> RecordDatabase::open_one(const Waiting& waiting, bool folder_held) {
  // Opened again (each time without the folder's lock of the last) where the file at the path
  // was damaged, or went while it was being opened: SQLite opens its WAL a moment after the
  // database, by the database's name.
  for (int attempt = 0;; ++attempt) {
    auto c = std::make_unique<Connection>();
    c->path = path_;
    c->owner = this;
    c->generation = generation_;
    c->waiting = &waiting;
    // Made at the path only under the folder's lock: the WAL and shared-memory files a
    // database deleted there left behind (another copy may still have them open) are taken
    // away first, so that the new database never shares them. So are those beside a database
    // not in WAL mode: another database's, which the path named before.
    const auto not_its_own = [&] {
      return !fs::exists(path_) || (rollback_header(path_) && (fs::exists(beside(path_, "-wal")) ||
                                                               fs::exists(beside(path_, "-shm"))));
    };
    std::optional<FolderLock> folder;
    if (not_its_own()) {
      if (!folder_held) {
        folder.emplace(path_.parent_path(), waiting.waits);
        if (!folder->held()) return nullptr;
      }
      if (not_its_own()) {
        std::error_code ignored;
        fs::remove(beside(path_, "-wal"), ignored);
        fs::remove(beside(path_, "-shm"), ignored);
      }
    }
    // A file looked at is opened, never made anew should it go meanwhile: the files beside the
    // path are its. One made is made where none was, the files beside taken away first.
    const bool existed = fs::exists(path_);
    // (The URI's mode says whether one is made; the flags allow it, so that the connection may
    // attach one made, put_back.)
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    const std::string name = path_uri(path_, !existed);
    int code = sqlite3_open_v2(name.c_str(), &c->db, flags, vfs_.empty() ? nullptr : vfs_.c_str());
    if (code != SQLITE_OK && existed && (code & 0xff) == SQLITE_CANTOPEN && !fs::exists(path_) && attempt < 8) {
      continue;  // it went meanwhile
    }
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
      // WAL once, for a new file (a database of ours is one already: the pragma reads it).
      c->exec("PRAGMA journal_mode=WAL");
      const std::int64_t schema = c->integer("PRAGMA user_version");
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
      // (A caller holding the folder's lock keeps nothing aside: it sees the damage itself.)
      const bool again = attempt < 8 && ((damage_code(f.code()) && !folder_held) || f.system_errno() == ENOENT);
      if (!again) {
        fail(record_fault_reason(f.code(), f.system_errno()), f.system_errno());
        return nullptr;
      }
      folder.reset();
      if (damage_code(f.code())) keep_damaged_aside(*c, f, waiting);
      continue;
    }
    c->file = file_id(path_);
    c->wal = file_id(beside(path_, "-wal"));
    c->shm = file_id(beside(path_, "-shm"));
    // The path named another file by the time it was looked at: opened again.
    if (c->moved() && attempt < 8) continue;
    c->waiting = nullptr;
    c->waited = false;
    c->told = false;
    return c;
  }
}

RecordDatabase::Ran RecordDatabase::settle_moved(const Waiting& waiting) {
  std::unique_ptr<Connection> gone;
  std::lock_guard guard(keeper_lock_);
  if (!keeper_) return Ran::done;
  Ran ran = Ran::done;
  if (keeper_->generation != generation_) {
    gone = std::move(keeper_);
  } else if (keeper_->moved()) {
    std::unique_ptr<Connection> next;
    ran = put_back(*keeper_, waiting, next);
    keeper_->waiting = nullptr;
    // Put back: it is of the file that went, and the new file's is kept. Not: it may hold the
    // only copy of what that file held, for the next try.
    if (ran == Ran::done) {
      gone = std::move(keeper_);
      if (next) {
        next->generation = ++generation_;
        keeper_ = std::move(next);
      }
    }
  }
  return ran;
}

std::unique_ptr<RecordDatabase::Connection> RecordDatabase::open_connection(const Waiting& waiting, Ran& why) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    why = settle_moved(waiting);
    if (why != Ran::done) return nullptr;
    std::unique_ptr<Connection> c = open_one(waiting);
    if (!c) {
      const std::stop_token stop = waiting.wait != nullptr ? waiting.wait->stop : waiting.waits.stop;
      why = stop.stop_requested() ? Ran::stopped : Ran::failed;
      return nullptr;
    }
    std::lock_guard guard(keeper_lock_);
    if (keeper_ && keeper_->generation == c->generation) {
      // Of the kept connection's file, or the path changed since: put back first.
      if (keeper_->file == c->file) return c;
      continue;
    }
    // Opened before a newer file was put back and kept: opened again.
    if (keeper_ && keeper_->generation > c->generation) continue;
    // The first of its generation: a second of the same file is kept, for putting back from
    // should the path stop naming it.
    std::unique_ptr<Connection> kept = open_one(waiting);
    if (!kept || !(kept->file == c->file) || kept->generation != c->generation) continue;
    std::unique_ptr<Connection> stale = std::move(keeper_);
    keeper_ = std::move(kept);
    return c;
  }
  why = Ran::stopped;
  return nullptr;
}

std::unique_ptr<RecordDatabase::Connection> RecordDatabase::connection_take(const Waiting& waiting, Ran& why) {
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
  why = Ran::done;
  if (c) return c;
  return open_connection(waiting, why);
}

void RecordDatabase::connection_give(std::unique_ptr<Connection> c) {
  if (!c) return;
  c->waiting = nullptr;
  std::lock_guard guard(lock_);
  if (c->generation == generation_) idle_.push_back(std::move(c));
}

bool RecordDatabase::take_turn(const Waiting& waiting, bool& told) {
  std::unique_lock guard(turn_lock_);
  if (!turn_held_) return turn_held_ = true;
  const platform::LockWait& waits = waiting.waits;
  const RecordWait* wait = waiting.wait;
  const std::stop_token stop = wait != nullptr ? wait->stop : waits.stop;
  const auto steady = [&] {
    return waits.clock != nullptr ? waits.clock->steady_now() : std::chrono::steady_clock::now();
  };
  const auto began = steady();
  // The turn is had the moment its holder lets it go; the tries only look at the stop, the
  // bound and whom the holder waits for.
  while (!turn_free_.wait_for(guard, milliseconds(10), [&] { return !turn_held_; })) {
    if (stop.stop_requested()) return false;
    const auto lasted = std::chrono::duration_cast<milliseconds>(steady() - began);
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
      if (waits.waiting) waits.waiting(holder);
      if (wait != nullptr && wait->told) {
        wait->told(platform::lock_holder_text(holder) + std::string(kStatusRecordHeldTail));
      }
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
    Ran why = Ran::done;
    std::unique_ptr<Connection> c = connection_take(waiting, why);
    if (!c) return why;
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
          std::unique_ptr<Connection> next;
          const Ran put = round > 8 ? Ran::stopped : put_back(*c, waiting, next);
          if (put == Ran::done && next) {
            // The file put back into is the new generation's, and `next` its kept connection,
            // both at once: no connection of the new generation is of another file.
            std::unique_ptr<Connection> stale;
            std::lock_guard guard(keeper_lock_);
            next->generation = ++generation_;
            stale = std::move(keeper_);
            keeper_ = std::move(next);
          }
          if (put != Ran::done) {
            // Kept: it may hold the only copy of what the file that went held, put back at the
            // next try.
            connection_give(std::move(c));
            return put;
          }
          continue;  // the connection goes: it is of the file that went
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
      const int primary = f.code() & 0xff;
      if (damage_code(f.code())) {
        keep_damaged_aside(*c, f, waiting);
        c.reset();
        if (round > 8) return Ran::failed;
        continue;
      }
      if ((primary == SQLITE_BUSY || primary == SQLITE_LOCKED) && !write) {
        connection_give(std::move(c));
        return Ran::stopped;
      }
      fail(record_fault_reason(f.code(), f.system_errno()), f.system_errno());
      connection_give(std::move(c));
      return Ran::failed;
    }
    if (write) {
      fail({}, 0);
      std::lock_guard guard(lock_);
      last_holder_.clear();
    }
    connection_give(std::move(c));
    return Ran::done;
  }
}

RecordDatabase::Ran RecordDatabase::put_back(Connection& old, const Waiting& waiting,
                                             std::unique_ptr<Connection>& kept) {
  FolderLock folder(path_.parent_path(), waiting.waits);
  if (!folder.held()) {
    if (folder.error() == ECANCELED || folder.error() == ETIMEDOUT) return Ran::stopped;
    fail(platform::write_failure_reason(folder.error()), folder.error());
    return Ran::failed;
  }
  // Another connection of this copy put it back meanwhile: this one only goes.
  if (old.generation != generation_) return Ran::done;
  // Under the folder's lock another copy is waited for a while only: it may wait for the
  // folder's lock itself (its own file gone too). The put back is then tried again later.
  Waiting held = waiting;
  constexpr milliseconds kHeldMost{2000};
  if (!held.waits.bound || *held.waits.bound > kHeldMost) held.waits.bound = kHeldMost;
  // A file at the path that is no database of the record's is kept aside, and what the
  // connection holds goes into a new one.
  for (int attempt = 0;; ++attempt) {
    if (attempt > 2) return Ran::failed;
    // The WAL and shared-memory files beside the path that are the old file's go first: the
    // path's file never shares them, and the old file's connections keep them open. So do any
    // beside a path that names no file (another copy's file deleted there: the new file
    // would share them with it) or a file not in WAL mode: another database's.
    std::error_code ignored;
    const bool existed = fs::exists(path_);
    const bool not_wal = !existed || rollback_header(path_);
    if (not_wal || file_id(beside(path_, "-wal")) == old.wal) fs::remove(beside(path_, "-wal"), ignored);
    if (not_wal || file_id(beside(path_, "-shm")) == old.shm) fs::remove(beside(path_, "-shm"), ignored);
    old.waiting = &held;
    try {
      // The file looked at, never one made should it go meanwhile (see path_uri).
      RecordStatement attach(old.db, old.prepare("ATTACH DATABASE ?1 AS fresh"));
      attach.bind(1, std::string_view(path_uri(path_, !existed)));
      attach.run();
    } catch (const RecordFault& f) {
      if (existed && (f.code() & 0xff) == SQLITE_CANTOPEN && !fs::exists(path_)) continue;  // it went meanwhile
      fail(record_fault_reason(f.code(), f.system_errno()), f.system_errno());
      return Ran::failed;
    }
    bool put = false;
    bool damaged_fresh = false;
    try {
      old.exec("PRAGMA fresh.journal_mode=WAL");
      old.exec("PRAGMA fresh.synchronous=FULL");
      old.exec("BEGIN IMMEDIATE");
      try {
        const std::int64_t schema = old.integer("PRAGMA fresh.user_version");
        if (schema > kRecordSchema) {
          old.try_exec("ROLLBACK");
          newer_schema_ = true;
        } else {
          if (schema == 0) {
            // The path's file is new: the record's tables.
            for (const std::string& statement : schema_of("fresh")) old.exec(statement.c_str());
          }
          try {
            for (const char* statement : kPutBack) old.exec(statement);
          } catch (const RecordFault& f) {
            // What the old file holds cannot be read whole (it is damaged): the path's goes on
            // as it is, and the seller is told.
            if (!damage_code(f.code())) throw;
            note("发布记录数据库 " + platform::gbk_name(path_) +
                 " 被移走或替换，本程序此前打开的数据库已损坏，未能将其内容并入");
          }
          old.exec("COMMIT");
          put = true;
        }
      } catch (...) {
        old.try_exec("ROLLBACK");
        throw;
      }
    } catch (const RecordFault& f) {
      damaged_fresh = damage_code(f.code());
      if ((f.code() & 0xff) == SQLITE_BUSY) {
        old.try_exec("DETACH DATABASE fresh");
        return Ran::stopped;
      }
      if (!damaged_fresh) fail(record_fault_reason(f.code(), f.system_errno()), f.system_errno());
    }
    if (damaged_fresh) {
      old.try_exec("DETACH DATABASE fresh");
      // The file put at the path is no database of the record's: kept aside; what this
      // connection holds goes into a new one.
      const fs::path aside = free_name(path_, ".damaged-");
      std::error_code renamed;
      fs::rename(path_, aside, renamed);
      fs::rename(beside(path_, "-wal"), beside(aside, "-wal"), ignored);
      fs::rename(beside(path_, "-shm"), beside(aside, "-shm"), ignored);
      note("发布记录数据库 " + platform::gbk_name(path_) + " 不是本程序能读的数据库，已原样保留为 " +
           platform::gbk_name(aside) + "，发布记录已重新建立");
      if (renamed) return Ran::failed;
      continue;
    }
    if (put) {
      // What was put back is held open from now on by a connection of the new file, kept:
      // a file deleted before any connection of it opened would go with all it holds. One
      // that went meanwhile is put back into again, as the path names it now.
      std::unique_ptr<Connection> next = open_one(held, true);
      const bool held = next && !next->moved() && !schema_moved(old.db, "fresh");
      old.try_exec("DETACH DATABASE fresh");
      if (!held) continue;
      platform::log_line("发布记录数据库 " + platform::gbk_name(path_) + " 被删除或替换，已把本程序所知的最新记录写回");
      kept = std::move(next);
      return Ran::done;
    }
    old.try_exec("DETACH DATABASE fresh");
    if (!newer_schema_) return Ran::failed;
    ++generation_;
    return Ran::done;
  }
}

void RecordDatabase::keep_damaged_aside(Connection& connection, const RecordFault& fault, const Waiting& waiting) {
  FolderLock folder(path_.parent_path(), waiting.waits);
  // Only the file the path still names is kept aside (another copy may have done it).
  if (folder.held() && connection.generation == generation_ && !connection.moved() && fs::exists(path_)) {
    const fs::path aside = free_name(path_, ".damaged-");
    std::error_code error;
    fs::rename(path_, aside, error);
    if (!error) {
      std::error_code ignored;
      fs::rename(beside(path_, "-wal"), beside(aside, "-wal"), ignored);
      fs::rename(beside(path_, "-shm"), beside(aside, "-shm"), ignored);
      note("发布记录数据库 " + platform::gbk_name(path_) + " 已损坏（" + record_fault_reason(fault.code(), 0) + "：" +
           fault.what() + "），已原样保留为 " + platform::gbk_name(aside) + "，发布记录已重新建立");
    } else {
      fail(record_fault_reason(fault.code(), 0), 0);
    }
  }
  ++generation_;
}

}  // namespace tavrilo::items
