#pragma once
// The rules the publish record keeps, whatever stores it: when one moment came after
// another and how long ago one was, what is known of a listing leaving the shop's lists
// and how two things learnt of it join, when a hold first looked at a save, and what a
// later state of an entry keeps of what was learnt before. Pure: nothing here reads a
// clock of its own or touches the record's storage.

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "items/publish_record.h"
#include "items/publish_record_lines.h"
#include "platform/clock.h"

namespace tavrilo::items {

// ---- moments ----
// Now, on both clocks (the boot's id zeros where the clock knows no boot).
RecordMoment record_moment_now(const platform::Clock& clock);
// Whether moment `a` came after `b`: within one boot by the boot's clock, else by the wall
// clock; a moment not known comes before every other.
bool moment_after(const RecordMoment& a, const RecordMoment& b);
// Whether `moment` lies ahead of `now` on the clock it is compared by: the boot's clock within
// its boot, else the wall clock. Such a moment (written while a clock ran ahead, or damaged)
// cannot be the moment it says.
bool moment_ahead(const RecordMoment& moment, const RecordMoment& now);

// A moment read from the record that lies ahead of the clock is taken as the first time this
// run read it: it then neither ends a wait begun since (a sighting) nor puts one off (a
// leaving). One per run, kept by the record's face.
class AheadMoments {
 public:
  // `moment` as this run takes it, now being `now`.
  RecordMoment taken(const RecordMoment& moment, const RecordMoment& now);
  // The same for every moment of `marks`.
  ListingMarks taken(const ListingMarks& marks, const RecordMoment& now);

 private:
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t>;
  std::map<Key, RecordMoment> first_read_;
};

// ---- a listing leaving the goods lists (ListingMarks) ----
// Whether a leaving of the listing stands: a deletion, or a move or a vanishing no sighting
// came after.
bool leaving_stands(const ListingMarks& marks);
// Joins what `from` learnt of the same listing into `into`; gives whether `into` changed. A
// deletion stays (a list that lags may show the listing a while); the later sighting stands;
// of two leavings the later stands, with a lag that ends its wait no earlier than that of the
// other where that one still stood: every end a row named stays. A leaving a sighting ended
// named no end that lasts: a leaving after that sighting begins a wait of its own, from the
// look that first missed the listing, with its own lag.
bool listing_marks_join(ListingMarks& into, const ListingMarks& from);
// A leaving of `how` `now` (none for a deletion), its wait keeping `lag_ms`.
ListingMarks listing_leaving(LeftMark how, const RecordMoment& now, std::int64_t lag_ms);
// A sighting `now`.
ListingMarks listing_sighting(const RecordMoment& now);

// ---- a hold's first look at a save ----
// Whether the first look `entry` keeps stands beside another look at the same save (of boot
// `boot`, `boot_ms` into it; zeros: none): it is one, and not an earlier one of that boot (a
// look of another boot tells nothing in this one).
bool first_look_later(const PublishRecordEntry& entry, const VersionKey& boot, std::int64_t boot_ms);
// Whether the first look `entry` keeps (of this boot, now `since_boot_ms` into it, the wall
// clock at `wall_ms`) came before the save it looked at: no look can, so it is none.
bool look_before_save(const PublishRecordEntry& entry, std::int64_t since_boot_ms, std::int64_t wall_ms);
// Whether two states of an entry tell of the same save (the moment its request left).
bool same_save(const PublishRecordEntry& a, const PublishRecordEntry& b);

// ---- an entry's states ----
// What a later state `entry` of an entry keeps of its earlier state `before`: a listing once
// seen was seen, and what was learnt of its leaving the lists stays (joined), while it is the
// entry's listing; a save's first look and the lag its hold began with stay while it is the
// entry's save (the later look within one boot, the longer lag: no end a row named moves
// earlier).
void entry_keeps(PublishRecordEntry& entry, const PublishRecordEntry& before);
// `key` becomes the item's newest version; beyond the version sent, the oldest beyond
// PublishRecord::kVersionsKept go.
void entry_add_version(PublishRecordEntry& entry, const VersionKey& key);
// The entry an outcome `memory` of the item of version `key` makes: of the entry `same` of
// the item in that shop when there is one (its number, versions, source and, for a later
// outcome of the same save, the moment it left), else a new one numbered `number` that takes
// the item's versions `known` from other shops' entries.
PublishRecordEntry entry_remembered(const PublishRecordEntry* same, const std::vector<VersionKey>& known,
                                    PublishMemory memory, const VersionKey& key, std::uint64_t number);

}  // namespace tavrilo::items
