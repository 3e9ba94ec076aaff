#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::optional<FileLock> lock_with(const std::filesystem::path& path, int operation,
                                  std::optional<FileLock> (*make)(int)) {
  for (;;) {
    const int fd = open_lock_file(path);
    if (fd < 0) return std::nullopt;
    int result = 0;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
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

}  // namespace tavrilo::platform
