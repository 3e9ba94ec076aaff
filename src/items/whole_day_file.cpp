#include "items/whole_day_file.h"

#include "items/backup_file_reader.h"
#include "items/backup_text.h"
#include "web/record_scrambler.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tavrilo::items {

std::uint64_t backup_line_hash(std::string_view line) { return std::hash<std::string_view>{}(line); }

bool backup_part_write(int fd, std::string_view part) {
  while (!part.empty()) {
    const ssize_t n = ::write(fd, part.data(), part.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    part.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// The open file, closed (and so unlocked) however the append ends.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// True when the line whose text starts at `at` of `bytes` is `line` and ends there.
bool line_there(std::string_view bytes, std::string_view line) {
  if (bytes.size() < line.size() + 1 || bytes.substr(0, line.size()) != line) return false;
  const char after = bytes[line.size()];
  return after == '\n' || (after == '\r' && bytes.size() > line.size() + 1 && bytes[line.size() + 1] == '\n');
}

// True when the line that starts at `offset` of the file is `line` and ends there.
bool file_line_is(int fd, std::uint64_t offset, std::string_view line, std::string& scratch) {
  scratch.resize(line.size() + 2);
  std::size_t got = 0;
  while (got < scratch.size()) {
    const ssize_t n = ::pread(fd, scratch.data() + got, scratch.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return line_there(std::string_view(scratch.data(), got), line);
}

}  // namespace

// ---- the table ----------------------------------------------------------------------------

void WholeDayFile::LineTable::clear() {
  for (Part& part : parts_) part = Part{};
}

void WholeDayFile::LineTable::Part::place(std::uint64_t slot) {
  std::size_t at = home(slot & ~kPlaceEnd);
  while (cells[at] != 0) at = (at + 1) & (cells.size() - 1);
  cells[at] = slot;
}

void WholeDayFile::LineTable::insert(std::uint64_t hash, std::uint64_t offset) {
  const std::uint64_t mixed = mix(hash);
  Part& part = parts_[part_of(mixed)];
  // At most three quarters full.
  if ((part.count + 1) * 4 > part.cells.size() * 3) {
    std::vector<std::uint64_t> old = std::move(part.cells);
    part.size_bits = std::max(part.size_bits + 1, 4);
    part.cells.assign(std::size_t{1} << part.size_bits, 0);
    for (const std::uint64_t slot : old) {
      if (slot != 0) part.place(slot);
    }
  }
  part.place(tag_of(mixed) | (offset + 1));
  ++part.count;
}

// ---- the file -------------------------------------------------------------------------------

WholeDayFile::WholeDayFile(BackupLineHash hash, std::size_t chunk_bytes)
    : hash_(hash), chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)) {}

void WholeDayFile::forget() {
  known_ = false;
  covered_ = 0;
  digest_ = ByteDigest{};
  lines_.clear();
  list_revision_.reset();
}

bool WholeDayFile::left_as_it_was(const struct stat& info) const {
  const auto same = [](const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return static_cast<std::uint64_t>(info.st_size) == covered_ && same(info.st_mtim, left_modified_) &&
         same(info.st_ctim, left_changed_);
}

bool WholeDayFile::covered_part_digest_holds(int fd) const {
  // The digest took bytes that are no longer in the covered part (a cut), or missed some
  // that are (something wrote past the size seen): it no longer says what the part is.
  if (digest_.size() != covered_) return false;
  ByteDigest again;
  std::string block(std::min<std::uint64_t>(std::uint64_t{1} << 20, std::max<std::uint64_t>(covered_, 1)), '\0');
  while (again.size() < covered_) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), covered_ - again.size()));
    const ssize_t n = ::pread(fd, block.data(), want, static_cast<off_t>(again.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    again.add(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  return again.value() == digest_.value();
}

void WholeDayFile::note_left(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Times that match nothing: the next append looks at the file again.
    left_modified_ = left_changed_ = {-1, -1};
    return;
  }
  left_modified_ = info.st_mtim;
  left_changed_ = info.st_ctim;
}

bool WholeDayFile::append_new_lines(const std::filesystem::path& path, const ItemRows& records,
                                    const BackupPartWriter& writer, int* error, const ListChangeLog* changes,
                                    const platform::LockWait& wait) {
  appended_bytes_ = 0;
  const auto fail = [error](int number) {
    if (error != nullptr) *error = number == 0 ? EIO : number;
    return false;
  };
  OpenFile file;
  // Appends only; opened without waiting, so a FIFO where the file belongs cannot block,
  // and never through a link put where the file belongs (ELOOP: the write is refused and
  // told as such).
  file.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (file.fd < 0) return fail(errno);
  // Another copy of the program appends to the same file under the same lock; one stopped
  // while it holds it is waited for only as `wait` says.
  if (!platform::lock_in_tries(file.fd, LOCK_EX, wait)) return fail(errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(errno);
  if (!S_ISREG(info.st_mode)) return fail(EINVAL);
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  // The table holds places below 1 TiB: a bigger file is not appended to.
  if (size >= LineTable::kPlaceEnd) return fail(EFBIG);

  // Another file than the table's (a new day, a file put in its place), or the file
  // changed otherwise than by appends since this object left it (an editor saved it,
  // it was shortened): read whole. An append of another copy leaves the covered part as
  // it was (which takes reading it again whole to know), and only what follows it is
  // entered in the table.
  const bool same_file = known_ && path == path_ && info.st_dev == device_ && info.st_ino == inode_;
  if (!same_file ||
      (!left_as_it_was(info) && (size < covered_ || !covered_part_digest_holds(file.fd)))) {
    forget();
    path_ = path;
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  std::string compare;  // a line of the file read again
  const auto undo = [&](int number) {
    // The file goes back to what it held; the table no longer says what it holds.
    ::ftruncate(file.fd, static_cast<off_t>(size));
    forget();
    return fail(number);
  };
  // A line the file holds already is not entered again: a file of many equal lines would
  // otherwise make runs in the table that every look-up walks.
  const auto enter = [&](std::string_view text, std::uint64_t offset) {
    const std::uint64_t hash = hash_(text);
    if (!lines_.find(hash, [&](std::uint64_t at) { return file_line_is(file.fd, at, text, compare); })) {
      lines_.insert(hash, offset);
    }
  };
  // What the table does not cover yet: the whole file, or what another copy appended.
  if (covered_ < size) {
    BackupFileReader reader;
    if (!reader.read_from(file.fd, covered_)) return fail(errno);
    reader.set_byte_sink([this](std::string_view bytes) { digest_.add(bytes); });
    BackupFileReader::Line line;
    for (;;) {
      const BackupFileReader::Step step = reader.next(line);
      if (step == BackupFileReader::Step::end) break;
      if (step == BackupFileReader::Step::failed) {
        const int number = errno;
        forget();
        return fail(number);
      }
      if (!line.ended) {
        if (!line.too_long && !web::decipher_text(line.text, kBackupKey).empty()) {
          // A whole line without its end (an editor that drops the last line end): it
          // stays, ended, so that the next line starts a line of its own. A CR left
          // alone after it gets its LF.
          const std::string_view end = size - line.offset > line.text.size() ? kBackupLineEnd.substr(1) : kBackupLineEnd;
          errno = 0;
          if (!writer(file.fd, end)) return undo(errno);
          digest_.add(end);
          size += end.size();
          enter(line.text, line.offset);
          break;
        }
        // An append cut short: its half line goes, so the next line starts a line.
        if (::ftruncate(file.fd, static_cast<off_t>(line.offset)) != 0) {
          const int number = errno;
          forget();
          return fail(number);
        }
        size = line.offset;
        break;
      }
      if (line.too_long || line.text.empty()) continue;
      enter(line.text, line.offset);
    }
    covered_ = size;
  }
  known_ = true;

  // The lines the file lacks, in the list's order, written part by part. A line is
  // looked for in the file, or among the parts of this append not written yet.
  std::string part;
  std::string line;
  std::uint64_t written_end = size;  // the file's end once the parts so far are written
  const auto same = [&](std::uint64_t offset) {
    if (offset >= written_end) return line_there(std::string_view(part).substr(offset - written_end), line);
    return file_line_is(file.fd, offset, line, compare);
  };
  // The rows of a list the file held whole that its changes since left as they were have
  // their lines there already. Every row when the log cannot tell.
  std::optional<std::vector<ListChangeLog::RowRun>> changed;
  if (list_revision_ && changes != nullptr) changed = changes->rows_changed(*list_revision_, records.revision());
  const std::vector<ListChangeLog::RowRun> every = {{0, records.size()}};
  for (const ListChangeLog::RowRun& run : changed ? *changed : every) {
    const std::size_t end = std::min(run.first + run.count, records.size());
    for (std::size_t row = run.first; row < end; ++row) {
      line.clear();
      web::encipher_text_append(line, records[row], kBackupKey);
      if (line.empty()) continue;  // a record that makes no line
      const std::uint64_t hash = hash_(line);
      if (lines_.find(hash, same)) continue;
      if (written_end + part.size() >= LineTable::kPlaceEnd) return undo(EFBIG);
      lines_.insert(hash, written_end + part.size());
      part += line;
      part += kBackupLineEnd;
      if (part.size() >= chunk_bytes_) {
        errno = 0;
        if (!writer(file.fd, part)) return undo(errno);
        digest_.add(part);
        written_end += part.size();
        part.clear();
      }
    }
  }
  errno = 0;
  if (!part.empty() && !writer(file.fd, part)) return undo(errno);
  digest_.add(part);
  written_end += part.size();
  if (written_end > size && ::fdatasync(file.fd) != 0) return undo(errno);

  appended_bytes_ = written_end - size;
  covered_ = written_end;
  list_revision_ = records.revision();
  note_left(file.fd);
  return true;
}

}  // namespace tavrilo::items
