#include "items/publish_record_files.h"

#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;

// One lock of the system's list: "1: POSIX  ADVISORY  WRITE 4242 fe:00:1316237 120 120"
// (a holder; a line with "->" is a waiter), the range's end "EOF" for a lock to the end.
struct ListedLock {
  long pid = 0;
  bool write = false;
  long long start = 0;
  long long end = -1;  // -1: to the end of the file
};

// The locks held on `file`; nothing when the list cannot be read.
std::optional<std::vector<ListedLock>> locks_on(const RecordFileId& file) {
  std::ifstream list("/proc/locks");
  if (!list) return std::nullopt;
  std::vector<ListedLock> found;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream words(line);
    std::vector<std::string> word;
    for (std::string w; words >> w;) word.push_back(w);
    if (word.size() < 2 || word[1] == "->") continue;
    for (std::size_t at = 2; at + 2 < word.size(); ++at) {
      unsigned major_number = 0;
      unsigned minor_number = 0;
      unsigned long long inode = 0;
      char end = 0;
      if (std::sscanf(word[at].c_str(), "%x:%x:%llu%c", &major_number, &minor_number, &inode, &end) != 3) continue;
      if (major_number == major(file.device) && minor_number == minor(file.device) &&
          inode == static_cast<unsigned long long>(file.inode)) {
        ListedLock lock;
        lock.pid = std::strtol(word[at - 1].c_str(), nullptr, 10);
        lock.write = word[at - 2] == "WRITE";
        lock.start = std::strtoll(word[at + 1].c_str(), nullptr, 10);
        lock.end = word[at + 2] == "EOF" ? -1 : std::strtoll(word[at + 2].c_str(), nullptr, 10);
        found.push_back(lock);
      }
      break;
    }
  }
  return found;
}

}  // namespace

RecordFileId record_file_id(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, true};
}

std::optional<bool> record_file_locked(const RecordFileId& file) {
  if (!file.known) return false;
  const std::optional<std::vector<ListedLock>> locks = locks_on(file);
  if (!locks) return std::nullopt;
  return !locks->empty();
}

long record_file_write_holder(const RecordFileId& file, long long at) {
  if (!file.known) return 0;
  const std::optional<std::vector<ListedLock>> locks = locks_on(file);
  if (!locks) return 0;
  const long self = static_cast<long>(::getpid());
  for (const ListedLock& lock : *locks) {
    if (!lock.write || lock.pid <= 0 || lock.pid == self || lock.start > at || (lock.end >= 0 && lock.end < at)) {
      continue;
    }
    return lock.pid;
  }
  return 0;
}

bool record_file_named_again(const fs::path& from, const fs::path& name) {
  const RecordFileId file = record_file_id(from);
  if (!file.known) return false;
  if (record_file_id(name) == file) return true;
  // A name of its own first, then moved over `name` at once: `name` never names nothing
  // while it named something.
  const fs::path linking = fs::path(name.string() + ".naming");
  ::unlink(linking.c_str());
  if (::link(from.c_str(), linking.c_str()) != 0) return false;
  if (::rename(linking.c_str(), name.c_str()) != 0) {
    const int failed = errno;
    ::unlink(linking.c_str());
    errno = failed;
    return false;
  }
  return true;
}

}  // namespace tavrilo::items
