#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether `fd` is still the file at `path`: one removed or replaced while the lock was
// waited for is a file no other copy will ever lock again.
bool still_there(int fd, const std::filesystem::path& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Takes the lock of `operation` on `fd`, as a plain flock or in tries: 0, or -1 with errno.
int lock_fd(int fd, int operation, const LockWait* wait) {
  if (wait != nullptr) return lock_in_tries(fd, operation, *wait) ? 0 : -1;
  int result = 0;
  while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return result;
}

std::optional<FileLock> lock_with(const std::filesystem::path& path, int operation,
                                  std::optional<FileLock> (*make)(int), const LockWait* wait = nullptr) {
  for (;;) {
    const int fd = open_lock_file(path);
    if (fd < 0) return std::nullopt;
    if (lock_fd(fd, operation, wait) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return std::nullopt;
    }
    if (still_there(fd, path)) return make(fd);
    // Taken on a file that is gone from the path: the lock file of that name is taken
    // anew (made again when missing).
    ::close(fd);
  }
}

}  // namespace

std::optional<FileLock> FileLock::try_take(const std::filesystem::path& path, Mode mode) {
  return lock_with(path, (mode == Mode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB,
                   [](int fd) { return std::optional<FileLock>(FileLock(fd)); });
}

std::optional<FileLock> FileLock::take(const std::filesystem::path& path, Mode mode) {
  return lock_with(path, mode == Mode::shared ? LOCK_SH : LOCK_EX,
                   [](int fd) { return std::optional<FileLock>(FileLock(fd)); });
}

std::optional<FileLock> FileLock::take(const std::filesystem::path& path, Mode mode, const LockWait& wait) {
  return lock_with(
      path, mode == Mode::shared ? LOCK_SH : LOCK_EX, [](int fd) { return std::optional<FileLock>(FileLock(fd)); },
      &wait);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool FileLock::held_at(const std::filesystem::path& path) const { return fd_ >= 0 && still_there(fd_, path); }

FileLock::~FileLock() {
  // Closing the file gives the lock back.
  if (fd_ >= 0) ::close(fd_);
}

bool file_locked_elsewhere(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool lock_in_tries(int fd, int operation, const LockWait& wait) {
  const Clock& clock = wait.clock != nullptr ? *wait.clock : system_clock();
  const auto began = clock.steady_now();
  bool told = false;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (wait.stop.stop_requested()) {
      errno = ECANCELED;
      return false;
    }
    const auto waited = clock.steady_now() - began;
    if (wait.bound && waited >= *wait.bound) {
      errno = ETIMEDOUT;
      return false;
    }
    if (!told && waited >= wait.tell_after) {
      told = true;
      if (wait.waiting) wait.waiting(file_lock_holder(fd));
    }
    if (!(wait.sleep ? wait.sleep(wait.pause, wait.stop) : sleep_unless_stopped(wait.pause, wait.stop))) {
      errno = ECANCELED;
      return false;
    }
  }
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
