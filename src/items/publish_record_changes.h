#pragma once
// The publish record's changes waiting for its file, and who waits for them. A change of
// the memory queues its entry's line and gets a change number; whoever must know that the
// line is on the disk (a save about to go) waits for that number. An entry waits with one
// line, its newest state, however often it changes before it is written: the line is made
// when an attempt takes it. What this copy changed of an entry since its line last went is
// kept beside it: what it adds to a line another copy wrote of the entry meanwhile.
//
// Between the pieces of a catch-up of another copy's lines, an attempt takes only the
// lines of entries the lines yet to come do not name: the others are held back until an
// attempt takes them, and do not count as written until one writes them.
//
// Lines that went while the lock file was taken away are unconfirmed: neither tried nor
// written until the attempt that wrote them has read the file again under the lock taken
// anew.
//
// Needs: nothing; its owner guards it (the record's lock). Offers: the queue (queue,
// queue_forgetting, queue_version, queue_renumbered) and a decision's line taken back from
// it (withdraw), the lines an attempt takes and gives back (take_all, take_but, taken_ended,
// taken_back, taken_unconfirmed, confirm, attempt_ended), and what is known of a change
// (ended, written, written_through) and of what waits (entries_waiting, behind).

#include "items/publish_record.h"
#include "items/publish_record_lines.h"
#include "items/publish_record_memory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrilo::items {

class PublishRecordChanges {
 public:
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

  // ---- the queue ----
  // Queues the line of entry `number`, whose outcome this copy changed; gives the change's
  // number.
  std::uint64_t queue(std::uint64_t number);
  // queue() for an entry this copy let go: `title` (the title its save sent) names it until
  // its line is on the disk.
  std::uint64_t queue_forgetting(std::uint64_t number, std::string title);
  // The same for an entry whose change is only `version` joining its versions (an edit).
  std::uint64_t queue_version(std::uint64_t number, const VersionKey& version);
  // An entry with `own` change waiting went on under `number` (another copy forgot its
  // old one): its line waits under the new number, as this copy's outcome.
  void queue_renumbered(std::uint64_t number, OwnChange own);
  // What this copy changed of entry `number` and has not written; none when nothing.
  const OwnChange* own(std::uint64_t number) const { return own_.find(number); }
  // Change `change`, the line of entry `number` that waits untried, is withdrawn: the
  // decision it was to write is taken back. What this copy had changed of the entry before
  // it (`before`; none: nothing) waits as it did; an edit's versions since stay.
  void withdraw(std::uint64_t change, std::uint64_t number, const std::optional<OwnChange>& before);

  // ---- what waits ----
  std::uint64_t queued() const { return queued_; }
  std::uint64_t tried() const { return tried_; }
  bool any_waiting() const { return !waiting_.empty(); }
  // Whether every waiting line's entry is one `named` names.
  bool all_named(const std::function<bool(std::uint64_t number)>& named) const;
  // The entries whose lines wait, each once, in the order of their first change.
  std::vector<std::uint64_t> entries_waiting() const { return each_once(waiting_); }
  // Changes not yet on the disk: lines taken by an attempt that has not ended count as one.
  std::size_t behind() const;
  // The title entry `number`, let go, is named by until its line is written; none when
  // it has none.
  const std::string* gone_title(std::uint64_t number) const;
  // The file is to be written anew (from the memory) before anything is appended.
  bool rewrite_wanted() const { return rewrite_wanted_; }
  void want_rewrite() { rewrite_wanted_ = true; }
  // An attempt has taken waiting lines and has not ended (written them or put them back,
  // and told what came of them).
  bool lines_out() const { return lines_out_; }

  // ---- an attempt ----
  // The lines an attempt took, and this copy's own changes of their entries.
  struct Taken {
    std::vector<Waiting> changes;
    OwnChanges own;
  };
  // Every waiting line.
  Taken take_all();
  // Between the pieces of a catch-up: the waiting lines of entries `later` (the lines yet
  // to come) does not name. The line of one it names goes after them, at the catch-up's
  // end, where the two are merged (another copy's news never comes after an older view of
  // this copy's).
  Taken take_but(const std::function<bool(std::uint64_t number)>& later);
  // The lines `taken` (whose entries are `entries`, each once) went to the disk (`ok`),
  // or are given back, before what was queued meanwhile; each entry's line is made then,
  // from its newest state.
  void taken_ended(Taken&& taken, const std::vector<std::uint64_t>& entries, bool ok);
  // The lines `taken` given back untried (nothing of them was written): whoever waits for
  // them waits on, as if no attempt had taken them.
  void taken_back(Taken&& taken);
  // The lines `taken` went while the lock file was taken away (in an attempt's round, or
  // between the pieces of its catch-up): they are neither tried nor written (whatever other
  // attempts end meanwhile) until that attempt, which reads the file again under the lock
  // taken anew, ends.
  void taken_unconfirmed(Taken&& taken);
  // That attempt ended: the unconfirmed lines are written when `ok` (it wrote what the
  // file read again lacks), else tried and not written, and they wait again.
  void confirm(bool ok);
  // The lines written anew whole.
  void rewritten() { rewrite_wanted_ = false; }
  // The attempt that took the changes through `through` ended: they were tried, and are
  // written when `ok`.
  void attempt_ended(bool ok, std::uint64_t through);
  // Every change so far counts as tried (a file never to be written).
  void all_tried();

  // ---- a change ----
  // Whether change `change` was taken by an attempt that has ended.
  bool ended(std::uint64_t change) const;
  // Whether it is on the disk.
  bool written(std::uint64_t change) const;
  // Whether every change through `change` is on the disk.
  bool written_through(std::uint64_t change) const;

 private:
  // `taken` waits again, before what was queued meanwhile.
  void put_back(Taken&& taken);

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
  // Lines that went under a lock lost meanwhile, not yet counted (their changes held back
  // and unwritten meanwhile); few.
  Taken unconfirmed_;
  bool lines_out_ = false;
  OwnChanges own_;  // what this copy changed of the entries waiting
  // The titles of entries let go whose lines wait (for the end's note), by number.
  std::map<std::uint64_t, std::string> gone_titles_;
  // The changes, numbered as they are queued (the newest is `queued_`): every change
  // through `written_` is on the disk, and every change through `tried_` was taken in by an
  // attempt that has ended (on the disk, or failed: its waiter is told so).
  std::uint64_t queued_ = 0;
  std::uint64_t tried_ = 0;
  std::uint64_t written_ = 0;
  bool rewrite_wanted_ = false;
};

}  // namespace tavrilo::items
