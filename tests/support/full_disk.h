#pragma once
// The disk, full for a while: the writer it gives writes half of what it is given and fails
// with ENOSPC while `full` is set, and writes everything otherwise. The writers of the
// program's own files (the publish record, the backups) take it in place of theirs.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <string_view>

namespace tavrilo::test {

struct FullDisk {
  std::atomic<bool> full{false};
  std::atomic<int> attempts{0};

  std::function<bool(int fd, std::string_view part)> writer() {
    return [this](int fd, std::string_view part) {
      if (!full) return write_all(fd, part);
      ++attempts;
      write_all(fd, part.substr(0, part.size() / 2));
      errno = ENOSPC;
      return false;
    };
  }

  static bool write_all(int fd, std::string_view part) {
    while (!part.empty()) {
      const ssize_t n = ::write(fd, part.data(), part.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      part.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

}  // namespace tavrilo::test
