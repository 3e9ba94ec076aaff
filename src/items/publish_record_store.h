#pragma once
// The publish record's entries in its database: each entry a row, found by its number, by
// the digests of its item's versions, by the title its save sent, by the shop's item it
// made and by its item's source. Every function here runs inside a transaction of the
// caller's (publish_record_database.h); nothing is kept between two.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "items/publish_record_database.h"
#include "items/publish_record_lines.h"

namespace tavrilo::items {

// An entry as the database holds it: its line's columns, and when it changed.
struct StoredEntry : PublishRecordEntry {
  std::int64_t seq = 0;       // the database's change count at its last change
  std::int64_t told_seq = 0;  // ... at the last change of its outcome (a save's claim or outcome)
  std::int64_t told_by = 0;   // the copy of the program that wrote that outcome
};

namespace record_store {

using Transaction = RecordDatabase::Transaction;
using Visit = std::function<void(StoredEntry&& entry)>;

// The change count every copy's committed changes have reached.
std::int64_t seq_now(Transaction& t);
// Counts one more change (of this transaction) and gives it.
std::int64_t seq_next(Transaction& t);

std::optional<StoredEntry> numbered(Transaction& t, std::uint64_t number);
// The entries holding version `key`, in no order.
void each_holding(Transaction& t, const VersionKey& key, const Visit& visit);
// Those whose save sent `title`.
void each_titled(Transaction& t, std::string_view title, const Visit& visit);
// Those whose save made the shop's item `item_id`.
void each_listing(Transaction& t, std::string_view item_id, const Visit& visit);
// Those of an item of `source`.
void each_sourced(Transaction& t, const VersionKey& source, const Visit& visit);
// Those whose outcome a copy other than `copy` wrote after change `seq`, the oldest first.
void each_told_since(Transaction& t, std::int64_t seq, std::int64_t copy, const Visit& visit);
// How many entries the record holds.
std::int64_t count(Transaction& t);
// Whether entry `number` was forgotten.
bool gone(Transaction& t, std::uint64_t number);

// A number no entry has nor had (drawn at random: numbers stay apart across copies of the
// file, so that an older copy put back never takes one entry for another).
std::uint64_t new_number(Transaction& t);
// Writes `entry` as it stands (its seq, told_seq and told_by as given); `before`: the
// versions its row held (none: not known, every version row of it is made anew).
void put(Transaction& t, const StoredEntry& entry, const std::vector<VersionKey>* before);
// Entry `number` is gone, at change `seq`.
void drop(Transaction& t, std::uint64_t number, std::int64_t seq);

}  // namespace record_store
}  // namespace tavrilo::items
