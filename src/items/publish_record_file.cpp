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
#include <optional>
#include <unordered_set>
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
// moment it was found and for its damage.
std::string damage_text(std::uint64_t damage) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, damage >>= 4) text[static_cast<std::size_t>(i)] = kDigits[damage & 15];
  return text;
}

fs::path kept_aside_path(const fs::path& file, std::uint64_t damage) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string lead = file.stem().string() + ".kept-" + stamp + "-" + damage_text(damage);
  fs::path aside = file;
  aside.replace_filename(lead + file.extension().string());
  for (int n = 2; fs::exists(fs::symlink_status(aside)); ++n) {
    aside.replace_filename(lead + "-" + std::to_string(n) + file.extension().string());
  }
  return aside;
}

// A copy kept earlier of the same damage, when there is one.
std::optional<fs::path> kept_before(const fs::path& file, std::uint64_t damage) {
  const std::string lead = file.stem().string() + ".kept-";
  std::string mark = "-";
  mark += damage_text(damage);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(lead) && name.find(mark) != std::string::npos && entry.is_regular_file(error)) {
      return entry.path();
    }
  }
  return std::nullopt;
}

// Copies the first `size` bytes of `fd` to `aside`, written whole under a temporary name
// and synced before it takes the name: a file of its own, which nothing done to the
// original afterwards changes.
bool keep_copy(int fd, std::uint64_t size, const fs::path& aside) {
  std::optional<platform::TemporaryFile> copy = platform::TemporaryFile::create(aside);
  if (!copy) return false;
  std::string block(kReadPiece, '\0');
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
    const ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (!copy->write(std::string_view(block.data(), static_cast<std::size_t>(got)))) return false;
    at += static_cast<std::uint64_t>(got);
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(copy->fd(), times);
  }
  return copy->sync() && copy->commit();
}

// Why `path` cannot be opened for writing with `error`: a file that may not be written in
// a folder that may is told as such, not as a read-only folder.
int open_failure(const fs::path& path, int error) {
  if ((error == EACCES || error == EPERM) && ::access(path.parent_path().c_str(), W_OK) == 0) {
    return platform::kFileNotWritable;
  }
  return error;
}

bool is_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Attempts at a lock that stays on the file at its path while it is held.
constexpr int kLockRounds = 1000;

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
  std::lock_guard io(s.io);
  s.close_file();
}

void PublishRecord::State::refuse_writing(int error) {
  unreadable = true;
  platform::log_line("发布记录无法读取，不会写入：" + platform::gbk_name(file) + "（" +
                     platform::write_failure_reason(error) + "）");
}

void PublishRecord::State::read_at_start() {
  int read_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (read_fd < 0 && errno == ELOOP && is_link(file)) {
    // A link where the file belongs: what it leads to is read, and the first write puts a
    // file of the program's own in the link's place (nothing is ever written through it).
    rewrite_wanted = true;
    platform::log_line("发布记录文件是符号链接，不经由它写入，将换成本程序自己的文件：" + platform::gbk_name(file));
    read_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (read_fd < 0) {
    // Nothing yet: the first change makes the file.
    if (errno == ENOENT) return;
    refuse_writing(errno);
    return;
  }
  struct stat info {};
  // Each line is put in while the next is read: the index slots it goes to are asked for
  // a line ahead, so that their cache misses overlap the next line's parsing.
  PublishRecordLine waiting;
  bool any_waiting = false;
  PublishRecordReader reader(
      [&](const PublishRecordLine& line) {
        if (!line.forgotten) prefetch_slots(line);
        if (any_waiting) apply(waiting);
        waiting = line;  // into the memory of the line before
        any_waiting = true;
      },
      true);
  bool read = ::fstat(read_fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!read && errno == 0) errno = EISDIR;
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
    if (read && any_waiting) apply(waiting);
  }
  const int read_error = errno;
  if (!read) {
    ::close(read_fd);
    // A file that exists but cannot be read (a folder in its place, no right to read it)
    // may hold the only memory of a save: it is never written over.
    std::lock_guard guard(lock);
    clear();
    refuse_writing(read_error != 0 ? read_error : EIO);
    return;
  }
  if (!rewrite_wanted) {
    device = static_cast<std::uint64_t>(info.st_dev);
    inode = static_cast<std::uint64_t>(info.st_ino);
    // A part of a line after the last whole one is what a write cut short left: the writer
    // takes it off before it appends.
    known_bytes = reader.whole_end();
    file_lines = reader.lines();
  }

  if (!reader.understood()) {
    // Before anything is written, the file is kept as it was found, once for each kind of
    // damage; the record goes on with every line that could be read.
    const std::string found = "发布记录文件 " + platform::gbk_name(file) + " 有本程序不能完全读懂的内容（" +
                              reader.problem() + "），能读的记录已读入；";
    const std::optional<fs::path> earlier = kept_before(file, reader.damage());
    std::lock_guard guard(lock);
    if (earlier) {
      problem = found + "同样的原文件此前已原样保留为 " + platform::gbk_name(*earlier);
      rewrite_wanted = true;
    } else if (const fs::path aside = kept_aside_path(file, reader.damage()); keep_copy(read_fd, reader.bytes(), aside)) {
      problem = found + "原文件已原样保留为 " + platform::gbk_name(aside);
      rewrite_wanted = true;
    } else {
      // It can be kept neither aside nor as it is: it is never written over.
      problem = "发布记录文件 " + platform::gbk_name(file) + " 有本程序不能完全读懂的内容（" + reader.problem() +
                "），且无法另存原文件，发布记录将不再写入";
      unreadable = true;
    }
    platform::log_line(problem);
  }
  ::close(read_fd);
  // The first format is rewritten in the journal's before anything is appended; so is a
  // file most of whose lines are superseded.
  std::lock_guard guard(lock);
  if (reader.first_format() || compaction_due()) rewrite_wanted = true;
}

// ---- the writer ---------------------------------------------------------------------------------

void PublishRecord::State::writer_run() {
  std::unique_lock guard(lock);
  for (;;) {
    const auto work = [&] { return !pending.empty() || rewrite_wanted; };
    const auto news = [&] {
      return stopping || retry_now || queued > attempted || (rewrite_wanted && !last_failed);
    };
    if (work() && last_failed) {
      // The last attempt failed: the next comes with a change, a flush or the timer.
      wake.wait_for(guard, retry_interval, news);
    } else {
      wake.wait(guard, news);
    }
    retry_now = false;
    if (!work()) {
      // Written meanwhile by another attempt (a claim, a flush, a later round of the last).
      attempted = queued;
      if (stopping) return;
      continue;
    }
    const bool last = stopping;
    guard.unlock();
    const bool ok = attempt();
    guard.lock();
    // At the end one attempt is all there is: the process goes.
    if (last && (!ok || !work())) return;
  }
}

bool PublishRecord::State::attempt(const std::function<void()>& decide) {
  std::lock_guard io_guard(io);
  bool stretch_began = false;
  {
    std::lock_guard guard(lock);
    attempted = queued;
    if (unreadable) {
      failed_through = queued;
      failed_error = platform::kUnreadableOriginal;
      failed_path = file;
      last_failed = true;
      done.notify_all();
      // A claim is never written into a file that could not be read.
      return false;
    }
  }
  int error = 0;
  fs::path failing = file;
  bool ok = false;
  bool decided = false;
  for (int round = 0; round < kLockRounds; ++round) {
    std::optional<platform::FileLock> held = platform::FileLock::take(lock_file, platform::FileLock::Mode::exclusive);
    if (!held) {
      error = open_failure(lock_file, errno != 0 ? errno : EIO);
      failing = lock_file;
      ok = false;
      break;
    }
    ok = catch_up(error);
    // The lock file taken away (and made anew by another copy) while it was waited for or
    // read under: the lock is another's now, and nothing is written under this one.
    if (ok && !held->held_at(lock_file)) {
      ok = false;
      error = ESTALE;
      continue;
    }
    if (ok && decide && !decided) {
      std::lock_guard guard(lock);
      decide();
      decided = true;
    }
    ok = ok && write_pending(error, [&] { return held->held_at(lock_file); });
    if (!ok && error == ESTALE) continue;
    if (!ok) break;
    // Another copy that held a lock file taken away may have written the file anew at the
    // same moment, without these lines: it is read again whole, and what it lacks is
    // written anew, before the lines count as written.
    struct stat named {};
    if (held->held_at(lock_file) && ::lstat(file.c_str(), &named) == 0 &&
        static_cast<std::uint64_t>(named.st_ino) == inode && static_cast<std::uint64_t>(named.st_dev) == device) {
      break;
    }
    close_file();
    inode = 0;
    device = 0;
    if (round == 0) platform::log_line("发布记录的锁文件在写入时被移走，重新核对发布记录：" + platform::gbk_name(lock_file));
  }
  {
    std::lock_guard guard(lock);
    if (!ok) {
      stretch_began = !last_failed || failed_error != error;
      failed_through = std::max(failed_through, attempted);
      failed_error = error;
      failed_path = failing;
    }
    last_failed = !ok;
  }
  done.notify_all();
  if (ok) {
    platform::write_failure_report().succeeded(file);
  } else {
    // Logged once for a stretch of failed attempts; the seller is told once for a cause.
    if (stretch_began) {
      platform::log_line("发布记录写入失败：" + platform::gbk_name(failing) + "（" +
                         platform::write_failure_reason(error) + "），未写入的记录留在内存中，稍后重试");
    }
    platform::write_failure_report().failed(failing, error);
  }
  return ok;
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
    if (s.file.empty()) return true;
    if (s.written >= s.queued && !s.rewrite_wanted) return true;
    change = s.queued;
  }
  s.attempt();
  std::lock_guard guard(s.lock);
  return s.written >= change;
}

std::size_t PublishRecord::behind() const {
  std::lock_guard guard(state_->lock);
  return state_->pending.size() + (state_->written < state_->queued && state_->pending.empty() ? 1 : 0);
}

void PublishRecord::set_retry_interval(std::chrono::milliseconds interval) {
  {
    std::lock_guard guard(state_->lock);
    state_->retry_interval = interval;
    state_->retry_now = true;
  }
  state_->wake.notify_all();
}

void PublishRecord::set_part_writer(PartWriter writer) {
  std::lock_guard io(state_->io);
  state_->part_writer = std::move(writer);
}

void PublishRecord::look_begins(std::string_view record) {
  State& s = *state_;
  if (s.file.empty()) return;
  const VersionKey key = record_version_key(record);
  s.attempt();
  std::lock_guard guard(s.lock);
  s.looked.insert_or_assign(key, s.foreign_lines);
}

PublishRecord::Claim PublishRecord::claim(std::string_view record, PublishMemory memory) {
  State& s = *state_;
  Claim claim;
  if (s.file.empty()) {
    claim.outcome = remember(record, std::move(memory)) ? Claim::Outcome::claimed : Claim::Outcome::unwritable;
    return claim;
  }
  const VersionKey key = record_version_key(record);
  std::uint64_t since = 0;
  {
    std::lock_guard guard(s.lock);
    since = s.foreign_lines;
    if (const auto found = s.looked.find(key); found != s.looked.end()) {
      since = found->second;
      s.looked.erase(found);
    }
  }
  std::uint64_t change = 0;
  const std::string shop_id = memory.shop_id;
  s.attempt([&] {
    // Under the file's lock, with what every other copy wrote read: the item is this
    // copy's to send only when none of them wrote a line of it since the look.
    const RecordEntry* other = nullptr;
    s.each_holding(key, [&](std::uint32_t at) {
      const RecordEntry& e = s.entries[at];
      if (e.foreign > since && (e.shop_id == shop_id || e.shop_id.empty()) && (other == nullptr || e.order > other->order)) {
        other = &e;
      }
    });
    if (other != nullptr) {
      claim.outcome = Claim::Outcome::other_copy;
      claim.other = publish_memory_of(*other);
      return;
    }
    change = s.queue_line(s.remember_locked(key, std::move(memory)));
  });
  if (claim.outcome == Claim::Outcome::other_copy) return claim;
  if (change == 0) {
    // The file could not be read up to now: nothing was decided and nothing written.
    return claim;
  }
  claim.outcome = s.wait_written(change) ? Claim::Outcome::claimed : Claim::Outcome::unwritable;
  return claim;
}

std::string PublishRecord::write_problem() const {
  std::lock_guard guard(state_->lock);
  if (state_->unreadable) return platform::write_failure_reason(platform::kUnreadableOriginal);
  if (!state_->last_failed) return {};
  std::string reason = platform::write_failure_reason(state_->failed_error);
  if (state_->failed_path != state_->file) reason += "：" + platform::gbk_name(state_->failed_path);
  return reason;
}

bool PublishRecord::State::open_file(int& error) {
  if (fd >= 0) return true;
  // Opened without waiting, so that a FIFO put where the file belongs cannot block, and
  // never through a link.
  fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = open_failure(file, errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
    close_file();
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_dev) != device || static_cast<std::uint64_t>(info.st_ino) != inode) {
    // Not the file read before: made since, written anew by another copy, or put there by
    // another hand.
    device = static_cast<std::uint64_t>(info.st_dev);
    inode = static_cast<std::uint64_t>(info.st_ino);
    known_bytes = 0;
    file_lines = 0;
  }
  return true;
}

void PublishRecord::State::close_file() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool PublishRecord::State::catch_up(int& error) {
  struct stat by_name {};
  const bool named = ::lstat(file.c_str(), &by_name) == 0;
  if (named && S_ISLNK(by_name.st_mode)) {
    // A link put where the file belongs: never written through; the file is written anew
    // in its place from what this run knows.
    close_file();
    device = 0;
    inode = 0;
    known_bytes = 0;
    file_lines = 0;
    std::lock_guard guard(lock);
    if (!rewrite_wanted) {
      platform::log_line("发布记录文件是符号链接，不经由它写入，已按本次运行所知重新写入：" + platform::gbk_name(file));
    }
    rewrite_wanted = true;
    return true;
  }
  if (!named || static_cast<std::uint64_t>(by_name.st_ino) != inode ||
      static_cast<std::uint64_t>(by_name.st_dev) != device) {
    // Written anew by another copy, taken away or replaced: the file of that name is the
    // record.
    close_file();
  }
  if (!open_file(error)) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
    return false;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  bool whole = size < known_bytes || known_bytes == 0;
  if (!whole && size == known_bytes) return true;
  if (!whole) {
    // What was read before ends with a line end, or the file is not the one read before.
    char last = 0;
    if (::pread(fd, &last, 1, static_cast<off_t>(known_bytes - 1)) != 1 || last != '\n') whole = true;
  }
  const std::uint64_t from = whole ? 0 : known_bytes;
  // What another copy wrote joins what this one knows; an entry this copy changed since
  // its last write keeps this copy's change. It is read before the memory's lock is taken:
  // that lock never waits for the disk.
  std::vector<PublishRecordLine> lines;
  PublishRecordReader reader([&](const PublishRecordLine& line) { lines.push_back(line); }, whole);
  if (!read_into(fd, from, reader, read_buffer)) {
    error = errno;
    return false;
  }
  reader.finish();
  {
    std::lock_guard guard(lock);
    std::unordered_set<std::uint64_t> in_file;
    for (const PublishRecordLine& line : lines) {
      if (whole) in_file.insert(line.number);
      if (line.number == 0 || pending_set.contains(line.number)) continue;
      const std::optional<std::uint32_t> found = by_number.find(line.number);
      const RecordEntry* before = found ? &entries[*found] : nullptr;
      if (line.forgotten) {
        // Another copy's save failed for a reason the back-end gave.
        if (before != nullptr) drop(*found);
        tombstone(line.number);
        continue;
      }
      if (before == nullptr && tombstone_set.contains(line.number)) continue;  // forgotten since
      // Another copy's outcome of a save (or its claim) is told apart from its edits.
      const bool outcome = before == nullptr || before->state != line.state || before->item_id != line.item_id ||
                           before->sent_at != line.sent_at || before->shop_id != line.shop_id ||
                           before->note != line.note;
      if (!outcome && before->versions == line.versions && before->sent == line.sent && before->title == line.title) {
        continue;  // known as it stands
      }
      apply(line);
      if (outcome) entries[*by_number.find(line.number)].foreign = ++foreign_lines;
    }
    if (whole) {
      // The file is not the one this run last read or wrote (deleted, replaced by an older
      // copy, cut short) when it lacks entries whose lines this run read or wrote: it is
      // written anew whole from what the run knows.
      std::size_t missing = 0;
      by_number.each_held([&](std::uint64_t number, std::uint32_t) {
        if (!in_file.contains(number) && !pending_set.contains(number)) ++missing;
      });
      if (missing > 0) {
        rewrite_wanted = true;
        platform::log_line("发布记录文件已不是本次运行读写过的那个（被删除、换成旧的副本或被截短），缺少本次运行已知的 " +
                           std::to_string(missing) + " 条记录，已按本次运行所知重新完整写入：" +
                           platform::gbk_name(file));
      }
    }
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
  return true;
}

bool PublishRecord::State::write_pending(int& error, const std::function<bool()>& still_ours) {
  bool rewrite_now = false;
  std::uint64_t through = 0;
  std::vector<std::uint64_t> in_flight;
  {
    std::lock_guard guard(lock);
    rewrite_now = rewrite_wanted;
    through = queued;
    in_flight.swap(pending);
    pending_set.clear();
    batch.clear();
    if (!rewrite_now) {
      for (const std::uint64_t number : in_flight) {
        if (const std::optional<std::uint32_t> found = by_number.find(number)) {
          publish_record_line_write(batch, line_keys, entries[*found]);
        } else {
          publish_record_forgotten_write(batch, number);
        }
      }
    }
  }
  bool ok = true;
  if (rewrite_now) {
    // Every change so far is in memory, so in the file written anew.
    ok = rewrite(error, still_ours);
  } else if (!batch.empty()) {
    std::string head;
    if (known_bytes == 0) {
      head = kPublishRecordHeader;
      head += '\n';
    }
    const std::uint64_t before = known_bytes;
    const bool lost = still_ours && !still_ours();
    const auto put = [&](std::string_view part) {
      return part.empty() || (part_writer ? part_writer(fd, part) : backup_part_write(fd, part));
    };
    ok = !lost && put(head) && put(batch) && ::fdatasync(fd) == 0;
    if (lost) {
      // Nothing was written.
      error = ESTALE;
    } else if (!ok) {
      error = errno != 0 ? errno : EIO;
      // Nothing half-written stays behind: a full disk may have taken part of the batch.
      if (::ftruncate(fd, static_cast<off_t>(before)) != 0) {
        // What it holds is read again, whole, before the next append.
        close_file();
        inode = 0;
      }
    } else {
      known_bytes += head.size() + batch.size();
      file_lines += static_cast<std::uint64_t>(std::count(batch.begin(), batch.end(), '\n'));
    }
  }
  std::lock_guard guard(lock);
  if (ok) {
    if (rewrite_now) rewrite_wanted = false;
    written = std::max(written, through);
    if (compaction_due()) rewrite_wanted = true;
  } else {
    // Kept for the next attempt, each entry once, with its newest state.
    for (const std::uint64_t number : in_flight) {
      if (pending_set.insert(number).second) pending.push_back(number);
    }
  }
  return ok;
}

bool PublishRecord::State::rewrite(int& error, const std::function<bool()>& still_ours) {
  // The living entries, the oldest change first: the order a reading gives them again.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  std::vector<std::uint64_t> gone;
  {
    std::lock_guard guard(lock);
    order.reserve(live());
    for (std::uint32_t at = 0; at < entries.size(); ++at) {
      if (entries[at].alive()) order.emplace_back(entries[at].order, at);
    }
    // The newest forgettings stay, so that a copy that still knows such an entry lets it go.
    const std::size_t first = tombstones.size() > kTombstonesKept ? tombstones.size() - kTombstonesKept : 0;
    gone.assign(tombstones.begin() + static_cast<std::ptrdiff_t>(first), tombstones.end());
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
      for (const std::uint64_t number : gone) publish_record_forgotten_write(chunk, number);
      lines += gone.size();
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
  // Written whole and synced under a temporary name; it takes the file's name only while
  // the lock is still on the lock file at its path (another copy that took a lock file
  // made anew meanwhile may have appended to the file this one replaces).
  std::optional<platform::TemporaryFile> made = platform::TemporaryFile::create(file, false, &error);
  if (!made) {
    error = open_failure(file, error == 0 ? EIO : error);
    return false;
  }
  std::string chunk;
  for (bool more = true; more;) {
    chunk.clear();
    more = source(chunk);
    if (!chunk.empty() && !made->write(chunk)) {
      error = errno != 0 ? errno : EIO;
      return false;
    }
  }
  if (!made->sync()) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  if (still_ours && !still_ours()) {
    error = ESTALE;
    return false;
  }
  if (!made->commit()) {
    error = open_failure(file, errno != 0 ? errno : EIO);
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
  return true;
}

}  // namespace tavrilo::items
