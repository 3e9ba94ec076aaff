#pragma once
// What each of the publish record's decisions reads and writes, inside the one transaction
// it runs in (publish_record_database.h): an outcome of a save, a forgetting, the claim of a
// save about to go, an edit's version, and what readings and holds learnt of a listing. Each
// reads what every copy committed and writes under the database's write lock, so that no
// copy decides from a view another copy's change has made stale.
//
// Needs: the record's entries in the database (publish_record_store.h) and its rules
// (publish_record_rules.h). Offers: the decisions, for the record's face and its writer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/publish_record.h"
#include "items/publish_record_rules.h"
#include "items/publish_record_store.h"

namespace tavrilo::items::record_decisions {

using Transaction = RecordDatabase::Transaction;

// Who decides: the copy of the program (its id, written with each outcome it writes).
struct Copy {
  std::int64_t id = 0;
};

// The outcome `memory` of the item of version `key` in memory.shop_id: that shop's newest
// entry of the item takes it (a new entry where there is none); gives the entry's number.
std::uint64_t remember(Transaction& t, const Copy& copy, const VersionKey& key, PublishMemory memory);
// The newest entry of the item of version `key` in shop `shop_id` goes; false when none was.
bool forget(Transaction& t, const VersionKey& key, std::string_view shop_id);

// A rewrite of a row of the item list: the entries holding version `before` get `after`. A
// row marked published whose version no entry holds joins the entries of the same item (its
// source and title agree) that made a listing, else gets an entry of its own.
struct Edit {
  VersionKey before;
  VersionKey after;
  bool published = false;  // the row was marked published before the rewrite
  VersionKey source;       // its source, for a row no entry knows (zeros: none)
  std::string title;       // the title a save of it sends, likewise
};
void edit(Transaction& t, const Edit& edit);
// Of such a row no entry knows: the entries of the same item it joins (none: it gets an entry
// of its own, edit_entry, numbered `number`).
std::vector<StoredEntry> edit_adopters(Transaction& t, const Edit& edit);
StoredEntry edit_entry(const Edit& edit, std::uint64_t number);

// What readings and holds learnt, joined into the entries it concerns (nothing where none
// is: the caller keeps it).
// A reading showed listing `item_id` of shop `shop_id`.
void seen(Transaction& t, std::string_view item_id, std::string_view shop_id);
// A hold first looked at the save of entry `number` (whose request left at `save`'s moment)
// at `boot_ms` into boot `boot`.
void first_look(Transaction& t, std::uint64_t number, const PublishRecordEntry& save, const VersionKey& boot,
                std::int64_t boot_ms);
// A hold of the listing of entry `number` began keeping the listing lag `lag_ms`.
void hold_lag(Transaction& t, std::uint64_t number, std::int64_t lag_ms);
// What a first look and a hold's lag do to the entry they are of (true: it changed): the
// decisions above make them in their transactions, and a read of this copy's makes those
// still waiting for the writer.
bool first_look_into(PublishRecordEntry& entry, const PublishRecordEntry& save, const VersionKey& boot,
                     std::int64_t boot_ms);
bool hold_lag_into(PublishRecordEntry& entry, std::int64_t lag_ms);
// `learnt` of listing `item_id` of shop `shop_id` joins its entries' marks; false where no
// entry made the listing.
bool listing(Transaction& t, std::string_view item_id, std::string_view shop_id, const ListingMarks& learnt);
// Entry `number`'s listing moments `left_at` and `seen_at`, read ahead of the clock, become
// the moments this copy took them as (each only where the entry still holds it).
void moments_taken(Transaction& t, std::uint64_t number, const RecordMoment& left_at, const RecordMoment& seen_at,
                   const RecordMoment& taken_left_at, const RecordMoment& taken_seen_at);
// The entries of listing `item_id` in shop `shop_id` or a shop not known.
std::vector<StoredEntry> listing_entries(Transaction& t, std::string_view item_id, std::string_view shop_id);

// The claim of the save `memory` of the item known by `keys` (its version first, then the
// versions this copy knew it by before): claimed (its entry written, its change count given)
// unless another copy wrote an outcome of the item, or of a save of memory.title into the
// shop (or a shop not known), after change `from`. `leaving`: the claim made again as the
// claimed save's request leaves; refused, this copy's claim of the item is withdrawn where
// its entry is still this copy's.
struct Claimed {
  bool claimed = false;
  std::int64_t seq = 0;                // the claim's change (claimed)
  std::optional<PublishMemory> other;  // the other copy's entry (refused)
};
Claimed claim(Transaction& t, const Copy& copy, const std::vector<VersionKey>& keys, PublishMemory memory,
              std::int64_t from, bool leaving);

// An entry as the record's callers see it; `copy`: the copy asking, for which another copy's
// outcome is news (PublishMemory::learnt).
PublishMemory memory_of(const StoredEntry& entry, std::int64_t copy);

}  // namespace tavrilo::items::record_decisions
