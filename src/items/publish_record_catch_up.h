#pragma once
// The catch-up of another copy's lines: before anything of this copy goes to the publish
// record's file, and under the file's lock, what other copies appended to it (or the whole
// file, when it is no longer the file read before) is read into this copy's memory.
// Another copy's line is news merged into what this copy knows, never overwritten by an
// older view of this copy's: its outcome, claim and shop item id are taken in, and what
// this copy changed of the entry and has not written yet is added to it (its outcome stands,
// written after the other's, with the marks the other learnt of the same save; an edit adds
// only its versions).
//
// The catch-up reads and tells what it read; the journal drives it and does whatever goes
// with it: a catch-up begins (begin), goes on (go_on) and ends (end), and the journal, not
// the catch-up, lets this copy's other threads have the turn at the file, writes lines and
// decides claims between its pieces. Nothing here calls the journal, takes the turn or
// queues a change: what the journal is to do of a reading is told (CaughtUp, renumbered).
//
// A big catch-up (another copy's record written anew) is read and parsed on a thread of its
// own while the journal's thread puts its lines in a piece at a time, the memory's lock let
// go between pieces, so that the window's status reads and edits never wait for the whole
// of it. Between the pieces, where attend() asked, the putting in returns to the journal;
// what the lines not yet put in name (their entries, items and titles) is known from an
// index of the lines' numbers made on a thread of its own as the catch-up begins.
//
// Needs: the record's lock and memory, the file as this copy holds it (publish_record_file.h)
// and this copy's changes waiting for the disk (publish_record_changes.h), read only. Offers:
// begin, go_on, end and attend; the outcomes of this copy's that went on under new numbers
// (renumbered), and the entries whose line this copy is to write because it knows more of
// them than another copy's line read (known_more); while a catch-up is under way, what its lines yet to come name
// (yet_to_come); what other copies' lines told: how many were read (foreign_lines), the
// listings they named that this copy did not know (listings_learnt); room for the entries of
// a big read made ahead of the turn (unread_by_name, make_room).

#include "items/publish_record.h"
#include "items/publish_record_changes.h"
#include "items/publish_record_file.h"
#include "items/publish_record_lines.h"
#include "items/publish_record_lock.h"
#include "items/publish_record_memory.h"
#include "items/publish_record_reading.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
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
  PublishRecordCatchUp(PublishRecordLock& lock, PublishRecordMemory& memory, PublishRecordFile& file,
                       const PublishRecordChanges& changes);
  ~PublishRecordCatchUp();
  PublishRecordCatchUp(const PublishRecordCatchUp&) = delete;
  PublishRecordCatchUp& operator=(const PublishRecordCatchUp&) = delete;

  // What a catch-up read, once it has ended.
  struct CaughtUp {
    bool read = false;  // everything unread was read (false: `error` says why)
    int error = 0;      // kRecordNewerFormat: the file is a newer program's (`newer_format`)
    std::string newer_format;
    // A link was put where the file belongs: nothing was read through it, and the file is
    // to be written anew in its place from what this run knows.
    bool link = false;
    // A whole reading: the entries whose lines this run read or wrote and the file lacks
    // (deleted, replaced by an older copy, cut short): the file is to be written anew.
    std::size_t missing = 0;
  };
  // An outcome of this copy's waiting for the disk whose entry another copy let go: it goes
  // on under `number` (every reader drops a later line of the number let go).
  struct Renumbered {
    std::uint64_t number = 0;
    PublishRecordChanges::OwnChange own;
  };

  // ---- with the turn, not the record's lock ----
  // Begins reading what other copies appended (or the whole file, when it is no longer the
  // file read before) into the memory. True when the reading is under way between pieces
  // that others may go between (go_on, then end); false when it has ended already (end).
  bool begin();
  // Puts the lines in until attend() asks between two pieces (true: go on again after
  // whatever goes between) or all are in (false).
  bool go_on();
  // The catch-up's end: what it read.
  CaughtUp end();
  const std::string& newer_format() const { return newer_format_; }
  void set_part_reader(PublishRecord::PartReader reader) { part_reader_ = std::move(reader); }

  // ---- from any thread ----
  // Whoever waits goes between the next two pieces of the catch-up under way.
  void attend();

  // ---- without the turn or the lock ----
  // The bytes of the file by its name not read yet, and whether they are the whole file
  // (with the turn, which the caller holds only to ask).
  bool unread_by_name(std::uint64_t& unread, bool& whole) const;
  // Room in the memory for the entries of `unread` bytes of lines (of the whole file), made
  // before the memory's lock is taken; `or_leave`: none when another thread is making one.
  // The tables of hundreds of thousands of keys take a while to make, and whatever of this
  // copy waits to be written would wait for them too.
  void make_room(std::uint64_t unread, bool whole, bool or_leave = false);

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
  // The file is read whole: it holds the lines of this copy's appended meanwhile too, as a
  // reading would find them (the count of whole readings, what an entry's `read_whole` is).
  bool whole() const { return catching_->whole; }
  std::uint64_t whole_read() const { return whole_read_; }
  // A line of this copy's could not be taken back from the file: the catch-up under way
  // ends by having it read whole again; false when none is under way.
  bool read_again_whole();

  // ---- with the record's lock ----
  // The outcomes of this copy's put under new numbers since last asked.
  std::vector<Renumbered> renumbered() { return std::exchange(renumbered_, {}); }
  // The entries whose line this copy is to write since last asked: it knows more of them than
  // another copy's line it read (a sighting of this copy's ended a leaving the line holds).
  std::vector<std::uint64_t> known_more() { return std::exchange(known_more_, {}); }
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
  // `between`: others may go between its pieces (its lines end whole and are as this program
  // writes them).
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
  // A reading apart under way: its pieces, the thread that reads and parses them, and the
  // one that makes room for their entries.
  struct Apart;
  // A catch-up others go between the pieces of, under way (with the turn): its lines end
  // whole at `end`, and those before `taken_in` are in the memory.
  struct CatchingUp {
    std::uint64_t serial = 0;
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

  // ---- the steps of a catch-up ----
  // The file its name gives, open; a link put where the file belongs is never read or
  // written through (the file is written anew in its place).
  Opened open_by_name(int& error);
  // What of the open file is unread; false with `error` set when it cannot be looked at.
  bool unread(int& error, Span& span);
  // The reading of `span` begins: others may go between its pieces when it says so.
  void begin_between(const Span& span);
  // Reads `span` and puts its lines in on this thread.
  void read_here(const Span& span);
  // Reads `span` on a thread of its own while this one puts its lines in (go_on).
  void read_apart(const Span& span);
  // Reads the span's lines from `fd` and hands them to `pieces` (on the thread that reads).
  Reading read_lines(int fd, const Span& span, LinePieces& pieces);
  void put_in(LinePieces::Piece& piece);
  // What the reading of `span` found, told (`caught_`), and the file known through it.
  void ended(const Span& span, const Reading& reading);
  // The catch-up went between its pieces: gives whether a line of ours could not be taken
  // back meanwhile.
  bool end_between();
  // After a whole reading: the entries whose lines this run read or wrote that the file lacks.
  std::size_t missing_after_whole();
  // What the file now holds of what was read: a line cut short at its end is taken off.
  bool known_through(const Span& span, const Reading& reading, int& error);

  // ---- the index of the lines a catch-up names ----
  void index_catch_up(CatchingUp& catching);

  // ---- another copy's lines into the memory (the record's lock held) ----
  // Takes a line another copy wrote into the memory; its texts may be taken.
  void take_foreign(PublishRecordLine& line);
  // Another copy's line of entry `found` (none: not known), of which this copy's change
  // `own` waits, merged into the memory (its texts may be taken): gives the entry's slot.
  std::optional<std::uint32_t> merge(PublishRecordLine& line, std::optional<std::uint32_t> found,
                                     const PublishRecordChanges::OwnChange* own);
  // Another copy's forgetting of entry `number`, living at `found`, of which this copy's
  // change `own` waits.
  void take_forgetting(std::uint64_t number, std::optional<std::uint32_t> found,
                       const PublishRecordChanges::OwnChange* own);
  // The marks `line` holds of the save of entry `at` join it.
  void take_marks(std::uint32_t at, const PublishRecordLine& line);
  // Entry `at`, its save back as before an older line of the whole reading, looks from this
  // copy's first look again.
  void look_again(std::uint32_t at);
  // Entry `at`, its listing back as before an older line of the whole reading, knows again
  // what was learnt of it.
  void listing_again(std::uint32_t at);

  PublishRecordLock& lock_;
  PublishRecordMemory& memory_;
  PublishRecordFile& file_;
  const PublishRecordChanges& changes_;
  std::mutex room_making_;  // one room made at a time (make_room)

  // ---- with the turn ----
  std::optional<CatchingUp> catching_;
  std::unique_ptr<Apart> apart_;
  Span span_;           // the catch-up's
  CaughtUp caught_;     // what it read
  std::uint64_t catch_ups_ = 0;
  // The whole readings of the file so far (what an entry's `read_whole` counts), and
  // whether the reading under way is one of them (else it continues what was read before).
  std::uint64_t whole_read_ = 0;
  bool reading_whole_ = false;
  // The entries whose hold this copy looked at (on the steady clock) as they were before an
  // older line of the whole reading under way, by number.
  std::unordered_map<std::uint64_t, RecordEntry> looks_kept_;
  // What this copy knew of the listings of entries (their ids and what was learnt of their
  // leaving the lists) as they were before an older line of the whole reading under way that
  // names no listing or another, by number: a later line of the same listing takes it again.
  struct ListingKept {
    std::string item_id;
    ListingMarks marks;
  };
  std::unordered_map<std::uint64_t, ListingKept> listings_kept_;
  std::string newer_format_;
  PublishRecord::PartReader part_reader_;
  std::string scan_buffer_;  // the file's bytes an attempt between a catch-up's pieces looks at

  // ---- with the record's lock ----
  std::vector<Renumbered> renumbered_;
  std::vector<std::uint64_t> known_more_;
  std::uint64_t foreign_lines_ = 0;
  std::deque<ListingLearnt> listings_learnt_;
};

}  // namespace tavrilo::items
