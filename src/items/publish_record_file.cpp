/*
 * Opens the publish record's file for reading and appending without blocking and without following
 * a link, and accepts only a regular file. When the opened file's device and inode differ from the
 * one known, it becomes the known file, unread and with no lines.
 */
#include "items/publish_record_file.h"

#include "platform/write_failures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavrilo::items {

int record_open_failure(const std::filesystem::path& path, int error) {
  // Refused with a writable parent folder means the file itself refuses writing.
  if ((error == EACCES || error == EPERM) && ::access(path.parent_path().c_str(), W_OK) == 0) {
    return platform::kFileNotWritable;
  }
  return error;
}

bool record_is_link(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool PublishRecordFile::open(int& error) {
  if (fd_ >= 0) return true;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    error = record_open_failure(path_, errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A directory gives EISDIR; any other failure gives errno, or EINVAL when errno is zero.
    error = S_ISDIR(info.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
    close();
    return false;
  }
  if (!is(info)) {
    // Not the file read before: made since, written anew by another copy, or put there by
    // another hand.
    know(info);
    // Zeroed so that the next reading takes the new file whole.
    known_bytes = 0;
    lines = 0;
  }
  return true;
}

void PublishRecordFile::close() {
  if (fd_ >= 0) ::close(fd_);
  // Reset, so that open opens again and a second close does nothing.
  fd_ = -1;
}

}  // namespace tavrilo::items
