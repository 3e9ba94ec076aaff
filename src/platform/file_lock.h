#pragma once
// Advisory locks (flock) between copies of the program: held while the object lives and
// given back by the system when the process ends however it ends, so a killed copy never
// leaves a lock behind.

#include <filesystem>
#include <optional>

namespace tavrilo::platform {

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

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Whether the locked file is still the one at `path` (another hand may have removed or
  // replaced it while the lock was held: a copy that opens the path then locks another
  // file).
  bool held_at(const std::filesystem::path& path) const;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// True when another copy holds an exclusive lock on `path` at this moment.
bool file_locked_elsewhere(const std::filesystem::path& path);

}  // namespace tavrilo::platform
