// The publish record's file: read at the start, appended to by the record's writer thread
// under a lock that every copy of the program on the folder takes, caught up with what
// other copies appended, and written anew (atomically) when most of its lines are
// superseded or it was not fully understood.

#include "items/publish_record.h"
#include "items/backup_generations.h"
#include "items/publish_record_state.h"
#include "items/whole_day_file.h"
#include "platform/file_lock.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadPiece = 1 << 20;
// Entries written into one piece of a rewrite: the record's lock is let go between pieces.
constexpr std::size_t kRewritePieceEntries = 2048;

// Reads `fd` from `offset` to its end into `reader`, through `buffer`; false with errno
// set on a failed read.
bool read_into(int fd, std::uint64_t offset, PublishRecordReader& reader, std::string& buffer) {
  buffer.resize(kReadPiece);
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    offset += static_cast<std::uint64_t>(got);
  }
}

// Where a file found not as this program writes it is kept: beside it, named for the
// moment it was found.
fs::path kept_aside_path(const fs::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  fs::path aside = file;
  aside.replace_filename(file.stem().string() + ".kept-" + stamp + file.extension().string());
  for (int n = 2; fs::exists(fs::symlink_status(aside)); ++n) {
    aside.replace_filename(file.stem().string() + ".kept-" + stamp + "-" + std::to_string(n) +
                           file.extension().string());
  }
  return aside;
}

}  // namespace

// ---- the start ----------------------------------------------------------------------------------

PublishRecord::PublishRecord(std::filesystem::path file) : PublishRecord() {
  State& s = *state_;
  s.file = std::move(file);
  s.lock_file = s.file;
  s.lock_file.replace_extension(".lock");
  s.read_at_start();
  if (!s.unreadable) s.writer = std::thread([&s] { s.writer_run(); });
}

PublishRecord::~PublishRecord() {
  State& s = *state_;
  if (s.writer.joinable()) {
    {
      std::lock_guard guard(s.lock);
      s.stopping = true;
    }
    s.wake.notify_all();
    s.writer.join();
  }
  s.close_file();
}

void PublishRecord::State::refuse_writing(int error) {
  unreadable = true;
  platform::log_line("发布记录无法读取，不会写入：" + platform::gbk_name(file) + "（错误号 " + std::to_string(error) +
                     "）");
}

void PublishRecord::State::read_at_start() {
  const int read_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (read_fd < 0) {
    // Nothing yet: the first change makes the file.
    if (errno == ENOENT) return;
    refuse_writing(errno);
    return;
  }
  struct stat info {};
  PublishRecordReader reader([this](const PublishRecordLine& line) { apply(line); }, true);
  bool read = ::fstat(read_fd, &info) == 0 && S_ISREG(info.st_mode);
  {
    std::lock_guard guard(lock);
    if (read) {
      // Room for about as many entries as a file of this size holds, so that the indexes
      // are not rebuilt while they fill.
      const auto expected = static_cast<std::size_t>(info.st_size) / 300;
      entries.reserve(expected);
      by_number.reserve(expected);
      by_title.reserve(expected);
      by_version.reserve(3 * expected);
    }
    read = read && read_into(read_fd, 0, reader, read_buffer);
    if (read) reader.finish();
  }
  const int read_error = errno;
  ::close(read_fd);
  if (!read) {
    // A file that exists but cannot be read (a folder in its place, no right to read it)
    // may hold the only memory of a save: it is never written over.
    std::lock_guard guard(lock);
    clear();
    refuse_writing(read_error);
    return;
  }
  device = static_cast<std::uint64_t>(info.st_dev);
  inode = static_cast<std::uint64_t>(info.st_ino);
  // A part of a line after the last whole one is what a write cut short left: the writer
  // takes it off before it appends.
  known_bytes = reader.whole_end();
  file_lines = reader.lines();
  file_unended = reader.unended();

  std::lock_guard guard(lock);
  if (!reader.understood()) {
    // Before anything is written, the file is kept as it was found; the record goes on
    // with every line that could be read.
    const fs::path aside = kept_aside_path(file);
    if (backup_keep_copy(file, aside)) {
      platform::sync_folder(aside.parent_path());
      problem = "发布记录文件 " + platform::gbk_name(file) + " 有本程序不能完全读懂的内容（" + reader.problem() +
                "），能读的记录已读入；原文件已原样保留为 " + platform::gbk_name(aside);
      rewrite_wanted = true;
    } else {
      // It can be kept neither aside nor as it is: it is never written over.
      problem = "发布记录文件 " + platform::gbk_name(file) + " 有本程序不能完全读懂的内容（" + reader.problem() +
                "），且无法另存原文件，发布记录将不再写入";
      unreadable = true;
    }
    platform::log_line(problem);
  }
  // The first format is rewritten in the journal's before anything is appended; so is a
  // file most of whose lines are superseded.
  if (reader.first_format() || compaction_due()) rewrite_wanted = true;
}

// ---- the writer ---------------------------------------------------------------------------------

void PublishRecord::State::writer_run() {
  std::unique_lock guard(lock);
  bool attempt_due = true;  // false after a failed attempt, until there is something new
  std::uint64_t attempted_through = 0;
  for (;;) {
    wake.wait(guard, [&] {
      if (queued > attempted_through || failed_through < attempted_through) attempt_due = true;
      return stopping || (attempt_due && (!pending.empty() || rewrite_wanted));
    });
    if (pending.empty() && !rewrite_wanted) return;  // the end, everything written
    // Two buffers taking turns: the lines of the next changes go into the one just
    // written, whose memory is in use already.
    spare.clear();
    std::string batch;
    batch.swap(pending);
    pending.swap(spare);
    const std::uint64_t through = queued;
    attempted_through = through;
    guard.unlock();
    int error = 0;
    const bool ok = write_out(batch, error);
    guard.lock();
    if (ok) {
      written = through;
      if (compaction_due()) rewrite_wanted = true;
      spare.swap(batch);
    } else {
      // Kept, in their order, for the next attempt: a later change or a flush.
      batch += pending;
      pending.swap(batch);
      failed_through = through;
      failed_error = error;
      attempt_due = false;
    }
    done.notify_all();
    guard.unlock();
    if (ok) {
      platform::write_failure_report().succeeded(file);
    } else {
      platform::log_line("发布记录写入失败：" + platform::gbk_name(file) + "（" +
                         platform::write_failure_reason(error) + "）");
      platform::write_failure_report().failed(file, error);
    }
    guard.lock();
    if (stopping && !ok) return;
  }
}

bool PublishRecord::State::wait_written(std::uint64_t change) {
  if (change == 0) return true;
  std::unique_lock guard(lock);
  if (unreadable) {
    guard.unlock();
    platform::write_failure_report().failed(file, platform::kUnreadableOriginal);
    return false;
  }
  done.wait(guard, [&] { return written >= change || failed_through >= change; });
  return written >= change;
}

bool PublishRecord::flush() {
  State& s = *state_;
  std::uint64_t change = 0;
  {
    std::lock_guard guard(s.lock);
    if (s.file.empty() || s.written >= s.queued) return true;
    change = s.queued;
    // Another attempt at what failed before.
    s.failed_through = s.written;
  }
  s.wake.notify_one();
  return s.wait_written(change);
}

std::string PublishRecord::write_problem() const {
  std::lock_guard guard(state_->lock);
  if (state_->unreadable) return platform::write_failure_reason(platform::kUnreadableOriginal);
  if (state_->failed_error == 0 || state_->written >= state_->failed_through) return {};
  return platform::write_failure_reason(state_->failed_error);
}

bool PublishRecord::State::open_file(int& error) {
  if (fd >= 0) return true;
  // Opened without waiting, so that a FIFO put where the file belongs cannot block.
  fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    error = errno;
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = errno != 0 ? errno : EINVAL;
    close_file();
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_dev) != device || static_cast<std::uint64_t>(info.st_ino) != inode) {
    // Not the file read before: made since, or written anew by another copy.
    device = static_cast<std::uint64_t>(info.st_dev);
    inode = static_cast<std::uint64_t>(info.st_ino);
    known_bytes = 0;
    file_lines = 0;
    file_unended = false;
  }
  return true;
}

void PublishRecord::State::close_file() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool PublishRecord::State::catch_up(const std::string& batch, int& error) {
  struct stat by_name {};
  if (::stat(file.c_str(), &by_name) != 0 || static_cast<std::uint64_t>(by_name.st_ino) != inode ||
      static_cast<std::uint64_t>(by_name.st_dev) != device) {
    // Written anew by another copy (or taken away): the file of that name is the record.
    close_file();
    if (!open_file(error)) return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
    return false;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size == known_bytes) return true;
  const bool whole = size < known_bytes || known_bytes == 0;
  const std::uint64_t from = whole ? 0 : known_bytes;
  // What another copy wrote joins what this one knows; nothing this copy knows is dropped
  // for a file that lacks it (a later rewrite puts it back). It is read before the memory's
  // lock is taken: that lock never waits for the disk.
  std::vector<PublishRecordLine> lines;
  PublishRecordReader reader([&](const PublishRecordLine& line) { lines.push_back(line); }, whole);
  if (!read_into(fd, from, reader, read_buffer)) {
    error = errno;
    return false;
  }
  reader.finish();
  if (!lines.empty()) {
    std::lock_guard guard(lock);
    for (const PublishRecordLine& line : lines) apply(line);
    // This copy's own changes came later than what it just read: they stand.
    PublishRecordReader own([&](const PublishRecordLine& line) { apply(line); }, false);
    own.feed(batch);
    own.feed(pending);
    own.finish();
  }
  const std::uint64_t whole_end = from + reader.whole_end();
  if (whole_end < size) {
    // A line cut short by a copy that was killed while it wrote.
    if (::ftruncate(fd, static_cast<off_t>(whole_end)) != 0) {
      error = errno;
      return false;
    }
    size = whole_end;
  }
  known_bytes = size;
  file_lines = whole ? reader.lines() : file_lines + reader.lines();
  if (reader.bytes() > 0) file_unended = reader.unended();
  return true;
}

bool PublishRecord::State::write_out(const std::string& batch, int& error) {
  std::optional<platform::FileLock> shared = platform::FileLock::take(lock_file, platform::FileLock::Mode::exclusive);
  if (!shared) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  if (!open_file(error) || !catch_up(batch, error)) return false;
  bool rewrite_now = false;
  {
    std::lock_guard guard(lock);
    rewrite_now = rewrite_wanted;
  }
  if (rewrite_now) {
    // The batch's changes are in memory, so in the file written anew.
    if (!rewrite(error)) return false;
    std::lock_guard guard(lock);
    rewrite_wanted = false;
    return true;
  }
  if (batch.empty()) return true;
  std::string head;
  if (known_bytes == 0) {
    head = kPublishRecordHeader;
    head += '\n';
  } else if (file_unended) {
    head = "\n";
  }
  const std::uint64_t before = known_bytes;
  const bool put = (head.empty() || backup_part_write(fd, head)) && backup_part_write(fd, batch) && ::fdatasync(fd) == 0;
  if (!put) {
    error = errno != 0 ? errno : EIO;
    // Nothing half-written stays behind: a full disk may have taken part of the batch.
    if (::ftruncate(fd, static_cast<off_t>(before)) != 0) file_unended = true;
    return false;
  }
  known_bytes += head.size() + batch.size();
  file_lines += static_cast<std::uint64_t>(std::count(batch.begin(), batch.end(), '\n'));
  file_unended = false;
  return true;
}

bool PublishRecord::State::rewrite(int& error) {
  // The living entries, the oldest change first: the order a reading gives them again.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  {
    std::lock_guard guard(lock);
    order.reserve(live());
    for (std::uint32_t at = 0; at < entries.size(); ++at) {
      if (entries[at].alive()) order.emplace_back(entries[at].order, at);
    }
  }
  std::sort(order.begin(), order.end());
  std::size_t next = 0;
  std::uint64_t lines = 0;
  bool header = true;
  std::string keys;
  const platform::ChunkSource source = [&](std::string& chunk) {
    if (header) {
      chunk += kPublishRecordHeader;
      chunk += '\n';
      header = false;
    }
    // An entry changed meanwhile is written as it stands now; its change is appended
    // after the rewrite as well, so the file ends as the memory.
    std::lock_guard guard(lock);
    const std::size_t end = std::min(order.size(), next + kRewritePieceEntries);
    for (; next < end; ++next) {
      const RecordEntry& entry = entries[order[next].second];
      if (!entry.alive()) continue;
      publish_record_line_write(chunk, keys, entry);
      ++lines;
    }
    return next < order.size();
  };
  if (!platform::write_file_atomically_chunks(file, source, false, &error)) {
    if (error == 0) error = EIO;
    return false;
  }
  close_file();
  device = 0;
  inode = 0;
  if (!open_file(error)) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
    return false;
  }
  known_bytes = static_cast<std::uint64_t>(info.st_size);
  file_lines = lines;
  file_unended = false;
  return true;
}

}  // namespace tavrilo::items
