#include "items/publish_record_journal.h"

#include "items/backup_generations.h"
#include "items/unwritten_at_end.h"
#include "items/whole_day_file.h"
#include "platform/file_lock.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadPiece = 1 << 20;
// The failure of an attempt that found the file written anew by a newer program (it is
// said once, as the file's read problem, not as a failed write).
constexpr int kNewerFormat = -1000;
// Lines made in one piece of a rewrite or of an append: the record's lock is let go
// between pieces, so that an edit's turn never waits for more than a piece.
constexpr std::size_t kRewritePieceEntries = 256;
constexpr std::size_t kLinePieceEntries = 256;
// Lines of another copy parsed in one piece of a catch-up, and put into the memory under
// one hold of its lock (a hold the window may wait for, on a busy machine for as long as
// the holder is kept off its core).
constexpr std::size_t kCatchUpPieceLines = 256;
constexpr std::size_t kPutInLines = 64;
// Lines ahead of the one put in whose index slots are asked for.
constexpr std::size_t kPrefetchAhead = 2;
// Unread bytes from which a catch-up reads and parses them on a thread of its own while it
// puts them in; and the pieces of lines parsed that may wait to be put in.
constexpr std::uint64_t kReadApartBytes = 1 << 20;
constexpr std::size_t kCatchUpPiecesAhead = 16;
// About the bytes of an entry's line with its versions, to make room for the entries of a
// file of a size.
constexpr std::uint64_t kLineBytesAbout = 300;
// Unread bytes from which the room for their entries is made before the file's lock is
// taken (below, a piece's worth of keys goes into the tables as they are).
constexpr std::uint64_t kRoomAheadBytes = 1 << 20;

// Reads `fd` from `offset` to its end (or to `end`, when given) into `reader`, through
// `buffer` (and `part`, when given); false with errno set on a failed read.
bool read_into(int fd, std::uint64_t offset, PublishRecordReader& reader, std::string& buffer,
               const PublishRecord::PartReader& part = {}, std::optional<std::uint64_t> end = std::nullopt) {
  buffer.resize(kReadPiece);
  for (;;) {
    const std::size_t want =
        end ? static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), *end - std::min(*end, offset)))
            : buffer.size();
    if (want == 0) return true;
    const ssize_t got = part ? static_cast<ssize_t>(part(fd, buffer.data(), want, offset))
                             : ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    offset += static_cast<std::uint64_t>(got);
  }
}

// The pieces of lines a catch-up hands from its reading to its putting in: a few, filled
// again and again, so that the lines' texts keep their memory. Filled `apart` (on a thread
// of their own), a piece waits for its turn, and the filling waits while every piece
// waits; else each is put in as soon as it is filled. Put in apart, the pieces wait until
// open() when `gated` (room for their entries is being made), and `between` runs between
// two pieces whenever attend() was called since it last ran, also while the putting in
// waits for the reading or the room.
class LinePieces {
 public:
  struct Piece {
    std::vector<PublishRecordLine> lines = std::vector<PublishRecordLine>(kCatchUpPieceLines);
    std::size_t count = 0;
    std::uint64_t end = 0;  // where the file's bytes of its last line end
  };
  using PutIn = std::function<void(Piece&)>;

  LinePieces(PutIn put_in, bool apart, std::function<void()> between = {}, bool gated = false)
      : put_in_(std::move(put_in)), apart_(apart), between_(std::move(between)), open_(!gated) {
    for (Piece& piece : pieces_) free_.push_back(&piece);
  }
  void open() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // From any thread: `between` is to run at the next chance.
  void attend() {
    {
      std::lock_guard guard(lock_);
      attention_ = true;
    }
    changed_.notify_all();
  }
  // ---- the filling's side ----
  Piece* to_fill() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !free_.empty(); });
    Piece* piece = free_.back();
    free_.pop_back();
    return piece;
  }
  void filled(Piece* piece) {
    if (!apart_) {
      put_in_(*piece);
      piece->count = 0;
      std::lock_guard guard(lock_);
      free_.push_back(piece);
      return;
    }
    {
      std::lock_guard guard(lock_);
      full_.push_back(piece);
    }
    changed_.notify_all();
  }
  // No piece comes any more.
  void end() {
    {
      std::lock_guard guard(lock_);
      ended_ = true;
    }
    changed_.notify_all();
  }
  // ---- the putting in's side (apart): every piece in the order filled, until the end ----
  void put_in_all() {
    // Whether `between` ran since the last piece: a piece ready goes in before it runs
    // again, so that threads asking again and again never hold the putting in up.
    bool attended = false;
    for (;;) {
      Piece* piece = nullptr;
      bool attend = false;
      {
        std::unique_lock guard(lock_);
        const auto ready = [&] { return open_ && !full_.empty(); };
        const auto done = [&] { return open_ && ended_ && full_.empty(); };
        changed_.wait(guard, [&] { return ready() || done() || attention_; });
        if (attention_ && between_ && !done() && !(attended && ready())) {
          attention_ = false;
          attend = true;
        } else if (ready()) {
          piece = full_.front();
          full_.pop_front();
        } else if (done()) {
          return;
        } else {
          attention_ = false;
          continue;
        }
      }
      if (attend) {
        attended = true;
        between_();
        continue;
      }
      attended = false;
      put_in_(*piece);
      piece->count = 0;
      {
        std::lock_guard guard(lock_);
        free_.push_back(piece);
      }
      changed_.notify_all();
    }
  }

 private:
  const PutIn put_in_;
  const bool apart_;
  const std::function<void()> between_;
  std::array<Piece, kCatchUpPiecesAhead> pieces_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Piece*> free_;
  std::deque<Piece*> full_;
  bool ended_ = false;
  bool attention_ = false;
  bool open_;
};

// A thread of a catch-up's own (its reading, its room, its index) runs behind the windows
// and the writers: it holds none of the locks they wait for, and the threads that do (the
// putting in, a save's write) would otherwise wait for a core behind it on a busy machine.
void behind_the_windows() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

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
  // A name that cannot be looked at (too long) is taken as free: keeping the copy then
  // fails, and the file is never written; it never throws out of the record's start.
  std::error_code unlooked;
  for (int n = 2; fs::exists(fs::symlink_status(aside, unlooked)); ++n) {
    aside.replace_filename(lead + "-" + std::to_string(n) + file.extension().string());
  }
  return aside;
}

// The copies of `file` kept aside in its folder (by this program or an older one), the
// oldest first (their names begin with the moment they were kept).
std::vector<fs::path> kept_copies(const fs::path& file) {
  const std::string lead = file.stem().string() + ".kept-";
  const std::string tail = file.extension().string();
  std::vector<fs::path> kept;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(lead) && name.ends_with(tail) && entry.is_regular_file(error) && !entry.is_symlink(error)) {
      kept.push_back(entry.path());
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// A copy kept earlier of the same damage, when there is one.
std::optional<fs::path> kept_before(const fs::path& file, std::uint64_t damage) {
  std::string mark = "-";
  mark += damage_text(damage);
  for (const fs::path& kept : kept_copies(file)) {
    if (kept.filename().string().find(mark) != std::string::npos) return kept;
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


// The name a kept copy takes once its entries are read back: no longer a kept copy's, so
// that neither this program nor an older one takes it for the copy of a damage it finds
// again (each keeps such a file aside anew, to be read back in turn).
fs::path read_back_name(const fs::path& kept, const fs::path& file) {
  const std::string name = kept.filename().string();
  const std::string lead = file.stem().string() + ".kept-";
  return fs::path(kept).replace_filename(file.stem().string() + ".read-back-" + name.substr(lead.size()));
}

// The digits of an entry's number, which begins its line.
constexpr std::size_t kNumberDigits = 16;

// The number of a line's first column as this program writes it (lower-case digits).
std::optional<std::uint64_t> number_of_line(std::string_view digits) {
  std::uint64_t number = 0;
  for (const char c : digits) {
    int value = 0;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    number = number << 4 | static_cast<std::uint64_t>(value);
  }
  return number;
}

// A text column's digits as this program writes them.
void hex_append(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
}

// Attempts at a lock that stays on the file at its path while it is held.
constexpr int kLockRounds = 1000;
// How long the program's end waits for a lock another copy keeps, unless told otherwise.
constexpr std::chrono::milliseconds kEndLockBound{10000};
// The titles the end's note names of what it could not write.
constexpr std::size_t kUnwrittenTitlesNamed = 5;

}  // namespace


// The newest forgettings a file written anew keeps.
constexpr std::size_t kForgottenKept = 4096;

// ---- the start and the end ----------------------------------------------------------------------

PublishRecordJournal::PublishRecordJournal(std::filesystem::path file, PublishRecordLock& lock, PublishRecordMemory& memory)
    : lock_(lock), memory_(memory), file_(std::move(file)), lock_file_(fs::path(file_).replace_extension(".lock")) {
  lock_waits_.bound = kEndLockBound;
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
  close_file();
}

void PublishRecordJournal::refuse_writing(int error) {
  write_refused_ = true;
  platform::log_line("发布记录无法读取，不会写入：" + platform::gbk_name(file_) + "（" +
                     platform::write_failure_reason(error) + "）");
}

void PublishRecordJournal::refuse_newer(const std::string& format) {
  if (!newer_format_.empty()) return;
  write_refused_ = true;
  newer_format_ = format;
  read_problem_ = std::string(kRecordNewerLead) + platform::gbk_name(file_) + std::string(kRecordNewerMiddle) +
                  format + std::string(kRecordNewerTail);
  platform::log_line(read_problem_);
}

void PublishRecordJournal::read_at_start() {
  std::lock_guard io(turn_);
  int read_fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (read_fd < 0 && errno == ELOOP && is_link(file_)) {
    // A link where the file belongs: what it leads to is read, and the first write puts a
    // file of the program's own in the link's place (nothing is ever written through it).
    rewrite_wanted_ = true;
    platform::log_line("发布记录文件是符号链接，不经由它写入，将换成本程序自己的文件：" + platform::gbk_name(file_));
    read_fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (read_fd < 0) {
    // Nothing yet: the first change makes the file. Copies kept aside earlier may still
    // hold entries.
    if (errno == ENOENT) {
      std::lock_guard guard(lock_);
      std::vector<fs::path> copies;
      std::vector<PublishRecordLine> lines = kept_lines({}, copies);
      took_back(put_back(lines), std::move(copies));
      return;
    }
    refuse_writing(errno);
    return;
  }
  struct stat info {};
  // Each line is put in while the next is read: the index slots it goes to are asked for
  // a line ahead, so that their cache misses overlap the next line's parsing.
  PublishRecordLine waiting;
  bool any_waiting = false;
  const auto take = [&](const PublishRecordLine& line) {
    if (!line.forgotten) memory_.prefetch_slots(line);
    if (any_waiting) memory_.apply(waiting);
    waiting = line;  // into the memory of the line before
    any_waiting = true;
  };
  PublishRecordReader reader(take, true);
  bool read = ::fstat(read_fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!read && errno == 0) errno = EISDIR;
  {
    // Nobody else has the record yet: the lock is taken for form's sake.
    std::lock_guard guard(lock_);
    // Room for about as many entries as a file of this size holds.
    if (read) memory_.reserve(static_cast<std::size_t>(static_cast<std::uint64_t>(info.st_size) / kLineBytesAbout));
    read = read && read_into(read_fd, 0, reader, read_buffer_);
    if (read) reader.finish();
    if (read && any_waiting) memory_.apply(waiting);
    memory_.room_for_versions();
  }
  const int read_error = errno;
  if (!read) {
    ::close(read_fd);
    // A file that exists but cannot be read (a folder in its place, no right to read it)
    // may hold the only memory of a save: it is never written over.
    std::lock_guard guard(lock_);
    memory_.clear();
    refuse_writing(read_error != 0 ? read_error : EIO);
    return;
  }
  if (!rewrite_wanted_) {
    device_ = static_cast<std::uint64_t>(info.st_dev);
    inode_ = static_cast<std::uint64_t>(info.st_ino);
    // A part of a line after the last whole one is what a write cut short left: the writer
    // takes it off before it appends.
    known_bytes_ = reader.whole_end();
    file_lines_ = reader.lines();
  }

  if (!reader.newer_format().empty()) {
    // A newer program's record: known for what this program can read of it, and left as
    // it is (nothing kept aside, nothing written), whatever else it holds.
    ::close(read_fd);
    std::lock_guard guard(lock_);
    refuse_newer(reader.newer_format());
    return;
  }
  fs::path kept_now;
  if (!reader.understood()) {
    // Before anything is written, the file is kept as it was found, once for each kind of
    // damage; the record goes on with every line that could be read.
    const std::string found = "发布记录文件 " + platform::gbk_name(file_) + " 有本程序不能完全读懂的内容（" +
                              reader.problem() + "），能读的记录已读入；";
    const std::optional<fs::path> earlier = kept_before(file_, reader.damage());
    std::lock_guard guard(lock_);
    if (earlier) {
      read_problem_ = found + "同样的原文件此前已原样保留为 " + platform::gbk_name(*earlier);
      rewrite_wanted_ = true;
      kept_now = *earlier;
    } else if (const fs::path aside = kept_aside_path(file_, reader.damage());
               keep_copy(read_fd, reader.bytes(), aside)) {
      read_problem_ = found + "原文件已原样保留为 " + platform::gbk_name(aside);
      rewrite_wanted_ = true;
      kept_now = aside;
    } else {
      // It can be kept neither aside nor as it is: it is never written over.
      read_problem_ = "发布记录文件 " + platform::gbk_name(file_) + " 有本程序不能完全读懂的内容（" +
                      reader.problem() + "），且无法另存原文件，发布记录将不再写入";
      write_refused_ = true;
    }
    platform::log_line(read_problem_);
  }
  std::lock_guard guard(lock_);
  std::vector<fs::path> copies;
  std::vector<PublishRecordLine> lines;
  if (!write_refused_) lines = kept_lines(kept_now, copies);
  std::vector<std::uint64_t> back;
  if (!lines.empty()) {
    // Their entries are older than anything the record holds: the record's own lines are
    // put in again after them.
    memory_.clear();
    back = put_back(lines);
    any_waiting = false;
    PublishRecordReader again(take, true);
    if (read_into(read_fd, 0, again, read_buffer_)) again.finish();
    if (any_waiting) memory_.apply(waiting);
    memory_.room_for_versions();
  }
  if (!write_refused_) took_back(back, std::move(copies));
  ::close(read_fd);
  // The first format is rewritten in the journal's before anything is appended; so is a
  // file most of whose lines are superseded.
  if (reader.first_format() || compaction_due()) rewrite_wanted_ = true;
}

std::vector<PublishRecordLine> PublishRecordJournal::kept_lines(const fs::path& kept_now,
                                                               std::vector<fs::path>& copies) const {
  // Each entry's last line of all the copies (a later copy holds what an earlier one
  // knew), in the order of those lines; an entry a copy let go stays gone.
  std::vector<std::optional<PublishRecordLine>> lines;
  std::map<std::uint64_t, std::size_t> at;
  std::set<std::uint64_t> gone;
  std::string buffer;
  for (const fs::path& kept : kept_copies(file_)) {
    if (kept == kept_now) continue;
    const int fd = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) continue;
    PublishRecordReader reader(
        [&](const PublishRecordLine& line) {
          if (line.number != 0) {
            if (gone.contains(line.number)) return;
            if (const auto found = at.find(line.number); found != at.end()) lines[found->second].reset();
            if (line.forgotten) {
              at.erase(line.number);
              gone.insert(line.number);
              return;
            }
            at[line.number] = lines.size();
          }
          lines.emplace_back(line);
        },
        true);
    // Read for every line it can: a damaged copy gives what parses, as the record would.
    if (read_into(fd, 0, reader, buffer)) {
      reader.finish();
      copies.push_back(kept);
    }
    ::close(fd);
  }
  std::vector<PublishRecordLine> lacking;
  for (std::optional<PublishRecordLine>& line : lines) {
    if (!line) continue;
    if (line->number != 0 && (memory_.numbered(line->number) || memory_.was_forgotten(line->number))) continue;
    bool known = false;
    for (const VersionKey& version : line->versions) {
      memory_.each_holding(version, [&](std::uint32_t held) {
        const std::string& shop = memory_.entry(held).shop_id;
        known = known || shop.empty() || line->shop_id.empty() || shop == line->shop_id;
      });
    }
    if (!known) lacking.push_back(std::move(*line));
  }
  return lacking;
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
  for (const std::uint64_t number : numbers) change = queue(number);
  for (fs::path& copy : copies) kept_read_.emplace_back(change, std::move(copy));
  if (numbers.empty()) {
    rename_read_back();
    return;
  }
  std::string names;
  for (const auto& [written, copy] : kept_read_) names += (names.empty() ? "" : "、") + platform::gbk_name(copy);
  // (An older version of the program, for one, keeps aside a record it cannot read whole and
  // writes it anew with what it understood.)
  const std::string text = "发布记录文件 " + platform::gbk_name(file_) + " 中没有此前另存的原文件里的 " +
                           std::to_string(numbers.size()) + " 条记录（发布记录另存后被改写，例如被较早版本的本程序改写），已读回：" +
                           names;
  read_problem_ = read_problem_.empty() ? text : read_problem_ + "；" + text;
  platform::log_line(text);
}

void PublishRecordJournal::rename_read_back() {
  std::erase_if(kept_read_, [&](const auto& kept) {
    if (!change_written(kept.first)) return false;
    // Another copy that read it back at the same start may have renamed it first.
    std::error_code renamed;
    fs::rename(kept.second, read_back_name(kept.second, file_), renamed);
    return true;
  });
}

// ---- the changes and who waits for them ---------------------------------------------------------

std::uint64_t PublishRecordJournal::queue(std::uint64_t number) {
  // Told apart from the entry's earlier waiting lines by the writer, not here: an edit of
  // thousands of published rows queues one number each.
  waiting_.push_back({number, ++queued_, true});
  own_.of(number).outcome = true;
  return queued_;
}

std::uint64_t PublishRecordJournal::queue_forgetting(std::uint64_t number, std::string title) {
  if (!title.empty()) gone_titles_.insert_or_assign(number, std::move(title));
  return queue(number);
}

std::uint64_t PublishRecordJournal::queue_version(std::uint64_t number, const VersionKey& version) {
  waiting_.push_back({number, ++queued_, false});
  own_.of(number).add(version);
  return queued_;
}

void PublishRecordJournal::OwnChange::add(const VersionKey& version) {
  // Only the newest are kept, as an entry keeps them.
  if (count == versions.size()) {
    std::rotate(versions.begin(), versions.begin() + 1, versions.end());
    --count;
  }
  versions[count++] = version;
}

void PublishRecordJournal::OwnChange::add(const OwnChange& later) {
  outcome = outcome || later.outcome;
  for (std::uint8_t i = 0; i < later.count; ++i) add(later.versions[i]);
}

PublishRecordJournal::OwnChange& PublishRecordJournal::OwnChanges::of(std::uint64_t number) {
  if (const std::optional<std::uint32_t> found = at.find(number)) return changes[*found];
  at.insert(number, static_cast<std::uint32_t>(changes.size()));
  return changes.emplace_back();
}

const PublishRecordJournal::OwnChange* PublishRecordJournal::OwnChanges::find(std::uint64_t number) const {
  const std::optional<std::uint32_t> found = at.find(number);
  return found ? &changes[*found] : nullptr;
}

std::vector<std::uint64_t> PublishRecordJournal::each_once(const std::vector<Waiting>& waiting) {
  std::vector<std::uint64_t> once;
  once.reserve(waiting.size());
  NumberIndex seen;
  seen.reserve(waiting.size());
  for (const Waiting& change : waiting) {
    if (seen.contains(change.number)) continue;
    seen.insert(change.number, 0);
    once.push_back(change.number);
  }
  return once;
}

bool PublishRecordJournal::change_ended(std::uint64_t change) const {
  return tried_ >= change && std::find(held_back_.begin(), held_back_.end(), change) == held_back_.end();
}

bool PublishRecordJournal::written_through(std::uint64_t change) const {
  return written_ >= change && unwritten_numbers_.empty();
}

bool PublishRecordJournal::change_written(std::uint64_t change) const {
  return written_ >= change && std::find(unwritten_.begin(), unwritten_.end(), change) == unwritten_.end();
}

bool PublishRecordJournal::wait_written(std::uint64_t change, const RecordWait* wait) {
  if (change == 0) return true;
  std::unique_lock guard(lock_);
  if (write_refused_) {
    // A newer program's record was told of as it was found.
    const bool newer = !newer_format_.empty();
    guard.unlock();
    if (!newer) platform::write_failure_report().failed(file_, platform::kUnreadableOriginal);
    return false;
  }
  if (wait == nullptr) {
    done_.wait(guard, [&] { return change_ended(change); });
    return change_written(change);
  }
  // The writer may be waiting for another copy's lock: the waiter hears whom it waits for,
  // and its stop ends its own wait (the line stays with the writer).
  std::uint64_t heard = 0;
  for (;;) {
    if (!done_.wait(guard, wait->stop, [&] { return change_ended(change) || holder_told_ != heard; })) return false;
    if (change_ended(change)) return change_written(change);
    heard = holder_told_;
    if (wait->told && !holder_status_.empty()) {
      const std::string status = holder_status_;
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
    if (written_ >= queued_ && unwritten_numbers_.empty() && !rewrite_wanted_) return true;
    change = queued_;
  }
  attempt(Decision::of_all());
  std::lock_guard guard(lock_);
  return written_through(change);
}

bool PublishRecordJournal::flush_at_end() {
  std::uint64_t change = 0;
  {
    std::lock_guard guard(lock_);
    if (written_ >= queued_ && unwritten_numbers_.empty() && !rewrite_wanted_) return true;
    change = queued_;
  }
  attempt_taking(Decision::of_all(), {nullptr, {}, end_bound_left()});
  const auto written = [&] {
    std::lock_guard guard(lock_);
    return written_through(change);
  };
  if (written()) return true;
  // The writer's own attempt may have taken the lines meanwhile: told once it has ended.
  tell_unwritten_at_end();
  return written();
}

void PublishRecordJournal::set_lock_waits(platform::LockWait waits) {
  std::lock_guard guard(lock_);
  if (!waits.bound) waits.bound = kEndLockBound;
  lock_waits_ = std::move(waits);
}

std::chrono::milliseconds PublishRecordJournal::end_bound_left() {
  std::lock_guard guard(lock_);
  const platform::Clock& clock = lock_waits_.clock != nullptr ? *lock_waits_.clock : platform::system_clock();
  const auto now = clock.steady_now();
  if (!end_deadline_) end_deadline_ = now + *lock_waits_.bound;
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::ceil<std::chrono::milliseconds>(*end_deadline_ - now));
}

void PublishRecordJournal::tell_unwritten_at_end() {
  std::string text;
  {
    // An attempt under way has taken its lines, and either writes them or puts them back
    // for the next: what is left unwritten is known once it has done so. (One waiting for
    // its turn or another copy's lock has taken nothing.)
    std::unique_lock guard(lock_);
    done_.wait(guard, [&] { return !lines_out_; });
    if (end_told_ || write_refused_) return;
    const std::vector<std::uint64_t> left = each_once(waiting_);
    // Everything is on the disk: there is nothing to tell.
    if (left.empty()) return;
    end_told_ = true;
    text = "程序结束时发布记录有 " + std::to_string(left.size()) + " 条改动未能写入";
    if (!last_holder_.empty()) {
      text += "（" + last_holder_ + "一直占用发布记录的锁）";
    } else if (failure_) {
      text += "（" + platform::write_failure_reason(failure_->error) + "）";
    }
    text += "：" + platform::gbk_name(file_);
    // Each item by the title its save sent, else by the shop's id of it; an entry let go
    // by its title as it was then.
    std::string titles;
    std::size_t named = 0;
    for (const std::uint64_t number : left) {
      std::string name;
      if (const std::optional<std::uint32_t> found = memory_.numbered(number)) {
        const RecordEntry& entry = memory_.entry(*found);
        name = !entry.title.empty() || entry.item_id.empty() ? entry.title : "商品ID：" + entry.item_id;
      } else if (const auto gone = gone_titles_.find(number); gone != gone_titles_.end()) {
        name = gone->second;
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
  }
  unwritten_at_end_note(file_.parent_path(), text);
}

std::size_t PublishRecordJournal::behind() const {
  std::lock_guard guard(lock_);
  // Lines taken by an attempt that has not ended count as one.
  return each_once(waiting_).size() + (written_ < queued_ && waiting_.empty() ? 1 : 0);
}

std::string PublishRecordJournal::write_problem() const {
  std::lock_guard guard(lock_);
  if (!newer_format_.empty()) return std::string(kRecordNewerReason);
  if (write_refused_) return platform::write_failure_reason(platform::kUnreadableOriginal);
  if (!failure_) return {};
  std::string reason = platform::write_failure_reason(failure_->error);
  if (failure_->path != file_) reason += "：" + platform::gbk_name(failure_->path);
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
  part_reader_ = std::move(reader);
}

bool PublishRecordJournal::compaction_due() const {
  return file_lines_ >= compaction_floor_ &&
         file_lines_ > 2 * (memory_.live() + std::min(memory_.forgotten_count(), kForgottenKept));
}

// ---- the writer ---------------------------------------------------------------------------------

void PublishRecordJournal::writer_run() {
  std::unique_lock guard(lock_);
  std::uint64_t seen = 0;  // the newest change the writer has woken for
  for (;;) {
    const auto work = [&] { return !waiting_.empty() || rewrite_wanted_; };
    const auto news = [&] {
      return stopping_ || retry_now_ || queued_ > seen || (rewrite_wanted_ && !failure_);
    };
    if (work() && failure_) {
      // The last attempt failed: the next comes with a change, a flush or the timer.
      wake_.wait_for(guard, retry_interval_, news);
    } else {
      wake_.wait(guard, news);
    }
    retry_now_ = false;
    seen = queued_;
    // Written meanwhile by another attempt (a claim, a flush, a later round of the last).
    if (!work()) {
      if (stopping_) return;
      continue;
    }
    const bool last = stopping_;
    guard.unlock();
    // A wait for another copy's lock ends with the journal; at the end, after its bound.
    const bool ok = last ? attempt_taking(Decision::of_all(), {nullptr, {}, end_bound_left()})
                         : attempt_taking(Decision(), {nullptr, writer_stop_.get_token(), std::nullopt});
    guard.lock();
    seen = std::max(seen, tried_);
    // At the end one attempt is all there is: the process goes.
    if (last && (!ok || !work())) return;
  }
}

bool PublishRecordJournal::attempt(const Decision& decision, const RecordWait* wait) {
  return attempt_taking(decision, {wait, wait != nullptr ? wait->stop : std::stop_token(), std::nullopt});
}

const platform::Clock& PublishRecordJournal::waits_clock() {
  std::lock_guard guard(lock_);
  return lock_waits_.clock != nullptr ? *lock_waits_.clock : platform::system_clock();
}

namespace {

// What is left of `bound` since `began` on `clock`.
std::optional<std::chrono::milliseconds> bound_left(const std::optional<std::chrono::milliseconds>& bound,
                                                    const platform::Clock& clock,
                                                    std::chrono::steady_clock::time_point began) {
  if (!bound) return std::nullopt;
  const auto spent = std::chrono::ceil<std::chrono::milliseconds>(clock.steady_now() - began);
  return std::max(std::chrono::milliseconds(0), *bound - spent);
}

}  // namespace

bool PublishRecordJournal::take_turn(const LockTaking& taking, std::chrono::steady_clock::time_point began) {
  platform::LockWait how;
  {
    std::lock_guard guard(lock_);
    how = lock_waits_;
  }
  how.stop = taking.stop;
  how.bound = bound_left(taking.bound, how.clock != nullptr ? *how.clock : platform::system_clock(), began);
  std::uint64_t heard = 0;
  return turn_.take(how, [&] {
    // The turn's holder may be waiting for another copy's lock: this waiter hears whom.
    std::string status;
    {
      std::lock_guard guard(lock_);
      if (holder_told_ == heard || holder_status_.empty()) return;
      heard = holder_told_;
      status = holder_status_;
    }
    if (taking.wait != nullptr && taking.wait->told) taking.wait->told(status);
  });
}

std::optional<platform::FileLock> PublishRecordJournal::take_file_lock(const LockTaking& taking,
                                                                      std::chrono::steady_clock::time_point began) {
  platform::LockWait how;
  {
    std::lock_guard guard(lock_);
    how = lock_waits_;
  }
  how.stop = taking.stop;
  how.bound = bound_left(taking.bound, how.clock != nullptr ? *how.clock : platform::system_clock(), began);
  bool told = false;
  how.waiting = [&](long holder) {
    // Whoever waits for a change this attempt is to write, or for the turn, hears it too.
    const std::string status = platform::lock_holder_text(holder) + std::string(kStatusRecordHeldTail);
    {
      std::lock_guard guard(lock_);
      holder_status_ = status;
      last_holder_ = platform::lock_holder_text(holder);
      ++holder_told_;
    }
    told = true;
    done_.notify_all();
    turn_.nudge();
    platform::log_line(status + platform::gbk_name(lock_file_));
    if (taking.wait != nullptr && taking.wait->told) taking.wait->told(status);
  };
  std::optional<platform::FileLock> held = platform::FileLock::take(lock_file_, platform::FileLock::Mode::exclusive, how);
  const int error = errno;
  if (!held && error == ETIMEDOUT && !told) {
    // A bound shorter than the moment before the telling: the end still says whom it gave up on.
    const int fd = ::open(lock_file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const std::string holder = platform::lock_holder_text(fd >= 0 ? platform::file_lock_holder(fd) : 0);
    if (fd >= 0) ::close(fd);
    std::lock_guard guard(lock_);
    last_holder_ = holder;
  }
  if (told) {
    std::lock_guard guard(lock_);
    holder_status_.clear();
    if (held) last_holder_.clear();
  }
  errno = error;
  return held;
}

bool PublishRecordJournal::attempt_taking(const Decision& decision, const LockTaking& taking) {
  {
    std::lock_guard guard(lock_);
    if (write_refused_) {
      tried_ = std::max(tried_, queued_);
      held_back_.clear();
      failure_ = Failure{platform::kUnreadableOriginal, file_};
      done_.notify_all();
      // A claim is never written into a file that could not be read.
      return false;
    }
  }
  // A big read ahead (another copy's record written anew) makes room for its entries
  // before the turn: the tables of hundreds of thousands of keys take a while to make,
  // and whatever of this copy waits to be written would wait for them too.
  room_ahead();
  const auto began = waits_clock().steady_now();
  // The turn at the file: one attempt of this copy at a time, handed from one to the next.
  // A catch-up under way hands it over between its pieces, where this attempt goes if it
  // can; else it waits for the catch-up's end (a turn at each hand-over it lets pass).
  for (std::uint64_t passed = 0;;) {
    // Nothing was taken in when the wait ends: the lines wait for the writer's next attempt.
    if (!take_turn(taking, began)) return false;
    if (!catching_) break;
    if (catching_->serial != passed) {
      if (const std::optional<bool> done = between_pieces(decision)) {
        turn_.unlock();
        return *done;
      }
      passed = catching_->serial;
    }
    turn_.unlock();
  }
  std::uint64_t through = 0;  // the newest change the attempt took in
  int error = 0;
  fs::path failing = file_;
  bool ok = false;
  bool decided = false;
  for (int round = 0; round < kLockRounds; ++round) {
    // The file's lock is waited for by the turn's holder alone: the other threads of this
    // copy wait for their turn, each at its own stop and bound.
    std::optional<platform::FileLock> held = take_file_lock(taking, began);
    if (!held && round == 0 && (errno == ECANCELED || errno == ETIMEDOUT)) {
      turn_.unlock();
      return false;
    }
    if (round == 0) {
      std::lock_guard guard(lock_);
      through = queued_;
    }
    if (!held) {
      error = open_failure(lock_file_, errno != 0 ? errno : EIO);
      failing = lock_file_;
      ok = false;
      break;
    }
    ok = catch_up(error, *held);
    // The lock file taken away (and made anew by another copy) while it was waited for or
    // read under: the lock is another's now, and nothing is written under this one.
    if (ok && !held->held_at(lock_file_)) {
      ok = false;
      error = ESTALE;
      continue;
    }
    if (ok && decision.decide && !decided) {
      std::lock_guard guard(lock_);
      decision.decide();
      decided = true;
    }
    ok = ok && write_waiting(error, through, [&] { return held->held_at(lock_file_); });
    if (!ok && error == ESTALE) continue;
    if (!ok) break;
    // Another copy that held a lock file taken away may have written the file anew at the
    // same moment, without these lines: it is read again whole, and what it lacks is
    // written anew, before the lines count as written.
    struct stat named {};
    if (held->held_at(lock_file_) && ::lstat(file_.c_str(), &named) == 0 &&
        static_cast<std::uint64_t>(named.st_ino) == inode_ && static_cast<std::uint64_t>(named.st_dev) == device_) {
      break;
    }
    close_file();
    inode_ = 0;
    device_ = 0;
    if (round == 0) platform::log_line("发布记录的锁文件在写入时被移走，重新核对发布记录：" + platform::gbk_name(lock_file_));
  }
  attempt_ended(ok, error, failing, through);
  turn_.unlock();
  return ok;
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
    platform::write_failure_report().succeeded(file_);
  } else if (error != kNewerFormat) {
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
    lines_out_ = false;
    tried_ = std::max(tried_, through);
    if (ok) {
      written_ = std::max(written_, through);
      failure_.reset();
      // Most of the file's lines superseded: the writer's next round writes it anew.
      if (compaction_due()) rewrite_wanted_ = true;
      if (!kept_read_.empty()) rename_read_back();
    } else {
      failure_ = Failure{error, failing};
    }
  }
  done_.notify_all();
}

void PublishRecordJournal::index_catch_up(CatchingUp& catching) {
  // Every entry the lines of the catch-up name, with where its last line begins: the
  // number that begins a line as this program writes it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> named;
  const bool read = scan_lines(catching.from, catching.end, [&](std::string_view lines, std::uint64_t at) {
    for (std::size_t begin = 0; begin < lines.size();) {
      const std::size_t end = lines.find('\n', begin);
      if (end - begin > kNumberDigits && lines[begin + kNumberDigits] == '\t') {
        if (const std::optional<std::uint64_t> number = number_of_line(lines.substr(begin, kNumberDigits))) {
          named.emplace_back(*number, at + begin);
        }
      }
      begin = end + 1;
    }
    return true;
  });
  if (!read) return;
  // Each number once, with its last line.
  std::sort(named.begin(), named.end());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (kept > 0 && named[kept - 1].first == named[i].first) {
      named[kept - 1] = named[i];
    } else {
      named[kept++] = named[i];
    }
  }
  named.resize(kept);
  catching.named = std::move(named);
  catching.indexed = true;
}

bool PublishRecordJournal::indexed(CatchingUp& catching) {
  if (catching.indexing.joinable()) catching.indexing.join();
  return catching.indexed;
}

std::optional<bool> PublishRecordJournal::between_pieces(const Decision& decision) {
  if (decision.all) return std::nullopt;
  CatchingUp& catching = *catching_;
  if (!indexed(catching)) return std::nullopt;
  if (decision.decide && yet_to_come(catching, decision.key, decision.title)) return std::nullopt;
  {
    std::lock_guard guard(lock_);
    // A file to be written anew is written after the catch-up, with everything.
    if (rewrite_wanted_) return std::nullopt;
    if (decision.decide) {
      // The decision is the one the catch-up's end would make: no line yet to come names
      // the item, its title, nor an entry holding it (a forgetting of it).
      bool named = false;
      memory_.each_holding(decision.key, [&](std::uint32_t at) {
        named = named || yet_to_come(catching, memory_.entry(at).number);
      });
      if (named) return std::nullopt;
      decision.decide();
    }
  }
  return write_between(catching, true);
}

bool PublishRecordJournal::write_between(CatchingUp& catching, bool always) {
  // Nothing that may go now: nothing is tried either (and the index is not waited for).
  const auto nothing_goes = [&](bool looked_up) {
    std::lock_guard guard(lock_);
    return !always && (rewrite_wanted_ || waiting_.empty() ||
                       (looked_up && std::all_of(waiting_.begin(), waiting_.end(), [&](const Waiting& change) {
                          return yet_to_come(catching, change.number);
                        })));
  };
  if (nothing_goes(false)) return true;
  if (!indexed(catching)) return false;
  if (nothing_goes(true)) return true;
  int error = 0;
  std::uint64_t through = 0;
  const bool ok = write_waiting(error, through, [&] { return catching.held->held_at(lock_file_); }, &catching);
  attempt_ended(ok, error, file_, through);
  return ok;
}

bool PublishRecordJournal::yet_to_come(const CatchingUp& catching, std::uint64_t number) const {
  const auto found = std::lower_bound(catching.named.begin(), catching.named.end(),
                                      std::pair<std::uint64_t, std::uint64_t>(number, 0));
  return found != catching.named.end() && found->first == number && found->second >= catching.taken_in;
}

bool PublishRecordJournal::yet_to_come(const CatchingUp& catching, const VersionKey& key, const std::string& title) {
  // Looked for in the lines' text: a version is its digits wherever it stands, a title its
  // column's (a note of the same text counts too).
  const std::string version = version_key_text(key);
  std::string titled;
  if (!title.empty()) {
    titled = "\t";
    hex_append(titled, title);
    titled += '\t';
  }
  bool found = false;
  const auto holds = [](std::string_view lines, const std::string& text) {
    return ::memmem(lines.data(), lines.size(), text.data(), text.size()) != nullptr;
  };
  const bool read = scan_lines(catching.taken_in, catching.end, [&](std::string_view lines, std::uint64_t) {
    found = holds(lines, version) || (!titled.empty() && holds(lines, titled));
    return !found;
  });
  return found || !read;
}

bool PublishRecordJournal::scan_lines(std::uint64_t from, std::uint64_t end,
                                      const std::function<bool(std::string_view lines, std::uint64_t at)>& lines) {
  std::string& buffer = scan_buffer_;
  std::size_t begun = 0;  // the bytes of a line begun in the block before, at the buffer's start
  std::uint64_t at = from;  // where the buffer's first byte lies in the file
  for (std::uint64_t offset = from; offset < end;) {
    if (buffer.size() < begun + kReadPiece) buffer.resize(begun + kReadPiece);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, end - offset));
    const ssize_t got = ::pread(fd_, buffer.data() + begun, want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    offset += static_cast<std::uint64_t>(got);
    const std::string_view block(buffer.data(), begun + static_cast<std::size_t>(got));
    const std::size_t last = block.rfind('\n');
    if (last == std::string_view::npos) {
      begun = block.size();
      continue;
    }
    if (!lines(block.substr(0, last + 1), at)) return true;
    begun = block.size() - (last + 1);
    std::memmove(buffer.data(), buffer.data() + last + 1, begun);
    at += last + 1;
  }
  return true;
}

// ---- the file -----------------------------------------------------------------------------------

bool PublishRecordJournal::open_file(int& error) {
  if (fd_ >= 0) return true;
  // Opened without waiting, so that a FIFO put where the file belongs cannot block, and
  // never through a link.
  fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    error = open_failure(file_, errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
    close_file();
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_dev) != device_ || static_cast<std::uint64_t>(info.st_ino) != inode_) {
    // Not the file read before: made since, written anew by another copy, or put there by
    // another hand.
    device_ = static_cast<std::uint64_t>(info.st_dev);
    inode_ = static_cast<std::uint64_t>(info.st_ino);
    known_bytes_ = 0;
    file_lines_ = 0;
  }
  return true;
}

void PublishRecordJournal::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PublishRecordJournal::make_room(std::uint64_t unread, bool whole, bool or_leave) {
  // Room for about as many entries as the lines to read hold (a whole file holds every
  // entry: what this copy knows is mostly there again), made before the memory's lock is
  // taken; what it replaces goes once the lock is let go.
  const std::size_t lines = static_cast<std::size_t>(unread / kLineBytesAbout);
  std::size_t wanted = 0;
  // One room at a time: a second attempt that wants one finds it made.
  std::unique_lock making(room_making_, std::defer_lock);
  if (or_leave) {
    if (!making.try_lock()) return;
  } else {
    making.lock();
  }
  {
    std::lock_guard guard(lock_);
    wanted = whole ? std::max(memory_.live(), lines) : memory_.live() + lines;
    if (memory_.has_room_for(wanted)) return;
  }
  PublishRecordMemory::Room room = PublishRecordMemory::room_for(wanted);
  std::lock_guard guard(lock_);
  memory_.take_room(room);
}

void PublishRecordJournal::room_ahead() {
  // Whatever reads the file meanwhile (an attempt under the file's lock) leaves nothing for
  // this one to make room for.
  std::unique_lock io(turn_, std::try_to_lock);
  if (!io.owns_lock()) return;
  struct stat named {};
  if (::stat(file_.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
  // As catch_up tells a file read before from one to read whole.
  const auto size = static_cast<std::uint64_t>(named.st_size);
  const bool same = known_bytes_ != 0 && size >= known_bytes_ && static_cast<std::uint64_t>(named.st_ino) == inode_ &&
                    static_cast<std::uint64_t>(named.st_dev) == device_;
  const std::uint64_t from = same ? known_bytes_ : 0;
  io.unlock();
  if (size - from < kRoomAheadBytes) return;
  // A room another thread is making is not waited for: a save's attempt goes on to its
  // turn, which the catch-up hands it between its pieces.
  make_room(size - from, !same, true);
}

bool PublishRecordJournal::catch_up(int& error, const platform::FileLock& held) {
  struct stat by_name {};
  const bool named = ::lstat(file_.c_str(), &by_name) == 0;
  if (named && S_ISLNK(by_name.st_mode)) {
    // A link put where the file belongs: never written through; the file is written anew
    // in its place from what this run knows.
    close_file();
    device_ = 0;
    inode_ = 0;
    known_bytes_ = 0;
    file_lines_ = 0;
    std::lock_guard guard(lock_);
    if (!rewrite_wanted_) {
      platform::log_line("发布记录文件是符号链接，不经由它写入，已按本次运行所知重新写入：" + platform::gbk_name(file_));
    }
    rewrite_wanted_ = true;
    return true;
  }
  if (!named || static_cast<std::uint64_t>(by_name.st_ino) != inode_ ||
      static_cast<std::uint64_t>(by_name.st_dev) != device_) {
    // Written anew by another copy, taken away or replaced: the file of that name is the
    // record.
    close_file();
  }
  if (!open_file(error)) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    error = errno;
    return false;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  bool whole = size < known_bytes_ || known_bytes_ == 0;
  if (!whole && size == known_bytes_) return true;
  if (!whole) {
    // What was read before ends with a line end, or the file is not the one read before.
    char last = 0;
    if (::pread(fd_, &last, 1, static_cast<off_t>(known_bytes_ - 1)) != 1 || last != '\n') whole = true;
  }
  const std::uint64_t from = whole ? 0 : known_bytes_;
  // What another copy wrote joins what this one knows (take_foreign). It is read and parsed
  // without the memory's lock, which never waits for the disk, and put in a piece of lines
  // at a time, the lock let go between pieces, as a rewrite does: the status column and an
  // edit never wait for the whole of a big record another copy wrote. Many bytes are read
  // and parsed on a thread of their own while this one puts the pieces in, and the turn at
  // the file goes between the pieces to whatever of this copy waits for it (a save's line,
  // a claim): it waits for a piece, not for the whole catch-up (between_pieces).
  if (whole) ++whole_read_;
  reading_whole_ = whole;
  const bool apart = size - from >= kReadApartBytes;
  // Lines of this copy may go after the lines read only where those end whole, and as this
  // program writes them (a newer program's file is never written; a file of the first
  // format is written anew before anything is appended).
  const auto header_ours = [&] {
    std::string head(kPublishRecordHeader.size() + 1, '\0');
    return ::pread(fd_, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
           head == std::string(kPublishRecordHeader) + '\n';
  };
  const auto ends_whole = [&] {
    char last = 0;
    return ::pread(fd_, &last, 1, static_cast<off_t>(size - 1)) == 1 && last == '\n';
  };
  const bool between = apart && ends_whole() && (!whole || header_ours());
  const std::uint64_t lines_before = whole ? 0 : file_lines_;
  if (between) {
    catching_.emplace();
    catching_->serial = ++catch_ups_;
    catching_->held = &held;
    catching_->from = from;
    catching_->end = size;
    catching_->taken_in = from;
    catching_->whole = whole;
    // What this copy appends meanwhile goes after the lines read.
    known_bytes_ = size;
    file_lines_ = lines_before;
  }
  const auto put_in = [&](LinePieces::Piece& piece) {
    std::vector<PublishRecordLine>& lines = piece.lines;
    const std::size_t count = piece.count;
    for (std::size_t first = 0; first < count; first += kPutInLines) {
      const std::size_t end = std::min(count, first + kPutInLines);
      // Whoever waited for the memory while the last lines went in goes first.
      lock_.let_waiters_first();
      std::lock_guard guard(lock_);
      // The index slots a line goes to are asked for a few lines ahead, so that their
      // cache misses overlap the lines put in meanwhile.
      for (std::size_t i = first; i < std::min(end, first + kPrefetchAhead); ++i) memory_.prefetch_slots(lines[i]);
      for (std::size_t i = first; i < end; ++i) {
        if (i + kPrefetchAhead < end) memory_.prefetch_slots(lines[i + kPrefetchAhead]);
        take_foreign(lines[i]);
      }
    }
    if (catching_) catching_->taken_in = piece.end;
  };
  std::thread reading;
  // Whoever waits for the turn has it between two pieces (told at once when it begins to
  // wait, also while the putting in waits for the reading).
  LinePieces pieces(
      put_in, apart,
      [&] {
        turn_.let_waiters_first();
        write_between(*catching_);
      },
      apart);
  if (between) {
    turn_.on_arrival([&pieces] { pieces.attend(); });
    // Whatever waits already (the lines of a save that made this attempt) goes first.
    pieces.attend();
    catching_->indexing = std::thread([this, &catching = *catching_] {
      behind_the_windows();
      index_catch_up(catching);
    });
  }
  LinePieces::Piece* piece = nullptr;
  const PublishRecordReader* reading_at = nullptr;
  PublishRecordReader reader(
      [&](const PublishRecordLine& line) {
        if (piece == nullptr) piece = pieces.to_fill();
        // Into the texts' memory of an earlier piece, or made here, apart from the putting
        // in, where a line's texts are taken, not copied.
        PublishRecordLine& into = piece->lines[piece->count++];
        if (into.versions.capacity() < PublishRecord::kVersionsKept + 2) {
          into.versions.reserve(PublishRecord::kVersionsKept + 2);
        }
        into = line;
        piece->end = from + reading_at->bytes();
        if (piece->count == piece->lines.size()) {
          pieces.filled(piece);
          piece = nullptr;
        }
      },
      whole);
  reading_at = &reader;
  bool read = false;
  int read_error = 0;
  const int fd = fd_;
  const auto read_all = [&] {
    // Lines appended meanwhile (this copy's, between the pieces) are not another copy's.
    read = read_into(fd, from, reader, read_buffer_, part_reader_,
                     between ? std::optional<std::uint64_t>(size) : std::nullopt);
    read_error = errno;
    if (read) reader.finish();
    if (piece != nullptr) pieces.filled(piece);
    piece = nullptr;
    pieces.end();
  };
  // Room is made ahead of the file's lock as a rule (room_ahead); here only when the file
  // grew since, or another thread was making it then: while the reading goes on, and apart,
  // while the turn goes between the pieces waiting for it.
  if (apart) {
    reading = std::thread([&] {
      behind_the_windows();
      read_all();
    });
    std::thread making([&] {
      behind_the_windows();
      make_room(size - from, whole);
      pieces.open();
    });
    pieces.put_in_all();
    reading.join();
    making.join();
  } else {
    make_room(size - from, whole);
    read_all();
  }
  bool reread = false;
  if (between) {
    turn_.on_arrival({});
    if (catching_->indexing.joinable()) catching_->indexing.join();
    reread = catching_->reread;
    catching_.reset();
  }
  if (!read || reread) {
    error = read ? EIO : read_error;
    if (between) {
      // Lines of this copy may follow what could not be read (or a line of it could not be
      // taken back): the file is read again whole.
      close_file();
      inode_ = 0;
      device_ = 0;
      known_bytes_ = 0;
    }
    return false;
  }
  if (whole && !reader.newer_format().empty()) {
    // Written anew by a newer program: left as it is, and never written from now on.
    std::lock_guard guard(lock_);
    refuse_newer(reader.newer_format());
    error = kNewerFormat;
    return false;
  }
  if (whole) {
    // The file is not the one this run last read or wrote (deleted, replaced by an older
    // copy, cut short) when it lacks entries whose lines this run read or wrote: it is
    // written anew whole from what the run knows. Looked at a piece of slots at a time, the
    // lock let go between pieces: an entry this copy changed meanwhile waits to be written.
    std::size_t missing = 0;
    for (std::uint32_t at = 0;;) {
      lock_.let_waiters_first();
      std::lock_guard guard(lock_);
      const std::uint32_t end = std::min<std::uint32_t>(memory_.slots(), at + 16 * kRewritePieceEntries);
      if (at >= end) break;
      for (; at < end; ++at) {
        const RecordEntry& entry = memory_.entry(at);
        if (entry.alive() && entry.read_whole != whole_read_ && own_.find(entry.number) == nullptr) ++missing;
      }
    }
    std::lock_guard guard(lock_);
    if (missing > 0) {
      rewrite_wanted_ = true;
      platform::log_line("发布记录文件已不是本次运行读写过的那个（被删除、换成旧的副本或被截短），缺少本次运行已知的 " +
                         std::to_string(missing) + " 条记录，已按本次运行所知重新完整写入：" +
                         platform::gbk_name(file_));
    }
  }
  if (between) {
    // Read up to the lines this copy appended meanwhile, which end whole.
    file_lines_ += reader.lines();
    return true;
  }
  const std::uint64_t whole_end = from + reader.whole_end();
  if (whole_end < size) {
    // A line cut short by a copy that was killed while it wrote.
    if (::ftruncate(fd_, static_cast<off_t>(whole_end)) != 0) {
      error = errno;
      return false;
    }
    size = whole_end;
  }
  known_bytes_ = size;
  file_lines_ = lines_before + reader.lines();
  return true;
}

void PublishRecordJournal::take_foreign(PublishRecordLine& line) {
  if (line.number == 0) return;
  const OwnChange* const own = own_.find(line.number);
  const std::optional<std::uint32_t> found = memory_.numbered(line.number);
  const RecordEntry* const before = found ? &memory_.entry(*found) : nullptr;
  // The file holds a line of the entry (see catch_up); an entry put in anew is marked below.
  if (found && reading_whole_) memory_.note_read_whole(*found, whole_read_);
  if (line.forgotten) {
    // Another copy's save failed for a reason the back-end gave. An outcome of this copy's
    // own not yet written comes after it, and stands: under a number of its own, since
    // every reader of the file (the other copy, the next start) drops a later line of the
    // number forgotten.
    if (own != nullptr && own->outcome && before != nullptr) {
      const OwnChange waiting = *own;
      const std::uint64_t number = memory_.renumber(*found);
      own_.of(number) = waiting;
      waiting_.push_back({number, ++queued_, true});
    } else if (before != nullptr) {
      memory_.drop(*found);
    }
    memory_.forgotten(line.number);
    return;
  }
  // Another copy's outcome of a save (or its claim) is told apart from its edits.
  const bool outcome = before == nullptr || before->state != line.state || before->item_id != line.item_id ||
                       before->sent_at != line.sent_at || before->shop_id != line.shop_id ||
                       before->note != line.note;
  if (!outcome && before->versions == line.versions && before->sent == line.sent && before->title == line.title &&
      before->source == line.source) {
    return;  // known as it stands
  }
  // A shop item id this copy did not know the entry by: a listing the other copy made.
  // (Kept before the line's texts may be taken below.)
  std::optional<ListingLearnt> listing;
  if (!line.item_id.empty() && (before == nullptr || before->item_id != line.item_id)) {
    listing = ListingLearnt{0, line.state, line.shop_id, line.item_id, line.title};
  }
  std::optional<std::uint32_t> at;
  if (own != nullptr && own->outcome && before != nullptr) {
    // This copy's own outcome is written after the other's line and stands; the versions
    // the other copy knew join it.
    at = found;
    const std::vector<VersionKey> known = before->versions;
    for (const VersionKey& version : line.versions) {
      if (std::find(known.begin(), known.end(), version) == known.end()) memory_.add_version(*at, version);
    }
  } else {
    // The other copy's entry as it wrote it: its outcome, claim and id are this copy's news.
    // An edit this copy made since its last line adds only the versions it gave the item,
    // never an older view of the save over the other's.
    at = memory_.apply(std::move(line));
    if (own != nullptr && at) {
      for (std::uint8_t i = 0; i < own->count; ++i) memory_.add_version(*at, own->versions[i]);
    }
  }
  if (at && reading_whole_) memory_.note_read_whole(*at, whole_read_);
  if (outcome && at) {
    memory_.note_foreign(*at, ++foreign_lines_);
    if (listing) {
      listing->line = foreign_lines_;
      listings_learnt_.push_back(std::move(*listing));
    }
  }
}

bool PublishRecordJournal::write_waiting(int& error, std::uint64_t& through,
                                         const std::function<bool()>& still_ours, const CatchingUp* catching) {
  bool anew = false;
  std::vector<Waiting> changes;
  OwnChanges taken_own;
  {
    std::lock_guard guard(lock_);
    anew = rewrite_wanted_ && catching == nullptr;
    through = queued_;
    if (catching == nullptr) {
      changes.swap(waiting_);
      std::swap(taken_own, own_);
    } else {
      // Between the pieces of a catch-up: the line of an entry that a line yet to come
      // names goes after it, at the catch-up's end, where the two are merged (another
      // copy's news never comes after an older view of this copy's).
      std::vector<Waiting> left;
      for (const Waiting& change : waiting_) {
        if (!yet_to_come(*catching, change.number)) {
          changes.push_back(change);
          continue;
        }
        const bool first = std::none_of(left.begin(), left.end(), [&](const Waiting& kept) {
          return kept.number == change.number;
        });
        // A later edit of an entry already waiting adds nothing to its line (made from the
        // entry as it stands then): one stays, so that edits without end keep this short.
        if (first || change.waited) left.push_back(change);
        if (change.waited && std::find(held_back_.begin(), held_back_.end(), change.change) == held_back_.end()) {
          held_back_.push_back(change.change);
          unwritten_.push_back(change.change);
        }
        if (first && std::find(unwritten_numbers_.begin(), unwritten_numbers_.end(), change.number) ==
                         unwritten_numbers_.end()) {
          unwritten_numbers_.push_back(change.number);
        }
      }
      waiting_ = std::move(left);
      OwnChanges kept;
      own_.at.each_held([&](std::uint64_t number, std::uint32_t at) {
        (yet_to_come(*catching, number) ? kept : taken_own).of(number) = own_.changes[at];
      });
      own_ = std::move(kept);
    }
    lines_out_ = true;
  }
  // Each entry once, in the order of its first change since the last attempt.
  std::vector<std::uint64_t> taken = each_once(changes);
  batch_.clear();
  // The lines are made a piece at a time, the memory's lock let go between pieces, so that
  // an edit of many published rows never waits for the whole batch. An entry changed
  // meanwhile is written as it stands then; its change waits for the next append as well.
  for (std::size_t next = 0; !anew && next < taken.size();) {
    std::lock_guard guard(lock_);
    for (const std::size_t end = std::min(taken.size(), next + kLinePieceEntries); next < end; ++next) {
      if (const std::optional<std::uint32_t> found = memory_.numbered(taken[next])) {
        publish_record_line_write(batch_, line_keys_, memory_.entry(*found));
      } else {
        publish_record_forgotten_write(batch_, taken[next]);
      }
    }
  }
  // Every change so far is in memory, so in a file written anew.
  const bool ok = anew ? write_anew(error, still_ours) : append(error, still_ours);
  std::lock_guard guard(lock_);
  if (ok && anew) rewrite_wanted_ = false;
  if (ok && !gone_titles_.empty()) {
    for (const std::uint64_t number : taken) gone_titles_.erase(number);
  }
  // Changes held back before are tried now, and written when the lines went.
  if (!held_back_.empty() || !unwritten_.empty()) {
    for (const Waiting& change : changes) {
      if (!change.waited) continue;
      std::erase(held_back_, change.change);
      if (ok) std::erase(unwritten_, change.change);
    }
  }
  if (ok && !unwritten_numbers_.empty()) {
    for (const std::uint64_t number : taken) std::erase(unwritten_numbers_, number);
  }
  if (ok && catching != nullptr && catching->whole) {
    // The file read whole holds them now (see catch_up).
    for (const std::uint64_t number : taken) {
      if (const std::optional<std::uint32_t> at = memory_.numbered(number)) memory_.note_read_whole(*at, whole_read_);
    }
  }
  if (!ok) {
    // Kept for the next attempt, before what was queued meanwhile; each entry's line is
    // made then, from its newest state.
    changes.insert(changes.end(), waiting_.begin(), waiting_.end());
    waiting_ = std::move(changes);
    // So are this copy's own changes of them, those made meanwhile after them.
    OwnChanges later;
    std::swap(later, own_);
    own_ = std::move(taken_own);
    later.at.each_held([&](std::uint64_t number, std::uint32_t at) { own_.of(number).add(later.changes[at]); });
  }
  return ok;
}

bool PublishRecordJournal::append(int& error, const std::function<bool()>& still_ours) {
  if (batch_.empty()) return true;
  std::string head;
  if (known_bytes_ == 0) {
    head = kPublishRecordHeader;
    head += '\n';
  }
  const std::uint64_t before = known_bytes_;
  if (still_ours && !still_ours()) {
    // Nothing was written.
    error = ESTALE;
    return false;
  }
  const auto put = [&](std::string_view part) {
    return part.empty() || (part_writer_ ? part_writer_(fd_, part) : backup_part_write(fd_, part));
  };
  if (!put(head) || !put(batch_) || ::fdatasync(fd_) != 0) {
    error = errno != 0 ? errno : EIO;
    // Nothing half-written stays behind: a full disk may have taken part of the batch.
    if (::ftruncate(fd_, static_cast<off_t>(before)) != 0) {
      // What it holds is read again, whole, before the next append (after the catch-up
      // under way, whose reading the file stays open for).
      if (catching_) {
        catching_->reread = true;
      } else {
        close_file();
        inode_ = 0;
      }
    }
    return false;
  }
  known_bytes_ += head.size() + batch_.size();
  file_lines_ += static_cast<std::uint64_t>(std::count(batch_.begin(), batch_.end(), '\n'));
  return true;
}

bool PublishRecordJournal::write_anew(int& error, const std::function<bool()>& still_ours) {
  // The living entries, the oldest change first: the order a reading gives them again.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  std::vector<std::uint64_t> gone;
  {
    std::lock_guard guard(lock_);
    order.reserve(memory_.live());
    // The newest forgettings stay, so that a copy that still knows such an entry lets it go.
    gone = memory_.newest_forgotten(kForgottenKept);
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
  std::size_t next = 0;
  std::uint64_t lines = 0;
  bool header = true;
  std::string keys;
  const auto fill = [&](std::string& chunk) {
    if (header) {
      chunk += kPublishRecordHeader;
      chunk += '\n';
      for (const std::uint64_t number : gone) publish_record_forgotten_write(chunk, number);
      lines += gone.size();
      header = false;
    }
    // An entry changed meanwhile is written as it stands now; its change is appended
    // after the rewrite as well, so the file ends as the memory.
    std::lock_guard guard(lock_);
    const std::size_t end = std::min(order.size(), next + kRewritePieceEntries);
    for (; next < end; ++next) {
      const RecordEntry& entry = memory_.entry(order[next].second);
      if (!entry.alive()) continue;
      publish_record_line_write(chunk, keys, entry);
      ++lines;
    }
    return next < order.size();
  };
  // Written whole and synced under a temporary name; it takes the file's name only while
  // the lock is still on the lock file at its path (another copy that took a lock file
  // made anew meanwhile may have appended to the file this one replaces).
  std::optional<platform::TemporaryFile> made = platform::TemporaryFile::create(file_, false, &error);
  if (!made) {
    error = open_failure(file_, error == 0 ? EIO : error);
    return false;
  }
  std::string chunk;
  for (bool more = true; more;) {
    chunk.clear();
    more = fill(chunk);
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
    error = open_failure(file_, errno != 0 ? errno : EIO);
    return false;
  }
  close_file();
  device_ = 0;
  inode_ = 0;
  if (!open_file(error)) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    error = errno;
    return false;
  }
  known_bytes_ = static_cast<std::uint64_t>(info.st_size);
  file_lines_ = lines;
  return true;
}

}  // namespace tavrilo::items
