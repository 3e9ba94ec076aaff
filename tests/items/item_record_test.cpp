/*
 * Tests ItemRecord, a record of 35 fields kept as one line with "|" between them. Parsing picks
 * fields by number. Writing a line turns empty fields into "@@@" markers and strips any "|" inside
 * a value. That stripping keeps double-byte characters whose trail byte is 0x7C and drops a
 * trailing half character. item_record_fields_view must agree with item_record_split. The tests
 * share no state and need no order.
 */
#include "items/item_record.h"

#include "support/concat.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrilo::items {
namespace {

// Field n holds "f<n>", so each named member can be checked against its position; detail group 3
// sits in field 17, ahead of group 2 in field 18.
TEST(ItemRecord, FieldsByNumberFollowTheLine) {
  std::string line;
  for (int n = 1; n <= kItemFieldCount; ++n) {
    if (n > 1) line += "|";
    line += tavrilo::test::concat("f", n);
  }
  const auto record = ItemRecord::parse(line);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->item_published, "f1");
  EXPECT_EQ(record->item_title, "f3");
  EXPECT_EQ(record->item_detail_group3_pictures, "f17");
  EXPECT_EQ(record->item_detail_group2_pictures, "f18");
  EXPECT_EQ(record->item_size_table, "f29");
  EXPECT_EQ(record->item_size_chart_pictures, "f35");
  for (int n = 1; n <= kItemFieldCount; ++n) {
    EXPECT_EQ(*record->field(n), tavrilo::test::concat("f", n));
  }
  // Field numbers run from 1 to kItemFieldCount, so 0 and 36 give null rather than a field.
  EXPECT_EQ(record->field(0), nullptr);
  EXPECT_EQ(record->field(36), nullptr);
  EXPECT_EQ(record->line(), line);
}

TEST(ItemRecord, EmptyFieldsAreWrittenAsMarkers) {
  const std::string blank = blank_item_record();
  EXPECT_EQ(item_record_split(blank).size(), 35u);
  EXPECT_TRUE(std::string_view(blank).starts_with("0|0|空白商品|@@@|"));

  const auto record = ItemRecord::parse(blank);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->item_title, "空白商品");
  EXPECT_EQ(record->item_subtitle, "");
  EXPECT_EQ(record->line(), blank);

  // Each empty field is written as the three-byte marker, so 35 markers plus 34 separators make
  // 139 bytes.
  EXPECT_EQ(ItemRecord{}.line().size(), 35u * 3 + 34);
}

TEST(ItemRecord, ParseWantsExactlyThirtyFiveFields) {
  const std::string blank = blank_item_record();
  EXPECT_FALSE(ItemRecord::parse(blank.substr(0, blank.size() - 4)));  // 34 fields
  EXPECT_FALSE(ItemRecord::parse(blank + "|@@@"));                      // 36 fields
  EXPECT_FALSE(ItemRecord::parse(""));
}

TEST(ItemRecord, NoFieldValueBreaksTheLine) {
  ItemRecord record;
  record.item_title = "a|b";
  record.item_price = "1|2";                 // a field the builders do not encode
  record.item_description = "连衣\xC8";     // ends in half a character
  // Here the trail byte of each character equals "|", so the writer must step over whole
  // characters instead of dropping every 0x7C byte.
  record.item_tags = "\x81\x7C\x81\x7C";     // characters whose trail byte is 0x7C
  const std::string line = record.line();
  const auto fields = item_record_split(line);
  ASSERT_EQ(fields.size(), 35u) << tavrilo::test::hex_dump(line);
  EXPECT_EQ(fields[2], "ab");
  EXPECT_EQ(fields[6], "12");
  EXPECT_EQ(fields[4], "连衣");
  EXPECT_EQ(fields[5], "\x81\x7C\x81\x7C");

  const auto again = ItemRecord::parse(line);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->item_tags, record.item_tags);
}

TEST(ItemRecord, JoinMakesFieldsSafe) {
  EXPECT_EQ(item_record_join({"0", "", "a|b", "@@@"}), "0|@@@|ab|@@@");
  EXPECT_EQ(item_record_field_safe("|"), "@@@");
}

// The fields found in place are the fields a split gives, for lines of every shape: double-
// byte characters whose trail byte is "|", an empty line, a last "|", fewer fields than
// asked for, and random lines of those bytes.
TEST(ItemRecord, FieldsFoundInPlaceAreTheSplitsFields) {
  // The fixed lines cover empty, leading, trailing and doubled separators and "|" as a trail byte.
  // The random lines that follow come from a fixed-seed linear congruential step, so any failure
  // repeats.
  std::vector<std::string> lines = {"", "|", "a|", "|a", "a||b", "0|0|标题|@@@|描述", "\x81\x7C|\x81|\x7C\x81\x7C|x"};
  std::uint32_t seed = 7;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const char bytes[] = {'|', 'a', '@', '\x81', '\x7C', '\xB1'};
  for (int n = 0; n < 2000; ++n) {
    std::string line;
    for (std::uint32_t k = next() % 40; k > 0; --k) line += bytes[(next() >> 8) % sizeof bytes];
    lines.push_back(line);
  }
  for (const std::string& line : lines) {
    const std::vector<std::string> split = item_record_split(line);
    // The view fills at most room entries and returns how many it filled. A 35-field line with
    // room 12 yields 12, while 64 exceeds the at most 40 fields a 39-byte line can have.
    for (const std::size_t room : {std::size_t{0}, std::size_t{3}, std::size_t{12}, std::size_t{64}}) {
      std::vector<std::string_view> found(room);
      const std::size_t count = item_record_fields_view(line, found);
      ASSERT_EQ(count, std::min(room, split.size())) << tavrilo::test::hex_dump(line);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(found[i], split[i]) << tavrilo::test::hex_dump(line) << " " << i;
    }
  }
}

}  // namespace
}  // namespace tavrilo::items
