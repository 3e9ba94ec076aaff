#include "items/publish_record_decision.h"

#include "items/publish_record_lines.h"

#include <utility>

namespace tavrilo::items {

PublishRecordDecision::PublishRecordDecision(const VersionKey& key, PublishMemory save, std::uint64_t from,
                                             bool leaving)
    : key_(key), save_(std::move(save)), from_(from), leaving_(leaving) {}

const RecordEntry* PublishRecordDecision::other_since(const PublishRecordMemory& memory, bool& item_untouched) const {
  const RecordEntry* other = nullptr;
  const auto newer = [&](const RecordEntry& e) {
    return e.foreign > from_ && publish_shop_counts(e.shop_id, save_.shop_id) &&
           (other == nullptr || e.order > other->order);
  };
  memory.each_holding(key_, [&](std::uint32_t at) {
    if (newer(memory.entry(at))) other = &memory.entry(at);
  });
  item_untouched = other == nullptr;
  // Nor a save of its title into the shop: the same item collected by each copy is two
  // records of one title, which the look cannot tell apart once both have looked, and the
  // shop would hold two listings of it.
  if (other == nullptr && !save_.title.empty()) {
    memory.each_titled(save_.title, [&](std::uint32_t at) {
      const RecordEntry& e = memory.entry(at);
      if (e.title == save_.title && newer(e)) other = &e;
    });
  }
  return other;
}

std::uint64_t PublishRecordDecision::withdraw(PublishRecordMemory& memory, PublishRecordChanges& changes,
                                              std::uint32_t at) const {
  const std::uint64_t number = memory.entry(at).number;
  std::string title = memory.entry(at).title;
  memory.drop(at);
  memory.forgotten(number);
  return changes.queue_forgetting(number, std::move(title));
}

void PublishRecordDecision::decide(PublishRecordMemory& memory, PublishRecordChanges& changes,
                                   std::uint64_t foreign_lines) {
  // A refusal stands: the other copy's line, once read, is not unread.
  if (outcome_ == Outcome::other_copy) return;
  bool item_untouched = true;
  if (const RecordEntry* other = other_since(memory, item_untouched)) {
    outcome_ = Outcome::other_copy;
    other_ = publish_memory_of(*other);
    other_->learnt = other->foreign;
    // This copy's entry of the item is a claim no save follows now: the one this decision
    // wrote in an earlier round while the other's line came, or (leaving) the claim made
    // before the pictures went. An entry another copy's line set since is left as it is.
    std::optional<std::uint32_t> own;
    if (put_) {
      own = memory.numbered(put_->number);
      if (own && memory.entry(*own).foreign > from_) own.reset();
    } else if (leaving_ && item_untouched) {
      own = memory.newest_holding(key_, save_.shop_id);
    }
    put_.reset();
    change_ = own ? withdraw(memory, changes, *own) : 0;
    return;
  }
  outcome_ = Outcome::claimed;
  // Written in an earlier round, whose lock was lost while its lines went: it stands, unless
  // another copy's forgetting of its entry came first, which every reader takes the line
  // for dead after: it is put in, and written, anew.
  if (put_ && memory.numbered(put_->number)) return;
  put_.reset();
  Put put;
  if (const std::optional<std::uint32_t> same = memory.newest_holding(key_, save_.shop_id)) {
    put.before = memory.entry(*same);
    if (const PublishRecordChanges::OwnChange* own = changes.own(put.before->number)) put.own_before = *own;
  }
  const std::uint32_t at = memory.remember(key_, save_);
  put.number = memory.entry(at).number;
  change_ = changes.queue(put.number);
  claimed_at_ = foreign_lines;
  put_ = std::move(put);
}

void PublishRecordDecision::written() {
  if (put_) put_->fresh = false;
}

void PublishRecordDecision::take_back(PublishRecordMemory& memory, PublishRecordChanges& changes) {
  // A refusal stands (its withdrawal waits as every forgetting does), and so does a claim
  // whose line went in an earlier round: it is decided again, not taken back.
  if (outcome_ != Outcome::claimed || !put_ || !put_->fresh) return;
  if (const std::optional<std::uint32_t> at = memory.numbered(put_->number)) {
    if (put_->before) {
      memory.put(std::move(*put_->before));
    } else {
      memory.drop(*at);
    }
  }
  changes.withdraw(change_, put_->number, put_->own_before);
  put_.reset();
  outcome_ = Outcome::none;
  change_ = 0;
}

}  // namespace tavrilo::items
