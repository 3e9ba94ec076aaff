/*
 * Pins down the text and list helpers used while parsing item pages. They clean titles and
 * property text, merge lists, and turn price text into its shortest decimal form. They also screen
 * picture addresses, page addresses and ids before those values reach a record, and they cut
 * description pictures and split them between the wearing-effect and workmanship lists. Each test
 * is a table of inputs with the exact expected output, so the edge cases double as a
 * specification.
 */
#include "collect/parser_routines.h"

#include "support/gbk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrilo::collect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ParserRoutines, TitlesLoseTheNineFileNameCharactersOnly) {
  EXPECT_EQ(text_clean_file_name("a\\b/c:d?e\"f<g>h|i*j 春装"), "abcdefghij 春装");
  // "乗" is 0x81 0x5C in GBK: its trail byte looks like a backslash and must stay.
  const std::string double_byte_with_backslash_trail = "\x81\x5C|";
  // Only the trailing "|" is dropped. The two-byte character survives intact.
  EXPECT_EQ(text_clean_file_name(double_byte_with_backslash_trail), "\x81\x5C");
}

TEST(ParserRoutines, PropertyBlocksReadNameColonValue) {
  // The full-width colon becomes ASCII ":", and "&nbsp;" disappears.
  EXPECT_EQ(text_clean_property("品牌：&nbsp;其它"), "品牌:其它");
  EXPECT_EQ(text_clean_property("a   b"), "a b");  // every pair of blanks goes
  // Four blanks are two pairs, so nothing is left between x and y. Three blanks in the line above
  // lose one pair and keep a single blank.
  EXPECT_EQ(text_clean_property("x    y"), "xy");
}

// Each source entry missing from the target as it stood before the call is appended, in source
// order. That is why "c" is added twice, while "b" and "a" are skipped.
TEST(ParserRoutines, UnionAppendsWhatTheTargetLackedAtTheStart) {
  TextList target = {"a", "b"};
  text_array_union({"b", "c", "c", "a", "d"}, target);
  EXPECT_THAT(target, ElementsAre("a", "b", "c", "c", "d"));
  // The containment test is exact. It returns 1 or 0, and a change of letter case or a trailing
  // blank makes it miss.
  EXPECT_EQ(text_array_contains(target, "c"), 1);
  EXPECT_EQ(text_array_contains(target, "C"), 0);
  EXPECT_EQ(text_array_contains(target, "c "), 0);
}

// The leading number is read, trailing zeros are dropped, and anything after the number is
// ignored. Empty or non-numeric input yields "0", and its whole part counts as zero.
TEST(ParserRoutines, PricesBecomeShortestDecimalText) {
  struct Case {
    const char* input;
    const char* text;
    bool whole_part_zero;
  };
  const Case cases[] = {
      {"39.00", "39", false},
      {"128.50", "128.5", false},
      {" 0.5", "0.5", true},
      {".75", "0.75", true},
      {"", "0", true},
      {"abc", "0", true},
      {"12.5-15.0", "12.5", false},  // a price range gives its first price
      {"59|hidden", "59", false},    // nothing but the number reaches the record
      {"-0", "0", true},
      {"1e5", "1", false},           // no exponent in a price
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collected_price_text(c.input), c.text) << c.input;
    EXPECT_EQ(price_whole_part_zero(c.input), c.whole_part_zero) << c.input;
  }
  // A run of 400 nines is too large to read and falls back to "0".
  EXPECT_EQ(collected_price_text(std::string(400, '9')), "0");  // out of range
}

TEST(ParserRoutines, OnlyPlainWebAddressesAreUsable) {
  struct Case {
    const char* address;
    bool usable;
  };
  const Case cases[] = {
      {"http://img.alicdn.com/a.jpg", true},
      {"https://img.alicdn.com/a.jpg?x=1&y=2", true},
      {"http://img.alicdn.com/a@2x.jpg", true},  // "@" in the path is a name
      {"/etc/passwd", false},
      {"C:\\Windows\\win.ini", false},
      {"file:///etc/passwd", false},
      {"HTTP://img.alicdn.com/a.jpg", false},  // the picture routines test "http" in lower case
      {"etc/passwd?http", false},
      {"http://", false},
      {"http://user@evil.example/a.jpg", false},
      {"http://img.alicdn.com/a b.jpg", false},
      {"http://img.alicdn.com/a.jpg\r\nX: 1", false},
      {"http://img.alicdn.com/a.jpg,/etc/passwd", false},  // would split the record's list
      {"http://img.alicdn.com/a.jpg|x", false},
      {"http://img.alicdn.com/a.jpg===9", false},
      {"http://img.alicdn.com/@@@", false},
      {"http://img.alicdn.com/a\\b.jpg", false},
      {"http://img.alicdn.com/\"a.jpg", false},
  };
  for (const Case& c : cases) EXPECT_EQ(page_address_usable(c.address), c.usable) << c.address;
  TextList list = {"http://a/1.jpg", "/etc/passwd", "https://b/2.jpg", "../x.jpg"};
  // Unusable entries are removed in place, and the kept entries stay in their order.
  keep_page_addresses(list);
  EXPECT_THAT(list, ElementsAre("http://a/1.jpg", "https://b/2.jpg"));
}

// A host matches a listed domain only if it equals that domain or ends with "." plus the domain,
// ignoring letter case and any port. The empty entry in the list matches no host at all.
TEST(ParserRoutines, PageAddressesStayOnTheirDomains) {
  const std::string_view domains[] = {"tmall.com", "desc.example.test:8443", ""};
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"http://tmall.com/a", true},
      {"https://detail.tmall.com/a?x=1", true},
      {"http://MDSKIP.Tmall.COM:443/a", true},  // host names ignore letter case; a port is no host
      {"http://desc.example.test/d", true},      // a configured host, its port not compared
      {"http://desc.example.test:8443/d", true},
      {"http://evil.example/a", false},
      {"http://host.evil.example/a", false},
      {"http://detail.tmall.com.evil.example/a", false},
      {"http://eviltmall.com/a", false},
      {"http://evil.example#@detail.tmall.com/a", false},  // the fragment holds the "@"
      {"http://evil.example?.tmall.com/a", false},
      {"http://evil.example/.tmall.com", false},
      {"http://detail.tmall.com@evil.example/a", false},  // user information
      {"http://detail.tmall.com:80@evil.example/a", false},
      {"http://evil.example\\@detail.tmall.com/a", false},
      {"http://evil.example:443.tmall.com/a", false},
      {"http://evil%2eexample.tmall.com/a", false},  // no escape in a host name
      {"http://127.0.0.1/a", false},
      {"ftp://detail.tmall.com/a", false},
      {"//detail.tmall.com/a", false},
      {"http:///detail.tmall.com/a", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(page_address_on_domains(c.address, domains), c.allowed) << c.address;
  // An empty domain list refuses every address.
  EXPECT_FALSE(page_address_on_domains("http://tmall.com/a", {}));
}

// `digits` accepts only 0-9 and `alphanumeric` adds letters. `word` also accepts "-" and "_".
TEST(ParserRoutines, IdsHoldOnlyTheirCharacters) {
  EXPECT_TRUE(page_id_usable("520123456789", IdCharacters::digits));
  EXPECT_FALSE(page_id_usable("52012a", IdCharacters::digits));
  EXPECT_TRUE(page_id_usable("Ab12", IdCharacters::alphanumeric));
  EXPECT_TRUE(page_id_usable("a-b_1", IdCharacters::word));
  for (const char* bad : {"", "12\r\n3", "12@3", "12\\3", "1===2", "1 2", "1/2"}) {
    EXPECT_FALSE(page_id_usable(bad, IdCharacters::word)) << bad;
  }
  // A 65-character id is refused even when every character is allowed.
  EXPECT_FALSE(page_id_usable(std::string(65, '1'), IdCharacters::digits));
}

// Results follow the order of the passes: .jpg, then .gif, then .png, then .jpeg. A "//" address
// gains "http:", the repeated 1.jpg appears once, and the single-quoted 5.jpg is not picked up.
TEST(ParserRoutines, DescriptionCutRunsFourPassesAndDeduplicates) {
  const std::string description =
      "<img src=\"https://x.cn/1.jpg\"><img src=\"//x.cn/2.png\"><img src=\"http://x.cn/3.gif\">"
      "<img src=\"http://x.cn/4.jpeg\"><img src=\"http://x.cn/1.jpg\"><img src='http://x.cn/5.jpg'>";
  EXPECT_THAT(description_pictures_cut(description),
              ElementsAre("http://x.cn/1.jpg", "http://x.cn/3.gif", "http://x.cn/2.png", "http://x.cn/4.jpeg"));
  EXPECT_THAT(description_pictures_cut("no pictures"), IsEmpty());
}

// The wearing list takes the first h = ceil(n/2) entries and workmanship takes the rest. So 5
// entries split 3 and 2, 3 split 2 and 1, and 1 splits 1 and 0.
TEST(ParserRoutines, DescriptionSplitGivesTheLargerHalfToWearingEffect) {
  struct Case {
    TextList pictures;
    TextList wearing;
    TextList workmanship;
  };
  const Case cases[] = {
      {{"1", "2", "3", "4", "5"}, {"1", "2", "3"}, {"4", "5"}},
      {{"1", "2", "3"}, {"1", "2"}, {"3"}},
      {{"1"}, {"1"}, {}},
      {{}, {}, {}},
      // Blank entries count in n (4, so h = 2) but go nowhere.
      {{"1", " ", "2", "3"}, {"1", "2"}, {"3"}},
  };
  for (const Case& c : cases) {
    TextList wearing, workmanship;
    description_pictures_split(c.pictures, wearing, workmanship);
    EXPECT_EQ(wearing, c.wearing);
    EXPECT_EQ(workmanship, c.workmanship);
  }
}

}  // namespace
}  // namespace tavrilo::collect
