/*
 * Covers the queue line format: an item address, optionally followed by extra parts joined by
 * "===". Padding and splitting must together always produce at least six parts, so the five extras
 * can be read by index. Those extras are price, title, item number, tags and subtitle. A non-empty
 * extra replaces the value read from the page, and each field has its own trimming rule.
 */
#include "collect/queue_line.h"

#include "support/gbk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrilo::collect {
namespace {

using ::testing::ElementsAreArray;

// Padding appends 7 − k separators when the line has k ≤ 6 counted parts. Splitting then treats a
// final separator as the end of the last part, not the start of an empty one. For example, 2 parts
// get 5 separators, giving 6 parts.
TEST(QueueLine, SplitsPaddedLinesIntoAtLeastSixParts) {
  struct Case {
    const char* name;
    std::string line;
    std::string padded;
    std::vector<std::string> parts;
  };
  // Fifteen "=" are five separators.
  const std::string five(15, '=');
  const Case cases[] = {
      {"bare address stays as it is", "http://a/1", "http://a/1", {"http://a/1"}},
      {"address and price get five separators", "http://a/1===9.9", "http://a/1===9.9" + five,
       {"http://a/1", "9.9", "", "", "", ""}},
      // The trailing separator was not counted as a part, so the padded line has seven.
      {"a trailing separator", "http://a/1===9.9===", "http://a/1===9.9===" + five,
       {"http://a/1", "9.9", "", "", "", "", ""}},
      {"two separators enclose an empty part", "u======A-01", "u======A-01" + std::string(12, '='),
       {"u", "", "A-01", "", "", ""}},
      {"six parts get one more separator", "u===1===t===n===g===s", "u===1===t===n===g===s===",
       {"u", "1", "t", "n", "g", "s"}},
      {"seven or more parts are not padded", "u===1===t===n===g===s===x===y", "u===1===t===n===g===s===x===y",
       {"u", "1", "t", "n", "g", "s", "x", "y"}},
      {"empty address before the first separator", "===5", "===5" + five, {"", "5", "", "", "", ""}},
  };

  for (const Case& c : cases) {
    EXPECT_EQ(queue_line_pad(c.line), c.padded) << c.name;
    // The list starts with a stale entry, which shows that splitting replaces the list's contents
    // rather than appending.
    std::vector<std::string> parts = {"left over"};
    queue_line_split(c.line, parts);
    EXPECT_THAT(parts, ElementsAreArray(c.parts)) << c.name;
    // The address is always the first part, even when it is empty.
    EXPECT_EQ(queue_line_address(c.line), c.parts.front()) << c.name;
  }
}

TEST(QueueLine, NonEmptyPartsOverrideThePageValues) {
  struct Values {
    // The defaults stand for the values the page gave. An override happens only where an expected
    // value differs from them.
    std::string price = "58", title = "页面标题", item_number = "P-1", tags = "页面标签", subtitle = "页面副标题";
    bool operator==(const Values&) const = default;
  };
  struct Case {
    const char* name;
    std::string line;
    Values expected;
  };
  const Case cases[] = {
      {"no separator leaves every page value", "http://a/1", {}},
      {"price and title", "http://a/1=== 9.9 ===卖家标题 ", {"9.9", "卖家标题", "P-1", "页面标签", "页面副标题"}},
      {"empty title keeps the page's, item number given", "http://a/1===9.9======A-01",
       {"9.9", "页面标题", "A-01", "页面标签", "页面副标题"}},
      {"blank price is tested before trimming and empties it", "u===  ", {"", "页面标题", "P-1", "页面标签", "页面副标题"}},
      {"blank item number, tags and subtitle stay untrimmed", "u=========  ===  === ",
       {"58", "页面标题", "  ", "  ", " "}},
      {"all five", "u===1===t===n===g===s", {"1", "t", "n", "g", "s"}},
      {"seventh part is read by nobody", "u=========n===g===s===x", {"58", "页面标题", "n", "g", "s"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parts;
    // A line without a separator is never split, so `parts` stays empty and no page value changes.
    if (c.line.find(kQueueLineSeparator) != std::string::npos) queue_line_split(c.line, parts);
    Values v;
    queue_line_apply_extras(parts, v.price, v.title, v.item_number, v.tags, v.subtitle);
    EXPECT_TRUE(v == c.expected) << c.name << ": " << tavrilo::test::readable(v.price + "|" + v.title + "|" + v.item_number +
                                                                      "|" + v.tags + "|" + v.subtitle);
  }
}

TEST(QueueLine, ShortPartListsAreReadWithinTheirBounds) {
  // Parts built by hand (not through the padding) may be fewer than six.
  std::string price = "1", title = "t", number = "n", tags = "g", subtitle = "s";
  // With only two parts, the price is the only extra read. The other values keep what they held.
  queue_line_apply_extras({"u", "2"}, price, title, number, tags, subtitle);
  EXPECT_EQ(price, "2");
  EXPECT_EQ(title, "t");
  EXPECT_EQ(subtitle, "s");
}

}  // namespace
}  // namespace tavrilo::collect
