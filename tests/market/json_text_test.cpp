#include "market/json_text.h"

#include "support/gbk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

TEST(JsonReading, StringTextUndoesEveryEscape) {
  struct Case {
    const char* name;
    std::string value;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"plain", R"("ONLY 品牌")", "ONLY 品牌"},
      {"unicode units", R"("\u7ea2\u88D9")", "红裙"},
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"a zero unit stands for nothing", R"("a\u0000b")", "ab"},
      {"a unit without four digits goes", R"("\u7eZ!")", "7eZ!"},
      {"an unknown escape keeps its character", R"("\q")", "q"},
      {"a trail byte equal to a backslash", "\"\x95\x5c\"", "\x95\x5c"},
      {"no closing quote", R"("abc)", std::nullopt},
      {"an escaped closing quote", R"("abc\")", std::nullopt},
      {"text after the string", R"("a"b")", std::nullopt},
      {"no string", "17", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> text = json_string_text(c.value);
    ASSERT_EQ(text.has_value(), c.text.has_value());
    if (text) {
      EXPECT_EQ(*text, *c.text) << tavrilo::test::hex_dump(*text);
    }
  }
  // A character GBK lacks becomes one stand-in, not half a character.
  const std::optional<std::string> emoji = json_string_text(R"("a\ud83d\ude00b")");
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->front(), 'a');
  EXPECT_EQ(emoji->back(), 'b');
  EXPECT_EQ(emoji->find_first_not_of("ab?"), std::string::npos) << tavrilo::test::hex_dump(*emoji);
}

TEST(JsonReading, ObjectMembersAreTheObjectsOwnInTheirOrder) {
  const auto members = json_object_members(R"( {"b":{"a":"inner"},"a":[1,"x}"],"c":"t\"},{","d":-1.5e3,"e":null} )");
  ASSERT_TRUE(members);
  std::vector<std::string> seen;
  for (const JsonMember& m : *members) seen.push_back(m.name + "=" + std::string(m.value));
  EXPECT_EQ(seen, (std::vector<std::string>{R"(b={"a":"inner"})", R"(a=[1,"x}"])", R"(c="t\"},{")", "d=-1.5e3",
                                            "e=null"}));
  for (const char* broken : {R"({"a":1)", R"({"a" 1})", R"({"a":1,})", R"({"a":[1}})", R"({"a":1} x)", "[]", ""}) {
    EXPECT_FALSE(json_object_members(broken)) << broken;
  }
}

TEST(JsonReading, DeepOrBrokenAnswersEndTheWalkWithWhatWasWhole) {
  // No nesting can run the walk out of stack.
  const std::string deep = R"({"goodsList":[{"a":1},)" + std::string(200000, '[') + std::string(200000, ']') + "]}";
  EXPECT_EQ(json_array_elements(deep, "goodsList").size(), 2u);
  const std::string open = R"({"goodsList":[{"a":1},)" + std::string(200000, '{');
  EXPECT_EQ(json_array_elements(open, "goodsList"), std::vector<std::string_view>{R"({"a":1})"});
  EXPECT_TRUE(json_array_elements(R"({"goodsList":[{"a":[}]}]})", "goodsList").empty());
  EXPECT_TRUE(json_array_elements(R"({"goodsList":{"a":[1]}})", "goodsList").empty());
  EXPECT_TRUE(json_array_elements(R"({"goodsList)", "goodsList").empty());
}

// An answer is whole only when its array and the value the answer is both close: an answer
// cut anywhere gives the elements before the cut and says it was cut.
TEST(JsonReading, AnAnswerCutShortSaysSo) {
  struct Case {
    const char* what;
    std::string answer;
    std::size_t elements;
    bool whole;
  };
  const std::string full = R"({"status":{"code":1001},"result":{"goodsList":[{"a":1},{"b":"x]}"}],"total":2}} )";
  std::vector<Case> cases = {
      {"whole", full, 2, true},
      {"an empty list, whole", R"({"goodsList":[ ],"total":0})", 0, true},
      {"no such array", R"({"list":[1]})", 0, false},
      {"cut after an element's comma", R"({"result":{"goodsList":[{"a":1},)", 1, false},
      {"cut inside an element", R"({"result":{"goodsList":[{"a":1},{"b":"x]})", 1, false},
      {"cut inside the empty list", R"({"result":{"goodsList":[)", 0, false},
      {"the array closed, the answer not", R"({"result":{"goodsList":[{"a":1}],"total":1)", 1, false},
      {"the answer closed, something after it", R"({"goodsList":[{"a":1}]} {)", 1, false},
  };
  // Every cut of the whole answer is told.
  for (std::size_t at = 0; at + 1 < full.size(); ++at) {
    if (full.substr(at).find_first_not_of(' ') == std::string::npos) continue;
    bool whole = true;
    json_array_elements(full.substr(0, at), "goodsList", &whole);
    EXPECT_FALSE(whole) << full.substr(0, at);
  }
  for (const Case& c : cases) {
    bool whole = !c.whole;
    EXPECT_EQ(json_array_elements(c.answer, "goodsList", &whole).size(), c.elements) << c.what;
    EXPECT_EQ(whole, c.whole) << c.what;
  }
}

}  // namespace
}  // namespace tavrilo::market
