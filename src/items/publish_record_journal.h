#pragma once
// The publish record's file, a journal (publish_record_lines.h): read into the record's
// memory at the start, appended to by a writer thread of its own under a lock that every
// copy of the program on the folder takes, caught up with what other copies appended
// before anything of ours goes (put into the memory a piece at a time, its lock let go
// between pieces), and written anew (atomically) when most of its lines are superseded or
// it is no longer what this run read or wrote.
//
// One thread of this copy at a time reads or writes the file, taking its turn
// (PublishRecordTurn) in the order it asked; the file's lock, which other copies take
// too, is taken by the turn's holder. A catch-up of much another copy wrote hands the turn
// to those waiting between its pieces: their lines go, and a claim is decided, where the
// lines it has not yet put in name none of their entries, nor the item or title decided
// about (whatever those lines would change is then as it would be after them).
//
// A change of the memory queues its entry's line and gets a change number; whoever must
// know that the line is on the disk (a save about to go) waits for that number. An entry
// waits with one line, its newest state, however often it changes before it is written.
// Lines that could not be written wait and are tried again on a timer, at every change
// and at flush().

#include "items/publish_record.h"
#include "items/publish_record_lock.h"
#include "items/publish_record_memory.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tavrilo::items {

class PublishRecordJournal {
 public:
  // `memory` and `lock`, which guards it, are the record's: the journal takes the lock to
  // read or change the memory, never across a disk read or write. Reads `file` into the
  // memory (when it exists) and starts the writer, unless the file is never to be written.
  PublishRecordJournal(std::filesystem::path file, PublishRecordLock& lock, PublishRecordMemory& memory);
  // Stops the writer after one last attempt at what waits.
  ~PublishRecordJournal();
  PublishRecordJournal(const PublishRecordJournal&) = delete;
  PublishRecordJournal& operator=(const PublishRecordJournal&) = delete;

  // ---- with the record's lock held ----
  // Queues the line of entry `number` (made when it is written, from the entry as it then
  // stands, or its forgetting when it is gone by then); gives the change's number. The
  // caller wakes the writer once the lock is let go. This copy changed the entry's outcome
  // (a remember, a claim, a forgetting, an entry of its own making).
  std::uint64_t queue(std::uint64_t number);
  // queue() for an entry this copy let go: its line says it is gone, and `title` (the
  // title its save sent) names it until that line is on the disk.
  std::uint64_t queue_forgetting(std::uint64_t number, std::string title);
  // The same for an entry whose change is only `version` joining its versions (an edit):
  // another copy's line of the entry read before this one is written gives the entry its
  // outcome, and this version is added to it.
  std::uint64_t queue_version(std::uint64_t number, const VersionKey& version);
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

  // ---- without it ----
  void wake_writer() {
    wake_.notify_one();
    // A catch-up under way (perhaps the writer's own) writes the line between its pieces.
    turn_.poke();
  }
  // Waits until change `change` is on the disk (true) or the attempt that took it failed;
  // with `wait`, false at its stop, and its `told` says whom the writer waits for.
  bool wait_written(std::uint64_t change, const RecordWait* wait = nullptr);
  // What an attempt decides once what other copies wrote is read: `decide` runs on the
  // memory, under the record's lock, and looks only at the entries holding version `key`
  // and those whose save sent `title` (a claim), so that it may be made between the pieces
  // of a catch-up whose lines yet to come name neither. `all`: the attempt is to read all
  // that other copies wrote (a look) and write all that waits (a flush), and waits for a
  // catch-up under way to end.
  struct Decision {
    std::function<void()> decide;
    VersionKey key;
    std::string title;
    bool all = false;
    static Decision of_all() {
      Decision decision;
      decision.all = true;
      return decision;
    }
  };
  // One attempt, on the calling thread, under the file's lock: what other copies appended
  // is read, then the decision is made, and the waiting lines go to the disk. False when
  // they could not, or when `wait`'s stop ended the wait for the lock (nothing decided;
  // the lines wait for the writer).
  bool attempt(const Decision& decision, const RecordWait* wait = nullptr);
  // Puts every change so far on the disk; false when one could not be written.
  bool flush();
  // flush() waiting for the lock no longer than the end bound; what could not be written
  // is then said (the log, the note for the next start).
  bool flush_at_end();
  void set_lock_waits(platform::LockWait waits);
  // Changes not yet on the disk.
  std::size_t behind() const;
  // Why the last attempt failed (GBK); empty when it did not.
  std::string write_problem() const;
  // What a file read only in part held, and where it was kept, and the entries read back
  // from copies kept aside earlier (GBK).
  std::string read_problem() const;
  // The file names a format newer than this program's: it is never written.
  bool newer_format() const;
  void set_compaction_floor(std::size_t lines);
  void set_retry_interval(std::chrono::milliseconds interval);
  void set_part_writer(PublishRecord::PartWriter writer);
  void set_part_reader(PublishRecord::PartReader reader);

 private:
  struct Failure {
    int error = 0;
    std::filesystem::path path;  // the file that could not be written (the record or its lock)
  };
  // What this copy changed of an entry since its line last went to the disk: what it adds
  // to a line another copy wrote of the entry meanwhile. Another copy's outcome, claim and
  // id are news to take in; this copy's own edit is only the versions it added.
  struct OwnChange {
    bool outcome = false;  // this copy's outcome of the entry, to be written after the other's
    std::uint8_t count = 0;
    std::array<VersionKey, PublishRecord::kVersionsKept + 1> versions{};  // added, the newest last
    void add(const VersionKey& version);
    // `later` happened after this one.
    void add(const OwnChange& later);
  };
  // The entries with a change of this copy's own waiting, by number.
  struct OwnChanges {
    NumberIndex at;
    std::vector<OwnChange> changes;
    OwnChange& of(std::uint64_t number);
    const OwnChange* find(std::uint64_t number) const;
    void clear() {
      at.clear();
      changes.clear();
    }
  };

  // A change waiting for the disk: its entry's number, the change's own, and whether a
  // caller may wait for it (a change of the outcome; an edit's is waited for by nobody).
  struct Waiting {
    std::uint64_t number = 0;
    std::uint64_t change = 0;
    bool waited = false;
  };
  // The entries of `waiting` each once, in the order of its first change.
  static std::vector<std::uint64_t> each_once(const std::vector<Waiting>& waiting);
  // Whether change `change` was taken by an attempt that has ended, and whether it is on
  // the disk (`lock_` held).
  bool change_ended(std::uint64_t change) const;
  bool change_written(std::uint64_t change) const;
  // Whether every change through `change` is on the disk.
  bool written_through(std::uint64_t change) const;
  void read_at_start();
  // At the start (the record's lock held, its file read into the memory): the entries
  // that copies kept aside earlier hold and the memory lacks, the copies' later lines
  // first, each copy in the folder but `kept_now` (kept by this start) read once: a file
  // an older program could not read whole was kept aside before it wrote the record anew
  // with what it understood. An entry the memory knows, or let go, or an entry of an item
  // it knows in the same shop (or a shop not known) stays as the memory has it: the
  // record's lines are later. `copies` gets the copies read.
  std::vector<PublishRecordLine> kept_lines(const std::filesystem::path& kept_now,
                                            std::vector<std::filesystem::path>& copies) const;
  // Puts `lines` into the memory; gives their entries' numbers.
  std::vector<std::uint64_t> put_back(std::vector<PublishRecordLine>& lines);
  // The entries read back (`numbers`) are queued to be written as this copy's, the start
  // says so, and the copies they came from are renamed once they are written (at once when
  // none came).
  void took_back(const std::vector<std::uint64_t>& numbers, std::vector<std::filesystem::path> copies);
  // Renames the copies read back whose entries are on the disk (`lock_` held).
  void rename_read_back();
  // Takes a line another copy wrote into the memory (the record's lock held); its texts
  // may be taken.
  void take_foreign(PublishRecordLine& line);
  // A file that exists but cannot be read: it is never written, and the log says why.
  void refuse_writing(int error);
  // A file of a newer format (the header's `format`): never written from now on, said in
  // the log and as the read problem. The record's lock held.
  void refuse_newer(const std::string& format);
  void writer_run();
  // How one attempt waits for its turn and the file's lock: for whom (told who holds it),
  // until which stop, for how long at most.
  struct LockTaking {
    const RecordWait* wait = nullptr;
    std::stop_token stop;
    std::optional<std::chrono::milliseconds> bound;
  };
  bool attempt_taking(const Decision& decision, const LockTaking& taking);
  // The turn as `taking` says (its bound counted from `began`, on the waits' clock): false
  // with errno ECANCELED or ETIMEDOUT.
  bool take_turn(const LockTaking& taking, std::chrono::steady_clock::time_point began);
  // The file's lock as `taking` says (its bound counted from `began`); nothing with errno
  // ECANCELED or ETIMEDOUT when the wait ended so, else the system's reason.
  std::optional<platform::FileLock> take_file_lock(const LockTaking& taking,
                                                   std::chrono::steady_clock::time_point began);
  // The waits' clock.
  const platform::Clock& waits_clock();
  // The attempt's end (with the turn): the seller and the log told of a failure, the
  // changes through `through` tried (and written when `ok`), whoever waits for them woken.
  void attempt_ended(bool ok, int error, const std::filesystem::path& failing, std::uint64_t through);

  // A catch-up of much that another copy wrote, under way (with the turn): its lines end
  // whole at `end`, and those before `taken_in` are in the memory.
  struct CatchingUp {
    std::uint64_t serial = 0;  // which catch-up (one an attempt passed on stays passed)
    const platform::FileLock* held = nullptr;  // the file's lock it holds
    std::uint64_t from = 0;
    std::uint64_t end = 0;
    std::uint64_t taken_in = 0;
    bool whole = false;  // the file is read whole
    bool reread = false;  // a line of ours could not be taken back: read the file whole next
    // The entries the lines from `from` name, each with where its last line begins,
    // ordered by number, made on a thread of their own as the catch-up begins.
    std::thread indexing;
    bool indexed = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> named;
  };
  void index_catch_up(CatchingUp& catching);
  // Waits for the index: false when it could not be made.
  bool indexed(CatchingUp& catching);
  // Between the pieces of the catch-up (with the turn): this attempt's decision and the
  // waiting lines whose entries the lines yet to come do not name; nothing when the
  // attempt cannot go before the catch-up ends.
  std::optional<bool> between_pieces(const Decision& decision);
  // Between the pieces (with the turn): the waiting lines whose entries the lines yet to
  // come do not name go to the disk; `always`: the attempt counts as made (its changes
  // tried) even when none may go. False when they could not be written.
  bool write_between(CatchingUp& catching, bool always = false);
  // Whether the lines of the catch-up not yet in the memory name entry `number` (an
  // entry's line or its forgetting).
  bool yet_to_come(const CatchingUp& catching, std::uint64_t number) const;
  // Whether they hold version `key` or the title `title` (as this program writes them).
  bool yet_to_come(const CatchingUp& catching, const VersionKey& key, const std::string& title);
  // Reads the file's lines in [from, end) a block at a time: `lines` gets the whole lines
  // of each block and where they begin. False on a failed read.
  bool scan_lines(std::uint64_t from, std::uint64_t end,
                  const std::function<bool(std::string_view lines, std::uint64_t at)>& lines);
  // What is left of the end bound (from the end's first wait).
  std::chrono::milliseconds end_bound_left();
  // Says once what the end leaves unwritten, when anything is left.
  void tell_unwritten_at_end();
  // Reads what other copies appended (or the whole file, when it is no longer the file
  // read before) into the memory, under the file's lock `held`.
  bool catch_up(int& error, const platform::FileLock& held);
  // Room in the memory for the entries of `unread` bytes of lines (of the whole file);
  // `or_leave`: none when another thread is making one.
  void make_room(std::uint64_t unread, bool whole, bool or_leave = false);
  // The same, before the turn, for what the file holds unread by its name now, when that
  // is much (and nobody makes it already).
  void room_ahead();
  // Puts the waiting lines on the disk (the file's lock held, as long as `still_ours`
  // says so): appended, or in the file written anew when it is due. `through` becomes the
  // newest change taken in. False with `error` set (ESTALE: the lock was lost, nothing
  // was written). Between the pieces of a catch-up (`catching`), only appended, and the
  // lines of entries the lines yet to come name wait for the catch-up's end.
  bool write_waiting(int& error, std::uint64_t& through, const std::function<bool()>& still_ours,
                     const CatchingUp* catching = nullptr);
  bool append(int& error, const std::function<bool()>& still_ours);
  // Writes the file anew from the memory: every living entry and the newest forgettings.
  bool write_anew(int& error, const std::function<bool()>& still_ours);
  bool open_file(int& error);
  void close_file();
  // Whether most of the file's lines are superseded (a file written anew holds a line for
  // every living entry and every forgetting it keeps). `io_` and the record's lock held.
  bool compaction_due() const;

  PublishRecordLock& lock_;
  PublishRecordMemory& memory_;
  const std::filesystem::path file_;
  const std::filesystem::path lock_file_;

  // ---- with `lock_` ----
  // The file is never written: it exists but could not be read, or it was read only in
  // part and could not be kept aside as it was found.
  bool write_refused_ = false;
  std::string newer_format_;  // the format a newer program's file named (writing refused)
  std::string read_problem_;  // what a file read only in part held, and where it was kept
  // The entries whose lines wait for the disk, one for every change (an entry changed
  // again is there again), in the order of the changes.
  std::vector<Waiting> waiting_;
  // Changes an attempt between a catch-up's pieces left waiting while it took later ones:
  // not tried until an attempt takes them (`held_back_`), nor written until one writes
  // them (`unwritten_`), whatever `tried_` and `written_` say; and their entries, not
  // written since (`unwritten_numbers_`). Few: the entries another copy's lines yet to
  // come name.
  std::vector<std::uint64_t> held_back_;
  std::vector<std::uint64_t> unwritten_;
  std::vector<std::uint64_t> unwritten_numbers_;
  // An attempt has taken waiting lines and has not ended (written them or put them back,
  // and told what came of them).
  bool lines_out_ = false;
  // The copies kept aside that were read back at the start, renamed once the change that
  // wrote their entries is on the disk (so that a start after a failed write reads them
  // again), each with that change.
  std::vector<std::pair<std::uint64_t, std::filesystem::path>> kept_read_;
  OwnChanges own_;  // what this copy changed of the entries waiting
  // The titles of entries let go whose lines wait (for the end's note), by number.
  std::map<std::uint64_t, std::string> gone_titles_;
  // The changes, numbered as they are queued (the newest is `queued_`): every change
  // through `written_` is on the disk, and every change through `tried_` was taken in by an
  // attempt that has ended (on the disk, or failed: its waiter is told so).
  std::uint64_t queued_ = 0;
  std::uint64_t tried_ = 0;
  std::uint64_t written_ = 0;
  // The last attempt's failure: what waits is then tried again on the timer.
  std::optional<Failure> failure_;
  bool rewrite_wanted_ = false;  // the file is to be written anew before anything is appended
  bool stopping_ = false;
  bool retry_now_ = false;  // the interval changed: the writer tries at once
  std::condition_variable_any wake_;  // the writer: work or the end
  std::condition_variable_any done_;  // whoever waits for a change on the disk
  // The lock's waits (the writer's too); its bound is the end's.
  platform::LockWait lock_waits_;
  // While an attempt waits for another copy's lock, the status naming it; each telling
  // gets a new number, so that whoever waits for a change hears it once.
  std::string holder_status_;
  std::uint64_t holder_told_ = 0;
  std::string last_holder_;  // the copy last waited for (its lock_holder_text)
  // The end began (flush_at_end or the journal's end): its waits end then.
  std::optional<std::chrono::steady_clock::time_point> end_deadline_;
  bool end_told_ = false;  // what the end left unwritten was said
  std::stop_source writer_stop_;  // ends a wait of the writer for the lock (the end)
  std::size_t compaction_floor_ = 4096;
  std::chrono::milliseconds retry_interval_{5000};
  std::uint64_t foreign_lines_ = 0;
  std::deque<ListingLearnt> listings_learnt_;
  // The whole readings of the file so far (what an entry's `read_whole` counts), and
  // whether the reading under way is one of them (else it continues what was read before).
  std::uint64_t whole_read_ = 0;
  bool reading_whole_ = false;
  std::thread writer_;
  std::mutex room_making_;  // one room made at a time (make_room)

  // ---- one attempt at a time (the writer thread, a claim, a flush): with the turn ----
  PublishRecordTurn turn_;
  std::optional<CatchingUp> catching_;
  std::uint64_t catch_ups_ = 0;
  PublishRecord::PartWriter part_writer_;
  PublishRecord::PartReader part_reader_;
  int fd_ = -1;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::uint64_t known_bytes_ = 0;  // the bytes of the file read or written so far
  std::uint64_t file_lines_ = 0;   // the lines it holds
  std::string read_buffer_;
  std::string scan_buffer_;  // the file's bytes an attempt between a catch-up's pieces looks at
  std::string batch_;      // the lines of an append
  std::string line_keys_;  // a line's versions as text, made anew for every line
};

}  // namespace tavrilo::items
