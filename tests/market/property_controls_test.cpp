/*
 * Tests the property-control helpers: where each label and combo is placed, building the item
 * property JSON from box values and a template, the value text of a box, random combo picks and
 * the checklist limit. Template entries read "name|values|codes", with the values and codes
 * separated by commas. As the cases show, a value whose code is 00000 is written as plain text,
 * and any other value as an object holding its code. Random is seeded, so the picks repeat from
 * run to run.
 */
#include "market/property_controls.h"

#include "platform/seller_port.h"
#include "support/gbk.h"

#include <gmock/gmock.h>

#include <set>

namespace tavrilo::market {
namespace {

using tavrilo::test::readable;

// Five pairs fit in a row. The label starts at 10 + 195 × column and at 26 + 35 × row, and the
// combo sits 60 to the right and 1 higher. For example, s=7 gives row 1 and column 1, so the label
// is at 205, 61.
TEST(PropertyGrid, FivePropertiesARowThirtyFivePixelsApart) {
  struct Case {
    int s;
    int label_left, label_top, combo_left, combo_top;
  } cases[] = {
      {1, 10, 26, 70, 25},   {2, 205, 26, 265, 25},  {5, 790, 26, 850, 25},
      {6, 10, 61, 70, 60},   {7, 205, 61, 265, 60},  {11, 10, 96, 70, 95},
      {15, 790, 96, 850, 95},
  };
  for (const auto& c : cases) {
    const PropertyPlacement p = property_control_placement(c.s);
    EXPECT_EQ(p.label.left, c.label_left) << c.s;
    EXPECT_EQ(p.label.top, c.label_top) << c.s;
    EXPECT_EQ(p.combo.left, c.combo_left) << c.s;
    EXPECT_EQ(p.combo.top, c.combo_top) << c.s;
    EXPECT_EQ(p.label.width, 56);
    EXPECT_EQ(p.combo.width, 126);
  }
}

// Boxes are paired with template entries by position: the fourth box has no entry and is left out.
// The name comes from the box, which is why "材质" takes the first entry's codes.
TEST(PropertyJson, ChosenValuesWithTheirCodes) {
  const std::vector<std::string> templ = {"面料|棉,麻,涤纶|101,102,103", "重量|0|00000", "风格|韩版,简约|00000,202"};
  platform::Random random(1);
  struct Case {
    const char* what;
    std::vector<PropertyBoxValue> boxes;
    std::string expected;
  } cases[] = {
      {"coded and plain members",
       {{"面料", "麻", ""}, {"重量", "0", ""}, {"风格", "简约", ""}},
       R"("面料":{"麻":"102"},"重量":"0","风格":{"简约":"202"})"},
      {"a typed value the template lacks is replaced, a plain code gives text",
       {{"面料", "棉", ""}, {"重量", "", "0"}, {"风格", "", "韩版"}},
       R"("面料":{"棉":"101"},"重量":"0","风格":"韩版")"},
      {"fewer template entries than boxes: only those with an entry",
       {{"面料", "棉", ""}, {"重量", "0", ""}, {"风格", "韩版", ""}, {"多余", "x", ""}},
       R"("面料":{"棉":"101"},"重量":"0","风格":"韩版")"},
      {"the name is the caption of the label", {{"材质", "涤纶", ""}}, R"("材质":{"涤纶":"103"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readable(item_property_json(c.boxes, templ, random)), readable(c.expected)) << c.what;
  }
}

// The box has no selection and only blank typed text, so a random offered value is used; 60 draws
// with seed 5 reach all three.
TEST(PropertyJson, OnlyAnEmptyBoxGetsARandomOfferedValue) {
  const std::vector<std::string> templ = {"面料|棉,麻,涤纶|101,102,103"};
  std::set<std::string> seen;
  platform::Random random(5);
  for (int i = 0; i < 60; ++i) seen.insert(item_property_json({{"面料", "", "  "}}, templ, random));
  EXPECT_THAT(seen, ::testing::UnorderedElementsAre(R"("面料":{"棉":"101"})", R"("面料":{"涤纶":"103"})",
                                           R"("面料":{"麻":"102"})"));
}

// A value the seller typed is never swapped for an offered one: it is sent as typed where
// the property takes a value without a code, and refused by name where it does not.
TEST(PropertyJson, ATypedValueIsSentAsTypedOrRefused) {
  const std::vector<std::string> templ = {"面料|棉,麻|101,102", "重量|0|00000", "风格|韩版,简约|00000,202",
                                          "图案|纯色,条纹|401,402"};
  struct Case {
    const char* what;
    std::vector<PropertyBoxValue> boxes;
    std::string expected;
    std::vector<std::string> refused;  // name and value, one after the other
  } cases[] = {
      {"typed text of a free-text property, blanks trimmed",
       {{"面料", "麻", ""}, {"重量", "", " 500 "}},
       R"("面料":{"麻":"102"},"重量":"500")",
       {}},
      {"a property offering one value without a code takes text too",
       {{"面料", "棉", ""}, {"重量", "0", ""}, {"风格", "", "测试风格A"}},
       R"("面料":{"棉":"101"},"重量":"0","风格":"测试风格A")",
       {}},
      {"typed text equal to an offered value is that value", {{"面料", "", "麻"}}, R"("面料":{"麻":"102"})", {}},
      {"coded properties refuse typed text, the first box too",
       {{"面料", "", "丝绸"}, {"重量", "0", ""}, {"风格", "简约", ""}, {"图案", "", "豹纹"}},
       R"("重量":"0","风格":{"简约":"202"})",
       {"面料", "丝绸", "图案", "豹纹"}},
      {"quotes in typed text stay inside the value",
       {{"面料", "麻", ""}, {"重量", "", "5\"斤"}},
       R"("面料":{"麻":"102"},"重量":"5\"斤")",
       {}},
  };
  for (const auto& c : cases) {
    platform::Random random(1);
    // Each refused box adds its name and typed value and is left out of the JSON. The boxes after
    // it are still written.
    std::vector<PropertyValueRefused> refused;
    EXPECT_EQ(readable(item_property_json(c.boxes, templ, random, &refused)), readable(c.expected)) << c.what;
    std::vector<std::string> flat;
    for (const auto& r : refused) {
      flat.push_back(r.name);
      flat.push_back(r.value);
    }
    EXPECT_EQ(flat, c.refused) << c.what;
  }
  // The message gives each refused pair on its own CRLF line, as "name：value".
  EXPECT_EQ(readable(item_property_refused_message({{"面料", "丝绸"}, {"图案", "豹纹"}})),
            readable("以下属性只能在下拉框中选择，不能发布自己输入的属性值，请重新选择：\r\n面料：丝绸\r\n图案：豹纹"));
}

// The value is the selected text, else the typed text, else "其他"; blank text counts as none.
TEST(PropertyValueText, SelectedThenTypedThenOther) {
  EXPECT_EQ(item_property_value_text({"n", "棉", "麻"}), "棉");
  EXPECT_EQ(item_property_value_text({"n", " ", "麻"}), "麻");
  EXPECT_EQ(item_property_value_text({"n", "", "  "}), "其他");
}

// A pick falls in [0, count): 100 draws with seed 9 reach all four indices, and a count of 0 gives
// -1.
TEST(ComboFill, PicksEveryValueSometimesAndNothingWithoutValues) {
  platform::Random random(9);
  std::set<int> picks;
  for (int i = 0; i < 100; ++i) picks.insert(category_property_combo_pick(4, random));
  EXPECT_THAT(picks, ::testing::ElementsAre(0, 1, 2, 3));
  EXPECT_EQ(category_property_combo_pick(0, random), -1);
}

TEST(ChecklistLimit, TheCheckBeyondTheLimitIsUndoneWithTheMessage) {
  platform::ScriptedSellerPort seller;
  std::vector<bool> checked(10, false);
  for (int i = 0; i < 7; ++i) checked[static_cast<std::size_t>(i)] = true;
  // Seven checks stay within kHotTagsLimit, so this returns false and shows nothing. An eighth
  // makes it return true and show one box.
  EXPECT_FALSE(checklist_limit_enforce(checked, kHotTagsLimit, seller));
  checked[9] = true;
  EXPECT_TRUE(checklist_limit_enforce(checked, kHotTagsLimit, seller));
  ASSERT_EQ(seller.asked().size(), 1u);
  EXPECT_EQ(seller.asked()[0].text, "最多允许选中7个哦！");
  EXPECT_EQ(seller.asked()[0].title, "提示");
}

}  // namespace
}  // namespace tavrilo::market
