#include "items/backup_file_reader.h"

#include "items/backup_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrilo::items {
namespace {

// The size of the blocks read: a couple of hundred lines of typical records, in a buffer
// that stays in the processor's cache while its lines are deciphered.
constexpr std::size_t kBlockBytes = std::size_t{1} << 18;

}  // namespace

BackupFileReader::~BackupFileReader() {
  if (own_fd_ && fd_ >= 0) ::close(fd_);
}

bool BackupFileReader::open(const std::filesystem::path& path) {
  // Opened without waiting: a FIFO would otherwise block the open until a writer came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  if (!read_from(fd, 0)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  own_fd_ = true;
  return true;
}

bool BackupFileReader::read_from(int fd, std::uint64_t offset) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  // A device (/dev/zero) would be read without end, a FIFO or socket might never answer.
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (own_fd_ && fd_ >= 0) ::close(fd_);
  fd_ = fd;
  own_fd_ = false;
  file_ = info;
  if (buffer_.size() < kBlockBytes) buffer_.resize(kBlockBytes);
  begin_ = filled_ = 0;
  buffer_offset_ = offset;
  at_end_ = false;
  return true;
}

bool BackupFileReader::fill() {
  // The unfinished line to the buffer's start, then as much as there is room for.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, filled_ - begin_);
    buffer_offset_ += begin_;
    filled_ -= begin_;
    begin_ = 0;
  }
  if (filled_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer_.data() + filled_, buffer_.size() - filled_,
                              static_cast<off_t>(buffer_offset_ + filled_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) at_end_ = true;
    if (sink_ && n > 0) sink_(std::string_view(buffer_.data() + filled_, static_cast<std::size_t>(n)));
    filled_ += static_cast<std::size_t>(n);
    return true;
  }
}

BackupFileReader::Step BackupFileReader::next(Line& line) {
  line = {};
  for (;;) {
    const std::string_view held(buffer_.data() + begin_, filled_ - begin_);
    const std::size_t end = held.find('\n');
    if (end != std::string_view::npos || (at_end_ && !held.empty())) {
      std::string_view text = held.substr(0, end);
      line.ended = end != std::string_view::npos;
      line.offset = buffer_offset_ + begin_;
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      line.text = text;
      begin_ += line.ended ? end + 1 : held.size();
      return Step::line;
    }
    if (at_end_) return Step::end;
    if (held.size() > kMaxRecordLineBytes) {
      // No record is this long: the rest of the line is passed over block by block.
      line.offset = buffer_offset_ + begin_;
      line.too_long = true;
      for (;;) {
        buffer_offset_ += filled_;
        begin_ = filled_ = 0;
        if (!fill()) return Step::failed;
        const std::size_t found = std::string_view(buffer_.data(), filled_).find('\n');
        if (found != std::string_view::npos) {
          begin_ = found + 1;
          return Step::line;
        }
        if (at_end_) {
          line.ended = false;
          return Step::line;
        }
      }
    }
    if (!fill()) return Step::failed;
  }
}

}  // namespace tavrilo::items
