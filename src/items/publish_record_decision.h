#pragma once
// The decision of a claim: whether the save about to go is this copy's to send. It is made
// with the file's lock in hand, once what other copies wrote is read, and its line goes to
// the disk under that same lock: a decision and its write are one step. A round of the
// attempt that could write nothing under its lock (the lock file taken away before the
// write) leaves nothing of the decision behind: what it put in is taken back, and the next
// round, having read what other copies wrote meanwhile, decides again; no later write puts
// down a decision made before what it did not read. A round whose lock was lost while its
// lines went decides again in the next round too, and withdraws its line there when another
// copy wrote a line of the item, or sent its title, meanwhile.
//
// Needs: the record's memory and this copy's changes waiting for the disk, both under the
// record's lock, which the caller holds. Offers: the decision (decide), its taking back
// (take_back), and what was decided.

#include "items/publish_record.h"
#include "items/publish_record_changes.h"
#include "items/publish_record_memory.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrilo::items {

class PublishRecordDecision {
 public:
  enum class Outcome {
    none,        // not decided: nothing could be written under a lock held
    claimed,     // the claim's line goes (or went) under the lock it was decided with
    other_copy,  // another copy wrote a line of the item, or a save of its title, since `from`
  };
  // The claim of the save `save` (its shop, its title) of the item of version `key`: its
  // line is written only when no other copy wrote a line of the item, nor a save of the
  // title into the shop (or a shop not known), after the count of other copies' lines
  // `from`. `leaving`: the claim made again as the claimed save's request leaves; refused,
  // it withdraws this copy's claim line where the item's entry is still this copy's.
  PublishRecordDecision(const VersionKey& key, PublishMemory save, std::uint64_t from, bool leaving);

  const VersionKey& key() const { return key_; }
  const std::string& title() const { return save_.title; }

  // ---- the record's lock held ----
  // Decides, or decides again, with every line of other copies read so far counted
  // (`foreign_lines` of them): a decision standing from an earlier round is made anew.
  void decide(PublishRecordMemory& memory, PublishRecordChanges& changes, std::uint64_t foreign_lines);
  // The round's lines went to the disk (under a lock that may have been lost meanwhile: the
  // next round then decides again).
  void written();
  // Nothing of the round was written (its lines are back, untried): the claim's line and
  // what it put into the memory are taken back, and nothing is decided.
  void take_back(PublishRecordMemory& memory, PublishRecordChanges& changes);

  // ---- once the attempt has ended ----
  Outcome outcome() const { return outcome_; }
  // The other copy's entry (other_copy).
  const std::optional<PublishMemory>& other() const { return other_; }
  // The change whose writing the caller waits for: the claim's line, or the withdrawal of
  // this copy's claim; 0 when none.
  std::uint64_t change() const { return change_; }
  // The count of other copies' lines read when it was claimed (the claim's moment).
  std::uint64_t claimed_at() const { return claimed_at_; }

 private:
  // The newest entry another copy's line set since `from_` holding the item, else one of
  // the title; whether the item's own were untouched.
  const RecordEntry* other_since(const PublishRecordMemory& memory, bool& item_untouched) const;
  // Lets this copy's entry `at` go (a claim no save follows): gives the change.
  std::uint64_t withdraw(PublishRecordMemory& memory, PublishRecordChanges& changes, std::uint32_t at) const;

  const VersionKey key_;
  const PublishMemory save_;
  const std::uint64_t from_;
  const bool leaving_;
  Outcome outcome_ = Outcome::none;
  std::optional<PublishMemory> other_;
  std::uint64_t change_ = 0;
  std::uint64_t claimed_at_ = 0;
  // The claim put in, until taken back: its entry's number, what the entry was before (none
  // for an entry it made), and what this copy had changed of that entry and not written.
  struct Put {
    std::uint64_t number = 0;
    bool fresh = true;  // its line not yet written
    std::optional<RecordEntry> before;
    std::optional<PublishRecordChanges::OwnChange> own_before;
  };
  std::optional<Put> put_;
};

}  // namespace tavrilo::items
