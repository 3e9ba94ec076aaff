/*
 * Checks how an item's attribute text, whether free-form or JSON, is mapped onto a category's
 * property template. Each template entry is given as "name|value,value|code,code", and the code
 * 00000 marks a value without a code. The map helper wraps attribute_template_map with a seeded
 * random source, so an entry the text never names draws one offered value, the same one for the
 * same seed. Record mode writes the members: a coded value as {"value":"code"}, any other as text,
 * and a multi-value entry takes up to five values. Editor mode keeps one value per entry and
 * reports which offered value, or which typed text, each named entry selects.
 */
#include "market/property_mapping.h"

#include "support/concat.h"
#include "support/gbk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace tavrilo::market {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Mode defaults to record building, and selections are filled only when a vector is passed. The
// count is the template size, so every entry is mapped.
std::string map(std::string_view text, const std::vector<std::string>& property_template, int mode = AttributeMapRecord,
                std::vector<PropertySelection>* selections = nullptr, std::uint64_t seed = 1) {
  platform::Random random(seed);
  std::string out;
  attribute_template_map(text, mode, out, property_template, static_cast<int>(property_template.size()), random,
                         selections);
  return out;
}

// Eight values at indices 0 (纯色) to 7 (碎花), coded 401 to 408. The five-value case shows that 图案 is
// a multi-value entry.
const std::string kPattern = "图案|纯色,条纹,格子,印花,波点,字母,卡通,碎花|401,402,403,404,405,406,407,408";

TEST(PropertyMapping, ItemsChooseTheOfferedValueTheyName) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> property_template;
    const char* expected;
  };
  // For "first offered value in template order", 麻棉混纺 contains both 棉 and 麻, and 棉 wins because it
  // comes first in the template. In "value beyond the code list is text" only one code is listed,
  // so 小, the second value, has no code and is written as text.
  const Case cases[] = {
      {"coded value", "面料:纯棉", {"面料|棉,麻|12,13"}, "\"面料\":{\"棉\":\"12\"}"},
      {"value without code", "面料:纯棉", {"面料|棉,麻|00000,13"}, "\"面料\":\"棉\""},
      {"item name contains the entry name", "主面料:麻", {"面料|棉,麻|12,13"}, "\"面料\":{\"麻\":\"13\"}"},
      {"first item of two wins", "面料:麻,主面料:棉", {"面料|棉,麻|12,13"}, "\"面料\":{\"麻\":\"13\"}"},
      {"first offered value in template order", "面料:麻棉混纺", {"面料|棉,麻|12,13"}, "\"面料\":{\"棉\":\"12\"}"},
      {"item without a colon is 其他:默认", "随便写写", {"其他|默认,特别|00000,5"}, "\"其他\":\"默认\""},
      {"multi-value entry takes at most five, in template order", "图案:碎花卡通字母波点印花格子条纹", {kPattern},
       "\"图案\":{\"条纹\":\"402\",\"格子\":\"403\",\"印花\":\"404\",\"波点\":\"405\",\"字母\":\"406\"}"},
      {"multi-value entry with one match is coded anyway", "风格:简约", {"风格|韩版,简约|00000,00000"},
       "\"风格\":{\"简约\":\"00000\"}"},
      {"value beyond the code list is text", "尺寸:小", {"尺寸|大,小|7"}, "\"尺寸\":\"小\""},
      {"value-list JSON", "[{\"name\":\"面料\",\"values\":[\"麻\",\"丝\"]}]", {"面料|棉,麻|12,13"},
       "\"面料\":{\"麻\":\"13\"}"},
      {"member JSON", "\"面料\":{\"麻\":\"13\"},\"产地\":\"杭州\"", {"面料|棉,麻|12,13"}, "\"面料\":{\"麻\":\"13\"}"},
      {"quotes cannot break the member", "面料:a\"b", {"面料|a\"b|00000"}, "\"面料\":\"a\\\"b\""},
      {"two entries joined by a comma", "面料:棉,产地:杭州", {"面料|棉,麻|12,13", "产地|杭州,广州|00000,00000"},
       "\"面料\":{\"棉\":\"12\"},\"产地\":\"杭州\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map(c.text, c.property_template), c.expected) << c.name << ": " << tavrilo::test::readable(map(c.text, c.property_template));
  }
}

TEST(PropertyMapping, EditorModeTakesOneValueAndReportsWhatToSelect) {
  std::vector<PropertySelection> selections;
  // 面料 names 麻, at index 1. 图案 names 碎花 and 卡通, and editor mode keeps only the first of them in
  // template order, 卡通 at index 6. 产地 is not named, so its only value is drawn.
  const std::string out = map("面料:麻,图案:碎花卡通", {"面料|棉,麻|12,13", kPattern, "产地|杭州|00000"},
                              AttributeMapEditor, &selections);
  EXPECT_EQ(out, "\"面料\":{\"麻\":\"13\"},\"图案\":{\"卡通\":\"407\"},\"产地\":\"杭州\"");
  // A value drawn at random selects nothing.
  ASSERT_EQ(selections.size(), 2u);
  // entry is the template index and value the offered value's index within that entry.
  EXPECT_EQ(selections[0].entry, 0);
  EXPECT_EQ(selections[0].value, 1);
  EXPECT_EQ(selections[1].entry, 1);
  EXPECT_EQ(selections[1].value, 6);

  // A record's own members map back onto the same values.
  selections.clear();
  // The output just built is fed back in its member form with a shorter template, and it must
  // select the same values the plain text did.
  map(out, {"面料|棉,麻|12,13", kPattern}, AttributeMapEditor, &selections);
  ASSERT_EQ(selections.size(), 2u);
  EXPECT_EQ(selections[0].value, 1);
  EXPECT_EQ(selections[1].value, 6);
}

// In the editor, a value the seller typed and saved comes back as it was: an offered value
// without a code matches only itself, and a property that takes text shows the item's own
// value where nothing offered matches. Coded properties keep the contains test, and
// what names nothing there still selects nothing.
TEST(PropertyMapping, EditorModeShowsTheItemsOwnTextWhereThePropertyTakesText) {
  // 重量 offers only 0 and 产地 only 默认, both without a code, so the editor lets them take text. 风格
  // offers one uncoded value and one coded value.
  const std::vector<std::string> property_template = {"重量|0|00000", "风格|韩版,简约|00000,202", "面料|棉,麻|101,102",
                                                      "产地|默认|00000"};
  // In the second case 风格 comes back in coded form because it is multi-value, and the unnamed 产地
  // is drawn and selects nothing. The third case leaves the output unchecked, because expected is
  // null, and checks only that 纯麻 and 简约风 select 麻 and 简约 by containment.
  struct Case {
    const char* what;
    const char* text;
    const char* expected;
    std::vector<std::pair<int, std::string>> selections;  // entry, then the value's index or the typed text
  } cases[] = {
      {"saved text members", R"("重量":"500","风格":"测试风格A","面料":{"麻":"102"},"产地":"杭州")",
       R"("重量":"500","风格":"测试风格A","面料":{"麻":"102"},"产地":"杭州")",
       {{0, "500"}, {1, "测试风格A"}, {2, "#1"}, {3, "杭州"}}},
      {"an offered value without a code equal to the item's", R"("重量":"0","风格":"韩版","面料":{"棉":"101"})",
       R"("重量":"0","风格":{"韩版":"00000"},"面料":{"棉":"101"},"产地":"默认")", {{0, "#0"}, {1, "#0"}, {2, "#0"}}},
      {"a coded value is still found inside the item's", "面料:纯麻,风格:简约风", nullptr,
       {{1, "#1"}, {2, "#1"}}},
  };
  for (const Case& c : cases) {
    std::vector<PropertySelection> selections;
    const std::string out = map(c.text, property_template, AttributeMapEditor, &selections);
    if (c.expected != nullptr) {
      EXPECT_EQ(tavrilo::test::readable(out), tavrilo::test::readable(c.expected)) << c.what;
    }
    std::vector<std::pair<int, std::string>> got;
    for (const PropertySelection& s : selections) {
      // A negative index marks typed text and is compared as that text. An offered value becomes
      // "#index", so {2, "#1"} means entry 面料, value 麻.
      got.emplace_back(s.entry, s.value < 0 ? s.typed : tavrilo::test::concat("#", s.value));
    }
    EXPECT_EQ(got, c.selections) << c.what;
  }
  // The record builder keeps the contains test for every value.
  EXPECT_EQ(tavrilo::test::readable(map("重量:500", {"重量|0|00000"})), tavrilo::test::readable(R"("重量":"0")"));
}

// What the editor saves, member by member in template order: coded and text members mixed,
// values with a quote or a backslash, and characters whose GBK trail byte is "\" (誠), "{"
// (藍) or "}" (脈).
TEST(PropertyMapping, SavedMembersMapBackOntoTheirValuesInAnyOrder) {
  // These values hold a quote, a backslash, or a character whose GBK trail byte is \, { or }.
  // Those bytes carry meaning in JSON member syntax, so each value must still map back whole.
  const std::vector<std::string> property_template = {
      "面料|棉,麻|101,102",   "重量|0,1,2|00000,00000,00000", kPattern,
      "产地|誠信,藍天,脈络|00000,00000,00000", "尺寸|a\"b,c\\d|00000,00000", "领型|圆领,V领|501,502"};
  const std::vector<std::string> members = {
      "\"面料\":{\"麻\":\"102\"}", "\"重量\":\"1\"",         "\"图案\":{\"卡通\":\"407\"}",
      "\"产地\":\"藍天\"",          "\"尺寸\":\"c\\\\d\"",    "\"领型\":{\"V领\":\"502\"}"};
  // The expected value index for each member in template order: each is 1 except 卡通, at 6.
  const std::vector<int> chosen = {1, 1, 6, 1, 1, 1};
  // Joins the members starting at first and wrapping around. For example, first = 2 gives 图案, 产地,
  // 尺寸, 领型, 面料, 重量.
  auto joined = [&](std::size_t first) {
    std::string text;
    for (std::size_t i = 0; i < members.size(); ++i) text += (i > 0 ? "," : "") + members[(first + i) % members.size()];
    return text;
  };
  // Every rotation must produce this template-order text, so the output order follows the template
  // and not the input.
  const std::string saved = joined(0);
  for (std::size_t first = 0; first < members.size(); ++first) {
    std::vector<PropertySelection> selections;
    EXPECT_EQ(tavrilo::test::readable(map(joined(first), property_template, AttributeMapEditor, &selections)),
              tavrilo::test::readable(saved))
        << "starting with member " << first;
    ASSERT_EQ(selections.size(), chosen.size()) << "starting with member " << first;
    for (std::size_t j = 0; j < chosen.size(); ++j) EXPECT_EQ(selections[j].value, chosen[j]) << j;
  }
  // The quoted value itself, with names and values holding 誠, 藍 and 脈.
  EXPECT_EQ(tavrilo::test::readable(map("\"尺寸\":\"a\\\"b\",\"誠信\":{\"脈\":\"1\"}", {"尺寸|c\\d,a\"b|00000,00000", "誠信|藍,脈|0,1"})),
            tavrilo::test::readable("\"尺寸\":\"a\\\"b\",\"誠信\":{\"脈\":\"1\"}"));
}

TEST(PropertyMapping, UnnamedEntriesDrawEveryOfferedValueAlike) {
  // No text names either entry. The cases are the empty text, an item named otherwise, and 料,
  // which is shorter than both entry names and so contains neither.
  const std::vector<std::string> property_template = {"面料|棉,麻,丝|12,00000,14", "料子|粗,细|1,2"};
  std::set<std::string> first;
  std::set<std::string> second;
  // Over 60 seeds and three texts, each offered value must be drawn at least once, with the
  // uncoded 麻 appearing as text.
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    for (const char* text : {"", "其他属性:默认", "料:纯棉"}) {
      const std::string out = map(text, property_template, AttributeMapRecord, nullptr, seed);
      // No form of the first member holds a comma, so the first match of ,"料子" is the boundary
      // between the two members.
      const auto comma = out.find(",\"料子\"");
      ASSERT_NE(comma, std::string::npos) << tavrilo::test::readable(out);
      first.insert(out.substr(0, comma));
      second.insert(out.substr(comma + 1));
    }
  }
  EXPECT_THAT(first, UnorderedElementsAre("\"面料\":\"麻\"", "\"面料\":{\"丝\":\"14\"}", "\"面料\":{\"棉\":\"12\"}"));
  EXPECT_THAT(second, UnorderedElementsAre("\"料子\":{\"粗\":\"1\"}", "\"料子\":{\"细\":\"2\"}"));
}

TEST(PropertyMapping, OutputAppendsToTheCallersTextAndHonoursTheCount) {
  platform::Random random(3);
  std::string out = "\"已有\":\"1\"";
  // A count of 1 maps only the first entry, so 产地 never appears. The new member follows the
  // caller's existing text after a comma.
  attribute_template_map("面料:棉", AttributeMapRecord, out, {"面料|棉|12", "产地|杭州|00000"}, 1, random);
  EXPECT_EQ(out, "\"已有\":\"1\",\"面料\":{\"棉\":\"12\"}");
}

TEST(PropertyMapping, NormaliseGivesTheItemsOfEveryForm) {
  EXPECT_THAT(attribute_text_normalise("面料:棉,产地:杭州"), ElementsAre("面料:棉", "产地:杭州"));
  // The value-list form keeps the text between the first and last value quotes, so two values
  // become one item, 棉","麻. The mapping's containment test still finds either value inside it.
  EXPECT_THAT(attribute_text_normalise("[{\"name\":\"材质\",\"values\":[\"棉\",\"麻\"]}]"),
              ElementsAre("材质:棉\",\"麻"));
  EXPECT_THAT(attribute_text_normalise("\"面料\":{\"棉\":\"12\"},\"风格\":{\"韩版\":\"201\"}"),
              ElementsAre("面料:棉", "风格:韩版"));
  // Text members among coded ones, and a member of several pairs, give one item each.
  EXPECT_THAT(attribute_text_normalise("\"重量\":\"0\",\"图案\":{\"条纹\":\"402\",\"格子\":\"403\"},\"产地\":\"杭州\""),
              ElementsAre("重量:0", "图案:条纹,格子", "产地:杭州"));
  EXPECT_TRUE(attribute_entry_multi_value("设计元素"));
  EXPECT_FALSE(attribute_entry_multi_value("面料"));
}

}  // namespace
}  // namespace tavrilo::market
