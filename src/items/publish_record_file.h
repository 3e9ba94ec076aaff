#pragma once
// The publish record's file as this copy holds it open, with the turn at it
// (publish_record_lock.h): which file it is (its device and inode), how far this copy read
// or wrote it, how many lines it holds, and the buffer its readings go through (kept, so
// that its memory stays touched). Another copy may write the file anew, take it away or put
// a link in its place: a file opened that is not the one known starts unread, and is read
// whole.
//
// Needs: the file's name. Offers: PublishRecordFile; why a file cannot be opened for
// writing (record_open_failure); whether a name is a link (record_is_link).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace tavrilo::items {

// About the bytes of an entry's line with its versions, to make room for the entries of a
// file of a size.
inline constexpr std::uint64_t kRecordLineBytesAbout = 300;

// Why `path` cannot be opened for writing with `error`: a file that may not be written in
// a folder that may is told as such, not as a read-only folder.
int record_open_failure(const std::filesystem::path& path, int error);
// Whether `path` names a symbolic link.
bool record_is_link(const std::filesystem::path& path);

class PublishRecordFile {
 public:
  explicit PublishRecordFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~PublishRecordFile() { close(); }
  PublishRecordFile(const PublishRecordFile&) = delete;
  PublishRecordFile& operator=(const PublishRecordFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The file open for reading and appending; -1 when it is not.
  int fd() const { return fd_; }
  // Opens the file its name gives (when it is not open), without waiting, so that a FIFO
  // put where the file belongs cannot block, and never through a link: a regular file, or
  // false with `error` set.
  bool open(int& error);
  void close();
  // Closed and no longer known: the next opening reads it whole.
  void forget() {
    close();
    device_ = 0;
    inode_ = 0;
  }
  // Whether `info` is the file known.
  bool is(const struct stat& info) const {
    return static_cast<std::uint64_t>(info.st_ino) == inode_ && static_cast<std::uint64_t>(info.st_dev) == device_;
  }
  // The file known is `info`'s.
  void know(const struct stat& info) {
    device_ = static_cast<std::uint64_t>(info.st_dev);
    inode_ = static_cast<std::uint64_t>(info.st_ino);
  }

  std::uint64_t known_bytes = 0;  // the bytes of the file read or written so far
  std::uint64_t lines = 0;        // the lines it holds
  std::string read_buffer;

 private:
  const std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

}  // namespace tavrilo::items
