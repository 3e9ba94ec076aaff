#pragma once
// A disk that fails for a while, as SQLite sees it: an SQLite VFS over the system's that
// fails every write while told to (a full disk: SQLITE_FULL; a failing one: an I/O error with
// EIO), and writes as the system's otherwise. A database opened with its name() (the
// publish record takes a VFS name) shares its files and locks with connections of the
// system's VFS, as another copy of the program on the folder does. Each object registers a
// VFS of its own, taken away when the object ends: it must outlive every connection of it.
// Made SQLite's default, it is the disk of every database opened without a VFS name while it
// lasts (the record the application opens for itself): only the connections opened since
// write through it, so it is made before what opens them.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

struct sqlite3_vfs;

namespace tavrilo::test {

class FailingVfs {
 public:
  enum class Failure {
    none,  // writes go through
    full,  // a write fails with SQLITE_FULL (no room left)
    io,    // a write fails with SQLITE_IOERR_WRITE, the system's error EIO
  };

  // Where SQLite finds it: by its name only, or also as the default of every database
  // opened without a VFS name (the one it stood for is again when the object ends; of two
  // made the default, the later ends first).
  enum class Registered { by_name, as_default };

  explicit FailingVfs(Registered registered = Registered::by_name);
  ~FailingVfs();
  FailingVfs(const FailingVfs&) = delete;
  FailingVfs& operator=(const FailingVfs&) = delete;

  // The VFS's name, for sqlite3_open_v2 and the publish record.
  const std::string& name() const { return name_; }
  // From now on every write fails so (none: goes through).
  void fail(Failure failure) { failure_ = failure; }
  // The writes that failed so far.
  int failed() const { return failed_; }
  // Called on the writing thread before each write (the file's name given); a test holds a
  // write there (a disk that answers late).
  void set_before_write(std::function<void(const char* file)> hook);

 private:
  struct Vfs;
  friend struct Vfs;

  std::string name_;
  std::atomic<Failure> failure_{Failure::none};
  std::atomic<int> failed_{0};
  std::mutex hook_lock_;
  std::function<void(const char* file)> before_write_;
  sqlite3_vfs* vfs_ = nullptr;
};

}  // namespace tavrilo::test
