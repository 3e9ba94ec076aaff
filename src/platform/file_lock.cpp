#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/sysmacros.h>
#include <utility>

namespace tavrilo::platform {
namespace {

int open_lock_file(const std::filesystem::path& path) {
  // Never follows a link someone put where the lock file belongs, and never blocks on a
  // FIFO standing there (nor locks one: a lock file is a plain file).
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
}

// The file `fd` is open on; false with errno set when the system cannot say.
bool locked_file_of(int fd, LockedFile& file) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  file = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
  return true;
}

// Whether `file` is still the file at `path`: one removed or replaced while the lock was
// waited for (or held) is a file no other copy will ever lock again.
bool at_path(const LockedFile& file, const std::filesystem::path& path) {
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && static_cast<unsigned long long>(named.st_dev) == file.device &&
         static_cast<unsigned long long>(named.st_ino) == file.inode;
}

// What a wait in tries is measured by.
const Clock& wait_clock(const LockWait& wait) { return wait.clock != nullptr ? *wait.clock : system_clock(); }

// A wait in tries, across the lock files it tries: when it began, and whether the holder
// was told of.
struct Tries {
  explicit Tries(const LockWait* wait) {
    if (wait != nullptr) began = wait_clock(*wait).steady_now();
  }
  std::chrono::steady_clock::time_point began;
  bool told = false;
};

// What a wait in tries on one file came to.
enum class Tried { locked, failed, taken_away };

// The file a wait in tries is on and the path it is to be at (none: not looked at).
struct WaitedFile {
  const LockedFile* file = nullptr;
  const std::filesystem::path* path = nullptr;
};

// Tries for the lock of `operation` on `fd` as `wait` says; errno set where it failed. With
// a file and its path: the file taken away from the path while its lock is waited for ends
// the tries on it (taken_away), since the copy that holds it may hold it for as long as it
// is stopped while the file at the path is free.
Tried tries_on(int fd, int operation, const LockWait& wait, Tries& tries, WaitedFile waited_file = {}) {
  const Clock& clock = wait_clock(wait);
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return Tried::locked;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Tried::failed;
    if (waited_file.file != nullptr && !at_path(*waited_file.file, *waited_file.path)) return Tried::taken_away;
    if (wait.stop.stop_requested()) {
      errno = ECANCELED;
      return Tried::failed;
    }
    const auto waited = clock.steady_now() - tries.began;
    if (wait.bound && waited >= *wait.bound) {
      errno = ETIMEDOUT;
      return Tried::failed;
    }
    if (!tries.told && waited >= wait.tell_after) {
      tries.told = true;
      if (wait.waiting) wait.waiting(file_lock_holder(fd));
    }
    if (!(wait.sleep ? wait.sleep(wait.pause, wait.stop) : sleep_unless_stopped(wait.pause, wait.stop))) {
      errno = ECANCELED;
      return Tried::failed;
    }
  }
}

// Takes the lock of `operation` on `fd` (open on `file`, to be at `path`), as a plain flock
// or in tries (`tries` kept across the files of one wait).
Tried lock_fd(int fd, int operation, const LockWait* wait, Tries& tries, const LockedFile& file,
              const std::filesystem::path& path) {
  if (wait != nullptr) return tries_on(fd, operation, *wait, tries, {&file, &path});
  int result = 0;
  while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return result == 0 ? Tried::locked : Tried::failed;
}

// Closes `fd`, keeping the errno of the failure that led to it.
void close_keeping_errno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

std::optional<FileLock> lock_with(const std::filesystem::path& path, int operation,
                                  std::optional<FileLock> (*make)(int, const LockedFile&),
                                  const LockWait* wait = nullptr) {
  Tries tries(wait);
  for (;;) {
    const int fd = open_lock_file(path);
    if (fd < 0) return std::nullopt;
    LockedFile file;
    if (!locked_file_of(fd, file)) {
      close_keeping_errno(fd);
      return std::nullopt;
    }
    const Tried tried = lock_fd(fd, operation, wait, tries, file, path);
    if (tried == Tried::failed) {
      close_keeping_errno(fd);
      return std::nullopt;
    }
    if (tried == Tried::locked && at_path(file, path)) return make(fd, file);
    // Taken, or waited for, on a file that is gone from the path: the lock file of that
    // name is taken anew (made again when missing).
    ::close(fd);
  }
}

int operation_of(FileLock::Mode mode) { return mode == FileLock::Mode::shared ? LOCK_SH : LOCK_EX; }

}  // namespace

std::optional<FileLock> FileLock::try_take(const std::filesystem::path& path, Mode mode) {
  return lock_with(path, operation_of(mode) | LOCK_NB,
                   [](int fd, const LockedFile& file) { return std::optional<FileLock>(FileLock(fd, file, false)); });
}

std::optional<FileLock> FileLock::take(const std::filesystem::path& path, Mode mode) {
  return lock_with(path, operation_of(mode),
                   [](int fd, const LockedFile& file) { return std::optional<FileLock>(FileLock(fd, file, false)); });
}

std::optional<FileLock> FileLock::take(const std::filesystem::path& path, Mode mode, const LockWait& wait) {
  return lock_with(
      path, operation_of(mode),
      [](int fd, const LockedFile& file) { return std::optional<FileLock>(FileLock(fd, file, false)); }, &wait);
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(other.file_), kept_(other.kept_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    file_ = other.file_;
    kept_ = other.kept_;
  }
  return *this;
}

bool FileLock::held_at(const std::filesystem::path& path) const { return fd_ >= 0 && at_path(file_, path); }

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  // Closing the file gives the lock back; the file a KeptLockFile keeps stays open.
  if (kept_) {
    ::flock(fd_, LOCK_UN);
  } else {
    ::close(fd_);
  }
  fd_ = -1;
}

std::optional<FileLock> KeptLockFile::take(FileLock::Mode mode, const LockWait& wait) {
  const int operation = operation_of(mode);
  Tries tries(&wait);
  for (;;) {
    if (fd_ < 0) {
      fd_ = open_lock_file(path_);
      if (fd_ < 0) return std::nullopt;
      if (!locked_file_of(fd_, file_)) {
        close_keeping_errno(std::exchange(fd_, -1));
        return std::nullopt;
      }
    }
    int result = 0;
    while ((result = ::flock(fd_, operation | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
      if (errno != EWOULDBLOCK) {
        close_keeping_errno(std::exchange(fd_, -1));
        return std::nullopt;
      }
      // Another holds the file kept. It is waited for only while it is the file at the
      // path: a copy stopped while it holds a lock file taken away since (before the wait or
      // during it) holds a file that no copy locks any more, and the path's file is free.
      if (!at_path(file_, path_)) {
        let_go();
        continue;
      }
      // The file stays open when the wait ends without the lock (errno says why).
      const Tried tried = tries_on(fd_, operation, wait, tries, {&file_, &path_});
      if (tried == Tried::failed) return std::nullopt;
      if (tried == Tried::taken_away) {
        let_go();
        continue;
      }
    }
    if (at_path(file_, path_)) return FileLock(fd_, file_, true);
    // Locked on a file that is gone from the path (taken away while the lock was waited
    // for, or since the last taking): the path's file is opened (made when missing) and
    // locked instead. Closing the file gives the lock back.
    let_go();
  }
}

void KeptLockFile::let_go() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool file_locked_elsewhere(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool lock_in_tries(int fd, int operation, const LockWait& wait) {
  Tries tries(&wait);
  return tries_on(fd, operation, wait, tries) == Tried::locked;
}

long file_lock_holder(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return 0;
  // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 08:02:1316237 0 EOF": the holder, then
  // the file's device (major and minor, in hex) and inode. A line after "->" is a waiter.
  std::ifstream locks("/proc/locks");
  const long self = static_cast<long>(::getpid());
  long found = 0;
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string word;
    std::string before;
    words >> word;  // the number of the lock
    bool waiter = false;
    while (words >> word) {
      if (word == "->") waiter = true;
      unsigned major_number = 0;
      unsigned minor_number = 0;
      unsigned long long inode = 0;
      char end = 0;
      if (std::sscanf(word.c_str(), "%x:%x:%llu%c", &major_number, &minor_number, &inode, &end) == 3) {
        const long holder = std::strtol(before.c_str(), nullptr, 10);
        if (!waiter && holder > 0 && major_number == major(info.st_dev) && minor_number == minor(info.st_dev) &&
            inode == static_cast<unsigned long long>(info.st_ino)) {
          // Another process's lock rather than one of this process's own files.
          if (holder != self) return holder;
          found = holder;
        }
        break;
      }
      before = word;
    }
  }
  return found;
}

long file_lock_holder(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  const long holder = file_lock_holder(fd);
  ::close(fd);
  return holder;
}

std::string lock_holder_text(long holder) {
  std::string text = "另一个本程序";
  if (holder > 0) text += "（进程 " + std::to_string(holder) + "）";
  return text;
}

}  // namespace tavrilo::platform
