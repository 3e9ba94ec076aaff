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

void edit(Transaction& t, const Edit& edit) {
  if (edit.before == edit.after) return;
  std::vector<StoredEntry> touched;
  record_store::each_holding(t, edit.before, [&](StoredEntry&& e) { touched.push_back(std::move(e)); });
  bool adopted = false;
  if (touched.empty()) {
    if (!edit.published) return;
    // Marked published, and no entry knows this version: an edit of it whose change an
    // earlier end could not write. The entries of the same item (its source and its title
    // agree) that made a listing are the item's: its next look asks the shop for that
    // listing, not only for a title. The pictures alone do not say so: a copy of the row
    // made into another item keeps them.
    if (!(edit.source == VersionKey{}) && !edit.title.empty()) {
      record_store::each_titled(t, edit.title, [&](StoredEntry&& e) {
        if (e.source == edit.source && !e.item_id.empty()) touched.push_back(std::move(e));
      });
    }
    adopted = !touched.empty();
  }
  if (touched.empty()) {
    // Marked published by a run that kept no entry (an older backup): the shop may hold it,
    // under this title. The entry places nothing (no save of it is known): it keeps the item
    // known once the editor's save clears the mark.
    StoredEntry entry;
    entry.number = record_store::new_number(t);
    entry.state = PublishMemory::State::published;
    entry.title = edit.title;
    entry.sent = edit.before;
    entry.versions = {edit.before};
    entry.source = edit.source;
    entry_add_version(entry, edit.after);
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

void first_look(Transaction& t, std::uint64_t number, const PublishRecordEntry& save, const VersionKey& boot,
                std::int64_t boot_ms) {
  std::optional<StoredEntry> e = record_store::numbered(t, number);
  // The look was at that save: a later outcome of another save keeps a look of its own.
  if (!e || !same_save(*e, save) || boot == VersionKey{}) return;
  update_entry(t, std::move(*e), [&](StoredEntry& changed) {
    // Of two first looks at the save, the later within one boot: the end a row named from
    // either stays.
    PublishRecordEntry looked = changed;
    looked.looked_boot = boot;
    looked.looked_boot_ms = boot_ms;
    if (!(changed.looked_boot == VersionKey{}) &&
        !first_look_later(looked, changed.looked_boot, changed.looked_boot_ms)) {
      return false;
    }
    if (changed.looked_boot == boot && changed.looked_boot_ms == boot_ms) return false;
    changed.looked_boot = boot;
    changed.looked_boot_ms = boot_ms;
    return true;
  });
}

void hold_lag(Transaction& t, std::uint64_t number, std::int64_t lag_ms) {
  std::optional<StoredEntry> e = record_store::numbered(t, number);
  if (!e || lag_ms <= 0) return;
  // The longer of two lags kept for one save: each is the end a row named.
  update_entry(t, std::move(*e), [&](StoredEntry& changed) {
    if (changed.hold_lag_ms >= lag_ms) return false;
    changed.hold_lag_ms = lag_ms;
    return true;
  });
}

bool listing(Transaction& t, std::string_view item_id, std::string_view shop_id, const ListingMarks& learnt) {
  std::vector<StoredEntry> listed = listing_entries(t, item_id, shop_id);
  for (StoredEntry& e : listed) {
    update_entry(t, std::move(e), [&](StoredEntry& changed) { return listing_marks_join(changed.listing, learnt); });
  }
  return !listed.empty();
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
