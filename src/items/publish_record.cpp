#include "items/publish_record.h"

#include "items/item_editor.h"
#include "items/item_record.h"
#include "items/publish_record_state.h"
#include "platform/md5.h"
#include "web/text_routines.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace tavrilo::items {
namespace {

// The item's content: the record after its second field (its first two fields are the
// published mark and the origin). A trailing "|" is the line's, not a field's: the record
// splits into the same fields with or without it.
std::string_view content_of(std::string_view record) {
  std::size_t at = 0;
  for (int separators = 0; separators < 2; ++separators) {
    const std::size_t bar = record.find('|', at);
    if (bar == std::string_view::npos) return {};
    at = bar + 1;
  }
  std::string_view content = record.substr(at);
  if (content.ends_with('|')) content.remove_suffix(1);
  return content;
}

std::uint64_t title_hash(std::string_view title) { return std::hash<std::string_view>{}(title); }

bool shop_matches(const RecordEntry& entry, std::string_view shop_id) {
  return entry.shop_id.empty() || entry.shop_id == shop_id;
}

}  // namespace

VersionKey record_version_key(std::string_view record) {
  unsigned char digest[16];
  VersionKey key;
  if (!platform::md5_digest(content_of(record), digest)) return key;
  for (int i = 0; i < 8; ++i) {
    key.high = key.high << 8 | digest[i];
    key.low = key.low << 8 | digest[8 + i];
  }
  return key;
}

std::string publish_item_key(std::string_view record) { return platform::md5_hex_lower(content_of(record)); }

std::string publish_sent_title(std::string_view record) {
  const std::vector<std::string> fields = item_record_split(record);
  if (fields.size() < 3) return {};
  return web::text_trim(web::text_replace(item_field_clean(fields[2]), "\"", ""));
}

// ---- memory -----------------------------------------------------------------------------------

std::uint64_t PublishRecord::State::new_number() {
  for (;;) {
    const std::uint64_t number = numbers();
    if (number != 0 && !by_number.contains(number)) return number;
  }
}

std::uint32_t PublishRecord::State::put(RecordEntry entry) {
  const std::uint64_t title = entry.title.empty() ? 0 : title_hash(entry.title);
  std::uint32_t at = 0;
  if (const std::optional<std::uint32_t> found = by_number.find(entry.number)) {
    // A later line of the entry, or a change of it: it keeps its slot.
    at = *found;
    unindex(at);
    entries[at] = std::move(entry);
  } else {
    at = static_cast<std::uint32_t>(entries.size());
    by_number.insert(entry.number, at);
    entries.push_back(std::move(entry));
  }
  RecordEntry& e = entries[at];
  e.order = next_order++;
  // Room for the versions kept at once: an edit of every published item then allocates
  // nothing for them.
  if (e.versions.capacity() < kVersionsKept + 2) e.versions.reserve(kVersionsKept + 2);
  for (const VersionKey& key : e.versions) by_version.insert(key, at);
  if (!e.title.empty()) by_title.insert(title, at);
  if (e.state != PublishMemory::State::published) ++unsettled;
  return at;
}

void PublishRecord::State::prefetch_slots(const PublishRecordEntry& entry) const {
  by_number.prefetch(entry.number);
  for (const VersionKey& key : entry.versions) by_version.prefetch(key);
  if (!entry.title.empty()) by_title.prefetch(title_hash(entry.title));
}

void PublishRecord::State::unindex(std::uint32_t at) {
  const RecordEntry& entry = entries[at];
  for (const VersionKey& key : entry.versions) by_version.erase(key, at);
  if (!entry.title.empty()) by_title.erase(title_hash(entry.title), at);
  if (entry.state != PublishMemory::State::published) --unsettled;
}

void PublishRecord::State::drop(std::uint32_t at) {
  RecordEntry& entry = entries[at];
  if (!entry.alive()) return;
  unindex(at);
  by_number.erase(entry.number, at);
  // The slot stays, empty, until the next start.
  entry = RecordEntry{};
}

std::optional<std::uint32_t> PublishRecord::State::newest_holding(const VersionKey& key,
                                                                  std::string_view shop_id) const {
  std::optional<std::uint32_t> newest;
  each_holding(key, [&](std::uint32_t at) {
    if (entries[at].shop_id == shop_id && (!newest || entries[at].order > entries[*newest].order)) newest = at;
  });
  return newest;
}

void PublishRecord::State::add_version(std::uint32_t at, const VersionKey& key) {
  RecordEntry& entry = entries[at];
  auto& versions = entry.versions;
  if (const auto found = std::find(versions.begin(), versions.end(), key); found != versions.end()) {
    // Known already: it becomes the newest again, so that it is the last to go.
    std::rotate(found, found + 1, versions.end());
  } else {
    versions.push_back(key);
    by_version.insert(key, at);
  }
  // The version sent and the newest kVersionsKept others stay.
  std::size_t others = 0;
  for (const VersionKey& version : versions) others += version == entry.sent ? 0 : 1;
  while (others > kVersionsKept) {
    const auto oldest =
        std::find_if(versions.begin(), versions.end(), [&](const VersionKey& v) { return !(v == entry.sent); });
    by_version.erase(*oldest, at);
    versions.erase(oldest);
    --others;
  }
  entry.order = next_order++;
}

void PublishRecord::State::apply(const PublishRecordLine& line) {
  if (line.forgotten) {
    if (const std::optional<std::uint32_t> found = by_number.find(line.number)) drop(*found);
    tombstone(line.number);
    return;
  }
  // The versions copied into room for as many as an entry keeps (a copy keeps the room it
  // finds): put() would otherwise make it again.
  RecordEntry entry;
  entry.versions.reserve(std::max(line.versions.size(), kVersionsKept + 2));
  static_cast<PublishRecordEntry&>(entry) = line;
  if (entry.number == 0) entry.number = new_number();
  const std::uint32_t at = put(std::move(entry));
  // A file of the first format kept every version ever seen: the newest stay.
  if (entries[at].versions.size() > kVersionsKept + 1) {
    std::vector<VersionKey> all = std::move(entries[at].versions);
    entries[at].versions.clear();
    for (const VersionKey& key : all) by_version.erase(key, at);
    entries[at].versions.push_back(entries[at].sent);
    by_version.insert(entries[at].sent, at);
    for (const VersionKey& key : all) {
      if (!(key == entries[at].sent)) add_version(at, key);
    }
  }
}

void PublishRecord::State::clear() {
  entries.clear();
  by_version.clear();
  by_number.clear();
  by_title.clear();
  unsettled = 0;
}

std::uint64_t PublishRecord::State::queue_line(std::uint32_t at) { return queue_forgotten(entries[at].number); }

std::uint64_t PublishRecord::State::queue_forgotten(std::uint64_t number) {
  if (file.empty()) return 0;
  // The line is made when it is written, from the entry as it then stands (or its
  // forgetting, when it is gone by then).
  if (pending_set.insert(number).second) pending.push_back(number);
  return ++queued;
}

void PublishRecord::State::tombstone(std::uint64_t number) {
  if (tombstone_set.insert(number).second) tombstones.push_back(number);
}

std::uint32_t PublishRecord::State::remember_locked(const VersionKey& key, PublishMemory memory) {
  const VersionKey sent = memory.sent_key.empty() ? key : version_key_of(memory.sent_key);
  const std::optional<std::uint32_t> same = newest_holding(key, memory.shop_id);
  RecordEntry entry;
  std::vector<VersionKey> earlier;
  if (same) {
    entry.number = entries[*same].number;
    earlier = entries[*same].versions;
    // A later outcome of the same save keeps the moment it went out.
    if (memory.sent_at == 0) memory.sent_at = entries[*same].sent_at;
  } else {
    entry.number = new_number();
    // The item's first save into this shop: its versions known from another shop's
    // entry are its versions here too, so that forgetting that entry loses none of them.
    each_holding(key, [&](std::uint32_t at) {
      for (const VersionKey& version : entries[at].versions) {
        if (std::find(earlier.begin(), earlier.end(), version) == earlier.end()) earlier.push_back(version);
      }
    });
  }
  entry.state = memory.state;
  entry.shop_id = std::move(memory.shop_id);
  entry.item_id = std::move(memory.item_id);
  entry.title = std::move(memory.title);
  entry.note = std::move(memory.note);
  entry.sent_at = memory.sent_at;
  entry.sent = sent;
  entry.versions.push_back(sent);
  const std::uint32_t at = put(std::move(entry));
  for (const VersionKey& version : earlier) add_version(at, version);
  for (const std::string& version : memory.keys) add_version(at, version_key_of(version));
  add_version(at, key);
  return at;
}

// ---- the record ---------------------------------------------------------------------------------

PublishRecord::PublishRecord() : state_(std::make_unique<State>()) {
  state_->numbers.seed(std::random_device{}());
}

std::size_t PublishRecord::size() const {
  std::lock_guard guard(state_->lock);
  return state_->live();
}

std::string PublishRecord::read_problem() const {
  std::lock_guard guard(state_->lock);
  return state_->problem;
}

void PublishRecord::set_compaction_floor(std::size_t lines) {
  std::lock_guard guard(state_->lock);
  state_->compaction_floor = lines;
}

std::optional<PublishMemory> PublishRecord::find(std::string_view record, std::string_view shop_id) const {
  const VersionKey key = record_version_key(record);
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  const RecordEntry* newest = nullptr;        // of any shop
  const RecordEntry* same_shop = nullptr;     // of `shop_id`
  const RecordEntry* shop_unknown = nullptr;  // of a shop not known
  s.each_holding(key, [&](std::uint32_t at) {
    const RecordEntry& e = s.entries[at];
    const auto newer = [&](const RecordEntry* than) { return than == nullptr || e.order > than->order; };
    if (newer(newest)) newest = &e;
    if (e.shop_id == shop_id && newer(same_shop)) same_shop = &e;
    if (e.shop_id.empty() && newer(shop_unknown)) shop_unknown = &e;
  });
  const RecordEntry* found = shop_id.empty() ? newest : same_shop ? same_shop : shop_unknown;
  if (found == nullptr) return std::nullopt;
  return publish_memory_of(*found);
}

std::string PublishRecord::status_text(std::string_view record) const {
  const VersionKey key = record_version_key(record);
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  const RecordEntry* newest = nullptr;
  s.each_holding(key, [&](std::uint32_t at) {
    if (newest == nullptr || s.entries[at].order > newest->order) newest = &s.entries[at];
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

bool PublishRecord::title_sent(std::string_view title, std::string_view shop_id) const {
  if (title.empty()) return false;
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  bool sent = false;
  s.by_title.each(title_hash(title), [&](std::uint32_t at) {
    const RecordEntry& e = s.entries[at];
    sent = sent || (e.title == title && shop_matches(e, shop_id));
  });
  return sent;
}

std::vector<PublishMemory> PublishRecord::entries_of(std::string_view record, std::string_view shop_id) const {
  const VersionKey key = record_version_key(record);
  const State& s = *state_;
  std::lock_guard guard(s.lock);
  std::vector<const RecordEntry*> found;
  s.each_holding(key, [&](std::uint32_t at) {
    if (shop_matches(s.entries[at], shop_id)) found.push_back(&s.entries[at]);
  });
  // The shop's own entries before those of a shop not known, as find() prefers them.
  std::sort(found.begin(), found.end(), [](const RecordEntry* a, const RecordEntry* b) {
    if (a->shop_id.empty() != b->shop_id.empty()) return !a->shop_id.empty();
    return a->order > b->order;
  });
  std::vector<PublishMemory> out;
  out.reserve(found.size());
  for (const RecordEntry* e : found) out.push_back(publish_memory_of(*e));
  return out;
}

bool PublishRecord::remember(std::string_view record, PublishMemory memory) {
  const VersionKey key = record_version_key(record);
  State& s = *state_;
  std::uint64_t change = 0;
  {
    std::lock_guard guard(s.lock);
    change = s.queue_line(s.remember_locked(key, std::move(memory)));
  }
  s.wake.notify_one();
  return s.wait_written(change);
}

bool PublishRecord::forget(std::string_view record, std::string_view shop_id) {
  const VersionKey key = record_version_key(record);
  State& s = *state_;
  std::uint64_t change = 0;
  {
    std::lock_guard guard(s.lock);
    const std::optional<std::uint32_t> newest = s.newest_holding(key, shop_id);
    if (!newest) return true;
    const std::uint64_t number = s.entries[*newest].number;
    s.drop(*newest);
    s.tombstone(number);
    change = s.queue_forgotten(number);
  }
  s.wake.notify_one();
  return s.wait_written(change);
}

void PublishRecord::follow_row(std::uint64_t serial) {
  State& s = *state_;
  std::lock_guard guard(s.follow_lock);
  s.followed.try_emplace(serial);
  s.any_followed = true;
}

bool PublishRecord::watches(std::string_view before, std::uint64_t serial) const {
  if (item_record_published(before)) return true;
  const State& s = *state_;
  if (s.any_followed) {
    std::lock_guard guard(s.follow_lock);
    if (s.followed.contains(serial)) return true;
  }
  if (s.unsettled == 0) return false;
  // The row of an unsettled or placeholder save: its item, as a published row is.
  const VersionKey key = record_version_key(before);
  std::lock_guard guard(s.lock);
  bool held = false;
  s.each_holding(key, [&](std::uint32_t at) { held = held || s.entries[at].state != PublishMemory::State::published; });
  return held;
}

void PublishRecord::records_rewritten(const std::vector<Rewrite>& rewrites) {
  State& s = *state_;
  // The digests first, outside the memory's lock: the list's status column reads the
  // record meanwhile. The row that was published stays the item's through every later edit
  // of this run, though the editor's save clears its mark; the digest of its record is
  // kept with it, so that its next edit needs one digest, not two.
  std::vector<std::pair<VersionKey, VersionKey>> keys(rewrites.size());
  std::vector<char> follow(rewrites.size(), 0);
  {
    std::lock_guard guard(s.follow_lock);
    for (std::size_t i = 0; i < rewrites.size(); ++i) {
      if (const auto found = s.followed.find(rewrites[i].before_serial()); found != s.followed.end()) {
        keys[i].first = found->second;
        s.followed.erase(found);
        follow[i] = 1;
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
      if (follow[i]) s.followed.insert_or_assign(rewrites[i].after_serial(), keys[i].second);
    }
    s.any_followed = !s.followed.empty();
  }
  std::unique_lock guard(s.lock);
  const std::uint64_t queued_before = s.queued;
  std::vector<std::uint32_t> touched;
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    const Rewrite& rewrite = rewrites[i];
    const auto& [before, after] = keys[i];
    if (before == after) continue;  // the published mark or the origin alone
    touched.clear();
    s.each_holding(before, [&](std::uint32_t at) { touched.push_back(at); });
    if (touched.empty()) {
      if (!item_record_published(rewrite.before())) continue;
      // Marked published by a run that kept no entry (an older backup): the shop may hold
      // it, under this title.
      RecordEntry entry;
      entry.number = s.new_number();
      entry.state = PublishMemory::State::published;
      entry.title = publish_sent_title(rewrite.before());
      entry.sent = before;
      entry.versions = {before};
      touched.push_back(s.put(std::move(entry)));
    }
    for (const std::uint32_t at : touched) {
      s.add_version(at, after);
      s.queue_line(at);
    }
  }
  const bool queued = s.queued != queued_before;
  guard.unlock();
  // The writer wakes once for the whole change, and nothing here waits for it.
  if (queued) s.wake.notify_one();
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

}  // namespace tavrilo::items
