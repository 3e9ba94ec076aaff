#include "items/publish_record_decisions.h"

#include <algorithm>
#include <utility>

#include "items/publish_record_keys.h"

namespace tavrilo::items::record_decisions {
namespace {

// The entry of `shop_id` holding `key` that changed last.
std::optional<StoredEntry> newest_holding(Transaction& t, const VersionKey& key, std::string_view shop_id) {
  std::optional<StoredEntry> newest;
  record_store::each_holding(t, key, [&](StoredEntry&& e) {
    if (e.shop_id == shop_id && (!newest || e.seq > newest->seq)) newest = std::move(e);
  });
  return newest;
}

// Writes `entry` as changed now (an outcome: by `copy`), its row having held `before`.
void write_changed(Transaction& t, StoredEntry& entry, const std::vector<VersionKey>* before,
                   std::optional<std::int64_t> told_by) {
  entry.seq = record_store::seq_next(t);
  if (told_by) {
    entry.told_seq = entry.seq;
    entry.told_by = *told_by;
  }
  record_store::put(t, entry, before);
}

// `update` changes entry `e` (read just now); written when it did.
template <typename Update>
void update_entry(Transaction& t, StoredEntry e, Update update) {
  const std::vector<VersionKey> before = e.versions;
  if (!update(e)) return;
  write_changed(t, e, &before, std::nullopt);
}

}  // namespace

PublishMemory memory_of(const StoredEntry& entry, std::int64_t copy) {
  PublishMemory m = publish_memory_of(entry);
  m.learnt = entry.told_by != copy && entry.told_seq > 0 ? static_cast<std::uint64_t>(entry.told_seq) : 0;
  return m;
}

std::uint64_t remember(Transaction& t, const Copy& copy, const VersionKey& key, PublishMemory memory) {
  const std::optional<StoredEntry> same = newest_holding(t, key, memory.shop_id);
  std::vector<VersionKey> known;
  std::uint64_t number = 0;
  if (!same) {
    // The item's first save into this shop: its versions known from another shop's entry.
    record_store::each_holding(t, key, [&](StoredEntry&& e) {
      for (const VersionKey& version : e.versions) {
        if (std::find(known.begin(), known.end(), version) == known.end()) known.push_back(version);
      }
    });
    number = record_store::new_number(t);
  }
  StoredEntry entry;
  static_cast<PublishRecordEntry&>(entry) =
      entry_remembered(same ? &*same : nullptr, known, std::move(memory), key, number);
  write_changed(t, entry, same ? &same->versions : nullptr, copy.id);
  return entry.number;
}

bool forget(Transaction& t, const VersionKey& key, std::string_view shop_id) {
  const std::optional<StoredEntry> newest = newest_holding(t, key, shop_id);
  if (!newest) return false;
  record_store::drop(t, newest->number, record_store::seq_next(t));
  return true;
}

std::vector<StoredEntry> edit_adopters(Transaction& t, const Edit& edit) {
  std::vector<StoredEntry> adopters;
  // Marked published, and no entry knows this version: an edit of it whose change an earlier
  // end could not write. The entries of the same item (its source and its title agree) that
  // made a listing are the item's: its next look asks the shop for that listing, not only for
  // a title. The pictures alone do not say so: a copy of the row made into another item keeps
  // them.
  if (!edit.published || edit.source == VersionKey{} || edit.title.empty()) return adopters;
  record_store::each_titled(t, edit.title, [&](StoredEntry&& e) {
    if (e.source == edit.source && !e.item_id.empty()) adopters.push_back(std::move(e));
  });
  return adopters;
}

StoredEntry edit_entry(const Edit& edit, std::uint64_t number) {
  // Marked published by a run that kept no entry (an older backup): the shop may hold it,
  // under this title. The entry places nothing (no save of it is known): it keeps the item
  // known once the editor's save clears the mark.
  StoredEntry entry;
  entry.number = number;
  entry.state = PublishMemory::State::published;
  entry.title = edit.title;
  entry.sent = edit.before;
  entry.versions = {edit.before};
  entry.source = edit.source;
  entry_add_version(entry, edit.after);
  return entry;
}

void edit(Transaction& t, const Edit& edit) {
  if (edit.before == edit.after) return;
  std::vector<StoredEntry> touched;
  record_store::each_holding(t, edit.before, [&](StoredEntry&& e) { touched.push_back(std::move(e)); });
  bool adopted = false;
  if (touched.empty()) {
    if (!edit.published) return;
    touched = edit_adopters(t, edit);
    adopted = !touched.empty();
  }
  if (touched.empty()) {
    StoredEntry entry = edit_entry(edit, record_store::new_number(t));
    write_changed(t, entry, nullptr, std::nullopt);
    return;
  }
  for (StoredEntry& e : touched) {
    update_entry(t, std::move(e), [&](StoredEntry& changed) {
      if (adopted) entry_add_version(changed, edit.before);
      entry_add_version(changed, edit.after);
      return true;
    });
  }
}

std::vector<StoredEntry> listing_entries(Transaction& t, std::string_view item_id, std::string_view shop_id) {
  std::vector<StoredEntry> listed;
  record_store::each_listing(t, item_id, [&](StoredEntry&& e) {
    if (publish_shop_counts(e.shop_id, shop_id)) listed.push_back(std::move(e));
  });
  return listed;
}

void seen(Transaction& t, std::string_view item_id, std::string_view shop_id) {
  for (StoredEntry& e : listing_entries(t, item_id, shop_id)) {
    update_entry(t, std::move(e), [](StoredEntry& changed) { return !std::exchange(changed.seen, true); });
  }
}

bool first_look_into(PublishRecordEntry& entry, const PublishRecordEntry& save, const VersionKey& boot,
                     std::int64_t boot_ms) {
  // The look was at that save: a later outcome of another save keeps a look of its own.
  if (!same_save(entry, save) || boot == VersionKey{}) return false;
  // Of two first looks at the save, the later within one boot: the end a row named from
  // either stays.
  PublishRecordEntry looked = entry;
  looked.looked_boot = boot;
  looked.looked_boot_ms = boot_ms;
  if (!(entry.looked_boot == VersionKey{}) && !first_look_later(looked, entry.looked_boot, entry.looked_boot_ms)) {
    return false;
  }
  if (entry.looked_boot == boot && entry.looked_boot_ms == boot_ms) return false;
  entry.looked_boot = boot;
  entry.looked_boot_ms = boot_ms;
  return true;
}

bool hold_lag_into(PublishRecordEntry& entry, std::int64_t lag_ms) {
  // The longer of two lags kept for one save: each is the end a row named.
  if (lag_ms <= 0 || entry.hold_lag_ms >= lag_ms) return false;
  entry.hold_lag_ms = lag_ms;
  return true;
}

void first_look(Transaction& t, std::uint64_t number, const PublishRecordEntry& save, const VersionKey& boot,
                std::int64_t boot_ms) {
  std::optional<StoredEntry> e = record_store::numbered(t, number);
  if (!e) return;
  update_entry(t, std::move(*e), [&](StoredEntry& changed) { return first_look_into(changed, save, boot, boot_ms); });
}

void hold_lag(Transaction& t, std::uint64_t number, std::int64_t lag_ms) {
  std::optional<StoredEntry> e = record_store::numbered(t, number);
  if (!e) return;
  update_entry(t, std::move(*e), [&](StoredEntry& changed) { return hold_lag_into(changed, lag_ms); });
}

bool listing(Transaction& t, std::string_view item_id, std::string_view shop_id, const ListingMarks& learnt) {
  std::vector<StoredEntry> listed = listing_entries(t, item_id, shop_id);
  for (StoredEntry& e : listed) {
    update_entry(t, std::move(e), [&](StoredEntry& changed) { return listing_marks_join(changed.listing, learnt); });
  }
  return !listed.empty();
}

void moments_taken(Transaction& t, std::uint64_t number, const RecordMoment& left_at, const RecordMoment& seen_at,
                   const RecordMoment& taken_left_at, const RecordMoment& taken_seen_at) {
  std::optional<StoredEntry> e = record_store::numbered(t, number);
  if (!e) return;
  update_entry(t, std::move(*e), [&](StoredEntry& changed) {
    bool moved = false;
    if (changed.listing.left_at == left_at && !(left_at == taken_left_at)) {
      changed.listing.left_at = taken_left_at;
      moved = true;
    }
    if (changed.listing.seen_at == seen_at && !(seen_at == taken_seen_at)) {
      changed.listing.seen_at = taken_seen_at;
      moved = true;
    }
    return moved;
  });
}

Claimed claim(Transaction& t, const Copy& copy, const std::vector<VersionKey>& keys, PublishMemory memory,
              std::int64_t from, bool leaving) {
  // Another copy's outcome written since `from`: the newest of an entry of the item, else
  // one of a save of its title (the same item collected by each copy is two records of one
  // title, which the looks cannot tell apart once both have looked, and the shop would
  // hold two listings of it).
  const auto since = [&](const StoredEntry& e) {
    return e.told_by != copy.id && e.told_seq > from && publish_shop_counts(e.shop_id, memory.shop_id);
  };
  std::optional<StoredEntry> other;
  for (const VersionKey& key : keys) {
    record_store::each_holding(t, key, [&](StoredEntry&& e) {
      if (since(e) && (!other || e.seq > other->seq)) other = std::move(e);
    });
  }
  const bool item_untouched = !other;
  if (!other && !memory.title.empty()) {
    record_store::each_titled(t, memory.title, [&](StoredEntry&& e) {
      if (since(e) && (!other || e.seq > other->seq)) other = std::move(e);
    });
  }
  Claimed out;
  if (other) {
    out.other = memory_of(*other, copy.id);
    // This copy's claim made before the pictures went is one no save follows now, where the
    // entry is still this copy's (another copy's outcome of it is left as it is).
    if (leaving && item_untouched) {
      const std::optional<StoredEntry> own = newest_holding(t, keys.front(), memory.shop_id);
      if (own && own->told_by == copy.id) record_store::drop(t, own->number, record_store::seq_next(t));
    }
    return out;
  }
  remember(t, copy, keys.front(), std::move(memory));
  out.claimed = true;
  out.seq = record_store::seq_now(t);
  return out;
}

}  // namespace tavrilo::items::record_decisions
