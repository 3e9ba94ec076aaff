#include "items/publish_record_catch_up.h"

#include "platform/log_file.h"
#include "platform/paths.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace tavrilo::items {
namespace {

// Lines of another copy put into the memory under one hold of its lock (a hold the window
// may wait for, on a busy machine for as long as the holder is kept off its core).
constexpr std::size_t kPutInLines = 64;
// Lines ahead of the one put in whose index slots are asked for.
constexpr std::size_t kPrefetchAhead = 2;
// Unread bytes from which a catch-up reads and parses them on a thread of its own while it
// puts them in.
constexpr std::uint64_t kReadApartBytes = 1 << 20;
// The memory's slots looked at under one hold of its lock, when every entry is.
constexpr std::uint32_t kSlotsLookedAt = 16 * 256;

// The digits of an entry's number, which begins its line.
constexpr std::size_t kNumberDigits = 16;

// Whether `line` tells of the same save as `known` (the moment its request left).
bool same_save(const RecordEntry& known, const PublishRecordEntry& line) {
  return known.sent_at == line.sent_at && known.sent_boot == line.sent_boot && known.sent_boot_ms == line.sent_boot_ms;
}

// What another copy's line tells of an entry this copy knows as `before` (none: not known).
enum class News {
  none,     // nothing: known as it stands
  marks,    // what a reading or a hold of the other copy learnt, or an edit (its versions)
  outcome,  // an outcome of a save (or its claim), told apart from its edits
};
News news_of(const RecordEntry* before, const PublishRecordLine& line) {
  // An entry this copy never had is news whole, marks and all.
  if (before == nullptr || before->state != line.state || before->item_id != line.item_id ||
      before->sent_at != line.sent_at || before->shop_id != line.shop_id || before->note != line.note) {
    return News::outcome;
  }
  // What a reading or a hold of the other copy learnt of the save (the listing seen, the
  // hold's first look, the lag it began with, a longer one than this copy keeps) is news
  // too: a hold keeps the end another window named only where every copy knows its first
  // look and lag. So is what it learnt of the listing's leaving the lists (a deletion, a
  // move, a vanishing, a later sighting).
  ListingMarks listing = before->listing;
  const bool looked = !(line.looked_boot == VersionKey{}) &&
                      !(line.looked_boot == before->looked_boot && line.looked_boot_ms == before->looked_boot_ms) &&
                      first_look_later(line, before->looked_boot, before->looked_boot_ms);
  const bool marks = (line.seen && !before->seen) || looked || line.hold_lag_ms > before->hold_lag_ms ||
                     listing_marks_join(listing, line.listing);
  const bool same = before->versions == line.versions && before->sent == line.sent && before->title == line.title &&
                    before->source == line.source;
  return marks || !same ? News::marks : News::none;
}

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

// A thread of a catch-up's own (its reading, its room, its index) runs behind the windows
// and the writers: it holds none of the locks they wait for, and the threads that do (the
// putting in, a save's write) would otherwise wait for a core behind it on a busy machine.
void behind_the_windows() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

}  // namespace

// A reading apart under way: the pieces of lines its thread reads and parses, handed to the
// putting in (go_on) once the room for their entries is made by a thread of its own.
struct PublishRecordCatchUp::Apart {
  Apart(PublishRecordCatchUp& up, bool between)
      : pieces([&up](LinePieces::Piece& piece) { up.put_in(piece); }, true, between, true) {}
  LinePieces pieces;
  Reading reading;
  std::thread reading_thread;
  std::thread making;
};

PublishRecordCatchUp::PublishRecordCatchUp(PublishRecordLock& lock, PublishRecordMemory& memory,
                                           PublishRecordFile& file, const PublishRecordChanges& changes)
    : lock_(lock), memory_(memory), file_(file), changes_(changes) {}

// A catch-up ends before the journal does; one left under way is ended here.
PublishRecordCatchUp::~PublishRecordCatchUp() {
  if (apart_) end();
}

// ---- the catch-up -------------------------------------------------------------------------------

bool PublishRecordCatchUp::begin() {
  caught_ = CaughtUp{};
  span_ = Span{};
  switch (open_by_name(caught_.error)) {
    case Opened::link:
      caught_.read = true;
      caught_.link = true;
      return false;
    case Opened::failed:
      return false;
    case Opened::file:
      break;
  }
  if (!unread(caught_.error, span_)) return false;
  if (span_.nothing) {
    caught_.read = true;
    return false;
  }
  if (span_.whole) ++whole_read_;
  reading_whole_ = span_.whole;
  looks_kept_.clear();
  listings_kept_.clear();
  if (!span_.apart) {
    read_here(span_);
    return false;
  }
  read_apart(span_);
  if (span_.between) return true;
  while (go_on()) {
  }
  return false;
}

bool PublishRecordCatchUp::go_on() { return apart_ && apart_->pieces.put_in_until_asked(); }

PublishRecordCatchUp::CaughtUp PublishRecordCatchUp::end() {
  if (apart_) {
    // Every piece in (the reading's thread waits for room for the next otherwise).
    while (go_on()) {
    }
    apart_->reading_thread.join();
    apart_->making.join();
    const Reading reading = apart_->reading;
    apart_.reset();
    ended(span_, reading);
  }
  return caught_;
}

void PublishRecordCatchUp::attend() {
  if (apart_) apart_->pieces.attend();
}

void PublishRecordCatchUp::ended(const Span& span, const Reading& reading) {
  const bool reread = span.between && end_between();
  if (!reading.read || reread) {
    caught_.error = reading.read ? EIO : reading.error;
    if (span.between) {
      // Lines of this copy may follow what could not be read (or a line of it could not be
      // taken back): the file is read again whole.
      file_.forget();
      file_.known_bytes = 0;
    }
    return;
  }
  if (span.whole && !reading.newer_format.empty()) {
    // Written anew by a newer program: left as it is, and never written from now on.
    newer_format_ = reading.newer_format;
    caught_.newer_format = newer_format_;
    caught_.error = kRecordNewerFormat;
    return;
  }
  if (span.whole) caught_.missing = missing_after_whole();
  if (span.between) {
    // Read up to the lines this copy appended meanwhile, which end whole.
    file_.lines += reading.lines;
    caught_.read = true;
    return;
  }
  caught_.read = known_through(span, reading, caught_.error);
}

PublishRecordCatchUp::Opened PublishRecordCatchUp::open_by_name(int& error) {
  struct stat by_name {};
  const bool named = ::lstat(file_.path().c_str(), &by_name) == 0;
  if (named && S_ISLNK(by_name.st_mode)) {
    // A link put where the file belongs: never written through; the file is written anew
    // in its place from what this run knows.
    file_.forget();
    file_.known_bytes = 0;
    file_.lines = 0;
    return Opened::link;
  }
  // Written anew by another copy, taken away or replaced: the file of that name is the
  // record.
  if (!named || !file_.is(by_name)) file_.close();
  return file_.open(error) ? Opened::file : Opened::failed;
}

bool PublishRecordCatchUp::unread(int& error, Span& span) {
  const int fd = file_.fd();
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
    return false;
  }
  span.size = static_cast<std::uint64_t>(info.st_size);
  span.whole = span.size < file_.known_bytes || file_.known_bytes == 0;
  span.nothing = !span.whole && span.size == file_.known_bytes;
  if (span.nothing) return true;
  if (!span.whole) {
    // What was read before ends with a line end, or the file is not the one read before.
    char last = 0;
    if (::pread(fd, &last, 1, static_cast<off_t>(file_.known_bytes - 1)) != 1 || last != '\n') span.whole = true;
  }
  span.from = span.whole ? 0 : file_.known_bytes;
  span.lines_before = span.whole ? 0 : file_.lines;
  span.apart = span.size - span.from >= kReadApartBytes;
  // Lines of this copy may go after the lines read only where those end whole, and as this
  // program writes them (a newer program's file is never written; a file of the first
  // format is written anew before anything is appended).
  const auto header_ours = [&] {
    std::string head(kPublishRecordHeader.size() + 1, '\0');
    return ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
           head == std::string(kPublishRecordHeader) + '\n';
  };
  const auto ends_whole = [&] {
    char last = 0;
    return ::pread(fd, &last, 1, static_cast<off_t>(span.size - 1)) == 1 && last == '\n';
  };
  span.between = span.apart && ends_whole() && (!span.whole || header_ours());
  return true;
}

bool PublishRecordCatchUp::unread_by_name(std::uint64_t& unread, bool& whole) const {
  struct stat named {};
  if (::stat(file_.path().c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
  // As a catch-up tells a file read before from one to read whole.
  const auto size = static_cast<std::uint64_t>(named.st_size);
  const bool same = file_.known_bytes != 0 && size >= file_.known_bytes && file_.is(named);
  unread = size - (same ? file_.known_bytes : 0);
  whole = !same;
  return true;
}

void PublishRecordCatchUp::begin_between(const Span& span) {
  catching_.emplace();
  catching_->serial = ++catch_ups_;
  catching_->from = span.from;
  catching_->end = span.size;
  catching_->taken_in = span.from;
  catching_->whole = span.whole;
  // What this copy appends meanwhile goes after the lines read.
  file_.known_bytes = span.size;
  file_.lines = span.lines_before;
  catching_->indexing = std::thread([this, &catching = *catching_] {
    behind_the_windows();
    index_catch_up(catching);
  });
}

// What another copy wrote joins what this one knows (take_foreign). It is read and parsed
// without the memory's lock, which never waits for the disk, and put in a piece of lines at
// a time, the lock let go between pieces, as a rewrite does: the status column and an edit
// never wait for the whole of a big record another copy wrote. Room is made ahead of the
// file's lock as a rule (make_room before the turn); here only when the file grew since, or
// another thread was making it then.
void PublishRecordCatchUp::read_here(const Span& span) {
  make_room(span.size - span.from, span.whole);
  LinePieces pieces([this](LinePieces::Piece& piece) { put_in(piece); }, false);
  ended(span, read_lines(file_.fd(), span, pieces));
}

// Many bytes are read and parsed on a thread of their own while the journal's thread puts
// the pieces in (go_on), and room for their entries is made on another meanwhile; where
// others may go between the pieces, the index of what the lines name is made on a third.
void PublishRecordCatchUp::read_apart(const Span& span) {
  apart_ = std::make_unique<Apart>(*this, span.between);
  if (span.between) begin_between(span);
  const int fd = file_.fd();
  apart_->reading_thread = std::thread([this, fd] {
    behind_the_windows();
    apart_->reading = read_lines(fd, span_, apart_->pieces);
  });
  apart_->making = std::thread([this] {
    behind_the_windows();
    make_room(span_.size - span_.from, span_.whole);
    apart_->pieces.open();
  });
}

PublishRecordCatchUp::Reading PublishRecordCatchUp::read_lines(int fd, const Span& span, LinePieces& pieces) {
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
        piece->end = span.from + reading_at->bytes();
        if (piece->count == piece->lines.size()) {
          pieces.filled(piece);
          piece = nullptr;
        }
      },
      span.whole);
  reading_at = &reader;
  Reading reading;
  // Lines appended meanwhile (this copy's, between the pieces) are not another copy's.
  reading.read = record_read_into(fd, span.from, reader, file_.read_buffer, part_reader_,
                                  span.between ? std::optional<std::uint64_t>(span.size) : std::nullopt);
  reading.error = errno;
  if (reading.read) reader.finish();
  if (piece != nullptr) pieces.filled(piece);
  pieces.end();
  reading.lines = reader.lines();
  reading.whole_end = reader.whole_end();
  reading.newer_format = reader.newer_format();
  return reading;
}

void PublishRecordCatchUp::put_in(LinePieces::Piece& piece) {
  std::vector<PublishRecordLine>& lines = piece.lines;
  const std::size_t count = piece.count;
  for (std::size_t first = 0; first < count; first += kPutInLines) {
    const std::size_t end = std::min(count, first + kPutInLines);
    // Whoever waited for the memory while the last lines went in goes first.
    lock_.let_waiters_first();
    std::lock_guard guard(lock_);
    // The index slots a line goes to are asked for a few lines ahead, so that their
    // cache misses overlap the lines put in meanwhile.
    for (std::size_t i = first; i < std::min(end, first + kPrefetchAhead); ++i) memory_.prefetch_slots(lines[i], i - first);
    for (std::size_t i = first; i < end; ++i) {
      if (i + kPrefetchAhead < end) memory_.prefetch_slots(lines[i + kPrefetchAhead], kPrefetchAhead);
      take_foreign(lines[i]);
    }
  }
  if (catching_) catching_->taken_in = piece.end;
}

bool PublishRecordCatchUp::end_between() {
  if (catching_->indexing.joinable()) catching_->indexing.join();
  const bool reread = catching_->reread;
  catching_.reset();
  return reread;
}

std::size_t PublishRecordCatchUp::missing_after_whole() {
  // The file is not the one this run last read or wrote (deleted, replaced by an older
  // copy, cut short) when it lacks entries whose lines this run read or wrote. Looked at a
  // piece of slots at a time, the lock let go between pieces: an entry this copy changed
  // meanwhile waits to be written.
  std::size_t missing = 0;
  for (std::uint32_t at = 0;;) {
    lock_.let_waiters_first();
    std::lock_guard guard(lock_);
    const std::uint32_t end = std::min<std::uint32_t>(memory_.slots(), at + kSlotsLookedAt);
    if (at >= end) break;
    for (; at < end; ++at) {
      const RecordEntry& entry = memory_.entry(at);
      if (entry.alive() && entry.read_whole != whole_read_ && changes_.own(entry.number) == nullptr) ++missing;
    }
  }
  return missing;
}

bool PublishRecordCatchUp::known_through(const Span& span, const Reading& reading, int& error) {
  std::uint64_t size = span.size;
  const std::uint64_t whole_end = span.from + reading.whole_end;
  if (whole_end < size) {
    // A line cut short by a copy that was killed while it wrote.
    if (::ftruncate(file_.fd(), static_cast<off_t>(whole_end)) != 0) {
      error = errno;
      return false;
    }
    size = whole_end;
  }
  file_.known_bytes = size;
  file_.lines = span.lines_before + reading.lines;
  return true;
}

// ---- another copy's lines into the memory -------------------------------------------------------

void PublishRecordCatchUp::take_foreign(PublishRecordLine& line) {
  if (line.number == 0) return;
  const PublishRecordChanges::OwnChange* const own = changes_.own(line.number);
  const std::optional<std::uint32_t> found = memory_.numbered(line.number);
  const RecordEntry* const before = found ? &memory_.entry(*found) : nullptr;
  // The file holds a line of the entry (see missing_after_whole); an entry put in anew is
  // marked below.
  if (found && reading_whole_) memory_.note_read_whole(*found, whole_read_);
  if (line.forgotten) {
    take_forgetting(line.number, found, own);
    return;
  }
  const News news = news_of(before, line);
  if (news == News::none) return;  // known as it stands
  // A shop item id this copy did not know the entry by: a listing the other copy made.
  // (Kept before the line's texts may be taken below.)
  std::optional<ListingLearnt> listing;
  if (!line.item_id.empty() && (before == nullptr || before->item_id != line.item_id)) {
    listing = ListingLearnt{0, line.state, line.shop_id, line.item_id, line.title};
  }
  // (The entry as the line has it replaces what this copy knew: when another copy's line
  // last told its outcome stays, also across a line that only marks or edits it.)
  const std::uint64_t told_before = before != nullptr ? before->foreign : 0;
  // A whole reading goes through an entry's older lines before its last: the moment this
  // copy's hold first looked at the save, which no line holds, outlives them.
  if (reading_whole_ && before != nullptr && before->looked_steady_ms && !same_save(*before, line)) {
    looks_kept_.try_emplace(line.number, *before);
  }
  // So does what it learnt of the listing's leaving the lists, which a line of the entry
  // before its listing was known (its claim), or of another listing, does not join.
  if (reading_whole_ && before != nullptr && !before->item_id.empty() && before->item_id != line.item_id &&
      !(before->listing == ListingMarks{})) {
    listings_kept_.try_emplace(line.number, ListingKept{before->item_id, before->listing});
  }
  // A leaving the line holds standing that a sighting of this copy's ended (one no line of
  // this copy's told, as a sighting alone writes none): the other copy and the next start
  // learn it from this copy's line.
  const bool stood = !line.item_id.empty() && leaving_stands(line.listing);
  const std::optional<std::uint32_t> at = merge(line, found, own);
  if (!at) return;
  if (stood && !leaving_stands(memory_.entry(*at).listing)) known_more_.push_back(memory_.entry(*at).number);
  if (reading_whole_) {
    memory_.note_read_whole(*at, whole_read_);
    look_again(*at);
    listing_again(*at);
  }
  if (news != News::outcome) {
    if (told_before != 0) memory_.note_foreign(*at, told_before);
    return;
  }
  memory_.note_foreign(*at, ++foreign_lines_);
  if (listing) {
    listing->line = foreign_lines_;
    listings_learnt_.push_back(std::move(*listing));
  }
}

std::optional<std::uint32_t> PublishRecordCatchUp::merge(PublishRecordLine& line, std::optional<std::uint32_t> found,
                                                         const PublishRecordChanges::OwnChange* own) {
  if (own != nullptr && own->outcome && found) {
    // This copy's own outcome is written after the other's line and stands; the versions
    // the other copy knew join it, and so do the marks it learnt of the same save.
    take_marks(*found, line);
    const std::vector<VersionKey> known = memory_.entry(*found).versions;
    for (const VersionKey& version : line.versions) {
      if (std::find(known.begin(), known.end(), version) == known.end()) memory_.add_version(*found, version);
    }
    return found;
  }
  // The other copy's entry as it wrote it: its outcome, claim and id are this copy's news.
  // An edit this copy made since its last line adds only the versions it gave the item,
  // never an older view of the save over the other's.
  const std::optional<std::uint32_t> at = memory_.apply(std::move(line));
  if (own != nullptr && at) {
    for (std::uint8_t i = 0; i < own->count; ++i) memory_.add_version(*at, own->versions[i]);
  }
  return at;
}

void PublishRecordCatchUp::take_forgetting(std::uint64_t number, std::optional<std::uint32_t> found,
                                           const PublishRecordChanges::OwnChange* own) {
  // Another copy's save failed for a reason the back-end gave. An outcome of this copy's
  // own not yet written comes after it, and stands: under a number of its own, since every
  // reader of the file (the other copy, the next start) drops a later line of the number
  // forgotten.
  if (own != nullptr && own->outcome && found) {
    renumbered_.push_back({memory_.renumber(*found), *own});
  } else if (found) {
    memory_.drop(*found);
  }
  memory_.forgotten(number);
}

void PublishRecordCatchUp::look_again(std::uint32_t at) {
  const auto kept = looks_kept_.find(memory_.entry(at).number);
  if (kept == looks_kept_.end()) return;
  const RecordEntry& now = memory_.entry(at);
  if (now.looked_steady_ms || !same_save(kept->second, now)) return;
  RecordEntry looked = now;
  looked.looked_steady_ms = kept->second.looked_steady_ms;
  looks_kept_.erase(kept);
  memory_.put(std::move(looked));
}

void PublishRecordCatchUp::listing_again(std::uint32_t at) {
  const auto kept = listings_kept_.find(memory_.entry(at).number);
  if (kept == listings_kept_.end() || memory_.entry(at).item_id != kept->second.item_id) return;
  memory_.join_listing(at, kept->second.marks);
  listings_kept_.erase(kept);
}

void PublishRecordCatchUp::take_marks(std::uint32_t at, const PublishRecordLine& line) {
  const RecordEntry& known = memory_.entry(at);
  if (!same_save(known, line)) return;
  RecordEntry marked = known;
  marked.seen = marked.seen || (line.seen && line.item_id == marked.item_id);
  // The later first look within a boot (this copy's own stands beside one of another boot).
  if (!(line.looked_boot == VersionKey{}) && !first_look_later(marked, line.looked_boot, line.looked_boot_ms) &&
      (marked.looked_boot == VersionKey{} || marked.looked_boot == line.looked_boot)) {
    // The moment this run's clock kept of an earlier look goes: it is made again from the
    // boot's clock when a hold asks.
    if (!(marked.looked_boot == VersionKey{})) marked.looked_steady_ms.reset();
    marked.looked_boot = line.looked_boot;
    marked.looked_boot_ms = line.looked_boot_ms;
  }
  marked.hold_lag_ms = std::max(marked.hold_lag_ms, line.hold_lag_ms);
  if (line.item_id == marked.item_id) listing_marks_join(marked.listing, line.listing);
  if (marked.seen != known.seen || !(marked.looked_boot == known.looked_boot) ||
      marked.looked_boot_ms != known.looked_boot_ms ||
      marked.hold_lag_ms != known.hold_lag_ms || !(marked.listing == known.listing)) {
    memory_.put(std::move(marked));
  }
}

// ---- while a catch-up is under way --------------------------------------------------------------

void PublishRecordCatchUp::index_catch_up(CatchingUp& catching) {
  // Every entry the lines of the catch-up name, with where its last line begins: the
  // number that begins a line as this program writes it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> named;
  const bool read = record_scan_lines(
      file_.fd(), catching.from, catching.end, scan_buffer_, [&](std::string_view lines, std::uint64_t at) {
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

bool PublishRecordCatchUp::indexed() {
  if (catching_->indexing.joinable()) catching_->indexing.join();
  return catching_->indexed;
}

bool PublishRecordCatchUp::yet_to_come(std::uint64_t number) const {
  const CatchingUp& catching = *catching_;
  const auto found = std::lower_bound(catching.named.begin(), catching.named.end(),
                                      std::pair<std::uint64_t, std::uint64_t>(number, 0));
  return found != catching.named.end() && found->first == number && found->second >= catching.taken_in;
}

bool PublishRecordCatchUp::yet_to_come(const VersionKey& key, const std::string& title) {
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
  const bool read = record_scan_lines(file_.fd(), catching_->taken_in, catching_->end, scan_buffer_,
                                      [&](std::string_view lines, std::uint64_t) {
                                        found = holds(lines, version) || (!titled.empty() && holds(lines, titled));
                                        return !found;
                                      });
  return found || !read;
}

bool PublishRecordCatchUp::read_again_whole() {
  if (!catching_) return false;
  catching_->reread = true;
  return true;
}

// ---- room for the entries -----------------------------------------------------------------------

void PublishRecordCatchUp::make_room(std::uint64_t unread, bool whole, bool or_leave) {
  // Room for about as many entries as the lines to read hold (a whole file holds every
  // entry: what this copy knows is mostly there again), made before the memory's lock is
  // taken; what it replaces goes once the lock is let go.
  const std::size_t lines = static_cast<std::size_t>(unread / kRecordLineBytesAbout);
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

}  // namespace tavrilo::items
