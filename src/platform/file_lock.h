#pragma once
// Advisory locks (flock) between copies of the program: held while the object lives and
// given back by the system when the process ends however it ends, so a killed copy never
// leaves a lock behind.

#include "platform/clock.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace tavrilo::platform {

// How a lock another copy holds is waited for: in short tries, so that the wait sees its
// stop and its bound. A copy stopped while it holds a lock (a debugger, a suspended
// session on a shared folder) holds it for as long as it stays stopped; the system gives
// it back only when that copy goes on or ends.
struct LockWait {
  std::stop_token stop;
  // The wait gives up once it has lasted this long; none: only the stop ends it.
  std::optional<std::chrono::milliseconds> bound;
  // Told once the wait has lasted `tell_after`: the process that holds the lock (0 when
  // the system does not say, as for a holder on another machine).
  std::function<void(long holder)> waiting;
  std::chrono::milliseconds tell_after{1000};
  // Between two tries.
  std::chrono::milliseconds pause{50};
  // What the wait is measured by (the system clock when not given), and the pause itself:
  // false when the stop came first (a real, interruptible sleep when not given). Tests
  // give a manual clock and a pause that moves it.
  const Clock* clock = nullptr;
  std::function<bool(std::chrono::milliseconds, std::stop_token)> sleep;
};

class KeptLockFile;

// Which file a lock is on: its device and inode, the same for as long as it is held open.
struct LockedFile {
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

class FileLock {
 public:
  enum class Mode { shared, exclusive };

  // The lock on `path` (created when missing) if no other copy holds it against `mode`;
  // nothing when another holds it or the file cannot be opened.
  static std::optional<FileLock> try_take(const std::filesystem::path& path, Mode mode);
  // The lock on `path`, waiting for other holders; nothing (errno set) when the file cannot
  // be opened. The lock is always on the file the path names once it is held: a file
  // removed or replaced meanwhile is let go and the path's file locked instead.
  static std::optional<FileLock> take(const std::filesystem::path& path, Mode mode);
  // take() in tries as `wait` says: nothing with errno ECANCELED when its stop ended the
  // wait, ETIMEDOUT when its bound did. A lock file taken away from the path while its lock
  // is waited for is let go at the next try and the path's file waited for instead (its
  // holder may be a copy stopped for good); the bound counts from the wait's beginning.
  static std::optional<FileLock> take(const std::filesystem::path& path, Mode mode, const LockWait& wait);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Whether the locked file is still the one at `path` (another hand may have removed or
  // replaced it while the lock was held: a copy that opens the path then locks another
  // file). One look at the path: the locked file's own identity is known from the taking.
  bool held_at(const std::filesystem::path& path) const;

 private:
  friend class KeptLockFile;
  FileLock(int fd, LockedFile file, bool kept) : fd_(fd), file_(file), kept_(kept) {}
  // Gives the lock back: closes the file, or unlocks the one a KeptLockFile keeps open.
  void release();
  int fd_ = -1;
  LockedFile file_;
  bool kept_ = false;
};

// A lock file kept open for its holder's life, locked only while a lock taken through it
// lives. A holder that takes the lock for every line it writes (the publish record) would
// otherwise open the file, look twice at what it is and close it again each time, which
// costs more than the lock itself. Kept open without the lock, it never stands in another
// copy's way (whoever else opens the path locks the same file). Every taking is on the file
// at the path as FileLock::take's is: the file kept is let go and the path's opened (made
// when missing) when another hand took it away or put another file, a link or a folder in
// its place. One lock through it at a time, ended before the next taking and before this
// object.
class KeptLockFile {
 public:
  explicit KeptLockFile(std::filesystem::path path) : path_(std::move(path)) {}
  KeptLockFile(const KeptLockFile&) = delete;
  KeptLockFile& operator=(const KeptLockFile&) = delete;
  ~KeptLockFile() { let_go(); }

  const std::filesystem::path& path() const { return path_; }
  // FileLock::take(path(), mode, wait) through the file kept open.
  std::optional<FileLock> take(FileLock::Mode mode, const LockWait& wait);

 private:
  // The file kept is closed: the next taking opens the path's.
  void let_go();

  const std::filesystem::path path_;
  int fd_ = -1;
  LockedFile file_;
};

// True when another copy holds an exclusive lock on `path` at this moment.
bool file_locked_elsewhere(const std::filesystem::path& path);

// Waits on `fd` (an open file) in tries as `wait` says, for a lock of `operation` (LOCK_SH
// or LOCK_EX): true when it is held; false with errno set (ECANCELED, ETIMEDOUT, or the
// system's reason).
bool lock_in_tries(int fd, int operation, const LockWait& wait);

// The process that holds a lock on the file `fd` is open on, as the system lists it
// (/proc/locks); 0 when none is listed.
long file_lock_holder(int fd);
// The same for the file at `path`; 0 when it cannot be opened.
long file_lock_holder(const std::filesystem::path& path);

// Who holds a lock waited for, as the seller reads it (GBK): "另一个本程序（进程 N）", or
// without the process when it is not known.
std::string lock_holder_text(long holder);

}  // namespace tavrilo::platform
