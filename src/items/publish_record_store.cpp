/*
 * Keeps the publish record's entries as rows of an SQL table `entry`, with a `version` table that
 * maps each version digest to the entry numbers holding it, a `gone` table of dropped numbers and
 * a `seq` change counter in `meta`. Every read builds its entry through read_entry, which forces
 * out-of-range values back into range. `put` binds the 27 columns in ENTRY_COLUMNS' order and then
 * brings the version rows in line. `drop` deletes both kinds of row and records the number in
 * `gone`, and `new_number` skips those numbers.
 */
#include "items/publish_record_store.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>

namespace tavrilo::items::record_store {
namespace {

// The columns of an entry, in the order read_entry reads them.
#define ENTRY_COLUMNS                                                                                \
  "number, seq, told_seq, told_by, state, shop, item, title, note, sent, versions, source, sent_at," \
  " sent_boot, sent_boot_ms, seen, looked_boot, looked_boot_ms, hold_lag_ms, left_mark, left_boot,"  \
  " left_boot_ms, left_wall, left_lag_ms, seen_boot, seen_boot_ms, seen_wall"

// A stored state from 0 to kStates - 1 is taken as it stands; anything else reads as unsettled.
constexpr int kStates = 3;
constexpr int kLeftMarks = 5;

// The versions' digests as one value, the oldest first, and back.
std::string versions_bytes(const std::vector<VersionKey>& versions) {
  std::string bytes;
  // Each key takes 16 bytes: `high` then `low`, each with its most significant byte first (shift
  // 56 for i = 0, shift 0 for i = 7).
  bytes.reserve(16 * versions.size());
  for (const VersionKey& key : versions) {
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(key.high >> (56 - 8 * i));
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(key.low >> (56 - 8 * i));
  }
  return bytes;
}

std::vector<VersionKey> versions_of(const std::string& bytes) {
  std::vector<VersionKey> versions;
  versions.reserve(bytes.size() / 16 + 1);
  // A tail shorter than 16 bytes is dropped: 33 bytes give two keys and one byte left unread.
  for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16) {
    VersionKey key;
    // The cast to unsigned char keeps a byte of 0x80 or more from sign-extending over the bits
    // above it. Eight shifts of 8 push out whatever value the key began with.
    for (int i = 0; i < 8; ++i) key.high = key.high << 8 | static_cast<unsigned char>(bytes[at + i]);
    for (int i = 0; i < 8; ++i) key.low = key.low << 8 | static_cast<unsigned char>(bytes[at + 8 + i]);
    versions.push_back(key);
  }
  return versions;
}

// Reads three columns from `boot` on. `boot_ms` is read only when the boot key is non-zero;
// otherwise it keeps RecordMoment's default.
RecordMoment moment_of(const RecordStatement& s, int boot, int boot_ms, int wall) {
  RecordMoment moment;
  moment.boot = s.key(boot);
  if (!(moment.boot == VersionKey{})) moment.boot_ms = s.integer(boot_ms);
  moment.wall_ms = s.integer(wall);
  return moment;
}

// The row `s` stands on. Every value is input (another copy, another program, a damaged
// file): a state or mark out of range reads as the safest (a save whose outcome is not
// known; nothing learnt of a leaving).
StoredEntry read_entry(const RecordStatement& s) {
  StoredEntry e;
  e.number = static_cast<std::uint64_t>(s.integer(0));
  e.seq = s.integer(1);
  e.told_seq = s.integer(2);
  e.told_by = s.integer(3);
  const std::int64_t state = s.integer(4);
  // For example, a stored 7 or -1 gives unsettled.
  e.state = state >= 0 && state < kStates ? static_cast<PublishMemory::State>(state) : PublishMemory::State::unsettled;
  e.shop_id = s.text(5);
  e.item_id = s.text(6);
  e.title = s.text(7);
  e.note = s.text(8);
  e.sent = s.key(9);
  e.versions = versions_of(s.text(10));
  e.source = s.key(11);
  // A moment before 0 or after kLatestMoment is pulled to that end.
  e.sent_at = std::clamp<std::int64_t>(s.integer(12), 0, kLatestMoment);
  e.sent_boot = s.key(13);
  // The millisecond column counts only beside a known boot key, and a negative value reads as 0.
  if (!(e.sent_boot == VersionKey{})) e.sent_boot_ms = std::max<std::int64_t>(0, s.integer(14));
  e.seen = s.integer(15) != 0;
  e.looked_boot = s.key(16);
  if (!(e.looked_boot == VersionKey{})) e.looked_boot_ms = std::max<std::int64_t>(0, s.integer(17));
  e.hold_lag_ms = std::max<std::int64_t>(0, s.integer(18));
  const std::int64_t left = s.integer(19);
  e.listing.left = left >= 0 && left < kLeftMarks ? static_cast<LeftMark>(left) : LeftMark::none;
  e.listing.left_at = moment_of(s, 20, 21, 22);
  e.listing.left_lag_ms = std::max<std::int64_t>(0, s.integer(23));
  e.listing.seen_at = moment_of(s, 24, 25, 26);
  // A move or a vanishing without its moment or lag tells nothing.
  if (e.listing.left != LeftMark::deleted && e.listing.left != LeftMark::none &&
      (!e.listing.left_at.known() || e.listing.left_lag_ms <= 0)) {
    // For example, a mark other than deleted or none that is stored with a lag of 0 comes back as
    // none, with its moment and lag cleared so that the three agree.
    e.listing.left = LeftMark::none;
    e.listing.left_at = {};
    e.listing.left_lag_ms = 0;
  }
  return e;
}

// Hands each row to `visit` in the order the statement steps through them; the entry is built anew
// for each row.
void each_of(RecordStatement& s, const Visit& visit) {
  while (s.step()) visit(read_entry(s));
}

// With no `before`, every version row of the number is deleted and written again. With `before`,
// only the difference is written: before {A, B} and now {B, C} deletes A, inserts C and leaves B's
// row alone.
void index_versions(Transaction& t, std::uint64_t number, const std::vector<VersionKey>& versions,
                    const std::vector<VersionKey>* before) {
  const auto id = static_cast<std::int64_t>(number);
  if (before == nullptr) {
    t.sql("DELETE FROM version WHERE number = ?1").bind(1, id).run();
  } else {
    for (const VersionKey& key : *before) {
      if (std::find(versions.begin(), versions.end(), key) != versions.end()) continue;
      t.sql("DELETE FROM version WHERE key = ?1 AND number = ?2").bind(1, key).bind(2, id).run();
    }
  }
  for (const VersionKey& key : versions) {
    if (before != nullptr && std::find(before->begin(), before->end(), key) != before->end()) continue;
    // OR IGNORE lets a key listed twice in `versions`, or a row already there, pass without
    // failing the transaction.
    t.sql("INSERT OR IGNORE INTO version(key, number) VALUES(?1, ?2)").bind(1, key).bind(2, id).run();
  }
}

// Fills parameters at, at + 1 and at + 2. The milliseconds are written as 0 when the boot key is
// zero, which moment_of ignores anyway.
void bind_moment(RecordStatement& s, int at, const RecordMoment& moment) {
  s.bind_key_or_null(at, moment.boot);
  s.bind(at + 1, moment.boot == VersionKey{} ? std::int64_t{0} : moment.boot_ms);
  s.bind(at + 2, moment.wall_ms);
}

}  // namespace

std::int64_t seq_now(Transaction& t) {
  RecordStatement s = t.sql("SELECT value FROM meta WHERE name = 'seq'");
  return s.step() ? s.integer(0) : 0;
}

// If `meta` has no 'seq' row, the update changes nothing and the result stays 0.
std::int64_t seq_next(Transaction& t) {
  t.sql("UPDATE meta SET value = value + 1 WHERE name = 'seq'").run();
  return seq_now(t);
}

std::optional<StoredEntry> numbered(Transaction& t, std::uint64_t number) {
  RecordStatement s = t.sql("SELECT " ENTRY_COLUMNS " FROM entry WHERE number = ?1");
  s.bind(1, static_cast<std::int64_t>(number));
  if (!s.step()) return std::nullopt;
  return read_entry(s);
}

void each_holding(Transaction& t, const VersionKey& key, const Visit& visit) {
  RecordStatement s =
      t.sql("SELECT " ENTRY_COLUMNS " FROM entry WHERE number IN (SELECT number FROM version WHERE key = ?1)");
  s.bind(1, key);
  each_of(s, visit);
}

void each_titled(Transaction& t, std::string_view title, const Visit& visit) {
  // An empty title visits nothing.
  if (title.empty()) return;
  RecordStatement s = t.sql("SELECT " ENTRY_COLUMNS " FROM entry WHERE title = ?1");
  s.bind(1, title);
  each_of(s, visit);
}

void each_listing(Transaction& t, std::string_view item_id, const Visit& visit) {
  if (item_id.empty()) return;
  RecordStatement s = t.sql("SELECT " ENTRY_COLUMNS " FROM entry WHERE item = ?1 AND item <> x''");
  s.bind(1, item_id);
  each_of(s, visit);
}

void each_sourced(Transaction& t, const VersionKey& source, const Visit& visit) {
  if (source == VersionKey{}) return;
  RecordStatement s = t.sql("SELECT " ENTRY_COLUMNS " FROM entry WHERE source = ?1");
  s.bind(1, source);
  each_of(s, visit);
}

void each_told_since(Transaction& t, std::int64_t seq, std::int64_t copy, const Visit& visit) {
  RecordStatement s =
      t.sql("SELECT " ENTRY_COLUMNS " FROM entry WHERE told_seq > ?1 AND told_by <> ?2 ORDER BY told_seq");
  s.bind(1, seq).bind(2, copy);
  each_of(s, visit);
}

std::int64_t count(Transaction& t) {
  RecordStatement s = t.sql("SELECT count(*) FROM entry");
  return s.step() ? s.integer(0) : 0;
}

bool gone(Transaction& t, std::uint64_t number) {
  RecordStatement s = t.sql("SELECT 1 FROM gone WHERE number = ?1");
  s.bind(1, static_cast<std::int64_t>(number));
  return s.step();
}

std::uint64_t new_number(Transaction& t) {
  // One generator per thread, seeded once from random_device.
  thread_local std::mt19937_64 numbers{std::random_device{}()};
  for (;;) {
    // Positive, so that SQLite's signed integers keep it as it is.
    const std::uint64_t number = numbers() >> 1;
    if (number == 0 || gone(t, number)) continue;
    RecordStatement s = t.sql("SELECT 1 FROM entry WHERE number = ?1");
    s.bind(1, static_cast<std::int64_t>(number));
    if (!s.step()) return number;
  }
}

// Parameter n goes to the nth name of ENTRY_COLUMNS. Parameters 21–23 and 25–27 are filled by
// bind_moment, with the leave lag at 24 between them. The version rows are updated only after the
// entry row is written.
void put(Transaction& t, const StoredEntry& e, const std::vector<VersionKey>* before) {
  RecordStatement s =
      t.sql("INSERT OR REPLACE INTO entry(" ENTRY_COLUMNS
            ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21,"
            " ?22, ?23, ?24, ?25, ?26, ?27)");
  s.bind(1, static_cast<std::int64_t>(e.number));
  s.bind(2, e.seq).bind(3, e.told_seq).bind(4, e.told_by);
  s.bind(5, static_cast<std::int64_t>(e.state));
  s.bind(6, e.shop_id).bind(7, e.item_id).bind(8, e.title).bind(9, e.note);
  s.bind_key_or_null(10, e.sent);
  s.bind(11, versions_bytes(e.versions));
  s.bind_key_or_null(12, e.source);
  s.bind(13, e.sent_at);
  s.bind_key_or_null(14, e.sent_boot);
  // Bound even when sent_boot is zero; read_entry ignores it then.
  s.bind(15, e.sent_boot_ms);
  s.bind(16, std::int64_t{e.seen ? 1 : 0});
  s.bind_key_or_null(17, e.looked_boot);
  s.bind(18, e.looked_boot_ms);
  s.bind(19, e.hold_lag_ms);
  s.bind(20, static_cast<std::int64_t>(e.listing.left));
  bind_moment(s, 21, e.listing.left_at);
  s.bind(24, e.listing.left_lag_ms);
  bind_moment(s, 25, e.listing.seen_at);
  s.run();
  index_versions(t, e.number, e.versions, before);
}

void drop(Transaction& t, std::uint64_t number, std::int64_t seq) {
  const auto id = static_cast<std::int64_t>(number);
  t.sql("DELETE FROM entry WHERE number = ?1").bind(1, id).run();
  t.sql("DELETE FROM version WHERE number = ?1").bind(1, id).run();
  // Dropping a number twice keeps the larger seq: seq 9 and then 5 leaves 9.
  t.sql("INSERT INTO gone(number, seq) VALUES(?1, ?2) ON CONFLICT(number) DO UPDATE SET seq = max(seq, excluded.seq)")
      .bind(1, id)
      .bind(2, seq)
      .run();
}

}  // namespace tavrilo::items::record_store
