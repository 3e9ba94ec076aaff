#pragma once
// The publish record's file, a journal (publish_record_lines.h): read into the record's
// memory at the start, appended to by a writer thread of its own under a lock that every
// copy of the program on the folder takes, caught up with what other copies appended
// before anything of ours goes, and written anew (atomically) when most of its lines are
// superseded or it is no longer what this run read or wrote. It is made of these parts:
//
//   publish_record_changes.h     the changes waiting for the disk, and who waits for them
//   publish_record_decision.h    a claim, decided under the lock its line goes under
//   publish_record_lock.h        the memory's lock, and the turn at the file among this
//                                copy's threads
//   publish_record_lock_taking.h an attempt's wait for its turn and for the file's lock,
//                                and whom it waits for
//   publish_record_file.h        the file as this copy holds it open
//   publish_record_reading.h     the file read in blocks, and in pieces of lines
//   publish_record_catch_up.h    the catch-up of another copy's lines
//   publish_record_kept_copies.h copies of the file kept aside, and read back at the start
//
// One thread of this copy at a time reads or writes the file, taking its turn in the order
// it asked; the file's lock, which other copies take too, is taken by the turn's holder.
//
// An attempt, in rounds under the file's lock, crosses to the catch-up one way: it has the
// catch-up read what other copies wrote (begin, go on, end) and is told what it read; the
// catch-up never calls back. Between the pieces of a catch-up of much another copy wrote,
// the journal hands the turn to those waiting for it: their lines go, and a claim is
// decided, where the lines not yet put in name none of their entries, nor the item or
// title decided about. A claim is decided in one place (decide_and_write), under the lock
// its line goes under, in every round: a round that could write nothing under its lock
// takes it back, and the next, having read what others wrote meanwhile, decides again.
// Lines written while the lock file was taken away count as written only once a later
// round has read the file again and written what it lacks.
//
// Lines that could not be written wait and are tried again on a timer, at every change and
// at flush().
//
// Needs: the record's memory and its lock. Offers: the queue of the memory's changes, an
// attempt that reads what others wrote, decides and writes, the waits for a change on the
// disk, and what went wrong (the read and write problems).

#include "items/publish_record.h"
#include "items/publish_record_catch_up.h"
#include "items/publish_record_changes.h"
#include "items/publish_record_decision.h"
#include "items/publish_record_file.h"
#include "items/publish_record_kept_copies.h"
#include "items/publish_record_lines.h"
#include "items/publish_record_lock.h"
#include "items/publish_record_lock_taking.h"
#include "items/publish_record_memory.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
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
  std::uint64_t queue(std::uint64_t number) { return changes_.queue(number); }
  // queue() for an entry this copy let go: its line says it is gone, and `title` (the
  // title its save sent) names it until that line is on the disk.
  std::uint64_t queue_forgetting(std::uint64_t number, std::string title) {
    return changes_.queue_forgetting(number, std::move(title));
  }
  // The same for an entry whose change is only `version` joining its versions (an edit):
  // another copy's line of the entry read before this one is written gives the entry its
  // outcome, and this version is added to it.
  std::uint64_t queue_version(std::uint64_t number, const VersionKey& version) {
    return changes_.queue_version(number, version);
  }
  // The lines of other copies read so far, and the listings they named that this copy did
  // not know (publish_record_catch_up.h).
  std::uint64_t foreign_lines() const { return catch_up_.foreign_lines(); }
  using ListingLearnt = PublishRecordCatchUp::ListingLearnt;
  const std::deque<ListingLearnt>& listings_learnt() const { return catch_up_.listings_learnt(); }

  // ---- without it ----
  void wake_writer() {
    wake_.notify_one();
    // A catch-up under way (perhaps the writer's own) writes the line between its pieces.
    turn_.poke();
  }
  // Waits until change `change` is on the disk (true) or the attempt that took it failed;
  // with `wait`, false at its stop, and its `told` says whom the writer waits for.
  bool wait_written(std::uint64_t change, const RecordWait* wait = nullptr);
  // What an attempt decides once what other copies wrote is read. `claim`: a claim
  // (publish_record_decision.h), decided under the file's lock its line goes under, in
  // every round of the attempt; it looks only at the entries holding its item's version
  // and those whose save sent its title, so that it may be made between the pieces of a
  // catch-up whose lines yet to come name neither. `all`: the attempt is to read all that
  // other copies wrote (a look) and write all that waits (a flush), and waits for a
  // catch-up under way to end.
  struct Decision {
    PublishRecordDecision* claim = nullptr;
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
  void set_lock_waits(platform::LockWait waits) { lock_taking_.set_waits(std::move(waits)); }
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
  // What became of the waiting lines an attempt took: written, failed (with an error),
  // untried (the lock was lost before they went: they wait again), or unconfirmed (they
  // went while the catch-up's lock was lost).
  enum class Went { written, failed, untried, unconfirmed };
  struct Failure {
    int error = 0;
    std::filesystem::path path;  // the file that could not be written (the record or its lock)
  };

  // ---- the start (with the turn; nobody else has the record yet) ----
  // The file's lines put into the memory as they are read.
  class StartLines;
  void read_at_start();
  // The file opened for the start's reading; a link where the file belongs is read, and
  // replaced by the first write. -1 with errno set when it cannot be opened.
  int open_at_start();
  // Reads the file open as `fd` (`info` its stat) into the memory through `lines`; false
  // with errno set when it is no file or cannot be read.
  bool read_into_memory(int fd, StartLines& lines, struct stat& info);
  // The file open as `fd`, which `reader` did not fully understand, kept aside as it was
  // found (publish_record_kept_copies.h): gives the copy (none when it could not be kept,
  // and the file is then never written).
  std::filesystem::path keep_found(int fd, const PublishRecordReader& reader);
  // The file `info` names, as `reader` found it, is known from now on.
  void know_at_start(const struct stat& info, const PublishRecordReader& reader);
  // The entries of copies kept aside earlier that the memory lacks (all but `kept_now`)
  // put in before the file's own lines, which are read again after them from `fd` (-1:
  // there is no file). The record's lock held.
  void read_back(int fd, const std::filesystem::path& kept_now);
  // The entries read back (`numbers`) are queued to be written as this copy's, the start
  // says so, and the copies they came from are renamed once they are written (at once when
  // none came). The record's lock held.
  void took_back(const std::vector<std::uint64_t>& numbers, std::vector<std::filesystem::path> copies);
  // Puts `lines` into the memory; gives their entries' numbers.
  std::vector<std::uint64_t> put_back(std::vector<PublishRecordLine>& lines);
  // A file that exists but cannot be read: it is never written, and the log says why.
  void refuse_writing(int error);
  // A file of a newer format (the header's `format`): never written from now on, said in
  // the log and as the read problem. The record's lock held.
  void refuse_newer(const std::string& format);

  // ---- the catch-up (with the turn) ----
  // Reads what other copies wrote under the file's lock `held` (publish_record_catch_up.h),
  // letting this copy's other threads and waiting lines go between the pieces of a big
  // reading, and does what the reading tells: the outcomes it put under new numbers go to
  // the queue, a file to be written anew is wanted so. False with `error` set when it
  // could not be read.
  bool catch_up(int& error, const platform::FileLock& held);
  // Between the pieces of the catch-up under way, until its last: the turn to whoever waits
  // for it, and the waiting lines that may go.
  void go_between(const platform::FileLock& held);
  // The outcomes the catch-up put under new numbers, and the lines of the entries it found
  // this copy knows more of than the lines read, queued (the record's lock held).
  void queue_renumbered();
  // Room for the entries of a big read ahead, before the turn (publish_record_catch_up.h).
  void room_ahead();

  // ---- the writer and the attempts ----
  void writer_run();
  bool attempt_taking(const Decision& decision, const LockTaking& taking);
  // The turn, once a catch-up under way lets this attempt go between its pieces or has
  // ended: nothing when the attempt went between the pieces (its outcome) or the wait
  // ended (false: nothing taken in).
  std::optional<bool> take_turn_past_catch_up(const Decision& decision, const LockTaking& taking,
                                              std::chrono::steady_clock::time_point began);
  // The attempt under the file's lock (with the turn): what others wrote read, the
  // decision made, the waiting lines written, taking the lock again when it was taken
  // away meanwhile.
  bool attempt_under_lock(const Decision& decision, const LockTaking& taking,
                          std::chrono::steady_clock::time_point began);
  // One round of it under the file's lock `held`: what others wrote read, the decision
  // made, the waiting lines written; untried or unconfirmed when the lock was lost (the
  // next round reads and decides again).
  Went round_under(const Decision& decision, const platform::FileLock& held, int& error, std::uint64_t& through);
  // The attempt's end (with the turn): the seller and the log told of a failure, the
  // changes through `through` tried (and written when `ok`), whoever waits for them woken.
  void attempt_ended(bool ok, int error, const std::filesystem::path& failing, std::uint64_t through);
  // The decision of an attempt's claim, made (again) under the file's lock in hand with
  // what other copies wrote read so far, and the waiting lines written under that lock
  // (`still_ours` says whether it still is; `between`: as write_waiting). A claim that
  // could write nothing under its lock (ESTALE) is taken back, to be decided again.
  Went decide_and_write(const Decision& decision, int& error, std::uint64_t& through,
                        const std::function<bool()>& still_ours, bool between = false);
  // Between the pieces of a catch-up (with the turn): this attempt's decision and the
  // waiting lines whose entries the lines yet to come do not name; nothing when the
  // attempt cannot go before the catch-up ends.
  std::optional<bool> between_pieces(const Decision& decision);
  // Between the pieces (with the turn): `decision`, and the waiting lines whose entries the
  // lines yet to come do not name go to the disk; `always`: the attempt counts as made
  // (its changes tried) even when none may go. False when they could not be written;
  // nothing when the catch-up lost the file's lock before they went (they are untried,
  // left for its next round, and the decision taken back) or while they went (they count
  // once its attempt has read the file again; the decision is made again).
  std::optional<bool> write_between(const Decision& decision, bool always = false);
  // Says once what the end leaves unwritten, when anything is left.
  void tell_unwritten_at_end();
  // The text of that, of the entries `left` (the record's lock held).
  std::string unwritten_text(const std::vector<std::uint64_t>& left) const;

  // ---- the writing (with the turn) ----
  // Puts the waiting lines on the disk (the file's lock held, as long as `still_ours`
  // says so): appended, or in the file written anew when it is due. `through` becomes the
  // newest change taken in. Failed with `error` set, or untried (the lock was lost, nothing
  // was written). Between the pieces of a catch-up (`between`), only appended, and the
  // lines of entries the lines yet to come name wait for the catch-up's end (and all of
  // them, untried, when the catch-up lost the file's lock); lines that went while the lock
  // was lost, or the file was replaced, are unconfirmed (publish_record_changes.h).
  Went write_waiting(int& error, std::uint64_t& through, const std::function<bool()>& still_ours,
                     bool between = false);
  // The lines of `entries` (each as it now stands, or its forgetting) made into the batch.
  void make_lines(const std::vector<std::uint64_t>& entries);
  // What became of the lines `taken` (of `entries`) a write took: written (`ok`), lost
  // while they went, or not (the record's lock held); they wait again where they must.
  Went went(PublishRecordChanges::Taken&& taken, const std::vector<std::uint64_t>& entries, bool ok, bool lost,
            bool between, int error);
  bool append(int& error, const std::function<bool()>& still_ours);
  // Whether the file by its name is the one open.
  bool file_named() const;
  // Writes the file anew from the memory: every living entry and the newest forgettings.
  class AnewText;
  bool write_anew(int& error, const std::function<bool()>& still_ours);
  // The file written anew, holding `lines`, is the one known.
  bool known_anew(std::uint64_t lines, int& error);
  // The living entries' slots, each after its change's order, the oldest change first: the
  // order a reading gives them again.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> living_in_order();
  // Whether most of the file's lines are superseded (a file written anew holds a line for
  // every living entry and every forgetting it keeps). The turn and the record's lock held.
  bool compaction_due() const;

  PublishRecordLock& lock_;
  PublishRecordMemory& memory_;

  // ---- with `lock_` ----
  PublishRecordChanges changes_;
  // The file is never written: it exists but could not be read, or it was read only in
  // part and could not be kept aside as it was found.
  bool write_refused_ = false;
  std::string newer_format_;  // the format a newer program's file named (writing refused)
  std::string read_problem_;  // what a file read only in part held, and where it was kept
  KeptReadBack kept_read_;    // the copies read back at the start, not yet renamed
  // The last attempt's failure: what waits is then tried again on the timer.
  std::optional<Failure> failure_;
  bool stopping_ = false;
  bool retry_now_ = false;  // the interval changed: the writer tries at once
  std::condition_variable_any wake_;  // the writer: work or the end
  std::condition_variable_any done_;  // whoever waits for a change on the disk
  bool end_told_ = false;  // what the end left unwritten was said
  std::stop_source writer_stop_;  // ends a wait of the writer for the lock (the end)
  std::size_t compaction_floor_ = 4096;
  std::chrono::milliseconds retry_interval_{5000};
  std::thread writer_;

  // ---- one attempt at a time (the writer thread, a claim, a flush): with the turn ----
  PublishRecordTurn turn_;
  PublishRecordFile file_;
  PublishRecordLockTaking lock_taking_;
  PublishRecordCatchUp catch_up_;
  // The file's lock the catch-up under way reads under: what goes between its pieces goes
  // under it (none when no catch-up lets others between its pieces).
  const platform::FileLock* between_lock_ = nullptr;
  PublishRecord::PartWriter part_writer_;
  std::string batch_;      // the lines of an append
  std::string line_keys_;  // a line's versions as text, made anew for every line
};

}  // namespace tavrilo::items
