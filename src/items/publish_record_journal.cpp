#include "items/publish_record_journal.h"

#include "items/publish_record_reading.h"
#include "items/unwritten_at_end.h"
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
#include <mutex>
#include <string_view>
#include <utility>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;

// Lines made in one piece of a rewrite or of an append: the record's lock is let go
// between pieces, so that an edit's turn never waits for more than a piece.
constexpr std::size_t kRewritePieceEntries = 256;
constexpr std::size_t kLinePieceEntries = 256;
// The newest forgettings a file written anew keeps.
constexpr std::size_t kForgottenKept = 4096;
// Attempts at a lock that stays on the file at its path while it is held.
constexpr int kLockRounds = 1000;
// The titles the end's note names of what it could not write.
constexpr std::size_t kUnwrittenTitlesNamed = 5;
// Unread bytes from which the room for their entries is made before the file's lock is
// taken (below, a piece's worth of keys goes into the tables as they are).
constexpr std::uint64_t kRoomAheadBytes = 1 << 20;

}  // namespace

// ---- the start and the end ----------------------------------------------------------------------

// The file's lines put into the memory at the start as they are read: each is put in while
// the next is read, the index slots it goes to asked for a line ahead, so that their cache
// misses overlap the next line's parsing.
class PublishRecordJournal::StartLines {
 public:
  explicit StartLines(PublishRecordMemory& memory)
      : memory_(memory), reader_([this](const PublishRecordLine& line) { take(line); }, true) {}
  // Reads the file open as `fd` from its start; false with errno set when it could not be.
  bool read(int fd, std::string& buffer) {
    const bool read = record_read_into(fd, 0, reader_, buffer);
    if (read) reader_.finish();
    return read;
  }
  // The last line read goes in.
  void end() {
    if (any_waiting_) memory_.apply(waiting_);
    any_waiting_ = false;
  }
  const PublishRecordReader& reader() const { return reader_; }

 private:
  void take(const PublishRecordLine& line) {
    // The line before goes in first.
    if (!line.forgotten) memory_.prefetch_slots(line, any_waiting_ ? 1 : 0);
    if (any_waiting_) memory_.apply(waiting_);
    waiting_ = line;  // into the memory of the line before
    any_waiting_ = true;
  }

  PublishRecordMemory& memory_;
  PublishRecordReader reader_;
  PublishRecordLine waiting_;
  bool any_waiting_ = false;
};

PublishRecordJournal::PublishRecordJournal(std::filesystem::path file, PublishRecordLock& lock, PublishRecordMemory& memory)
    : lock_(lock),
      memory_(memory),
      file_(std::move(file)),
      lock_taking_(lock, turn_, fs::path(file_.path()).replace_extension(".lock"), done_),
      catch_up_(lock, memory, file_, changes_) {
  read_at_start();
  if (!write_refused_) writer_ = std::thread([this] { writer_run(); });
}

PublishRecordJournal::~PublishRecordJournal() {
  if (writer_.joinable()) {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    // A wait of the writer for another copy's lock ends; its last attempt waits no longer
    // than the end's bound.
    writer_stop_.request_stop();
    wake_.notify_all();
    writer_.join();
    tell_unwritten_at_end();
  }
  std::lock_guard io(turn_);
  file_.close();
}

void PublishRecordJournal::refuse_writing(int error) {
  write_refused_ = true;
  platform::log_line("发布记录无法读取，不会写入：" + platform::gbk_name(file_.path()) + "（" +
                     platform::write_failure_reason(error) + "）");
}

void PublishRecordJournal::refuse_newer(const std::string& format) {
  if (!newer_format_.empty()) return;
  write_refused_ = true;
  newer_format_ = format;
  read_problem_ = std::string(kRecordNewerLead) + platform::gbk_name(file_.path()) +
                  std::string(kRecordNewerMiddle) + format + std::string(kRecordNewerTail);
  platform::log_line(read_problem_);
}

void PublishRecordJournal::read_at_start() {
  std::lock_guard io(turn_);
  const int fd = open_at_start();
  if (fd < 0) {
    const int error = errno;
    if (error != ENOENT) {
      refuse_writing(error);
      return;
    }
    // Nothing yet: the first change makes the file. Copies kept aside earlier may still
    // hold entries.
    std::lock_guard guard(lock_);
    read_back(-1, {});
    return;
  }
  struct stat info {};
  StartLines lines(memory_);
  if (!read_into_memory(fd, lines, info)) {
    const int error = errno;
    ::close(fd);
    // A file that exists but cannot be read (a folder in its place, no right to read it)
    // may hold the only memory of a save: it is never written over.
    std::lock_guard guard(lock_);
    memory_.clear();
    refuse_writing(error != 0 ? error : EIO);
    return;
  }
  const PublishRecordReader& reader = lines.reader();
  if (!changes_.rewrite_wanted()) know_at_start(info, reader);
  if (!reader.newer_format().empty()) {
    // A newer program's record: known for what this program can read of it, and left as
    // it is (nothing kept aside, nothing written), whatever else it holds.
    ::close(fd);
    std::lock_guard guard(lock_);
    refuse_newer(reader.newer_format());
    return;
  }
  const fs::path kept_now = reader.understood() ? fs::path() : keep_found(fd, reader);
  std::lock_guard guard(lock_);
  if (!write_refused_) read_back(fd, kept_now);
  ::close(fd);
  // The first format is rewritten in the journal's before anything is appended; so is a
  // file most of whose lines are superseded.
  if (reader.first_format() || compaction_due()) changes_.want_rewrite();
}

fs::path PublishRecordJournal::keep_found(int fd, const PublishRecordReader& reader) {
  // Before anything is written, the file is kept as it was found; the record goes on with
  // every line that could be read, and writes it anew.
  const KeptAside kept = keep_aside(file_.path(), fd, reader);
  std::lock_guard guard(lock_);
  read_problem_ = kept.problem;
  if (kept.refused) {
    write_refused_ = true;
  } else {
    changes_.want_rewrite();
  }
  return kept.kept;
}

int PublishRecordJournal::open_at_start() {
  const fs::path& path = file_.path();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP && record_is_link(path)) {
    // A link where the file belongs: what it leads to is read, and the first write puts a
    // file of the program's own in the link's place (nothing is ever written through it).
    changes_.want_rewrite();
    platform::log_line("发布记录文件是符号链接，不经由它写入，将换成本程序自己的文件：" + platform::gbk_name(path));
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  return fd;
}

bool PublishRecordJournal::read_into_memory(int fd, StartLines& lines, struct stat& info) {
  bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!read && errno == 0) errno = EISDIR;
  // Nobody else has the record yet: the lock is taken for form's sake.
  std::lock_guard guard(lock_);
  // Room for about as many entries as a file of this size holds.
  if (read) memory_.reserve(static_cast<std::size_t>(static_cast<std::uint64_t>(info.st_size) / kRecordLineBytesAbout));
  read = read && lines.read(fd, file_.read_buffer);
  if (read) lines.end();
  memory_.room_for_versions();
  return read;
}

void PublishRecordJournal::know_at_start(const struct stat& info, const PublishRecordReader& reader) {
  file_.know(info);
  // A part of a line after the last whole one is what a write cut short left: the writer
  // takes it off before it appends.
  file_.known_bytes = reader.whole_end();
  file_.lines = reader.lines();
}

void PublishRecordJournal::read_back(int fd, const fs::path& kept_now) {
  std::vector<fs::path> copies;
  std::vector<PublishRecordLine> lines = kept_lines(file_.path(), memory_, kept_now, copies);
  std::vector<std::uint64_t> back;
  if (fd < 0) {
    back = put_back(lines);
  } else if (!lines.empty()) {
    // Their entries are older than anything the record holds: the record's own lines are
    // put in again after them.
    memory_.clear();
    back = put_back(lines);
    StartLines again(memory_);
    again.read(fd, file_.read_buffer);
    again.end();
    memory_.room_for_versions();
  }
  took_back(back, std::move(copies));
}

std::vector<std::uint64_t> PublishRecordJournal::put_back(std::vector<PublishRecordLine>& lines) {
  std::vector<std::uint64_t> numbers;
  for (PublishRecordLine& line : lines) {
    if (const std::optional<std::uint32_t> put = memory_.apply(std::move(line))) {
      numbers.push_back(memory_.entry(*put).number);
    }
  }
  return numbers;
}

void PublishRecordJournal::took_back(const std::vector<std::uint64_t>& numbers, std::vector<fs::path> copies) {
  if (copies.empty()) return;
  std::uint64_t change = 0;
  for (const std::uint64_t number : numbers) change = changes_.queue(number);
  const std::string text = numbers.empty() ? std::string() : read_back_text(file_.path(), numbers.size(), copies);
  kept_read_.add(change, std::move(copies));
  if (numbers.empty()) {
    kept_read_.rename_written(file_.path(), [&](std::uint64_t written) { return changes_.written(written); });
    return;
  }
  read_problem_ = read_problem_.empty() ? text : read_problem_ + "；" + text;
  platform::log_line(text);
}

// ---- who waits for the changes ------------------------------------------------------------------

bool PublishRecordJournal::wait_written(std::uint64_t change, const RecordWait* wait) {
  if (change == 0) return true;
  std::unique_lock guard(lock_);
  if (write_refused_) {
    // A newer program's record was told of as it was found.
    const bool newer = !newer_format_.empty();
    guard.unlock();
    if (!newer) platform::write_failure_report().failed(file_.path(), platform::kUnreadableOriginal);
    return false;
  }
  if (wait == nullptr) {
    done_.wait(guard, [&] { return changes_.ended(change); });
    return changes_.written(change);
  }
  // The writer may be waiting for another copy's lock: the waiter hears whom it waits for,
  // and its stop ends its own wait (the line stays with the writer).
  std::uint64_t heard = 0;
  for (;;) {
    if (!done_.wait(guard, wait->stop, [&] { return changes_.ended(change) || lock_taking_.told() != heard; })) {
      return false;
    }
    if (changes_.ended(change)) return changes_.written(change);
    heard = lock_taking_.told();
    if (wait->told && !lock_taking_.status().empty()) {
      const std::string status = lock_taking_.status();
      guard.unlock();
      wait->told(status);
      guard.lock();
    }
  }
}

bool PublishRecordJournal::flush() {
  std::uint64_t change = 0;
  {
    std::lock_guard guard(lock_);
    if (changes_.written_through(changes_.queued()) && !changes_.rewrite_wanted()) return true;
    change = changes_.queued();
  }
  attempt(Decision::of_all());
  std::lock_guard guard(lock_);
  return changes_.written_through(change);
}

bool PublishRecordJournal::flush_at_end() {
  std::uint64_t change = 0;
  {
    std::lock_guard guard(lock_);
    if (changes_.written_through(changes_.queued()) && !changes_.rewrite_wanted()) return true;
    change = changes_.queued();
  }
  attempt_taking(Decision::of_all(), {nullptr, {}, lock_taking_.end_bound_left()});
  const auto written = [&] {
    std::lock_guard guard(lock_);
    return changes_.written_through(change);
  };
  if (written()) return true;
  // The writer's own attempt may have taken the lines meanwhile: told once it has ended.
  tell_unwritten_at_end();
  return written();
}

void PublishRecordJournal::tell_unwritten_at_end() {
  std::string text;
  {
    // An attempt under way has taken its lines, and either writes them or puts them back
    // for the next: what is left unwritten is known once it has done so. (One waiting for
    // its turn or another copy's lock has taken nothing.)
    std::unique_lock guard(lock_);
    done_.wait(guard, [&] { return !changes_.lines_out(); });
    if (end_told_ || write_refused_) return;
    const std::vector<std::uint64_t> left = changes_.entries_waiting();
    // Everything is on the disk: there is nothing to tell.
    if (left.empty()) return;
    end_told_ = true;
    text = unwritten_text(left);
  }
  unwritten_at_end_note(file_.path().parent_path(), text);
}

std::string PublishRecordJournal::unwritten_text(const std::vector<std::uint64_t>& left) const {
  std::string text = "程序结束时发布记录有 " + std::to_string(left.size()) + " 条改动未能写入";
  if (!lock_taking_.last_holder().empty()) {
    text += "（" + lock_taking_.last_holder() + "一直占用发布记录的锁）";
  } else if (failure_) {
    text += "（" + platform::write_failure_reason(failure_->error) + "）";
  }
  text += "：" + platform::gbk_name(file_.path());
  // Each item by the title its save sent, else by the shop's id of it; an entry let go
  // by its title as it was then.
  std::string titles;
  std::size_t named = 0;
  for (const std::uint64_t number : left) {
    std::string name;
    if (const std::optional<std::uint32_t> found = memory_.numbered(number)) {
      const RecordEntry& entry = memory_.entry(*found);
      name = !entry.title.empty() || entry.item_id.empty() ? entry.title : "商品ID：" + entry.item_id;
    } else if (const std::string* gone = changes_.gone_title(number)) {
      name = *gone;
    }
    if (name.empty()) continue;
    if (named == kUnwrittenTitlesNamed) {
      titles += "等";
      break;
    }
    titles += (named++ == 0 ? "" : "、") + name;
  }
  if (!titles.empty()) text += "，涉及商品：" + titles;
  text += "。这些商品再次发布前，请先到店铺确认是否已发布";
  return text;
}

std::size_t PublishRecordJournal::behind() const {
  std::lock_guard guard(lock_);
  return changes_.behind();
}

std::string PublishRecordJournal::write_problem() const {
  std::lock_guard guard(lock_);
  if (!newer_format_.empty()) return std::string(kRecordNewerReason);
  if (write_refused_) return platform::write_failure_reason(platform::kUnreadableOriginal);
  if (!failure_) return {};
  std::string reason = platform::write_failure_reason(failure_->error);
  if (failure_->path != file_.path()) reason += "：" + platform::gbk_name(failure_->path);
  return reason;
}

std::string PublishRecordJournal::read_problem() const {
  std::lock_guard guard(lock_);
  return read_problem_;
}

bool PublishRecordJournal::newer_format() const {
  std::lock_guard guard(lock_);
  return !newer_format_.empty();
}

void PublishRecordJournal::set_compaction_floor(std::size_t lines) {
  std::lock_guard guard(lock_);
  compaction_floor_ = lines;
}

void PublishRecordJournal::set_retry_interval(std::chrono::milliseconds interval) {
  {
    std::lock_guard guard(lock_);
    retry_interval_ = interval;
    retry_now_ = true;
  }
  wake_.notify_all();
}

void PublishRecordJournal::set_part_writer(PublishRecord::PartWriter writer) {
  std::lock_guard io(turn_);
  part_writer_ = std::move(writer);
}

void PublishRecordJournal::set_part_reader(PublishRecord::PartReader reader) {
  std::lock_guard io(turn_);
  catch_up_.set_part_reader(std::move(reader));
}

bool PublishRecordJournal::compaction_due() const {
  return file_.lines >= compaction_floor_ &&
         file_.lines > 2 * (memory_.live() + std::min(memory_.forgotten_count(), kForgottenKept));
}

// ---- the writer and the attempts ----------------------------------------------------------------

void PublishRecordJournal::writer_run() {
  std::unique_lock guard(lock_);
  std::uint64_t seen = 0;  // the newest change the writer has woken for
  for (;;) {
    const auto work = [&] { return changes_.any_waiting() || changes_.rewrite_wanted(); };
    const auto news = [&] {
      return stopping_ || retry_now_ || changes_.queued() > seen || (changes_.rewrite_wanted() && !failure_);
    };
    if (work() && failure_) {
      // The last attempt failed: the next comes with a change, a flush or the timer.
      wake_.wait_for(guard, retry_interval_, news);
    } else {
      wake_.wait(guard, news);
    }
    retry_now_ = false;
    seen = changes_.queued();
    // Written meanwhile by another attempt (a claim, a flush, a later round of the last).
    if (!work()) {
      if (stopping_) return;
      continue;
    }
    const bool last = stopping_;
    guard.unlock();
    // A wait for another copy's lock ends with the journal; at the end, after its bound.
    const bool ok = last ? attempt_taking(Decision::of_all(), {nullptr, {}, lock_taking_.end_bound_left()})
                         : attempt_taking(Decision(), {nullptr, writer_stop_.get_token(), std::nullopt});
    guard.lock();
    seen = std::max(seen, changes_.tried());
    // At the end one attempt is all there is: the process goes.
    if (last && (!ok || !work())) return;
  }
}

bool PublishRecordJournal::attempt(const Decision& decision, const RecordWait* wait) {
  return attempt_taking(decision, {wait, wait != nullptr ? wait->stop : std::stop_token(), std::nullopt});
}

bool PublishRecordJournal::attempt_taking(const Decision& decision, const LockTaking& taking) {
  {
    std::lock_guard guard(lock_);
    if (write_refused_) {
      changes_.all_tried();
      failure_ = Failure{platform::kUnreadableOriginal, file_.path()};
      done_.notify_all();
      // A claim is never written into a file that could not be read.
      return false;
    }
  }
  // A big read ahead (another copy's record written anew) makes room for its entries
  // before the turn: whatever of this copy waits to be written would wait for it too.
  room_ahead();
  const auto began = lock_taking_.clock().steady_now();
  if (const std::optional<bool> done = take_turn_past_catch_up(decision, taking, began)) return *done;
  if (decision.claim == nullptr && !decision.all) {
    // The writer's attempt, whose lines another attempt wrote while it waited for its turn:
    // nothing to do, and no other copy's lock to wait for.
    std::lock_guard guard(lock_);
    if (!changes_.any_waiting() && !changes_.rewrite_wanted()) {
      turn_.unlock();
      return true;
    }
  }
  const bool ok = attempt_under_lock(decision, taking, began);
  turn_.unlock();
  return ok;
}

std::optional<bool> PublishRecordJournal::take_turn_past_catch_up(const Decision& decision, const LockTaking& taking,
                                                                  std::chrono::steady_clock::time_point began) {
  // The turn at the file: one attempt of this copy at a time, handed from one to the next.
  // A catch-up under way hands it over between its pieces, where this attempt goes if it
  // can; else it waits for the catch-up's end (a turn at each hand-over it lets pass).
  for (std::uint64_t passed = 0;;) {
    // Nothing was taken in when the wait ends: the lines wait for the writer's next attempt.
    if (!lock_taking_.take_turn(taking, began)) return false;
    const std::optional<std::uint64_t> under_way = catch_up_.under_way();
    if (!under_way) return std::nullopt;
    if (*under_way != passed) {
      if (const std::optional<bool> done = between_pieces(decision)) {
        turn_.unlock();
        return *done;
      }
      passed = *under_way;
    }
    turn_.unlock();
  }
}

bool PublishRecordJournal::attempt_under_lock(const Decision& decision, const LockTaking& taking,
                                              std::chrono::steady_clock::time_point began) {
  const fs::path& lock_file = lock_taking_.lock_file();
  std::uint64_t through = 0;  // the newest change the attempt took in
  int error = 0;
  fs::path failing = file_.path();
  bool ok = false;
  for (int round = 0; round < kLockRounds; ++round) {
    // The file's lock is waited for by the turn's holder alone: the other threads of this
    // copy wait for their turn, each at its own stop and bound.
    std::optional<platform::FileLock> held = lock_taking_.take_file_lock(taking, began);
    if (!held && round == 0 && (errno == ECANCELED || errno == ETIMEDOUT)) return false;
    if (round == 0) {
      std::lock_guard guard(lock_);
      through = changes_.queued();
    }
    if (!held) {
      error = record_open_failure(lock_file, errno != 0 ? errno : EIO);
      failing = lock_file;
      ok = false;
      break;
    }
    const Went went = round_under(decision, *held, error, through);
    ok = went == Went::written;
    if (went == Went::unconfirmed && round == 0) {
      platform::log_line("发布记录的锁文件在写入时被移走，重新核对发布记录：" + platform::gbk_name(lock_file));
    }
    // The lock was lost: the next round, under the lock taken anew, reads and decides again.
    if (went != Went::untried && went != Went::unconfirmed) break;
  }
  {
    // Lines that went under a lock this attempt lost (its own, or its catch-up's between
    // the pieces) are written once it has read the file again and written what it lacks.
    std::lock_guard guard(lock_);
    changes_.confirm(ok);
  }
  attempt_ended(ok, error, failing, through);
  return ok;
}

PublishRecordJournal::Went PublishRecordJournal::round_under(const Decision& decision, const platform::FileLock& held,
                                                             int& error, std::uint64_t& through) {
  const fs::path& lock_file = lock_taking_.lock_file();
  if (!catch_up(error, held)) return Went::failed;
  // The lock file taken away (and made anew by another copy) while it was waited for or
  // read under: the lock is another's now, and nothing is written under this one. What
  // went between the catch-up's pieces meanwhile may lie after the other copy's lines:
  // the file is read again whole.
  if (!held.held_at(lock_file)) {
    file_.forget();
    error = ESTALE;
    return Went::untried;
  }
  const Went went = decide_and_write(decision, error, through, [&] { return held.held_at(lock_file); });
  if (went == Went::unconfirmed) {
    // Another copy that held a lock file taken away may have written the file anew at the
    // same moment, without these lines: it is read again whole, and what it lacks is
    // written anew, before the lines count as written.
    file_.forget();
    error = ESTALE;
  }
  return went;
}

bool PublishRecordJournal::catch_up(int& error, const platform::FileLock& held) {
  if (catch_up_.begin()) go_between(held);
  const PublishRecordCatchUp::CaughtUp caught = catch_up_.end();
  error = caught.error;
  std::lock_guard guard(lock_);
  queue_renumbered();
  if (caught.error == kRecordNewerFormat) refuse_newer(caught.newer_format);
  if (caught.link) {
    if (!changes_.rewrite_wanted()) {
      platform::log_line("发布记录文件是符号链接，不经由它写入，已按本次运行所知重新写入：" +
                         platform::gbk_name(file_.path()));
    }
    changes_.want_rewrite();
  }
  if (caught.missing > 0) {
    // Not the file this run last read or wrote: written anew whole from what the run knows.
    changes_.want_rewrite();
    platform::log_line("发布记录文件已不是本次运行读写过的那个（被删除、换成旧的副本或被截短），缺少本次运行已知的 " +
                       std::to_string(caught.missing) + " 条记录，已按本次运行所知重新完整写入：" +
                       platform::gbk_name(file_.path()));
  }
  return caught.read;
}

void PublishRecordJournal::go_between(const platform::FileLock& held) {
  between_lock_ = &held;
  // A thread of this copy that begins to wait for the turn, or a line queued, asks the
  // catch-up to stop between its next two pieces; whatever waits already goes first.
  turn_.on_arrival([this] { catch_up_.attend(); });
  catch_up_.attend();
  while (catch_up_.go_on()) {
    {
      std::lock_guard guard(lock_);
      queue_renumbered();
    }
    turn_.let_waiters_first();
    write_between(Decision());
  }
  // No piece comes any more: nobody is let in between them.
  turn_.on_arrival({});
  between_lock_ = nullptr;
}

void PublishRecordJournal::queue_renumbered() {
  for (const PublishRecordCatchUp::Renumbered& renumbered : catch_up_.renumbered()) {
    changes_.queue_renumbered(renumbered.number, renumbered.own);
  }
  // Lines of what this copy knows more of than the lines read: edits' lines, which nobody
  // waits for.
  for (const std::uint64_t number : catch_up_.known_more()) {
    if (const std::optional<std::uint32_t> at = memory_.numbered(number)) {
      changes_.queue_version(number, memory_.entry(*at).sent);
    }
  }
}

void PublishRecordJournal::room_ahead() {
  std::uint64_t unread = 0;
  bool whole = false;
  {
    // Whatever reads the file meanwhile (an attempt under the file's lock) leaves nothing
    // for this one to make room for.
    std::unique_lock io(turn_, std::try_to_lock);
    if (!io.owns_lock() || !catch_up_.unread_by_name(unread, whole)) return;
  }
  if (unread < kRoomAheadBytes) return;
  // A room another thread is making is not waited for: a save's attempt goes on to its
  // turn, which the catch-up hands it between its pieces.
  catch_up_.make_room(unread, whole, true);
}

PublishRecordJournal::Went PublishRecordJournal::decide_and_write(const Decision& decision, int& error,
                                                                  std::uint64_t& through,
                                                                  const std::function<bool()>& still_ours,
                                                                  bool between) {
  if (decision.claim != nullptr) {
    std::lock_guard guard(lock_);
    decision.claim->decide(memory_, changes_, catch_up_.foreign_lines());
  }
  const Went went = write_waiting(error, through, still_ours, between);
  if (decision.claim != nullptr) {
    std::lock_guard guard(lock_);
    if (went == Went::written || went == Went::unconfirmed) {
      decision.claim->written();
    } else if (went == Went::untried) {
      // Nothing was written under the lock it was decided with: the next round decides
      // again, after what other copies wrote meanwhile.
      decision.claim->take_back(memory_, changes_);
    }
  }
  return went;
}

void PublishRecordJournal::attempt_ended(bool ok, int error, const fs::path& failing, std::uint64_t through) {
  // Told before the attempt counts as ended: a save that learns its line was not written
  // finds the seller told already. (One attempt at a time: `failure_` changes only here.)
  bool stretch_began = false;
  if (!ok) {
    std::lock_guard guard(lock_);
    stretch_began = !failure_ || failure_->error != error;
  }
  if (ok) {
    platform::write_failure_report().succeeded(file_.path());
  } else if (error != kRecordNewerFormat) {
    // Logged once for a stretch of failed attempts; the seller is told once for a cause.
    if (stretch_began) {
      platform::log_line("发布记录写入失败：" + platform::gbk_name(failing) + "（" +
                         platform::write_failure_reason(error) + "），未写入的记录留在内存中，稍后重试");
    }
    platform::write_failure_report().failed(failing, error, platform::WriteRetry::automatic);
  }
  {
    std::lock_guard guard(lock_);
    // The lines taken are written, or back with those waiting, and the outcome is told.
    changes_.attempt_ended(ok, through);
    if (ok) {
      failure_.reset();
      // Most of the file's lines superseded: the writer's next round writes it anew.
      if (compaction_due()) changes_.want_rewrite();
      if (!kept_read_.empty()) {
        kept_read_.rename_written(file_.path(), [&](std::uint64_t change) { return changes_.written(change); });
      }
    } else {
      failure_ = Failure{error, failing};
    }
  }
  done_.notify_all();
}

std::optional<bool> PublishRecordJournal::between_pieces(const Decision& decision) {
  if (decision.all) return std::nullopt;
  if (!catch_up_.indexed()) return std::nullopt;
  if (decision.claim != nullptr && catch_up_.yet_to_come(decision.claim->key(), decision.claim->title())) {
    return std::nullopt;
  }
  {
    std::lock_guard guard(lock_);
    // A file to be written anew is written after the catch-up, with everything.
    if (changes_.rewrite_wanted()) return std::nullopt;
    // The decision is the one the catch-up's end would make: no line yet to come names the
    // item, its title, nor an entry holding it (a forgetting of it).
    if (decision.claim != nullptr) {
      bool named = false;
      memory_.each_holding(decision.claim->key(), [&](std::uint32_t at) {
        named = named || catch_up_.yet_to_come(memory_.entry(at).number);
      });
      if (named) return std::nullopt;
    }
  }
  return write_between(decision, true);
}

std::optional<bool> PublishRecordJournal::write_between(const Decision& decision, bool always) {
  // Nothing that may go now: nothing is tried either (and the index is not waited for).
  const auto nothing_goes = [&](bool looked_up) {
    std::lock_guard guard(lock_);
    return !always && (changes_.rewrite_wanted() || !changes_.any_waiting() ||
                       (looked_up && changes_.all_named([&](std::uint64_t number) {
                          return catch_up_.yet_to_come(number);
                        })));
  };
  if (nothing_goes(false)) return true;
  if (!catch_up_.indexed()) return false;
  if (nothing_goes(true)) return true;
  const fs::path& lock_file = lock_taking_.lock_file();
  const auto still_ours = [&] { return between_lock_->held_at(lock_file); };
  // Under a lock already lost nothing is decided or written.
  if (!still_ours()) return std::nullopt;
  int error = 0;
  std::uint64_t through = 0;
  const Went went = decide_and_write(decision, error, through, still_ours, true);
  if (went == Went::untried || went == Went::unconfirmed) {
    // No attempt ended: its lines are back, untried, or wait for the catch-up's attempt to
    // count them (the end's telling waits for that); a decision is made again after it.
    done_.notify_all();
    return std::nullopt;
  }
  const bool ok = went == Went::written;
  attempt_ended(ok, error, file_.path(), through);
  return ok;
}

// ---- the writing --------------------------------------------------------------------------------

PublishRecordJournal::Went PublishRecordJournal::write_waiting(int& error, std::uint64_t& through,
                                                               const std::function<bool()>& still_ours,
                                                               bool between) {
  bool anew = false;
  PublishRecordChanges::Taken taken;
  {
    std::lock_guard guard(lock_);
    anew = changes_.rewrite_wanted() && !between;
    through = changes_.queued();
    taken = between ? changes_.take_but([&](std::uint64_t number) { return catch_up_.yet_to_come(number); })
                    : changes_.take_all();
  }
  // Each entry once, in the order of its first change since the last attempt.
  const std::vector<std::uint64_t> entries = PublishRecordChanges::each_once(taken.changes);
  batch_.clear();
  if (!anew) make_lines(entries);
  // Every change so far is in memory, so in a file written anew.
  const bool wrote = anew || !batch_.empty();
  const bool ok = anew ? write_anew(error, still_ours) : append(error, still_ours);
  // Written, they count only while the lock is still this copy's and the file by its name
  // the one written to (nothing written, nothing is lost).
  const bool lost = ok && wrote && still_ours && !(still_ours() && file_named());
  std::lock_guard guard(lock_);
  if (ok && anew) changes_.rewritten();
  if (ok && between && catch_up_.whole()) {
    // The file read whole holds them now (see the catch-up's check of a whole reading).
    for (const std::uint64_t number : entries) {
      if (const std::optional<std::uint32_t> at = memory_.numbered(number)) {
        memory_.note_read_whole(*at, catch_up_.whole_read());
      }
    }
  }
  return went(std::move(taken), entries, ok, lost, between, error);
}

void PublishRecordJournal::make_lines(const std::vector<std::uint64_t>& entries) {
  // The lines are made a piece at a time, the memory's lock let go between pieces, so that
  // an edit of many published rows never waits for the whole batch. An entry changed
  // meanwhile is written as it stands then; its change waits for the next append as well.
  for (std::size_t next = 0; next < entries.size();) {
    std::lock_guard guard(lock_);
    for (const std::size_t end = std::min(entries.size(), next + kLinePieceEntries); next < end; ++next) {
      if (const std::optional<std::uint32_t> found = memory_.numbered(entries[next])) {
        publish_record_line_write(batch_, line_keys_, memory_.entry(*found));
      } else {
        publish_record_forgotten_write(batch_, entries[next]);
      }
    }
  }
}

PublishRecordJournal::Went PublishRecordJournal::went(PublishRecordChanges::Taken&& taken,
                                                      const std::vector<std::uint64_t>& entries, bool ok, bool lost,
                                                      bool between, int error) {
  if (!ok && between && error == ESTALE) {
    // The catch-up's lock file was taken away: nothing was written (append looks before it
    // writes), and the lines wait, untried, for the round its attempt makes under the lock
    // taken anew, as they would in a round of its own.
    changes_.taken_back(std::move(taken));
    return Went::untried;
  }
  if (lost) {
    // The lock file taken away while they went: the file by its name may not hold them
    // (another copy may have written it anew meanwhile). They are not written until the
    // attempt has read it again under the lock taken anew and written what it lacks.
    changes_.taken_unconfirmed(std::move(taken));
    return Went::unconfirmed;
  }
  changes_.taken_ended(std::move(taken), entries, ok);
  if (ok) return Went::written;
  return error == ESTALE ? Went::untried : Went::failed;
}

bool PublishRecordJournal::file_named() const {
  struct stat named {};
  return ::lstat(file_.path().c_str(), &named) == 0 && file_.is(named);
}

bool PublishRecordJournal::append(int& error, const std::function<bool()>& still_ours) {
  if (batch_.empty()) return true;
  std::string head;
  if (file_.known_bytes == 0) {
    head = kPublishRecordHeader;
    head += '\n';
  }
  const std::uint64_t before = file_.known_bytes;
  if (still_ours && !still_ours()) {
    // Nothing was written.
    error = ESTALE;
    return false;
  }
  const int fd = file_.fd();
  const auto put = [&](std::string_view part) {
    return part.empty() || (part_writer_ ? part_writer_(fd, part) : backup_part_write(fd, part));
  };
  if (!put(head) || !put(batch_) || ::fdatasync(fd) != 0) {
    error = errno != 0 ? errno : EIO;
    // Nothing half-written stays behind: a full disk may have taken part of the batch.
    if (::ftruncate(fd, static_cast<off_t>(before)) != 0) {
      // What it holds is read again, whole, before the next append (after the catch-up
      // under way, whose reading the file stays open for).
      if (!catch_up_.read_again_whole()) file_.forget();
    }
    return false;
  }
  file_.known_bytes += head.size() + batch_.size();
  file_.lines += static_cast<std::uint64_t>(std::count(batch_.begin(), batch_.end(), '\n'));
  return true;
}

std::vector<std::pair<std::uint64_t, std::uint32_t>> PublishRecordJournal::living_in_order() {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  {
    std::lock_guard guard(lock_);
    order.reserve(memory_.live());
  }
  // Looked at a piece of slots at a time, the lock let go between pieces. Every entry that
  // was there when the waiting lines were taken keeps its slot, so it is found; one put in
  // or changed since is appended after the rewrite as well.
  for (std::uint32_t at = 0;;) {
    std::lock_guard guard(lock_);
    const std::uint32_t end = std::min<std::uint32_t>(memory_.slots(), at + 16 * kRewritePieceEntries);
    if (at >= end) break;
    for (; at < end; ++at) {
      if (memory_.entry(at).alive()) order.emplace_back(memory_.entry(at).order, at);
    }
  }
  std::sort(order.begin(), order.end());
  return order;
}

// The text of the file written anew, made a piece at a time: the header and the newest
// forgettings (so that a copy that still knows such an entry lets it go), then every living
// entry, the memory's lock let go between pieces. An entry changed meanwhile is written as
// it stands now; its change is appended after the rewrite as well, so the file ends as the
// memory.
class PublishRecordJournal::AnewText {
 public:
  explicit AnewText(PublishRecordJournal& journal) : journal_(journal) {
    {
      std::lock_guard guard(journal_.lock_);
      gone_ = journal_.memory_.newest_forgotten(kForgottenKept);
    }
    order_ = journal_.living_in_order();
  }
  // Appends the next piece to `chunk`; false once it was the last.
  bool fill(std::string& chunk) {
    if (header_) {
      chunk += kPublishRecordHeader;
      chunk += '\n';
      for (const std::uint64_t number : gone_) publish_record_forgotten_write(chunk, number);
      lines_ += gone_.size();
      header_ = false;
    }
    std::lock_guard guard(journal_.lock_);
    const std::size_t end = std::min(order_.size(), next_ + kRewritePieceEntries);
    for (; next_ < end; ++next_) {
      const RecordEntry& entry = journal_.memory_.entry(order_[next_].second);
      if (!entry.alive()) continue;
      publish_record_line_write(chunk, keys_, entry);
      ++lines_;
    }
    return next_ < order_.size();
  }
  std::uint64_t lines() const { return lines_; }

 private:
  PublishRecordJournal& journal_;
  std::vector<std::uint64_t> gone_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order_;
  std::size_t next_ = 0;
  std::uint64_t lines_ = 0;
  bool header_ = true;
  std::string keys_;
};

bool PublishRecordJournal::write_anew(int& error, const std::function<bool()>& still_ours) {
  AnewText text(*this);
  // Written whole and synced under a temporary name; it takes the file's name only while
  // the lock is still on the lock file at its path (another copy that took a lock file
  // made anew meanwhile may have appended to the file this one replaces).
  std::optional<platform::TemporaryFile> made = platform::TemporaryFile::create(file_.path(), false, &error);
  if (!made) {
    error = record_open_failure(file_.path(), error == 0 ? EIO : error);
    return false;
  }
  std::string chunk;
  for (bool more = true; more;) {
    chunk.clear();
    more = text.fill(chunk);
    if (!chunk.empty() && !(part_writer_ ? part_writer_(made->fd(), chunk) : made->write(chunk))) {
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
    error = record_open_failure(file_.path(), errno != 0 ? errno : EIO);
    return false;
  }
  return known_anew(text.lines(), error);
}

bool PublishRecordJournal::known_anew(std::uint64_t lines, int& error) {
  file_.forget();
  if (!file_.open(error)) return false;
  struct stat info {};
  if (::fstat(file_.fd(), &info) != 0) {
    error = errno;
    return false;
  }
  file_.known_bytes = static_cast<std::uint64_t>(info.st_size);
  file_.lines = lines;
  return true;
}

}  // namespace tavrilo::items
