// Texts written into the JSON the back-end receives. (Its answers are read by the JSON parser:
// goods_list_answer_test.cpp, answer_json_test.cpp.)

#include "market/json_text.h"

#include "support/gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrilo::market {
namespace {

TEST(JsonText, EscapesWhatCouldEndTheStringAndKeepsWholeGbkCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "ONLY 品牌", "ONLY 品牌"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"control characters", "a\r\n\tb\x01", "a\\r\\n\\tb\\u0001"},
      // 0x5C as a trail byte belongs to its character.
      {"trail byte equal to a backslash", "\x95\x5c", "\x95\x5c"},
      {"lead byte cut off at the end", "ab\x88", "ab?"},
      {"lead byte before a quote", "\x88\"", "?\\\""},
      {"stray high bytes", "\x80x\xff", "?x?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_escape_gbk(c.text), c.expected) << c.name << ": " << tavrilo::test::hex_dump(json_escape_gbk(c.text));
  }
}

}  // namespace
}  // namespace tavrilo::market
