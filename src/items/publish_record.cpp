#include "items/publish_record.h"

#include "items/item_editor.h"
#include "items/item_record.h"
#include "items/publish_record_decision.h"
#include "items/publish_record_journal.h"
#include "items/publish_record_lock.h"
#include "items/publish_record_memory.h"
#include "web/text_routines.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tavrilo::items {
namespace {

bool shop_matches(const RecordEntry& entry, std::string_view shop_id) {
  return publish_shop_counts(entry.shop_id, shop_id);
}

// An entry as the record's callers see it, with when another copy's line last told it.
PublishMemory memory_of(const RecordEntry& entry) {
  PublishMemory m = publish_memory_of(entry);
  m.learnt = entry.foreign;
  return m;
}

// The entries as the record's callers see them, the newest first.
std::vector<PublishMemory> newest_first(std::vector<const RecordEntry*>& found) {
  std::sort(found.begin(), found.end(), [](const RecordEntry* a, const RecordEntry* b) { return a->order > b->order; });
  std::vector<PublishMemory> out;
  out.reserve(found.size());
  for (const RecordEntry* e : found) out.push_back(memory_of(*e));
  return out;
}

}  // namespace

// The rows that are a published item's, by the store serial of their record, with the
// record's digest when known (zeros when not). Open addressing, a serial its own hash: the
// store gives serials one after another, so the rows of a turn of an edit, asked about
// one after another, read neighbouring slots. A serial taken out moves those after it
// back into the gap.
class FollowedRows {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  bool contains(std::uint64_t serial) const { return !slots_.empty() && slots_[place(serial)].full; }
  // Whether `serial` is followed, with its digest then.
  bool find(std::uint64_t serial, VersionKey& key) const {
    if (slots_.empty()) return false;
    const Slot& slot = slots_[place(serial)];
    if (slot.full) key = slot.key;
    return slot.full;
  }
  // Takes `serial` out; gives whether it was followed and its digest then.
  bool take(std::uint64_t serial, VersionKey& key) {
    if (slots_.empty()) return false;
    std::size_t gap = place(serial);
    if (!slots_[gap].full) return false;
    key = slots_[gap].key;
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
  // Room for `count` serials without a rebuild.
  void reserve(std::size_t count) {
    std::size_t size = std::max<std::size_t>(64, slots_.size());
    while (2 * (count + 1) > size) size *= 2;
    if (size != slots_.size()) rebuild(size);
  }
  // Follows `serial` with `key`; with `keep`, a digest it has stays.
  void put(std::uint64_t serial, const VersionKey& key, bool keep = false) {
    if (2 * (count_ + 1) > slots_.size()) rebuild(std::max<std::size_t>(64, 2 * slots_.size()));
    Slot& slot = slots_[place(serial)];
    if (slot.full && keep) return;
    if (!slot.full) ++count_;
    slot = Slot{serial, key, true};
  }

 private:
  struct Slot {
    std::uint64_t serial = 0;
    VersionKey key;
    bool full = false;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t next(std::size_t i) const { return (i + 1) & mask(); }
  // The slot holding `serial`, or the empty one that ends its run.
  std::size_t place(std::uint64_t serial) const {
    std::size_t i = serial & mask();
    while (slots_[i].full && slots_[i].serial != serial) i = next(i);
    return i;
  }
  void rebuild(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    count_ = 0;
    for (const Slot& slot : old) {
      if (slot.full) put(slot.serial, slot.key);
    }
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

bool publish_shop_counts(std::string_view entry_shop, std::string_view shop_id) {
  return entry_shop.empty() || shop_id.empty() || entry_shop == shop_id;
}

bool publish_save_left(const PublishMemory& save) {
  return save.state != PublishMemory::State::unsettled || save.note != kStatusSaveNotLeft;
}

std::string publish_title_of_field(std::string_view field) {
  return web::text_trim(web::text_replace(item_field_clean(field), "\"", ""));
}

std::string publish_sent_title(std::string_view record) {
  std::array<std::string_view, 3> fields;
  if (item_record_fields_view(record, fields) < 3) return {};
  return publish_title_of_field(fields[2]);
}

struct PublishRecord::State {
  // The memory, guarded by `lock`, which is never held across a disk read or write.
  mutable PublishRecordLock lock;
  PublishRecordMemory memory;
  // The file; none for a record kept in memory only.
  std::unique_ptr<PublishRecordJournal> journal;
  // The moment of each item's look (the journal's foreign_lines() then), for its claim.
  std::unordered_map<VersionKey, std::uint64_t, VersionKeyHash> looked;
  // The moment of each item's claim (the same count then), for its save's leaving.
  std::unordered_map<VersionKey, std::uint64_t, VersionKeyHash> claimed;

  // The rows that are a published item's, by the store serial of their record, with the
  // record's digest when known (zeros when not): apart from the memory, as the store asks
  // for every row it rewrites, under its own lock.
  mutable std::mutex follow_lock;
  FollowedRows followed;
  std::atomic<bool> any_followed{false};
  // The digests of the rows marked published of the newest list told (rows_present), by
  // serial, learnt ahead of their first rewrite, which takes them out; guarded by
  // `follow_lock`. A serial names one record's text for good, so a digest learnt never
  // goes stale; one of a row gone meanwhile stays only until the next list told.
  FollowedRows learnt;

  // The thread that learns them, started by the first list told, and what it is told.
  std::mutex learn_lock;
  std::condition_variable learn_wake;
  std::optional<ItemRows> learn_next;  // the newest list told, not yet taken up
  bool learning = false;               // a list is being digested
  std::atomic<bool> learn_stop{false};
  std::thread learner;

  // Learns the digests of `rows`' published rows: those known already are kept, the
  // others digested; the rows of an older list not in `rows` are let go.
  void learn(const ItemRows& rows);
  void learn_loop();
  void stop_learning() {
    {
      std::lock_guard guard(learn_lock);
      learn_stop = true;
      learn_next.reset();
    }
    learn_wake.notify_all();
    if (learner.joinable()) learner.join();
  }

  // Queues the line of entry `at` for the file (`lock` held), whose outcome this copy
  // changed; gives its change number (0 without a file).
  std::uint64_t queue_line(std::uint32_t at) { return queue_number(memory.entry(at).number); }
  std::uint64_t queue_number(std::uint64_t number) { return journal ? journal->queue(number) : 0; }
  // Lets entry `at` go (`lock` held) and queues the line saying it is gone; gives its
  // change number. The line names the item by its title should the end not write it.
  std::uint64_t forget_entry(std::uint32_t at) {
    const std::uint64_t number = memory.entry(at).number;
    std::string title = memory.entry(at).title;
    memory.drop(at);
    memory.forgotten(number);
    return journal ? journal->queue_forgetting(number, std::move(title)) : 0;
  }
  // The same for an edit: `version` joined entry `at`'s versions, and nothing else changed.
  std::uint64_t queue_version(std::uint32_t at, const VersionKey& version) {
    return journal ? journal->queue_version(memory.entry(at).number, version) : 0;
  }
  // The living entries of listing `item_id` in shop `shop_id` or a shop not known (`lock`
  // held).
  std::vector<std::uint32_t> listing_entries(std::string_view item_id, std::string_view shop_id) const {
    std::vector<std::uint32_t> listed;
    memory.each_listing(item_id, [&](std::uint32_t at) {
      const RecordEntry& e = memory.entry(at);
      if (e.item_id == item_id && shop_matches(e, shop_id)) listed.push_back(at);
    });
    return listed;
  }
  // What is learnt of listings no entry of the record made, which no line can keep: for the
  // run, by their item ids, with the shop each was known in (empty: not known); guarded by
  // `lock`. An entry of the listing learnt since takes it over.
  struct Unrecorded {
    std::string shop_id;
    ListingMarks marks;
  };
  std::unordered_map<std::string, Unrecorded> unrecorded;
  // What is kept for listing `item_id` in shop `shop_id` (a shop not known on either side
  // counts as any); none when nothing is.
  Unrecorded* unrecorded_listing(std::string_view item_id, std::string_view shop_id) {
    const auto found = unrecorded.find(std::string(item_id));
    if (found == unrecorded.end()) return nullptr;
    const std::string& kept = found->second.shop_id;
    if (!kept.empty() && !shop_id.empty() && kept != shop_id) return nullptr;
    return &found->second;
  }
  // What is kept of listings an entry of which the record knows now goes into their lines
  // (`lock` held): gives whether a line was queued.
  bool take_over_unrecorded() {
    bool queued = false;
    for (auto it = unrecorded.begin(); it != unrecorded.end();) {
      const std::vector<std::uint32_t> listed = listing_entries(it->first, it->second.shop_id);
      if (listed.empty()) {
        ++it;
        continue;
      }
      queued = mark_listing(listed, it->second.marks) || queued;
      it = unrecorded.erase(it);
    }
    return queued;
  }
  // The moment a leaving whose moment no clock can tell (publish_moment_ago) was first asked
  // about in this run, on the steady clock, by listing: its wait runs from then.
  struct Anchor {
    RecordMoment left_at;
    std::optional<std::int64_t> steady_ms;
  };
  std::unordered_map<std::string, Anchor> anchors;
  // What `learnt` says of listing `item_id` in shop `shop_id` joins what its entries know, or
  // what the run keeps of it where no entry made it (`lock` held): gives whether a line was
  // queued.
  bool learn_listing(std::string_view item_id, std::string_view shop_id, const ListingMarks& learnt) {
    const std::vector<std::uint32_t> listed = listing_entries(item_id, shop_id);
    if (!listed.empty()) return mark_listing(listed, learnt);
    Unrecorded& kept = unrecorded[std::string(item_id)];
    // What was kept of the id in another shop is another listing's.
    if (!kept.shop_id.empty() && !shop_id.empty() && kept.shop_id != shop_id) kept.marks = {};
    kept.shop_id = std::string(shop_id);
    listing_marks_join(kept.marks, learnt);
    return false;
  }
  // `learnt` joins the listing of each of `listed` (`lock` held): gives whether a line was
  // queued.
  bool mark_listing(const std::vector<std::uint32_t>& listed, const ListingMarks& learnt) {
    bool queued = false;
    for (const std::uint32_t at : listed) {
      if (memory.join_listing(at, learnt)) queued = queue_version(at, memory.entry(at).sent) != 0 || queued;
    }
    return queued;
  }

  void wake_writer() {
    if (journal) journal->wake_writer();
  }
  bool wait_written(std::uint64_t change, const RecordWait* wait = nullptr) {
    return journal ? journal->wait_written(change, wait) : true;
  }
  // What the caller of claim() is told of `decision` once its attempt has ended: claimed
  // only once its line is on the disk.
  Claim claim_of(const PublishRecordDecision& decision, const RecordWait& wait) {
    using Decided = PublishRecordDecision::Outcome;
    Claim claim;
    // None: the file could not be read up to now, or the stop came while its lock was
    // waited for: nothing was decided and nothing written.
    if (decision.outcome() == Decided::none) return claim;
    if (decision.outcome() == Decided::other_copy) {
      claim.outcome = Claim::Outcome::other_copy;
      claim.other = decision.other();
      // The withdrawal goes as every forgetting does: one that could not be written waits
      // for the next try.
      if (decision.change() != 0) {
        wake_writer();
        wait_written(decision.change(), &wait);
      }
      return claim;
    }
    if (wait_written(decision.change(), &wait)) claim.outcome = Claim::Outcome::claimed;
    return claim;
  }

};

// ---- the record ---------------------------------------------------------------------------------

PublishRecord::PublishRecord() : state_(std::make_unique<State>()) {}

PublishRecord::PublishRecord(std::filesystem::path file) : PublishRecord() {
  state_->journal = std::make_unique<PublishRecordJournal>(std::move(file), state_->lock, state_->memory);
}

// The journal goes first: its writer stops after a last attempt at what waits.
PublishRecord::~PublishRecord() {
  state_->stop_learning();
  state_->journal.reset();
}

std::size_t PublishRecord::size() const {
  std::lock_guard guard(state_->lock);
  return state_->memory.live();
}

std::string PublishRecord::read_problem() const {
  return state_->journal ? state_->journal->read_problem() : std::string();
}

void PublishRecord::set_compaction_floor(std::size_t lines) {
  if (state_->journal) state_->journal->set_compaction_floor(lines);
}

void PublishRecord::set_retry_interval(std::chrono::milliseconds interval) {
  if (state_->journal) state_->journal->set_retry_interval(interval);
}

void PublishRecord::set_part_writer(PartWriter writer) {
  if (state_->journal) state_->journal->set_part_writer(std::move(writer));
}

void PublishRecord::set_part_reader(PartReader reader) {
  if (state_->journal) state_->journal->set_part_reader(std::move(reader));
}

bool PublishRecord::flush() { return state_->journal ? state_->journal->flush() : true; }

bool PublishRecord::flush_at_end() { return state_->journal ? state_->journal->flush_at_end() : true; }

void PublishRecord::set_lock_waits(platform::LockWait waits) {
  if (state_->journal) state_->journal->set_lock_waits(std::move(waits));
}

std::size_t PublishRecord::behind() const { return state_->journal ? state_->journal->behind() : 0; }

bool PublishRecord::newer_format() const { return state_->journal && state_->journal->newer_format(); }

std::string PublishRecord::write_problem() const {
  return state_->journal ? state_->journal->write_problem() : std::string();
}

std::optional<PublishMemory> PublishRecord::find(std::string_view record, std::string_view shop_id) const {
  const VersionKey key = record_version_key(record);
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  const RecordEntry* newest = nullptr;        // of any shop
  const RecordEntry* same_shop = nullptr;     // of `shop_id`
  const RecordEntry* shop_unknown = nullptr;  // of a shop not known
  s.memory.each_holding(key, [&](std::uint32_t at) {
    const RecordEntry& e = s.memory.entry(at);
    const auto newer = [&](const RecordEntry* than) { return than == nullptr || e.order > than->order; };
    if (newer(newest)) newest = &e;
    if (e.shop_id == shop_id && newer(same_shop)) same_shop = &e;
    if (e.shop_id.empty() && newer(shop_unknown)) shop_unknown = &e;
  });
  const RecordEntry* found = shop_id.empty() ? newest : same_shop ? same_shop : shop_unknown;
  if (found == nullptr) return std::nullopt;
  return memory_of(*found);
}

std::string PublishRecord::status_text(std::string_view record, std::optional<std::string_view> shop_id) const {
  const VersionKey key = record_version_key(record);
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  const RecordEntry* newest = nullptr;
  s.memory.each_holding(key, [&](std::uint32_t at) {
    const RecordEntry& e = s.memory.entry(at);
    if (shop_id && !shop_matches(e, *shop_id)) return;
    if (newest == nullptr || e.order > newest->order) newest = &e;
  });
  if (newest == nullptr) return {};
  const RecordEntry& m = *newest;
  const std::string id = m.item_id.empty() ? std::string() : std::string(kStatusIdLead) + m.item_id;
  if (m.state == PublishMemory::State::published) {
    if (!(m.sent == key)) return std::string(kStatusEditedSincePublished) + id;
    return std::string(kStatusPublishedBefore) + id;
  }
  return m.note.empty() ? std::string(kStatusSaveUnanswered) + id : m.note;
}

bool PublishRecord::known_elsewhere_only(std::string_view record, std::string_view shop_id) const {
  PublishItemKeys item;
  item.version = record_version_key(record);
  return known_elsewhere_only(item, shop_id);
}

bool PublishRecord::known_elsewhere_only(const PublishItemKeys& item, std::string_view shop_id) const {
  const VersionKey& key = item.version;
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  bool here = false;
  bool elsewhere = false;
  s.memory.each_holding(key, [&](std::uint32_t at) {
    (shop_matches(s.memory.entry(at), shop_id) ? here : elsewhere) = true;
  });
  return elsewhere && !here;
}

bool PublishRecord::title_sent(std::string_view title, std::string_view shop_id) const {
  if (title.empty()) return false;
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  bool sent = false;
  s.memory.each_titled(title, [&](std::uint32_t at) {
    const RecordEntry& e = s.memory.entry(at);
    sent = sent || (e.title == title && shop_matches(e, shop_id));
  });
  return sent;
}

std::vector<PublishMemory> PublishRecord::entries_of(std::string_view record, std::string_view shop_id) const {
  PublishItemKeys item;
  item.version = record_version_key(record);
  return entries_of(item, shop_id);
}

std::vector<PublishMemory> PublishRecord::entries_of(const PublishItemKeys& item, std::string_view shop_id) const {
  const VersionKey& key = item.version;
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  std::vector<const RecordEntry*> found;
  s.memory.each_holding(key, [&](std::uint32_t at) {
    if (shop_matches(s.memory.entry(at), shop_id)) found.push_back(&s.memory.entry(at));
  });
  // The shop's own entries before those of a shop not known, as find() prefers them.
  std::sort(found.begin(), found.end(), [](const RecordEntry* a, const RecordEntry* b) {
    if (a->shop_id.empty() != b->shop_id.empty()) return !a->shop_id.empty();
    return a->order > b->order;
  });
  std::vector<PublishMemory> out;
  out.reserve(found.size());
  for (const RecordEntry* e : found) out.push_back(memory_of(*e));
  return out;
}

std::vector<PublishMemory> PublishRecord::others_of(std::string_view record, std::string_view shop_id,
                                                    Others which) const {
  PublishItemKeys item;
  item.title = publish_sent_title(record);
  if (item.title.empty()) return {};
  item.version = record_version_key(record);
  if (which == Others::same_item) item.source = record_source_key(record);
  return others_of(item, shop_id, which);
}

std::vector<PublishMemory> PublishRecord::others_of(const PublishItemKeys& item, std::string_view shop_id,
                                                    Others which) const {
  const std::string& title = item.title;
  if (title.empty()) return {};
  const VersionKey& key = item.version;
  const VersionKey source = which == Others::same_item ? item.source : VersionKey{};
  // A record without pictures has no source to agree with.
  if (which == Others::same_item && source == VersionKey{}) return {};
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  std::vector<const RecordEntry*> found;
  s.memory.each_titled(title, [&](std::uint32_t at) {
    const RecordEntry& e = s.memory.entry(at);
    if (e.title != title || !shop_matches(e, shop_id)) return;
    if (which == Others::same_item && !(e.source == source)) return;
    if (std::find(e.versions.begin(), e.versions.end(), key) != e.versions.end()) return;
    found.push_back(&e);
  });
  return newest_first(found);
}

std::vector<PublishMemory> PublishRecord::listed_as(std::string_view item_id, std::string_view shop_id) const {
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  std::vector<const RecordEntry*> found;
  s.memory.each_listing(item_id, [&](std::uint32_t at) {
    const RecordEntry& e = s.memory.entry(at);
    if (e.item_id == item_id && shop_matches(e, shop_id)) found.push_back(&e);
  });
  return newest_first(found);
}

std::vector<PublishMemory> PublishRecord::listings_learnt(std::uint64_t& mark, std::string_view shop_id) const {
  const State& s = *state_;
  if (!s.journal) return {};
  std::lock_guard guard(s.lock);
  const auto& learnt = s.journal->listings_learnt();
  const auto first = std::upper_bound(learnt.begin(), learnt.end(), mark,
                                      [](std::uint64_t at, const auto& listing) { return at < listing.line; });
  std::vector<PublishMemory> out;
  for (auto it = first; it != learnt.end(); ++it) {
    if (!publish_shop_counts(it->shop_id, shop_id)) continue;
    PublishMemory m;
    m.state = it->state;
    m.shop_id = it->shop_id;
    m.item_id = it->item_id;
    m.title = it->title;
    out.push_back(std::move(m));
  }
  mark = s.journal->foreign_lines();
  return out;
}

void PublishRecord::listing_seen(std::string_view item_id, std::string_view shop_id) {
  if (item_id.empty()) return;
  State& s = *state_;
  bool queued = false;
  {
    std::lock_guard guard(s.lock);
    for (const std::uint32_t at : s.listing_entries(item_id, shop_id)) {
      // Written as an edit's line is: another copy's outcome of the entry read before it
      // goes is taken in, and this copy's view of the save never stands over it.
      if (s.memory.see(at)) queued = s.queue_version(at, s.memory.entry(at).sent) != 0 || queued;
    }
  }
  if (queued) s.wake_writer();
}

std::chrono::milliseconds PublishRecord::held_since(std::uint64_t number, const platform::Clock& clock) {
  const platform::BootTime boot = clock.boot_now();
  const VersionKey boot_key = version_key_of(boot.boot_id);
  const std::int64_t steady_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now().time_since_epoch()).count();
  const std::int64_t wall_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  State& s = *state_;
  std::int64_t elapsed = 0;
  bool queued = false;
  {
    std::lock_guard guard(s.lock);
    const std::optional<std::uint32_t> at = s.memory.numbered(number);
    if (!at) return std::chrono::milliseconds(0);
    bool first = false;
    elapsed = s.memory.first_look(*at, boot_key, boot.since_boot.count(), steady_ms, wall_ms, first);
    // The line keeps it where a restart of this boot can read it back.
    if (first && !(boot_key == VersionKey{})) queued = s.queue_version(*at, s.memory.entry(*at).sent) != 0;
  }
  if (queued) s.wake_writer();
  return std::chrono::milliseconds(elapsed);
}

std::chrono::milliseconds PublishRecord::hold_lag(std::uint64_t number, std::chrono::milliseconds in_force) {
  State& s = *state_;
  std::int64_t lag = in_force.count();
  bool queued = false;
  {
    std::lock_guard guard(s.lock);
    const std::optional<std::uint32_t> at = s.memory.numbered(number);
    if (!at) return in_force;
    bool kept_now = false;
    lag = s.memory.keep_hold_lag(*at, lag, kept_now);
    // Its line keeps it for a restart and for copies that start since; nothing waits for it.
    if (kept_now) queued = s.queue_version(*at, s.memory.entry(*at).sent) != 0;
  }
  if (queued) s.wake_writer();
  return std::chrono::milliseconds(lag);
}

std::uint64_t PublishRecord::learnt_mark() const {
  const State& s = *state_;
  if (!s.journal) return 0;
  std::lock_guard guard(s.lock);
  return s.journal->foreign_lines();
}

bool PublishRecord::remember(std::string_view record, PublishMemory memory, const RecordWait& wait) {
  const VersionKey key = record_version_key(record);
  if (memory.source.empty()) memory.source = publish_item_source(record);
  State& s = *state_;
  std::uint64_t change = 0;
  {
    std::lock_guard guard(s.lock);
    change = s.queue_line(s.memory.remember(key, std::move(memory)));
  }
  s.wake_writer();
  return s.wait_written(change, &wait);
}

bool PublishRecord::forget(std::string_view record, std::string_view shop_id, const RecordWait& wait) {
  const VersionKey key = record_version_key(record);
  State& s = *state_;
  std::uint64_t change = 0;
  {
    std::lock_guard guard(s.lock);
    s.claimed.erase(key);  // no save of this claim goes
    const std::optional<std::uint32_t> newest = s.memory.newest_holding(key, shop_id);
    if (!newest) return true;
    change = s.forget_entry(*newest);
  }
  s.wake_writer();
  return s.wait_written(change, &wait);
}

void PublishRecord::look_begins(std::string_view record, const RecordWait& wait) {
  if (!state_->journal) return;
  PublishItemKeys item;
  item.version = record_version_key(record);
  look_begins(item, wait);
}

void PublishRecord::look_begins(const PublishItemKeys& item, const RecordWait& wait) {
  State& s = *state_;
  if (!s.journal) return;
  const VersionKey& key = item.version;
  s.journal->attempt(PublishRecordJournal::Decision::of_all(), &wait);
  bool queued = false;
  {
    std::lock_guard guard(s.lock);
    s.looked.insert_or_assign(key, s.journal->foreign_lines());
    queued = s.take_over_unrecorded();
  }
  if (queued) s.wake_writer();
}

PublishRecord::Claim PublishRecord::claim(std::string_view record, PublishMemory memory, const RecordWait& wait,
                                          Since since) {
  State& s = *state_;
  Claim claim;
  if (!s.journal) {
    claim.outcome = remember(record, std::move(memory), wait) ? Claim::Outcome::claimed : Claim::Outcome::unwritable;
    return claim;
  }
  const VersionKey key = record_version_key(record);
  if (memory.source.empty()) memory.source = publish_item_source(record);
  // The moment the count begins at: the item's look, or this copy's claim of it; without
  // one, the record's last reading of the file.
  const bool leaving = since == Since::claim;
  std::uint64_t from = 0;
  {
    std::lock_guard guard(s.lock);
    from = s.journal->foreign_lines();
    auto& moments = leaving ? s.claimed : s.looked;
    if (const auto found = moments.find(key); found != moments.end()) {
      from = found->second;
      moments.erase(found);
    }
  }
  // Decided in the journal, under the file's lock its line goes under.
  PublishRecordDecision decision(key, std::move(memory), from, leaving);
  PublishRecordJournal::Decision asked;
  asked.claim = &decision;
  s.journal->attempt(asked, &wait);
  claim = s.claim_of(decision, wait);
  if (claim.outcome == Claim::Outcome::claimed && !leaving) {
    std::lock_guard guard(s.lock);
    s.claimed.insert_or_assign(key, decision.claimed_at());
  }
  return claim;
}

void PublishRecord::follow_row(std::uint64_t serial) {
  State& s = *state_;
  std::lock_guard guard(s.follow_lock);
  s.followed.put(serial, VersionKey{}, true);
  s.any_followed = true;
}

bool PublishRecord::watches(std::string_view before, std::uint64_t serial) const {
  if (item_record_published(before)) return true;
  const State& s = *state_;
  if (s.any_followed) {
    std::lock_guard guard(s.follow_lock);
    if (s.followed.contains(serial)) return true;
  }
  if (!s.memory.any_unsettled()) return false;
  // The row of an unsettled or placeholder save: its item, as a published row is.
  const VersionKey key = record_version_key(before);
  std::lock_guard guard(s.lock);
  bool held = false;
  s.memory.each_holding(key, [&](std::uint32_t at) {
    held = held || s.memory.entry(at).state != PublishMemory::State::published;
  });
  return held;
}

void PublishRecord::State::learn(const ItemRows& rows) {
  constexpr std::size_t kPiece = 256;
  FollowedRows fresh;
  std::vector<std::pair<std::uint64_t, const std::string*>> unknown;
  for (std::size_t begin = 0; begin < rows.size(); begin += kPiece) {
    if (learn_stop) return;
    const std::size_t end = std::min(rows.size(), begin + kPiece);
    unknown.clear();
    {
      // A piece at a time under the lock, which a rewrite takes too.
      std::lock_guard guard(follow_lock);
      for (std::size_t row = begin; row < end; ++row) {
        if (!item_record_published(rows[row])) continue;
        const std::uint64_t serial = rows.serial(row);
        VersionKey key;
        if (learnt.find(serial, key)) {
          fresh.put(serial, key);
        } else {
          unknown.emplace_back(serial, &rows[row]);
        }
      }
    }
    for (const auto& [serial, text] : unknown) fresh.put(serial, record_version_key(*text));
  }
  std::lock_guard guard(follow_lock);
  learnt = std::move(fresh);
  // The rows learnt are followed once rewritten: the room for them is made here, not in
  // the first edit's turns.
  followed.reserve(followed.size() + learnt.size());
}

void PublishRecord::State::learn_loop() {
  // Behind the windows and the writers: the digests only spare a later edit some time.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  std::unique_lock guard(learn_lock);
  for (;;) {
    learn_wake.wait(guard, [&] { return learn_stop || learn_next.has_value(); });
    if (learn_stop) return;
    const ItemRows rows = std::move(*learn_next);
    learn_next.reset();
    learning = true;
    guard.unlock();
    learn(rows);
    guard.lock();
    learning = false;
    learn_wake.notify_all();
  }
}

void PublishRecord::rows_present(const ItemRows& rows) {
  State& s = *state_;
  {
    std::lock_guard guard(s.learn_lock);
    if (s.learn_stop) return;
    s.learn_next = rows;
    if (!s.learner.joinable()) s.learner = std::thread([&s] { s.learn_loop(); });
  }
  s.learn_wake.notify_all();
}

bool PublishRecord::learning_rows() const {
  State& s = *state_;
  std::lock_guard guard(s.learn_lock);
  return s.learning || s.learn_next.has_value();
}

std::size_t PublishRecord::rows_learnt() const {
  const State& s = *state_;
  std::lock_guard guard(s.follow_lock);
  return s.learnt.size();
}

void PublishRecord::records_rewritten(const std::vector<Rewrite>& rewrites) {
  State& s = *state_;
  // The digests first, outside the memory's lock: the list's status column reads the
  // record meanwhile. The row that was published stays the item's through every later edit
  // of this run, though the editor's save clears its mark; the digest of its record is
  // kept with it, so that its next edit needs one digest, not two.
  // A row marked published since the list was told has its digest learnt already.
  std::vector<std::pair<VersionKey, VersionKey>> keys(rewrites.size());
  std::vector<char> follow(rewrites.size(), 0);
  {
    std::lock_guard guard(s.follow_lock);
    for (std::size_t i = 0; i < rewrites.size(); ++i) {
      if (s.followed.take(rewrites[i].before_serial(), keys[i].first)) follow[i] = 1;
      VersionKey learnt;
      if (!s.learnt.empty() && s.learnt.take(rewrites[i].before_serial(), learnt) && keys[i].first == VersionKey{}) {
        keys[i].first = learnt;
      }
    }
  }
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    if (keys[i].first == VersionKey{}) keys[i].first = record_version_key(rewrites[i].before());
    keys[i].second = record_version_key(rewrites[i].after());
    follow[i] = follow[i] || item_record_published(rewrites[i].before());
  }
  {
    std::lock_guard guard(s.follow_lock);
    for (std::size_t i = 0; i < rewrites.size(); ++i) {
      if (follow[i]) s.followed.put(rewrites[i].after_serial(), keys[i].second);
    }
    s.any_followed = !s.followed.empty();
  }
  std::unique_lock guard(s.lock);
  bool queued = false;
  std::vector<std::uint32_t> touched;
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    const Rewrite& rewrite = rewrites[i];
    const auto& [before, after] = keys[i];
    if (before == after) continue;  // the published mark or the origin alone
    touched.clear();
    s.memory.each_holding(before, [&](std::uint32_t at) { touched.push_back(at); });
    bool adopted = false;
    if (touched.empty()) {
      if (!item_record_published(rewrite.before())) continue;
      // Marked published, and no entry knows this version: an edit of it whose line an
      // earlier end could not write. The entries of the same item (its source and its title
      // agree) that made a listing are the item's: its next look asks the shop for that
      // listing, not only for a title. The pictures alone do not say so: a copy of the row
      // made into another item keeps them.
      const VersionKey source = record_source_key(rewrite.before());
      const std::string title = publish_sent_title(rewrite.before());
      if (!(source == VersionKey{}) && !title.empty()) {
        s.memory.each_titled(title, [&](std::uint32_t at) {
          const RecordEntry& e = s.memory.entry(at);
          if (e.title == title && e.source == source && !e.item_id.empty()) touched.push_back(at);
        });
      }
      adopted = !touched.empty();
    }
    if (touched.empty()) {
      // Marked published by a run that kept no entry (an older backup): the shop may hold
      // it, under this title. The entry places nothing (no save of it is known): it keeps
      // the item known once the editor's save clears the mark.
      RecordEntry entry;
      entry.number = s.memory.new_number();
      entry.state = PublishMemory::State::published;
      entry.title = publish_sent_title(rewrite.before());
      entry.sent = before;
      entry.versions = {before};
      entry.source = record_source_key(rewrite.before());
      touched.push_back(s.memory.put(std::move(entry)));
      s.memory.room_for_versions();
    }
    for (const std::uint32_t at : touched) {
      if (adopted) {
        s.memory.add_version(at, before);
        s.queue_version(at, before);
      }
      s.memory.add_version(at, after);
      queued = s.queue_version(at, after) != 0 || queued;
    }
  }
  guard.unlock();
  // The writer wakes once for the whole change, and nothing here waits for it.
  if (queued) s.wake_writer();
}

// ---- the file's text --------------------------------------------------------------------------

std::string PublishRecord::file_text(const std::vector<PublishMemory>& entries) {
  std::string text(kPublishRecordHeader);
  text += '\n';
  std::uint64_t number = 0;
  for (const PublishMemory& m : entries) publish_record_line_write(text, ++number, m);
  return text;
}

std::vector<PublishMemory> PublishRecord::file_entries(std::string_view text) {
  return publish_record_entries_of(text);
}

// ---- listings that left the goods lists -----------------------------------------------------------

namespace {

std::int64_t steady_ms_of(const platform::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now().time_since_epoch()).count();
}

std::int64_t wall_ms_of(const platform::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

// Now, on both clocks.
RecordMoment moment_now(const platform::Clock& clock) {
  const platform::BootTime boot = clock.boot_now();
  RecordMoment now;
  now.boot = version_key_of(boot.boot_id);
  if (!(now.boot == VersionKey{})) now.boot_ms = boot.since_boot.count();
  now.wall_ms = wall_ms_of(clock);
  return now;
}

}  // namespace

std::optional<std::chrono::milliseconds> publish_moment_ago(std::string_view boot_id, std::int64_t boot_ms,
                                                            std::int64_t wall_ms, const platform::BootTime& boot,
                                                            std::int64_t now_ms) {
  const bool moment_boot = !boot_id.empty();
  const bool same_boot = moment_boot && !boot.boot_id.empty() && boot_id == boot.boot_id;
  // How long ago by each clock, where it can say: the boot's clock within the boot that
  // wrote the moment, the wall clock for a moment not ahead of it.
  std::optional<std::int64_t> by_boot;
  if (same_boot && boot_ms >= 0 && boot_ms <= boot.since_boot.count()) by_boot = boot.since_boot.count() - boot_ms;
  std::optional<std::int64_t> by_wall;
  if (wall_ms > 0 && wall_ms <= kLatestMoment && wall_ms <= now_ms) by_wall = now_ms - wall_ms;
  if (same_boot) {
    // Both were written at the moment. Within its boot neither alone is believed: a wall
    // clock set since makes them differ, and so does a column that was damaged; whichever it
    // was, the longer wait stands (the shorter time ago).
    if (by_boot && by_wall) return std::chrono::milliseconds(std::min(*by_boot, *by_wall));
    return std::nullopt;
  }
  // Another boot, or a moment whose boot was not kept: only the wall clock can tell. A boot
  // kept but not readable now could be this one, with the wall clock set since: no say.
  if (moment_boot && boot.boot_id.empty()) return std::nullopt;
  if (!by_wall) return std::nullopt;
  return std::chrono::milliseconds(*by_wall);
}

void PublishRecord::listing_deleted(std::string_view item_id, std::string_view shop_id) {
  if (item_id.empty()) return;
  State& s = *state_;
  bool queued = false;
  {
    std::lock_guard guard(s.lock);
    queued = s.learn_listing(item_id, shop_id, listing_leaving(LeftMark::deleted, {}, 0));
  }
  if (queued) s.wake_writer();
}

void PublishRecord::listing_moved(std::string_view item_id, std::string_view shop_id, std::string_view list,
                                  const platform::Clock& clock, std::chrono::milliseconds lag) {
  if (item_id.empty() || lag.count() <= 0) return;
  const ListingMarks moved = listing_leaving(left_mark_of(ListingLeaving::moved, list), moment_now(clock), lag.count());
  State& s = *state_;
  bool queued = false;
  {
    std::lock_guard guard(s.lock);
    // A listing deleted stays deleted, whatever a move of it answered since (the join).
    queued = s.learn_listing(item_id, shop_id, moved);
  }
  if (queued) s.wake_writer();
}

void PublishRecord::listing_sighted(std::string_view item_id, std::string_view shop_id, const platform::Clock& clock) {
  if (item_id.empty()) return;
  const RecordMoment now = moment_now(clock);
  State& s = *state_;
  bool queued = false;
  {
    std::lock_guard guard(s.lock);
    for (const std::uint32_t at : s.listing_entries(item_id, shop_id)) {
      // Its line tells the first sighting, and one that ends a leaving (another copy waits for
      // it otherwise); a later sighting alone goes with the entry's next line, and to a copy
      // whose line of a leaving it ends (publish_record_catch_up.h).
      if (s.memory.back(at, now)) queued = s.queue_version(at, s.memory.entry(at).sent) != 0 || queued;
    }
    const State::Unrecorded* kept = s.unrecorded_listing(item_id, shop_id);
    if (kept != nullptr && kept->marks.left != LeftMark::deleted) s.unrecorded.erase(std::string(item_id));
  }
  if (queued) s.wake_writer();
}

PublishRecord::ListingLeft PublishRecord::listing_left(std::string_view item_id, std::string_view shop_id,
                                                       const platform::Clock& clock, bool missed,
                                                       std::chrono::milliseconds lag) {
  ListingLeft out;
  if (item_id.empty()) return out;
  const RecordMoment now = moment_now(clock);
  const platform::BootTime boot = clock.boot_now();
  const std::int64_t steady_now = steady_ms_of(clock);
  State& s = *state_;
  bool queued = false;
  {
    std::lock_guard guard(s.lock);
    const std::vector<std::uint32_t> listed = s.listing_entries(item_id, shop_id);
    State::Unrecorded* kept = s.unrecorded_listing(item_id, shop_id);
    if (kept != nullptr && !listed.empty()) {
      // An entry of the listing known since: its lines keep what the run learnt.
      queued = s.mark_listing(listed, kept->marks);
      s.unrecorded.erase(std::string(item_id));
      kept = nullptr;
    }
    const auto known = [&] {
      ListingMarks marks = kept != nullptr ? kept->marks : ListingMarks{};
      for (const std::uint32_t at : listed) listing_marks_join(marks, s.memory.entry(at).listing);
      return marks;
    };
    ListingMarks marks = known();
    if (missed && !leaving_stands(marks) && lag.count() > 0) {
      // The first whole look that missed it: its wait begins.
      const ListingMarks vanished = listing_leaving(LeftMark::vanished, now, lag.count());
      if (listed.empty()) {
        s.learn_listing(item_id, shop_id, vanished);
        kept = s.unrecorded_listing(item_id, shop_id);
      } else {
        for (const std::uint32_t at : listed) {
          if (s.memory.leave(at, LeftMark::vanished, now, lag.count())) {
            queued = s.queue_version(at, s.memory.entry(at).sent) != 0 || queued;
          }
        }
      }
      marks = known();
    }
    if (leaving_stands(marks)) {
      const ListingMarks& m = marks;
      out.how = m.left == LeftMark::deleted  ? ListingLeaving::deleted
                : m.left == LeftMark::vanished ? ListingLeaving::vanished
                                               : ListingLeaving::moved;
      if (m.left == LeftMark::on_sale) out.list = kListOnSale;
      if (m.left == LeftMark::warehouse) out.list = kListWarehouse;
      out.lag = std::chrono::milliseconds(m.left_lag_ms);
      if (out.how != ListingLeaving::deleted) {
        const std::string boot_id = m.left_at.boot == VersionKey{} ? std::string() : version_key_text(m.left_at.boot);
        std::optional<std::chrono::milliseconds> ago =
            publish_moment_ago(boot_id, m.left_at.boot_ms, m.left_at.wall_ms, boot, now.wall_ms);
        if (!ago) {
          // A moment no clock can tell (ahead of its clock, a boot not readable now): the wait
          // runs from the first time this run asks, never longer.
          State::Anchor& anchor = s.anchors[std::string(item_id)];
          if (!(anchor.left_at == m.left_at) || !anchor.steady_ms) anchor = {m.left_at, steady_now};
          ago = std::chrono::milliseconds(std::max<std::int64_t>(0, steady_now - *anchor.steady_ms));
        }
        out.ago = *ago;
      }
    }
  }
  if (queued) s.wake_writer();
  return out;
}

}  // namespace tavrilo::items
