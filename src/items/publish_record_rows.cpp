#include "items/publish_record_rows.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "items/item_record.h"
#include "items/publish_record_keys.h"

namespace tavrilo::items {

// ---- the rows' table ----------------------------------------------------------------------------

bool FollowedRows::find(std::uint64_t serial, VersionKey& key) const {
  if (slots_.empty()) return false;
  const Slot& slot = slots_[place(serial)];
  if (slot.full) key = slot.key;
  return slot.full;
}

bool FollowedRows::take(std::uint64_t serial, VersionKey& key) {
  if (slots_.empty()) return false;
  std::size_t gap = place(serial);
  if (!slots_[gap].full) return false;
  key = slots_[gap].key;
  // The slots after it move back into the gap (a serial taken out leaves no tombstone).
  for (std::size_t j = next(gap); slots_[j].full; j = next(j)) {
    const std::size_t home = slots_[j].serial & mask();
    // Still reached from its home when that lies cyclically in (gap, j].
    if (gap <= j ? (gap < home && home <= j) : (gap < home || home <= j)) continue;
    slots_[gap] = slots_[j];
    gap = j;
  }
  slots_[gap].full = false;
  --count_;
  return true;
}

void FollowedRows::reserve(std::size_t count) {
  std::size_t size = std::max<std::size_t>(64, slots_.size());
  while (2 * (count + 1) > size) size *= 2;
  if (size != slots_.size()) rebuild(size);
}

void FollowedRows::put(std::uint64_t serial, const VersionKey& key, bool keep) {
  if (2 * (count_ + 1) > slots_.size()) rebuild(std::max<std::size_t>(64, 2 * slots_.size()));
  Slot& slot = slots_[place(serial)];
  if (slot.full && keep) return;
  if (!slot.full) ++count_;
  slot = Slot{serial, key, true};
}

std::size_t FollowedRows::place(std::uint64_t serial) const {
  std::size_t i = serial & mask();
  while (slots_[i].full && slots_[i].serial != serial) i = next(i);
  return i;
}

void FollowedRows::rebuild(std::size_t size) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(size, Slot{});
  count_ = 0;
  for (const Slot& slot : old) {
    if (slot.full) put(slot.serial, slot.key);
  }
}

// ---- the rows -----------------------------------------------------------------------------------

PublishRecordRows::~PublishRecordRows() {
  {
    std::lock_guard guard(learn_lock_);
    learn_stop_ = true;
    learn_next_.reset();
  }
  learn_wake_.notify_all();
  if (learner_.joinable()) learner_.join();
}

void PublishRecordRows::follow(std::uint64_t serial) {
  std::lock_guard guard(follow_lock_);
  followed_.put(serial, VersionKey{}, true);
  any_followed_ = true;
}

bool PublishRecordRows::followed(std::uint64_t serial) const {
  if (!any_followed_) return false;
  std::lock_guard guard(follow_lock_);
  return followed_.contains(serial);
}

void PublishRecordRows::learn(const ItemRows& rows) {
  constexpr std::size_t kPiece = 256;
  FollowedRows fresh;
  std::vector<std::pair<std::uint64_t, const std::string*>> unknown;
  for (std::size_t begin = 0; begin < rows.size(); begin += kPiece) {
    if (learn_stop_) return;
    const std::size_t end = std::min(rows.size(), begin + kPiece);
    unknown.clear();
    {
      // A piece at a time under the lock, which a rewrite takes too.
      std::lock_guard guard(follow_lock_);
      for (std::size_t row = begin; row < end; ++row) {
        if (!item_record_published(rows[row])) continue;
        const std::uint64_t serial = rows.serial(row);
        VersionKey key;
        if (learnt_.find(serial, key)) {
          fresh.put(serial, key);
        } else {
          unknown.emplace_back(serial, &rows[row]);
        }
      }
    }
    for (const auto& [serial, text] : unknown) fresh.put(serial, record_version_key(*text));
  }
  std::lock_guard guard(follow_lock_);
  learnt_ = std::move(fresh);
  // The rows learnt are followed once rewritten: the room for them is made here, not in
  // the first edit's turns.
  followed_.reserve(followed_.size() + learnt_.size());
}

void PublishRecordRows::learn_loop() {
  // Behind the windows and the writers: the digests only spare a later edit some time.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  std::unique_lock guard(learn_lock_);
  for (;;) {
    learn_wake_.wait(guard, [&] { return learn_stop_ || learn_next_.has_value(); });
    if (learn_stop_) return;
    const ItemRows rows = std::move(*learn_next_);
    learn_next_.reset();
    learning_ = true;
    guard.unlock();
    learn(rows);
    guard.lock();
    learning_ = false;
    learn_wake_.notify_all();
  }
}

void PublishRecordRows::present(const ItemRows& rows) {
  {
    std::lock_guard guard(learn_lock_);
    if (learn_stop_) return;
    learn_next_ = rows;
    if (!learner_.joinable()) learner_ = std::thread([this] { learn_loop(); });
  }
  learn_wake_.notify_all();
}

bool PublishRecordRows::learning() const {
  std::lock_guard guard(learn_lock_);
  return learning_ || learn_next_.has_value();
}

std::size_t PublishRecordRows::learnt() const {
  std::lock_guard guard(follow_lock_);
  return learnt_.size();
}

std::vector<PublishRecordRows::Digested> PublishRecordRows::digest(
    const std::vector<ItemRewriteWatcher::Rewrite>& rewrites) {
  // The row that was published stays the item's through every later edit of this run,
  // though the editor's save clears its mark; the digest of its record is kept with it, so
  // that its next edit needs one digest, not two. A row marked published since the list was
  // told has its digest learnt already.
  std::vector<Digested> out(rewrites.size());
  std::vector<char> follow(rewrites.size(), 0);
  {
    std::lock_guard guard(follow_lock_);
    for (std::size_t i = 0; i < rewrites.size(); ++i) {
      if (followed_.take(rewrites[i].before_serial(), out[i].before)) follow[i] = 1;
      VersionKey learnt;
      if (!learnt_.empty() && learnt_.take(rewrites[i].before_serial(), learnt) && out[i].before == VersionKey{}) {
        out[i].before = learnt;
      }
    }
  }
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    if (out[i].before == VersionKey{}) out[i].before = record_version_key(rewrites[i].before());
    out[i].after = record_version_key(rewrites[i].after());
    out[i].marked = item_record_published(rewrites[i].before());
    out[i].followed = follow[i] != 0 || out[i].marked;
  }
  std::lock_guard guard(follow_lock_);
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    if (out[i].followed) followed_.put(rewrites[i].after_serial(), out[i].after);
  }
  any_followed_ = !followed_.empty();
  return out;
}

}  // namespace tavrilo::items
