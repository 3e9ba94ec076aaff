#include "items/backup_generations.h"

#include "items/backup_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavrilo::items {
namespace fs = std::filesystem;

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool read_some(int fd, std::string& block, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    got = static_cast<std::size_t>(n);
    return true;
  }
}

bool name_taken(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

bool backup_same_file(const fs::path& a, const fs::path& b) {
  struct stat first {}, second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  if (!S_ISREG(first.st_mode) || !S_ISREG(second.st_mode)) return false;
  if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return true;
  if (first.st_size != second.st_size || first.st_mtim.tv_sec != second.st_mtim.tv_sec ||
      first.st_mtim.tv_nsec != second.st_mtim.tv_nsec) {
    return false;
  }
  // A copy keeps the time of its file; only then are the bytes compared.
  Fd left{::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  Fd right{::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (left.fd < 0 || right.fd < 0) return false;
  std::string one(1 << 16, '\0'), two(1 << 16, '\0');
  for (;;) {
    std::size_t got_one = 0, got_two = 0;
    if (!read_some(left.fd, one, got_one) || !read_some(right.fd, two, got_two)) return false;
    // Regular files of one size give blocks of one size.
    if (got_one != got_two || one.compare(0, got_one, two, 0, got_two) != 0) return false;
    if (got_one == 0) return true;
  }
}

bool backup_keep_copy(const fs::path& file, const fs::path& kept) {
  if (::link(file.c_str(), kept.c_str()) == 0) return true;
  // A file already there is never replaced by a copy.
  if (errno == EEXIST) return false;
  // No second names here (FAT or exFAT sticks, some network shares): a copy, written
  // whole under a temporary name first, with the file's time.
  Fd source{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (source.fd < 0) return false;
  struct stat info {};
  if (::fstat(source.fd, &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  std::optional<platform::TemporaryFile> copy = platform::TemporaryFile::create(kept);
  if (!copy) return false;
  std::string block(1 << 20, '\0');
  for (;;) {
    std::size_t got = 0;
    if (!read_some(source.fd, block, got)) return false;
    if (got == 0) break;
    if (!copy->write(std::string_view(block.data(), got))) return false;
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ::futimens(copy->fd(), times);
  return copy->sync() && copy->commit();
}

bool backup_commit_keeping_generations(platform::TemporaryFile& file) {
  const fs::path& target = file.target();
  struct stat info {};
  const bool replaces = ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  // A replacement cut short after generation 1 was made keeps it: it is the file itself.
  if (replaces && !backup_same_file(backup_generation_path(target, 1), target)) {
    // The first free generation takes the one before it, and so on down to 1; only with
    // every generation taken does the oldest go. A gap a kill left is filled, not widened.
    int free = 1;
    while (free <= kBackupGenerations && name_taken(backup_generation_path(target, free))) ++free;
    if (free > kBackupGenerations) {
      free = kBackupGenerations;
      ::unlink(backup_generation_path(target, free).c_str());
    }
    for (int n = free - 1; n >= 1; --n) {
      ::rename(backup_generation_path(target, n).c_str(), backup_generation_path(target, n + 1).c_str());
    }
    // A generation that cannot be made does not hold the new list back: the newest list
    // is what a restart needs.
    backup_keep_copy(target, backup_generation_path(target, 1));
  }
  return file.commit();
}

}  // namespace tavrilo::items
