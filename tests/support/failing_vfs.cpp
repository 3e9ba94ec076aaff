/*
 * Builds an SQLite VFS that hands every call to the VFS that was the default when it was made,
 * except writes. A write first runs the test's hook, then fails while a failure is set. SQLite
 * passes back the sqlite3_vfs it was given, and each open file sits in space sized by szOsFile, so
 * of() casts both back to this file's types. The system's own file lies directly after each File
 * header. failure_, failed_ and the hook are reached from whichever thread SQLite writes on, hence
 * the atomics and hook_lock_.
 */
#include "support/failing_vfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <string>
#include <utility>

namespace tavrilo::test {
namespace {

// Numbers each object's VFS name, so objects alive at once register distinct names:
// "tavrilo-failing-1", then "tavrilo-failing-2".
std::atomic<int> vfs_count{0};

// The system error of this thread's last failed write of ours, for xGetLastError: SQLite asks
// for it after the write failed (0 once a write went through).
thread_local int failed_errno = 0;

}  // namespace

// The VFS SQLite knows (its first member, which SQLite hands back to every call), and a file
// of it: the system's file follows it in the same allocation.
struct FailingVfs::Vfs {
  // Must stay the first member: of() turns the sqlite3_vfs* SQLite passes straight back into a
  // Vfs*.
  sqlite3_vfs base;
  FailingVfs* owner = nullptr;
  sqlite3_vfs* system = nullptr;  // the system's VFS, which does the work

  // Also begins with the sqlite3_file SQLite sees. The system's file occupies the bytes just past
  // this header, which is why szOsFile adds sizeof(File).
  struct File {
    sqlite3_file base;
    Vfs* vfs;
    const char* name;
    // this + 1 is the first byte after the header, where open() asked the system's VFS to build
    // its file.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static Vfs& of(sqlite3_vfs* vfs) { return *reinterpret_cast<Vfs*>(vfs); }
  static File& of(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
  static sqlite3_file* real(sqlite3_file* file) { return of(file).real(); }
  static const sqlite3_io_methods& real_methods(sqlite3_file* file) { return *real(file)->pMethods; }

  // ---- the file ----
  static int close(sqlite3_file* f) { return real(f)->pMethods != nullptr ? real_methods(f).xClose(real(f)) : SQLITE_OK; }
  static int read(sqlite3_file* f, void* into, int amount, sqlite3_int64 offset) {
    return real_methods(f).xRead(real(f), into, amount, offset);
  }
  // The hook is copied under the lock and called outside it. A hook that holds the write for a
  // while then blocks neither set_before_write nor writes on other threads.
  static int write(sqlite3_file* f, const void* bytes, int amount, sqlite3_int64 offset) {
    FailingVfs& owner = *of(f).vfs->owner;
    std::function<void(const char*)> hook;
    {
      std::lock_guard guard(owner.hook_lock_);
      hook = owner.before_write_;
    }
    // A file opened without a name (SQLite's temporary files) is reported to the hook as "".
    if (hook) hook(of(f).name != nullptr ? of(f).name : "");
    // The failure is read once per write. With none, the errno is cleared so last_error asks the
    // system. With io, EIO is kept for last_error.
    switch (owner.failure_.load()) {
      case Failure::none:
        failed_errno = 0;
        break;
      case Failure::full:
        ++owner.failed_;
        return SQLITE_FULL;
      case Failure::io:
        ++owner.failed_;
        failed_errno = EIO;
        return SQLITE_IOERR_WRITE;
    }
    // Reached only with Failure::none: the bytes go to the system's file.
    return real_methods(f).xWrite(real(f), bytes, amount, offset);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) { return real_methods(f).xTruncate(real(f), size); }
  static int sync(sqlite3_file* f, int flags) { return real_methods(f).xSync(real(f), flags); }
  static int file_size(sqlite3_file* f, sqlite3_int64* size) { return real_methods(f).xFileSize(real(f), size); }
  static int lock(sqlite3_file* f, int level) { return real_methods(f).xLock(real(f), level); }
  static int unlock(sqlite3_file* f, int level) { return real_methods(f).xUnlock(real(f), level); }
  static int check_reserved(sqlite3_file* f, int* out) { return real_methods(f).xCheckReservedLock(real(f), out); }
  static int file_control(sqlite3_file* f, int op, void* arg) { return real_methods(f).xFileControl(real(f), op, arg); }
  static int sector_size(sqlite3_file* f) { return real_methods(f).xSectorSize(real(f)); }
  static int device_characteristics(sqlite3_file* f) { return real_methods(f).xDeviceCharacteristics(real(f)); }
  static int shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return real_methods(f).xShmMap(real(f), page, size, extend, out);
  }
  static int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real_methods(f).xShmLock(real(f), offset, n, flags);
  }
  static void shm_barrier(sqlite3_file* f) { real_methods(f).xShmBarrier(real(f)); }
  static int shm_unmap(sqlite3_file* f, int delete_flag) { return real_methods(f).xShmUnmap(real(f), delete_flag); }
  static int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return real_methods(f).xFetch(real(f), offset, amount, out);
  }
  static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return real_methods(f).xUnfetch(real(f), offset, page);
  }

  // Version 3 of the method table, so the shared-memory and fetch entries are used and must be
  // filled.
  static const sqlite3_io_methods kMethods;

  // ---- the VFS ----
  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    // The owner and name are set before the system opens the file, since write() finds the owner
    // through f.vfs.
    File& f = of(file);
    f.vfs = &of(vfs);
    f.name = name;
    sqlite3_vfs* os = of(vfs).system;
    // The system builds its file in the space after the header and returns its own result code
    // unchanged.
    const int code = os->xOpen(os, name, f.real(), flags, out_flags);
    // SQLite closes a file only where its methods are set.
    f.base.pMethods = f.real()->pMethods != nullptr ? &kMethods : nullptr;
    return code;
  }
  static int remove(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    return of(vfs).system->xDelete(of(vfs).system, name, sync_dir);
  }
  static int access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return of(vfs).system->xAccess(of(vfs).system, name, flags, out);
  }
  static int full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return of(vfs).system->xFullPathname(of(vfs).system, name, size, out);
  }
  static void* dl_open(sqlite3_vfs* vfs, const char* name) { return of(vfs).system->xDlOpen(of(vfs).system, name); }
  static void dl_error(sqlite3_vfs* vfs, int size, char* out) { of(vfs).system->xDlError(of(vfs).system, size, out); }
  static void (*dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return of(vfs).system->xDlSym(of(vfs).system, handle, symbol);
  }
  static void dl_close(sqlite3_vfs* vfs, void* handle) { of(vfs).system->xDlClose(of(vfs).system, handle); }
  static int randomness(sqlite3_vfs* vfs, int size, char* out) {
    return of(vfs).system->xRandomness(of(vfs).system, size, out);
  }
  static int sleep(sqlite3_vfs* vfs, int microseconds) { return of(vfs).system->xSleep(of(vfs).system, microseconds); }
  static int current_time(sqlite3_vfs* vfs, double* out) { return of(vfs).system->xCurrentTime(of(vfs).system, out); }
  // After an injected I/O failure on this thread, EIO is returned without asking the system's VFS.
  static int last_error(sqlite3_vfs* vfs, int size, char* out) {
    if (failed_errno != 0) return failed_errno;
    return of(vfs).system->xGetLastError(of(vfs).system, size, out);
  }
  static int current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return of(vfs).system->xCurrentTimeInt64(of(vfs).system, out);
  }
  static int set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    return of(vfs).system->xSetSystemCall(of(vfs).system, name, call);
  }
  static sqlite3_syscall_ptr get_system_call(sqlite3_vfs* vfs, const char* name) {
    return of(vfs).system->xGetSystemCall(of(vfs).system, name);
  }
  static const char* next_system_call(sqlite3_vfs* vfs, const char* name) {
    return of(vfs).system->xNextSystemCall(of(vfs).system, name);
  }
};

// Entries follow the field order of sqlite3_io_methods.
const sqlite3_io_methods FailingVfs::Vfs::kMethods = {
    3, close, read, write, truncate, sync, file_size, lock, unlock, check_reserved, file_control, sector_size,
    device_characteristics, shm_map, shm_lock, shm_barrier, shm_unmap, fetch, unfetch};

// SQLite is initialized first so the default VFS can be looked up.
FailingVfs::FailingVfs(Registered registered) : name_("tavrilo-failing-" + std::to_string(++vfs_count)) {
  sqlite3_initialize();
  auto* vfs = new Vfs;
  vfs->owner = this;
  // Wraps whatever is the default at this moment: made while another FailingVfs is the default,
  // this one writes through that one.
  vfs->system = sqlite3_vfs_find(nullptr);
  sqlite3_vfs& base = vfs->base;
  // Zeroes every field, so the entries not set below stay null.
  base = sqlite3_vfs{};
  base.iVersion = 3;
  // On a 64-bit build File is three pointers, 24 bytes. With a system file of 120 bytes, SQLite
  // allocates 144 per open file.
  base.szOsFile = static_cast<int>(sizeof(Vfs::File)) + vfs->system->szOsFile;
  base.mxPathname = vfs->system->mxPathname;
  // Points into name_, which is built before this body runs and lives as long as the object.
  base.zName = name_.c_str();
  base.xOpen = Vfs::open;
  base.xDelete = Vfs::remove;
  base.xAccess = Vfs::access;
  base.xFullPathname = Vfs::full_pathname;
  base.xDlOpen = Vfs::dl_open;
  base.xDlError = Vfs::dl_error;
  base.xDlSym = Vfs::dl_sym;
  base.xDlClose = Vfs::dl_close;
  base.xRandomness = Vfs::randomness;
  base.xSleep = Vfs::sleep;
  base.xCurrentTime = Vfs::current_time;
  base.xGetLastError = Vfs::last_error;
  base.xCurrentTimeInt64 = Vfs::current_time_int64;
  base.xSetSystemCall = Vfs::set_system_call;
  base.xGetSystemCall = Vfs::get_system_call;
  base.xNextSystemCall = Vfs::next_system_call;
  sqlite3_vfs_register(&base, registered == Registered::as_default ? 1 : 0);
  vfs_ = &base;
}

FailingVfs::~FailingVfs() {
  // Checked before unregistering, while this VFS may still be the default.
  const bool was_default = sqlite3_vfs_find(nullptr) == vfs_;
  sqlite3_vfs_unregister(vfs_);
  // SQLite would make the next VFS in its list the default, which may be another test's
  // registered by name since: the one this stood for is the default again.
  Vfs* vfs = reinterpret_cast<Vfs*>(vfs_);
  // Makes the wrapped VFS the default again rather than whatever SQLite would pick next.
  if (was_default) sqlite3_vfs_register(vfs->system, 1);
  // Freed only after SQLite no longer lists it.
  delete vfs;
}

// Takes the same lock write() takes when copying the hook.
void FailingVfs::set_before_write(std::function<void(const char* file)> hook) {
  std::lock_guard guard(hook_lock_);
  before_write_ = std::move(hook);
}

}  // namespace tavrilo::test
