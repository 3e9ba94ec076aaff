#pragma once
// The catch-up of another copy's lines: before anything of this copy goes to the publish
// record's file, and under the file's lock, what other copies appended to it (or the whole
// file, when it is no longer the file read before) is read into this copy's memory.
// Another copy's line is news merged into what this copy knows, never overwritten by an
// older view of this copy's: its outcome, claim and shop item id are taken in, and what
// this copy changed of the entry and has not written yet is added to it (its outcome stands,
// written after the other's; an edit adds only its versions).
//
// A big catch-up (another copy's record written anew) is read and parsed on a thread of its
// own while this thread puts its lines in a piece at a time, the memory's lock let go
// between pieces, so that the window's status reads and edits never wait for the whole of
// it. Between the pieces the turn at the file goes to whatever of this copy waits for it (a
// save's line, a claim): its lines go, and a claim is decided, where the lines not yet put
// in name none of their entries, nor the item or title decided about (whatever those lines
// would change is then as it would be after them). Which entries they name is known from
// an index of the lines' numbers, made on a thread of its own as the catch-up begins.
//
// Needs: the record's lock and memory, the turn at the file (publish_record_lock.h), the
// file as this copy holds it (publish_record_file.h), this copy's changes waiting for the
// disk (publish_record_changes.h), and what goes between the pieces (the journal's writing
// of what may go then). Offers: catch_up; room for the entries of a big read made ahead of
// the turn (room_ahead); while a catch-up is under way, with the turn, what its lines yet to
// come name (yet_to_come); and what other copies' lines told: how many were read
// (foreign_lines), the listings they named that this copy did not know (listings_learnt).

#include "items/publish_record.h"
#include "items/publish_record_changes.h"
#include "items/publish_record_file.h"
#include "items/publish_record_lines.h"
#include "items/publish_record_lock.h"
#include "items/publish_record_memory.h"
#include "items/publish_record_reading.h"
#include "platform/file_lock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrilo::items {

// The failure of a catch-up that found the file written anew by a newer program (it is
// said once, as the file's read problem, not as a failed write).
inline constexpr int kRecordNewerFormat = -1000;

class PublishRecordCatchUp {
 public:
  // `between` runs between two pieces of a catch-up, with the turn, whenever a thread of
  // this copy waits for the turn or a line of it waits.
  PublishRecordCatchUp(PublishRecordLock& lock, PublishRecordMemory& memory, PublishRecordTurn& turn,
                       PublishRecordFile& file, PublishRecordChanges& changes, std::function<void()> between);
  PublishRecordCatchUp(const PublishRecordCatchUp&) = delete;
  PublishRecordCatchUp& operator=(const PublishRecordCatchUp&) = delete;

  // ---- with the turn, not the record's lock ----
  // Reads what other copies appended (or the whole file, when it is no longer the file
  // read before) into the memory, under the file's lock `held`. False with `error` set:
  // kRecordNewerFormat when the file is a newer program's (newer_format() names it).
  bool catch_up(int& error, const platform::FileLock& held);
  const std::string& newer_format() const { return newer_format_; }
  void set_part_reader(PublishRecord::PartReader reader) { part_reader_ = std::move(reader); }

  // ---- without the turn or the lock ----
  // Room in the memory for the entries the file holds unread by its name now, before the
  // turn, when that is much (and nobody makes it already): the tables of hundreds of
  // thousands of keys take a while to make, and whatever of this copy waits to be written
  // would wait for them too.
  void room_ahead();

  // ---- while a catch-up is under way, with the turn (handed over between its pieces) ----
  // Which catch-up is under way (one an attempt passed on stays passed); none when none.
  std::optional<std::uint64_t> under_way() const {
    return catching_ ? std::optional<std::uint64_t>(catching_->serial) : std::nullopt;
  }
  // Waits for the index of the entries the catch-up's lines name: false when it could not
  // be made.
  bool indexed();
  // Whether the lines not yet in the memory name entry `number` (an entry's line or its
  // forgetting). The index made; also with the record's lock.
  bool yet_to_come(std::uint64_t number) const;
  // Whether they hold version `key` or the title `title` (as this program writes them).
  bool yet_to_come(const VersionKey& key, const std::string& title);
  // The file's lock the catch-up holds.
  const platform::FileLock& held() const { return *catching_->held; }
  // The file is read whole: it holds the lines of this copy's appended meanwhile too, as a
  // reading would find them (the count of whole readings, what an entry's `read_whole` is).
  bool whole() const { return catching_->whole; }
  std::uint64_t whole_read() const { return whole_read_; }
  // A line of this copy's could not be taken back from the file: the catch-up under way
  // ends by having it read whole again; false when none is under way.
  bool read_again_whole();

  // ---- with the record's lock ----
  // The lines of other copies read so far (what an entry's `foreign` counts).
  std::uint64_t foreign_lines() const { return foreign_lines_; }
  // The shop item ids other copies' lines named that this copy did not know their entries
  // by, each with the count of such lines read then (foreign_lines()), the oldest first:
  // listings made perhaps after this copy began a reading of the shop, which that reading
  // cannot show.
  struct ListingLearnt {
    std::uint64_t line = 0;
    PublishMemory::State state = PublishMemory::State::published;
    std::string shop_id;
    std::string item_id;
    std::string title;
  };
  // (A deque: a catch-up of another copy's big record learns one for nearly every line,
  // and a vector made anew as it grows would move them all under the record's lock.)
  const std::deque<ListingLearnt>& listings_learnt() const { return listings_learnt_; }

 private:
  // What a catch-up reads: [from, size) of the file; `whole`: from its start, into a memory
  // that knows only what this run read or wrote; `apart`: read on a thread of its own;
  // `between`: the turn goes to others between its pieces (its lines end whole and are as
  // this program writes them).
  struct Span {
    bool nothing = false;  // nothing was appended since the last reading
    std::uint64_t from = 0;
    std::uint64_t size = 0;
    bool whole = false;
    bool apart = false;
    bool between = false;
    std::uint64_t lines_before = 0;  // the lines of the file before `from`
  };
  // What the reading of a span found.
  struct Reading {
    bool read = false;
    int error = 0;                 // why it failed
    std::uint64_t lines = 0;       // the lines that parsed
    std::uint64_t whole_end = 0;   // where they end whole, from `from`
    std::string newer_format;
  };
  // A catch-up of much another copy wrote, under way (with the turn): its lines end whole
  // at `end`, and those before `taken_in` are in the memory.
  struct CatchingUp {
    std::uint64_t serial = 0;
    const platform::FileLock* held = nullptr;
    std::uint64_t from = 0;
    std::uint64_t end = 0;
    std::uint64_t taken_in = 0;
    bool whole = false;
    bool reread = false;  // a line of ours could not be taken back: read the file whole next
    // The entries the lines from `from` name, each with where its last line begins,
    // ordered by number, made on a thread of their own as the catch-up begins.
    std::thread indexing;
    bool indexed = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> named;
  };
  enum class Opened { file, link, failed };

  // ---- the steps of catch_up ----
  // The file its name gives, open; a link put where the file belongs is never read or
  // written through (the file is written anew in its place).
  Opened open_by_name(int& error);
  // What of the open file is unread; false with `error` set when it cannot be looked at.
  bool unread(int& error, Span& span);
  // The catch-up goes between its pieces: others may go meanwhile.
  void begin_between(const Span& span, const platform::FileLock& held);
  // Reads the span and puts its lines into the memory a piece at a time.
  Reading read_in(const Span& span);
  // Between the pieces, whoever waits for the turn has it, told as it begins to wait; the
  // index of the entries the lines name is made meanwhile.
  void let_in_between(LinePieces& pieces);
  // Reads the span's lines from `fd` and hands them to `pieces` (on the thread that reads).
  Reading read_lines(int fd, const Span& span, LinePieces& pieces);
  void put_in(LinePieces::Piece& piece);
  // The catch-up went between its pieces: gives whether a line of ours could not be taken
  // back meanwhile.
  bool end_between();
  // After a whole reading: the file is written anew whole when it lacks entries whose
  // lines this run read or wrote.
  void check_whole();
  // What the file now holds of what was read: a line cut short at its end is taken off.
  bool known_through(const Span& span, const Reading& reading, int& error);

  // ---- the index of the lines a catch-up names ----
  void index_catch_up(CatchingUp& catching);
  // ---- room for the entries of `unread` bytes of lines (of the whole file); `or_leave`:
  // none when another thread is making one ----
  void make_room(std::uint64_t unread, bool whole, bool or_leave = false);
  // Takes a line another copy wrote into the memory (the record's lock held); its texts
  // may be taken.
  void take_foreign(PublishRecordLine& line);
  // The marks `line` holds of the save of entry `at` (the record's lock held) join it.
  void take_marks(std::uint32_t at, const PublishRecordLine& line);
  // Entry `at`, its save back as before an older line of the whole reading, looks from this
  // copy's first look again (the record's lock held).
  void look_again(std::uint32_t at);
  // Another copy's line of entry `found` (none: not known), of which this copy's change
  // `own` waits, merged into the memory (its texts may be taken): gives the entry's slot.
  std::optional<std::uint32_t> merge(PublishRecordLine& line, std::optional<std::uint32_t> found,
                                     const PublishRecordChanges::OwnChange* own);
  // Another copy's forgetting of entry `number`, living at `found`, of which this copy's
  // change `own` waits (the record's lock held).
  void take_forgetting(std::uint64_t number, std::optional<std::uint32_t> found,
                       const PublishRecordChanges::OwnChange* own);

  PublishRecordLock& lock_;
  PublishRecordMemory& memory_;
  PublishRecordTurn& turn_;
  PublishRecordFile& file_;
  PublishRecordChanges& changes_;
  const std::function<void()> between_;
  std::mutex room_making_;  // one room made at a time (make_room)

  // ---- with the turn ----
  std::optional<CatchingUp> catching_;
  std::uint64_t catch_ups_ = 0;
  // The whole readings of the file so far (what an entry's `read_whole` counts), and
  // whether the reading under way is one of them (else it continues what was read before).
  std::uint64_t whole_read_ = 0;
  bool reading_whole_ = false;
  // The entries whose hold this copy looked at (on the steady clock) as they were before an
  // older line of the whole reading under way, by number.
  std::unordered_map<std::uint64_t, RecordEntry> looks_kept_;
  std::string newer_format_;
  PublishRecord::PartReader part_reader_;
  std::string scan_buffer_;  // the file's bytes an attempt between a catch-up's pieces looks at

  // ---- with the record's lock ----
  std::uint64_t foreign_lines_ = 0;
  std::deque<ListingLearnt> listings_learnt_;
};

}  // namespace tavrilo::items
