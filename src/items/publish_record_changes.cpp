#include "items/publish_record_changes.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tavrilo::items {

void PublishRecordChanges::OwnChange::add(const VersionKey& version) {
  // Only the newest are kept, as an entry keeps them.
  if (count == versions.size()) {
    std::rotate(versions.begin(), versions.begin() + 1, versions.end());
    --count;
  }
  versions[count++] = version;
}

void PublishRecordChanges::OwnChange::add(const OwnChange& later) {
  outcome = outcome || later.outcome;
  for (std::uint8_t i = 0; i < later.count; ++i) add(later.versions[i]);
}

PublishRecordChanges::OwnChange& PublishRecordChanges::OwnChanges::of(std::uint64_t number) {
  if (const std::optional<std::uint32_t> found = at.find(number)) return changes[*found];
  at.insert(number, static_cast<std::uint32_t>(changes.size()));
  return changes.emplace_back();
}

const PublishRecordChanges::OwnChange* PublishRecordChanges::OwnChanges::find(std::uint64_t number) const {
  const std::optional<std::uint32_t> found = at.find(number);
  return found ? &changes[*found] : nullptr;
}

std::vector<std::uint64_t> PublishRecordChanges::each_once(const std::vector<Waiting>& waiting) {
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

// ---- the queue ----------------------------------------------------------------------------------

std::uint64_t PublishRecordChanges::queue(std::uint64_t number) {
  // Told apart from the entry's earlier waiting lines by the attempt that takes them, not
  // here: an edit of thousands of published rows queues one number each.
  waiting_.push_back({number, ++queued_, true});
  own_.of(number).outcome = true;
  return queued_;
}

std::uint64_t PublishRecordChanges::queue_forgetting(std::uint64_t number, std::string title) {
  if (!title.empty()) gone_titles_.insert_or_assign(number, std::move(title));
  return queue(number);
}

std::uint64_t PublishRecordChanges::queue_version(std::uint64_t number, const VersionKey& version) {
  waiting_.push_back({number, ++queued_, false});
  own_.of(number).add(version);
  return queued_;
}

void PublishRecordChanges::queue_renumbered(std::uint64_t number, OwnChange own) {
  // A change of the entry under its new number queued meanwhile came after it.
  if (const OwnChange* later = own_.find(number)) own.add(*later);
  own_.of(number) = own;
  waiting_.push_back({number, ++queued_, true});
}

void PublishRecordChanges::withdraw(std::uint64_t change, std::uint64_t number,
                                    const std::optional<OwnChange>& before) {
  std::erase_if(waiting_, [&](const Waiting& waiting) { return waiting.change == change; });
  std::erase(held_back_, change);
  std::erase(unwritten_, change);
  // (An entry left with nothing of this copy's, no outcome and no version, adds nothing to
  // another copy's line of it.)
  if (const std::optional<std::uint32_t> at = own_.at.find(number)) {
    own_.changes[*at].outcome = before && before->outcome;
  }
}

// ---- what waits ---------------------------------------------------------------------------------

bool PublishRecordChanges::all_named(const std::function<bool(std::uint64_t number)>& named) const {
  return std::all_of(waiting_.begin(), waiting_.end(), [&](const Waiting& change) { return named(change.number); });
}

std::size_t PublishRecordChanges::behind() const {
  return each_once(waiting_).size() + (written_ < queued_ && waiting_.empty() ? 1 : 0);
}

const std::string* PublishRecordChanges::gone_title(std::uint64_t number) const {
  const auto gone = gone_titles_.find(number);
  return gone != gone_titles_.end() ? &gone->second : nullptr;
}

// ---- an attempt ---------------------------------------------------------------------------------

PublishRecordChanges::Taken PublishRecordChanges::take_all() {
  Taken taken;
  taken.changes.swap(waiting_);
  std::swap(taken.own, own_);
  lines_out_ = true;
  return taken;
}

PublishRecordChanges::Taken PublishRecordChanges::take_but(const std::function<bool(std::uint64_t number)>& later) {
  Taken taken;
  std::vector<Waiting> left;
  for (const Waiting& change : waiting_) {
    if (!later(change.number)) {
      taken.changes.push_back(change);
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
    (later(number) ? kept : taken.own).of(number) = own_.changes[at];
  });
  own_ = std::move(kept);
  lines_out_ = true;
  return taken;
}

void PublishRecordChanges::taken_ended(Taken&& taken, const std::vector<std::uint64_t>& entries, bool ok) {
  if (ok && !gone_titles_.empty()) {
    for (const std::uint64_t number : entries) gone_titles_.erase(number);
  }
  // Changes held back before are tried now, and written when the lines went.
  if (!held_back_.empty() || !unwritten_.empty()) {
    for (const Waiting& change : taken.changes) {
      if (!change.waited) continue;
      std::erase(held_back_, change.change);
      if (ok) std::erase(unwritten_, change.change);
    }
  }
  if (ok && !unwritten_numbers_.empty()) {
    for (const std::uint64_t number : entries) std::erase(unwritten_numbers_, number);
  }
  if (!ok) put_back(std::move(taken));
}

void PublishRecordChanges::taken_back(Taken&& taken) {
  put_back(std::move(taken));
  lines_out_ = false;
}

void PublishRecordChanges::taken_unconfirmed(Taken&& taken) {
  for (const Waiting& change : taken.changes) {
    if (change.waited && std::find(held_back_.begin(), held_back_.end(), change.change) == held_back_.end()) {
      held_back_.push_back(change.change);
      unwritten_.push_back(change.change);
    }
    if (std::find(unwritten_numbers_.begin(), unwritten_numbers_.end(), change.number) == unwritten_numbers_.end()) {
      unwritten_numbers_.push_back(change.number);
    }
  }
  unconfirmed_.changes.insert(unconfirmed_.changes.end(), taken.changes.begin(), taken.changes.end());
  taken.own.at.each_held([&](std::uint64_t number, std::uint32_t at) {
    unconfirmed_.own.of(number).add(taken.own.changes[at]);
  });
}

void PublishRecordChanges::confirm(bool ok) {
  if (unconfirmed_.changes.empty()) return;
  Taken taken = std::exchange(unconfirmed_, Taken());
  for (const Waiting& change : taken.changes) {
    std::erase(held_back_, change.change);
    if (ok) {
      std::erase(unwritten_, change.change);
      std::erase(unwritten_numbers_, change.number);
    }
  }
  if (!ok) put_back(std::move(taken));
}

void PublishRecordChanges::put_back(Taken&& taken) {
  // Kept for the next attempt, before what was queued meanwhile; each entry's line is
  // made then, from its newest state.
  taken.changes.insert(taken.changes.end(), waiting_.begin(), waiting_.end());
  waiting_ = std::move(taken.changes);
  // So are this copy's own changes of them, those made meanwhile after them.
  OwnChanges later;
  std::swap(later, own_);
  own_ = std::move(taken.own);
  later.at.each_held([&](std::uint64_t number, std::uint32_t at) { own_.of(number).add(later.changes[at]); });
}

void PublishRecordChanges::attempt_ended(bool ok, std::uint64_t through) {
  lines_out_ = false;
  tried_ = std::max(tried_, through);
  if (ok) written_ = std::max(written_, through);
}

void PublishRecordChanges::all_tried() {
  tried_ = std::max(tried_, queued_);
  held_back_.clear();
}

// ---- a change -----------------------------------------------------------------------------------

bool PublishRecordChanges::ended(std::uint64_t change) const {
  return tried_ >= change && std::find(held_back_.begin(), held_back_.end(), change) == held_back_.end();
}

bool PublishRecordChanges::written(std::uint64_t change) const {
  return written_ >= change && std::find(unwritten_.begin(), unwritten_.end(), change) == unwritten_.end();
}

bool PublishRecordChanges::written_through(std::uint64_t change) const {
  return written_ >= change && unwritten_numbers_.empty();
}

}  // namespace tavrilo::items
