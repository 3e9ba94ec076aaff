#include "items/publish_record_rules.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tavrilo::items {
namespace {

constexpr std::size_t kVersionsKept = PublishRecord::kVersionsKept;

// The moments' fields in a fixed order: two moments neither of which came after the other
// (another boot's, the same wall clock) are still taken in one order wherever they join.
auto moment_fields(const RecordMoment& m) { return std::make_tuple(m.boot.high, m.boot.low, m.boot_ms, m.wall_ms); }

// Whether the leaving of `a` came after that of `b` (the same moment: the mark ordered later,
// then the fields).
bool leaving_after(const ListingMarks& a, const ListingMarks& b) {
  if (moment_after(a.left_at, b.left_at)) return true;
  if (moment_after(b.left_at, a.left_at)) return false;
  return std::make_tuple(a.left, moment_fields(a.left_at), a.left_lag_ms) >
         std::make_tuple(b.left, moment_fields(b.left_at), b.left_lag_ms);
}

// How long after `at` a wait that began at `from` and keeps `lag_ms` ends, on the clock the
// two moments share (the boot's within one boot, else the wall clock).
std::int64_t ends_after(const RecordMoment& from, std::int64_t lag_ms, const RecordMoment& at) {
  if (!(from.boot == VersionKey{}) && from.boot == at.boot) return from.boot_ms + lag_ms - at.boot_ms;
  return from.wall_ms + lag_ms - at.wall_ms;
}

// Whether a sighting at `seen_at` ended the leaving of `marks` (a deletion never ends).
bool ended_by(const ListingMarks& marks, const RecordMoment& seen_at) {
  return marks.left != LeftMark::deleted && marks.left != LeftMark::none && moment_after(seen_at, marks.left_at);
}

}  // namespace

// ---- moments ----------------------------------------------------------------------------------

RecordMoment record_moment_now(const platform::Clock& clock) {
  const platform::BootTime boot = clock.boot_now();
  RecordMoment now;
  now.boot = version_key_of(boot.boot_id);
  if (!(now.boot == VersionKey{})) now.boot_ms = boot.since_boot.count();
  now.wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  return now;
}

bool moment_after(const RecordMoment& a, const RecordMoment& b) {
  if (!(a.boot == VersionKey{}) && a.boot == b.boot) return a.boot_ms > b.boot_ms;
  return a.wall_ms > b.wall_ms;
}

bool moment_ahead(const RecordMoment& moment, const RecordMoment& now) {
  if (!moment.known()) return false;
  // Within its boot the boot's clock tells when it was, whatever the wall clock did since (as
  // moment_after orders it): a moment of this boot is ahead only on that clock.
  if (!(moment.boot == VersionKey{}) && moment.boot == now.boot) return moment.boot_ms > now.boot_ms;
  return now.wall_ms > 0 && moment.wall_ms > now.wall_ms;
}

RecordMoment AheadMoments::taken(const RecordMoment& moment, const RecordMoment& now) {
  if (!moment_ahead(moment, now)) return moment;
  const Key key{moment.boot.high, moment.boot.low, moment.boot_ms, moment.wall_ms};
  return first_read_.try_emplace(key, now).first->second;
}

ListingMarks AheadMoments::taken(const ListingMarks& marks, const RecordMoment& now) {
  ListingMarks out = marks;
  out.left_at = taken(marks.left_at, now);
  out.seen_at = taken(marks.seen_at, now);
  return out;
}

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

// ---- a listing leaving the goods lists ----------------------------------------------------------

bool leaving_stands(const ListingMarks& marks) {
  if (marks.left == LeftMark::deleted) return true;
  return marks.left != LeftMark::none && !moment_after(marks.seen_at, marks.left_at);
}

ListingMarks listing_leaving(LeftMark how, const RecordMoment& now, std::int64_t lag_ms) {
  ListingMarks left;
  left.left = how;
  if (how != LeftMark::deleted) {
    left.left_at = now;
    left.left_lag_ms = lag_ms;
  }
  return left;
}

ListingMarks listing_sighting(const RecordMoment& now) {
  ListingMarks seen;
  seen.seen_at = now;
  return seen;
}

bool listing_marks_join(ListingMarks& into, const ListingMarks& from) {
  const ListingMarks before = into;
  if (moment_after(from.seen_at, into.seen_at) ||
      (!moment_after(into.seen_at, from.seen_at) && moment_fields(from.seen_at) > moment_fields(into.seen_at))) {
    into.seen_at = from.seen_at;
  }
  if (into.left == LeftMark::deleted || from.left == LeftMark::deleted) {
    into.left = LeftMark::deleted;
    into.left_at = {};
    into.left_lag_ms = 0;
  } else if (from.left != LeftMark::none) {
    if (into.left == LeftMark::none || leaving_after(from, into)) {
      // The later leaving, its wait ending no earlier than the earlier one's where that one
      // still stood: a sighting after it ended its wait, and the end it named with it.
      const bool earlier_stood = into.left != LeftMark::none && !ended_by(into, into.seen_at);
      const std::int64_t earlier_end = earlier_stood ? ends_after(into.left_at, into.left_lag_ms, from.left_at) : 0;
      into.left = from.left;
      into.left_at = from.left_at;
      into.left_lag_ms = std::max(from.left_lag_ms, earlier_end);
    } else if (!ended_by(from, into.seen_at)) {
      into.left_lag_ms = std::max(into.left_lag_ms, ends_after(from.left_at, from.left_lag_ms, into.left_at));
    }
  }
  return !(into == before);
}

// ---- a hold's first look at a save --------------------------------------------------------------

bool first_look_later(const PublishRecordEntry& entry, const VersionKey& boot, std::int64_t boot_ms) {
  if (entry.looked_boot == VersionKey{}) return boot == VersionKey{};
  return boot == VersionKey{} || !(entry.looked_boot == boot) || entry.looked_boot_ms >= boot_ms;
}

bool look_before_save(const PublishRecordEntry& entry, std::int64_t since_boot_ms, std::int64_t wall_ms) {
  // Within the save's own boot its clock orders the two exactly; a save of another boot
  // came before this one, whose look this is.
  if (!(entry.sent_boot == VersionKey{})) {
    return entry.sent_boot == entry.looked_boot && entry.looked_boot_ms < entry.sent_boot_ms;
  }
  // A save whose boot was not kept: only the wall clock can order them, by the look's moment
  // on it now (this boot's clock is the look's). A wall clock set back since the save makes
  // a look after it seem before it: the hold then runs from now, longer, never shorter.
  if (entry.sent_at <= 0 || wall_ms <= 0) return false;
  return wall_ms - (since_boot_ms - entry.looked_boot_ms) < entry.sent_at;
}

bool same_save(const PublishRecordEntry& a, const PublishRecordEntry& b) {
  return a.sent_at == b.sent_at && a.sent_boot == b.sent_boot && a.sent_boot_ms == b.sent_boot_ms;
}

// ---- an entry's states --------------------------------------------------------------------------

void entry_keeps(PublishRecordEntry& entry, const PublishRecordEntry& before) {
  if (!entry.item_id.empty() && entry.item_id == before.item_id) {
    entry.seen = entry.seen || before.seen;
    listing_marks_join(entry.listing, before.listing);
  }
  if (!same_save(entry, before)) return;
  // Of two first looks at the save, the later within one boot: each is where a row named its
  // end from, and no named end moves earlier (a look of another boot reads as none in this
  // one). The later state's look stands otherwise.
  if (!first_look_later(entry, before.looked_boot, before.looked_boot_ms)) {
    entry.looked_boot = before.looked_boot;
    entry.looked_boot_ms = before.looked_boot_ms;
  }
  // Of two lags kept for one save (two copies' holds began with different settings), the
  // longer: each is the end a row named.
  entry.hold_lag_ms = std::max(entry.hold_lag_ms, before.hold_lag_ms);
}

void entry_add_version(PublishRecordEntry& entry, const VersionKey& key) {
  auto& versions = entry.versions;
  if (const auto found = std::find(versions.begin(), versions.end(), key); found != versions.end()) {
    // Known already: it becomes the newest again, so that it is the last to go.
    std::rotate(found, found + 1, versions.end());
  } else {
    versions.push_back(key);
  }
  // The version sent and the newest kVersionsKept others stay.
  std::size_t others = 0;
  for (const VersionKey& version : versions) others += version == entry.sent ? 0 : 1;
  while (others > kVersionsKept) {
    versions.erase(
        std::find_if(versions.begin(), versions.end(), [&](const VersionKey& v) { return !(v == entry.sent); }));
    --others;
  }
}

PublishRecordEntry entry_remembered(const PublishRecordEntry* same, const std::vector<VersionKey>& known,
                                    PublishMemory memory, const VersionKey& key, std::uint64_t number) {
  const VersionKey sent = memory.sent_key.empty() ? key : version_key_of(memory.sent_key);
  PublishRecordEntry entry;
  std::vector<VersionKey> earlier;
  if (same != nullptr) {
    entry.number = same->number;
    earlier = same->versions;
    // The item's source stays what the entry knew when the outcome does not say.
    entry.source = same->source;
    // A later outcome of the same save keeps the moment it went out, on both clocks.
    if (memory.sent_at == 0 && memory.sent_boot_id.empty()) {
      memory.sent_at = same->sent_at;
      memory.sent_boot_id = same->sent_boot == VersionKey{} ? std::string() : version_key_text(same->sent_boot);
      memory.sent_boot_ms = same->sent_boot_ms;
    }
  } else {
    entry.number = number;
    // The item's first save into this shop: its versions known from another shop's entry
    // are its versions here too, so that forgetting that entry loses none of them.
    earlier = known;
  }
  entry.state = memory.state;
  entry.shop_id = std::move(memory.shop_id);
  entry.item_id = std::move(memory.item_id);
  entry.title = std::move(memory.title);
  entry.note = std::move(memory.note);
  entry.sent_at = memory.sent_at;
  entry.sent_boot = version_key_of(memory.sent_boot_id);
  entry.sent_boot_ms = memory.sent_boot_ms;
  if (!memory.source.empty()) entry.source = version_key_of(memory.source);
  entry.sent = sent;
  entry.versions.push_back(sent);
  for (const VersionKey& version : earlier) entry_add_version(entry, version);
  for (const std::string& version : memory.keys) entry_add_version(entry, version_key_of(version));
  entry_add_version(entry, key);
  // What the entry learnt of the same listing and save stays (the outcome does not say it).
  if (same != nullptr) entry_keeps(entry, *same);
  return entry;
}

}  // namespace tavrilo::items
