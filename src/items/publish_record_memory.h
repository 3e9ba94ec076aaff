#pragma once
// What the publish record knows in memory: its entries, found by the versions of their
// item, by their number, by the title their save sent, by the shop's item they made and by
// their item's source, and the numbers of entries that are gone. Nothing here locks or
// touches the disk: the record (publish_record.h) holds it under its lock, and the record's
// journal (publish_record_journal.h) writes its entries' lines and reads the lines of other
// copies of the program into it.

#include "items/publish_record.h"
#include "items/publish_record_index.h"
#include "items/publish_record_lines.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tavrilo::items {

// The digest of one version of an item (publish_item_key's).
VersionKey record_version_key(std::string_view record);
// The digest of an item's source (publish_item_source's); zeros for a record without one.
VersionKey record_source_key(std::string_view record);
// publish_sent_title of a record whose field 3 is `field`.
std::string publish_title_of_field(std::string_view field);

// Whether the first look `entry`'s line keeps stands beside another look at the same save
// (of boot `boot`, `boot_ms` into it; zeros: none): it is one, and not an earlier one of that
// boot (a look of another boot tells nothing in this one).
bool first_look_later(const PublishRecordEntry& entry, const VersionKey& boot, std::int64_t boot_ms);

// ---- what is learnt of a listing leaving the goods lists (ListingMarks) ----
// Whether moment `a` came after `b`: within one boot by the boot's clock, else by the wall
// clock; a moment not known comes before every other.
bool moment_after(const RecordMoment& a, const RecordMoment& b);
// Whether a leaving of the listing stands: a deletion, or a move or a vanishing no sighting
// came after.
bool leaving_stands(const ListingMarks& marks);
// Joins what `from` learnt of the same listing into `into`; gives whether `into` changed. A
// deletion stays (a list that lags may show the listing a while); the later sighting stands;
// of two leavings the later stands, with a lag that ends its wait no earlier than either's:
// every end a row named from either stays. The join takes each side's latest as a maximum
// does, so that copies that learn the same lines in any order know the same.
bool listing_marks_join(ListingMarks& into, const ListingMarks& from);

// A leaving of `how` `now` (none for a deletion), its wait keeping `lag_ms`.
ListingMarks listing_leaving(LeftMark how, const RecordMoment& now, std::int64_t lag_ms);

// An entry in memory: as its line holds it, with when it last changed.
struct RecordEntry : PublishRecordEntry {
  std::uint64_t order = 0;  // the newest entry has the highest
  // When another copy's line last set it (the count of such lines read so far); 0: never.
  std::uint64_t foreign = 0;
  // The last whole reading of the file that found a line of it (the journal's count).
  std::uint64_t read_whole = 0;
  // When a hold first looked at the entry's save in this run, on the steady clock (in
  // milliseconds): the first look of the line's own boot is read into it once, and a clock
  // that knows no boot keeps it here alone.
  std::optional<std::int64_t> looked_steady_ms;
  // A slot of a gone entry is empty: every living entry has a number.
  bool alive() const { return number != 0; }
};

// The entries, each in a slot of its own that it keeps while it lives (a gone entry's
// slot stays empty until the next start), and the indexes that find them.
class PublishRecordMemory {
 public:
  PublishRecordMemory();

  // ---- what is known ----
  // The living entries.
  std::size_t live() const { return by_number_.size(); }
  const RecordEntry& entry(std::uint32_t at) const { return entries_[at]; }
  // The slots, the living entries' and the gone ones' (see RecordEntry::alive).
  std::uint32_t slots() const { return static_cast<std::uint32_t>(entries_.size()); }
  // The living entries holding `key`, in no order.
  template <typename Visit>
  void each_holding(const VersionKey& key, Visit visit) const {
    by_version_.each(key, visit);
  }
  // The living entries whose save sent `title` (and perhaps others: a title's hash is
  // looked up), in no order.
  template <typename Visit>
  void each_titled(std::string_view title, Visit visit) const {
    by_title_.each(text_hash(title), visit);
  }
  // The living entries whose save made the shop's item `item_id` (and perhaps others: an
  // id's hash is looked up), in no order.
  template <typename Visit>
  void each_listing(std::string_view item_id, Visit visit) const {
    if (!item_id.empty()) by_item_.each(text_hash(item_id), visit);
  }
  // The living entries of an item of `source`, in no order.
  template <typename Visit>
  void each_sourced(const VersionKey& source, Visit visit) const {
    if (!(source == VersionKey{})) by_source_.each(source, visit);
  }
  // The living entry of `number`.
  std::optional<std::uint32_t> numbered(std::uint64_t number) const { return by_number_.find(number); }
  // Every living entry's number, in no order.
  template <typename Visit>
  void each_number(Visit visit) const {
    by_number_.each_held([&](std::uint64_t number, std::uint32_t) { visit(number); });
  }
  // The living entry holding `key` of the shop `shop_id` that changed last.
  std::optional<std::uint32_t> newest_holding(const VersionKey& key, std::string_view shop_id) const;
  // Whether a living entry is not published (unsettled, placeholder): while none is, a
  // rewrite's digest need not be made to know whether the row is such an item's. Read
  // without the lock.
  bool any_unsettled() const { return unsettled_ != 0; }

  // ---- changes ----
  // Room for `count` entries, so that the indexes are not rebuilt while they fill.
  void reserve(std::size_t count);
  // Room in the version index for every living entry's versions once an edit has given
  // each of them as many as it keeps: an edit of every published item then never has the
  // index made anew (a rebuild of hundreds of thousands of keys within one turn of it).
  void room_for_versions() { by_version_.reserve(live() * (PublishRecord::kVersionsKept + 1)); }
  // Room for `count` entries with as many versions as an entry keeps, made without the
  // memory (and its lock) and taken in with it: the indexes are then not made anew while
  // another copy's lines fill them a piece at a time (a rebuild of hundreds of thousands of
  // keys within one piece, or the making of its table, would be a long wait of the window).
  struct Room {
    std::vector<RecordEntry> entries;
    VersionIndex::Room versions;
    NumberIndex::Room numbers;
    NumberIndex::Room titles;
    NumberIndex::Room listings;
    VersionIndex::Room sources;
  };
  static Room room_for(std::size_t count);
  bool has_room_for(std::size_t count) const;
  void take_room(Room& room);
  // Puts `entry` in (replacing the living entry of its number) and gives its slot.
  std::uint32_t put(RecordEntry entry);
  // Entry `at` is gone (its slot stays empty).
  void drop(std::uint32_t at);
  // Entry `at`'s listing was seen by a reading of the shop; false when it was already.
  bool see(std::uint32_t at);
  // How long ago (milliseconds) a hold first looked at entry `at`'s save, now being
  // `boot_now` (zeros: a clock that knows no boot) `since_boot_ms` into it, `steady_ms` on
  // the steady clock and `wall_ms` on the wall clock (Unix milliseconds); `first` is set when
  // this is the first look, which the entry keeps. A look its line keeps from before the save
  // it looked at (a column damaged or edited) is none: no look comes before its save.
  std::int64_t first_look(std::uint32_t at, const VersionKey& boot_now, std::int64_t since_boot_ms,
                          std::int64_t steady_ms, std::int64_t wall_ms, bool& first);
  // The listing lag entry `at`'s hold keeps: the one kept, else `lag_ms`, which it keeps from
  // now on (`kept_now` set).
  std::int64_t keep_hold_lag(std::uint32_t at, std::int64_t lag_ms, bool& kept_now);
  // What `learnt` says of entry `at`'s listing joins what it knows (listing_marks_join);
  // gives whether the entry changed.
  bool join_listing(std::uint32_t at, const ListingMarks& learnt);
  // Entry `at`'s listing left the lists `now`, as `how` says (a vanishing only where no
  // leaving of it stands: once for an absence, its first look kept), its wait keeping `lag_ms`;
  // gives whether the entry changed.
  bool leave(std::uint32_t at, LeftMark how, const RecordMoment& now, std::int64_t lag_ms);
  // A reading showed entry `at`'s listing `now`: it is seen, and a move or a vanishing before
  // it is over. Gives whether its line is to tell it: the listing seen for the first time, or
  // a leaving ended.
  bool back(std::uint32_t at, const RecordMoment& now);
  // Entry `at` goes on under a new number (its old one forgotten); gives the new number.
  std::uint64_t renumber(std::uint32_t at);
  // `key` becomes the item's newest version; the oldest beyond what is kept go.
  void add_version(std::uint32_t at, const VersionKey& key);
  // A line read from the file (the file's order is the order of the changes); gives the
  // slot of the entry it set (none for a forgetting, or a line of a forgotten entry).
  std::optional<std::uint32_t> apply(const PublishRecordLine& line);
  // The same, taking the line's texts and versions (best with room for the versions an
  // entry keeps, see PublishRecord::kVersionsKept).
  std::optional<std::uint32_t> apply(PublishRecordLine&& line);
  // Another copy's line set entry `at`: it is the `line`th such line read.
  void note_foreign(std::uint32_t at, std::uint64_t line) { entries_[at].foreign = line; }
  // The file's whole reading numbered `reading` found a line of entry `at`.
  void note_read_whole(std::uint32_t at, std::uint64_t reading) { entries_[at].read_whole = reading; }
  // Asks for the index slots that putting `entry` in will touch (see SlotIndex::prefetch),
  // `ahead` lines before it goes in: the slots of keys other entries share are asked for as
  // if it were a new entry, which every line but the later ones of an entry is.
  void prefetch_slots(const PublishRecordEntry& entry, std::size_t ahead = 0) const;
  // Every entry gone, for a reading of the whole file.
  void clear();
  // A number no living entry has.
  std::uint64_t new_number();
  // remember()'s change for the item of version `key`; gives the entry's slot.
  std::uint32_t remember(const VersionKey& key, PublishMemory memory);
  // The entry of `number` was forgotten, by this copy or another.
  void forgotten(std::uint64_t number);

  // ---- the numbers of entries forgotten, by this copy or another: a file written anew
  // keeps the newest, so that a copy that still knows such an entry lets it go ----
  bool was_forgotten(std::uint64_t number) const { return forgotten_set_.contains(number); }
  std::size_t forgotten_count() const { return forgotten_.size(); }
  // The newest `count` of them, the oldest first.
  std::vector<std::uint64_t> newest_forgotten(std::size_t count) const;

 private:
  static std::uint64_t text_hash(std::string_view text);
  // Whether the first look `entry`'s line keeps (of this boot, now `since_boot_ms` into it,
  // the wall clock at `wall_ms`) came before the save it looked at.
  static bool look_before_save(const RecordEntry& entry, std::int64_t since_boot_ms, std::int64_t wall_ms);
  // Takes entry `at`'s versions, title, item and source out of the indexes.
  void unindex(std::uint32_t at);

  std::vector<RecordEntry> entries_;
  VersionIndex by_version_;
  NumberIndex by_number_;
  NumberIndex by_title_;  // by the title's hash
  NumberIndex by_item_;   // by the hash of the shop's item id, for the entries that have one
  VersionIndex by_source_;  // by the item's source, for the entries that know it
  std::uint64_t next_order_ = 1;
  std::atomic<std::size_t> unsettled_{0};  // the living entries not published
  std::mt19937_64 numbers_;
  std::vector<std::uint64_t> forgotten_;  // the oldest first
  std::unordered_set<std::uint64_t> forgotten_set_;
};

}  // namespace tavrilo::items
