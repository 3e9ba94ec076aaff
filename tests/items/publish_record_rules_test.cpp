// The publish record's rules, whatever stores them: which of two moments came after the other
// and which lies ahead of the clock; how what was learnt of a listing's leaving joins (a
// deletion stays, the later sighting and the later leaving stand, no end a row named moves
// earlier, and a leaving a sighting ended carries no end into a later one), in either order;
// how many versions an entry keeps.

#include "items/publish_record_rules.h"

#include "items/publish_record_lines.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrilo::items::record_rules {
namespace {

constexpr VersionKey kBoot{0x0011223344556677ULL, 0x8899aabbccddeeffULL};
constexpr VersionKey kOtherBoot{0xffeeddccbbaa9988ULL, 0x7766554433221100ULL};
constexpr std::int64_t kWall = 1'780'000'000'000;
constexpr std::int64_t kMinute = 60'000;

// A moment `minutes` into the boot (the wall clock as far on), or of the wall clock alone.
RecordMoment at(double minutes, VersionKey boot = kBoot) {
  const auto ms = static_cast<std::int64_t>(minutes * kMinute);
  return {boot, boot == VersionKey{} ? 0 : 10 * kMinute + ms, kWall + ms};
}

ListingMarks leaving(LeftMark how, double minutes, std::int64_t lag_ms) {
  return listing_leaving(how, at(minutes), lag_ms);
}

ListingMarks with_sighting(ListingMarks marks, double minutes) {
  marks.seen_at = at(minutes);
  return marks;
}

// When the wait of `marks` ends (the minute; none: no move or vanishing stands).
std::optional<double> end_of(const ListingMarks& marks) {
  if (!leaving_stands(marks) || marks.left == LeftMark::deleted) return std::nullopt;
  return static_cast<double>(marks.left_at.wall_ms - kWall + marks.left_lag_ms) / kMinute;
}

TEST(PublishRecordRules, WhichMomentCameAfterAndWhichLiesAheadOfTheClock) {
  struct Case {
    const char* what;
    RecordMoment a;
    RecordMoment b;
    bool after;  // a came after b
  };
  RecordMoment wall_set_back = at(5);
  wall_set_back.wall_ms -= 60 * kMinute;
  const Case cases[] = {
      {"later in the boot", at(5), at(1), true},
      {"earlier in the boot", at(1), at(5), false},
      {"the same moment", at(1), at(1), false},
      {"later in the boot, its wall clock set back", wall_set_back, at(1), true},
      {"another boot: the wall clock", at(5, kOtherBoot), at(1), true},
      {"another boot, earlier on the wall clock", at(1, kOtherBoot), at(5), false},
      {"no boot: the wall clock", at(5, VersionKey{}), at(1), true},
      {"a moment not known comes before any", RecordMoment{}, at(1), false},
      {"any comes after one not known", at(1), RecordMoment{}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(moment_after(c.a, c.b), c.after) << c.what;
  }

  struct Ahead {
    const char* what;
    RecordMoment moment;
    RecordMoment now;
    bool ahead;
  };
  RecordMoment wall_ahead = at(1);
  wall_ahead.wall_ms += 120 * kMinute;
  const Ahead aheads[] = {
      {"earlier in the boot", at(1), at(5), false},
      {"later in the boot", at(5), at(1), true},
      // The boot's clock tells when it was, whatever its wall clock said.
      {"its wall clock 2 h ahead, earlier in the boot", wall_ahead, at(5), false},
      {"another boot's, 2 h ahead on the wall clock", at(120, kOtherBoot), at(5), true},
      {"another boot's, earlier on the wall clock", at(1, kOtherBoot), at(5), false},
      {"not known", RecordMoment{}, at(5), false},
  };
  for (const Ahead& c : aheads) {
    EXPECT_EQ(moment_ahead(c.moment, c.now), c.ahead) << c.what;
  }
}

// A moment ahead of the clock is taken as the first time the run reads it, and stays that
// moment however often and however late it is read again; one not ahead is itself.
TEST(PublishRecordRules, AMomentAheadOfTheClockIsTakenAsTheFirstTimeTheRunReadsIt) {
  AheadMoments ahead;
  const RecordMoment sighting = at(24 * 60, kOtherBoot);  // a day ahead, another boot
  EXPECT_EQ(ahead.taken(sighting, at(5)), at(5));
  EXPECT_EQ(ahead.taken(sighting, at(9)), at(5)) << "read again later";
  EXPECT_EQ(ahead.taken(at(3), at(9)), at(3));
  ListingMarks marks = with_sighting(leaving(LeftMark::vanished, 24 * 60 + 1, kMinute), 24 * 60);
  marks.seen_at = sighting;
  const ListingMarks taken = ahead.taken(marks, at(9));
  EXPECT_EQ(taken.seen_at, at(5));
  EXPECT_EQ(taken.left_at, at(9));
  EXPECT_EQ(taken.left_lag_ms, kMinute);
}

// What two learnt of one listing makes, joined in either order: a deletion stays; the later
// sighting stands and ends a leaving before it; of two leavings the later stands, its wait
// ending no earlier than the earlier one's where that one still stood; a leaving a sighting
// ended carries no end (下架 with a 30-minute wait, the listing seen, then missed with the lag
// lowered to 60 s: the new wait is 60 s from that look).
TEST(PublishRecordRules, TwoThingsLearntOfAListingJoinInEitherOrder) {
  struct Case {
    const char* what;
    ListingMarks a;
    ListingMarks b;
    LeftMark left;
    std::optional<double> end;  // the minute its wait ends; none: none stands
  };
  const ListingMarks move = leaving(LeftMark::warehouse, 0, 30 * kMinute);
  const ListingMarks miss_later = leaving(LeftMark::vanished, 3, kMinute);
  const Case cases[] = {
      {"a deletion and a move", leaving(LeftMark::deleted, 0, 0), move, LeftMark::deleted, std::nullopt},
      {"a deletion and a sighting after it", leaving(LeftMark::deleted, 0, 0), listing_sighting(at(4)),
       LeftMark::deleted, std::nullopt},
      {"a move and a sighting after it", move, listing_sighting(at(1)), LeftMark::warehouse, std::nullopt},
      {"a miss and a sighting before it", miss_later, listing_sighting(at(1)), LeftMark::vanished, 4},
      {"a move, then a miss no sighting came between: the move's end stays", move, miss_later, LeftMark::vanished,
       30},
      {"a move the listing was seen after, then a miss: 60 s from the miss", with_sighting(move, 1), miss_later,
       LeftMark::vanished, 4},
      {"a move, then a miss that knows the sighting after the move", move, with_sighting(miss_later, 1),
       LeftMark::vanished, 4},
      {"two misses, the later with the shorter lag", leaving(LeftMark::vanished, 0, 30 * kMinute), miss_later,
       LeftMark::vanished, 30},
      {"two misses, the later with the longer lag", leaving(LeftMark::vanished, 0, kMinute),
       leaving(LeftMark::vanished, 3, 30 * kMinute), LeftMark::vanished, 33},
      {"a move on sale after a move into the warehouse", move, leaving(LeftMark::on_sale, 2, kMinute),
       LeftMark::on_sale, 30},
      {"a sighting after both", with_sighting(move, 5), miss_later, LeftMark::vanished, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(reversed ? "joined the other way" : "joined in order");
      ListingMarks joined = reversed ? c.b : c.a;
      listing_marks_join(joined, reversed ? c.a : c.b);
      EXPECT_EQ(joined.left, c.left);
      EXPECT_EQ(end_of(joined), c.end);
      ListingMarks again = joined;
      EXPECT_FALSE(listing_marks_join(again, reversed ? c.a : c.b)) << "joined once is joined";
    }
  }
}

TEST(PublishRecordRules, AnEntryKeepsTheVersionSentAndTheNewestFew) {
  const auto key = [](std::uint64_t n) { return VersionKey{n, n}; };
  PublishRecordEntry entry;
  entry.sent = key(1);
  entry.versions = {key(1)};
  for (std::uint64_t n = 2; n <= 9; ++n) entry_add_version(entry, key(n));
  EXPECT_EQ(entry.versions, (std::vector<VersionKey>{key(1), key(6), key(7), key(8), key(9)}));
  entry_add_version(entry, key(6));
  EXPECT_EQ(entry.versions, (std::vector<VersionKey>{key(1), key(7), key(8), key(9), key(6)})) << "the newest again";
  entry_add_version(entry, key(10));
  EXPECT_EQ(entry.versions, (std::vector<VersionKey>{key(1), key(8), key(9), key(6), key(10)}));
}

// A later state of an entry keeps what was learnt of the same listing (seen, its leaving) and of
// the same save (its first look, the longer lag); of another listing or save, nothing.
TEST(PublishRecordRules, ALaterStateKeepsWhatWasLearntOfTheSameListingAndSave) {
  PublishRecordEntry before;
  before.item_id = "880001";
  before.sent_at = kWall;
  before.seen = true;
  before.listing = leaving(LeftMark::warehouse, 0, 30 * kMinute);
  before.looked_boot = kBoot;
  before.looked_boot_ms = 11 * kMinute;
  before.hold_lag_ms = 30 * kMinute;
  struct Case {
    const char* what;
    std::string item_id;
    std::int64_t sent_at;
    bool keeps_listing;
    bool keeps_save;
  };
  const Case cases[] = {
      {"the same listing and save", "880001", kWall, true, true},
      {"another listing of the same save", "880002", kWall, false, true},
      {"the same listing, another save", "880001", kWall + kMinute, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PublishRecordEntry later;
    later.item_id = c.item_id;
    later.sent_at = c.sent_at;
    later.hold_lag_ms = kMinute;
    entry_keeps(later, before);
    EXPECT_EQ(later.seen, c.keeps_listing);
    EXPECT_EQ(later.listing.left, c.keeps_listing ? LeftMark::warehouse : LeftMark::none);
    EXPECT_EQ(later.looked_boot, c.keeps_save ? kBoot : VersionKey{});
    EXPECT_EQ(later.hold_lag_ms, c.keeps_save ? 30 * kMinute : kMinute);
  }
}

}  // namespace
}  // namespace tavrilo::items::record_rules
