#pragma once
// Reading a backup file line by line through one buffer, so that a file of a million
// records never stands whole in memory. Only a regular file is read, opened so that
// nothing blocks: a FIFO or a device where a backup was listed is refused, not waited on
// or read without end. A line longer than any record is passed over without being held.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrilo::items {

class BackupFileReader {
 public:
  BackupFileReader() = default;
  ~BackupFileReader();
  BackupFileReader(const BackupFileReader&) = delete;
  BackupFileReader& operator=(const BackupFileReader&) = delete;

  // Opens `path` for reading; false (errno set) when it cannot be read or is no regular
  // file.
  bool open(const std::filesystem::path& path);
  // Reads through `fd` (a regular file the caller opened and keeps), from `offset`.
  bool read_from(int fd, std::uint64_t offset);
  // The file's size when it was opened.
  std::uint64_t size() const { return static_cast<std::uint64_t>(file_.st_size); }
  // The file as it was when it was opened (device, inode, size, times).
  const struct stat& file() const { return file_; }
  // Hands every byte read from now on to `sink` as well, once each and in file order
  // (lines passed over included).
  void set_byte_sink(std::function<void(std::string_view bytes)> sink) { sink_ = std::move(sink); }

  struct Line {
    std::string_view text;     // without its line end (LF, or CR LF); empty when too long
    std::uint64_t offset = 0;  // where the line begins in the file
    bool ended = true;         // false for a last line without its line end
    bool too_long = false;     // longer than kMaxRecordLineBytes: passed over, not held
  };
  enum class Step { line, end, failed };
  // The next line; `end` after the last, `failed` (errno set) when a read fails.
  Step next(Line& line);

 private:
  bool fill();

  int fd_ = -1;
  bool own_fd_ = false;
  struct stat file_ {};
  std::string buffer_;
  std::size_t begin_ = 0;         // the first byte not yet handed out
  std::size_t filled_ = 0;        // bytes of buffer_ holding file bytes
  std::uint64_t buffer_offset_ = 0;  // the file offset of buffer_[0]
  bool at_end_ = false;
  std::function<void(std::string_view bytes)> sink_;
};

}  // namespace tavrilo::items
