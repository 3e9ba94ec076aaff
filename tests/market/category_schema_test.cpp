/*
 * Tests the code that reads a category's schema from the fake market's item-add page and the
 * CategoryChoice flow built on it. The parsers cover detail-image groups, SKU dimensions, size
 * entries, properties and brand. CategoryChoice picks a category and a neighbouring placeholder
 * category, fetches both schemas and reports to an observer. Parser tests get their page through
 * page_of and feed it to the free parse functions, which fill a CategorySchema. SchemaTest wires a
 * CategoryList, a seeded Random and a CategoryChoice together, and every choice test calls choose
 * before loading. RecordingSchemaObserver turns each observer callback into a string so the order
 * of events can be compared whole.
 */
#include "market/category_schema.h"

#include "market/category_file.h"
#include "market/market_texts.h"
#include "market_fixture.h"
#include "web/encoding.h"
#include "web/text_routines.h"

#include <gmock/gmock.h>

#include <set>

namespace tavrilo::market {
namespace {

using fakes::MarketHost;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The item-add page of the fake as the client reads it: converted from UTF-8, unescaped.
std::string page_of(const fakes::FakeMarketState& state, std::string_view cid = "1002") {
  // Conversion runs before unescaping. The default cid 1002 is the page every parser test below
  // reads.
  return web::json_unescape(std::string_view(web::gbk_from_utf8(fakes::item_add_page(state, cid))));
}

// Both parsers write into one CategorySchema. The dimension parser also fills the two dimension
// names and size_entries.
TEST(SchemaParsers, FixturePageGivesDetailGroupsDimensionsPropertiesAndBrand) {
  const fakes::FakeMarketState state = fakes::sample_market_state();
  const std::string page = page_of(state);
  CategorySchema schema;
  category_detail_groups_parse(page, schema);
  category_sku_dimensions_parse(page, schema);
  // Six groups: the size-table group is passed over and four of the other five are kept.
  EXPECT_THAT(schema.detail_group_names, ElementsAre("模特图", "细节图", "实物图", "场景图"));
  EXPECT_THAT(schema.detail_group_keys, ElementsAre("model_images", "detail_images", "real_images", "scene_images"));
  // Each dimension is "name|comma-separated values|comma-separated ids", colour first and size
  // second, so dimension1 is colour and dimension2 is size.
  EXPECT_THAT(schema.sku_dimensions, ElementsAre("颜色|红色,黑色,白色|10000001,10000002,10000003",
                                                 "尺码|S,M,L,XL|20000001,20000002,20000003,20000004"));
  EXPECT_EQ(schema.sku_dimension1_name, "颜色");
  EXPECT_EQ(schema.sku_dimension2_name, "尺码");
  EXPECT_THAT(schema.size_entries, ElementsAre("衣长", "胸围", "肩宽", "袖长"));

  std::vector<std::string> required;
  // The return value is the number of entries written: 3 of the page's 4 properties are required.
  EXPECT_EQ(category_properties_parse(page, false, required), 3);
  EXPECT_THAT(required, ElementsAre("面料|棉,麻,涤纶|101,102,103", "重量|0|00000",
                                    "图案|纯色,条纹,格子,印花,波点,字母,卡通,碎花|401,402,403,404,405,406,407,408"));
  std::vector<std::string> all;
  EXPECT_EQ(category_properties_parse(page, true, all), 4);
  // With every property shown, the non-required 风格 sits at index 1, so entries keep page order
  // rather than putting required ones first.
  EXPECT_EQ(all[1], "风格|韩版,简约,街头|201,202,203");

  std::set<std::string> brands;
  // Forty seeds are enough for every brand to be drawn. Each pick is a ready-made JSON fragment
  // ending in a comma, and the set compares them in byte order.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    platform::Random random(seed);
    brands.insert(category_brand_pick(page, random));
  }
  EXPECT_THAT(brands, ElementsAre("\"brandId\":{\"ONLY\":\"b1001\"},", "\"brandId\":{\"VERO MODA\":\"b1002\"},",
                                  "\"brandId\":{\"自有品牌\":\"b1003\"},"));
}

// Each case removes the colour group, the size group or both, and always clears the brands.
TEST(SchemaParsers, PagesWithoutColourSizeOrBrandGroups) {
  struct Case {
    const char* name;
    bool colours;
    bool sizes;
    std::vector<std::string> dimensions;
    const char* dimension1;
    const char* dimension2;
  };
  const Case cases[] = {
      {"size only", false, true, {"尺码|S,M,L,XL|20000001,20000002,20000003,20000004"}, "earlier", "尺码"},
      {"colour only", true, false, {"颜色|红色,黑色,白色|10000001,10000002,10000003"}, "颜色", "规格"},
      {"neither", false, false, {}, "earlier", "规格"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeMarketState state = fakes::sample_market_state();
    state.default_schema.has_colours = c.colours;
    state.default_schema.has_sizes = c.sizes;
    state.default_schema.brands.clear();
    const std::string page = page_of(state);
    CategorySchema schema;
    // Pre-set fields show what the parser overwrites. dimension1 keeps its old value when there is
    // no colour group, dimension2 falls back to 规格 when there is no size group, and size_entries
    // is emptied whenever sizes are missing.
    schema.sku_dimension1_name = "earlier";
    schema.size_entries = {"stale"};
    category_sku_dimensions_parse(page, schema);
    EXPECT_EQ(schema.sku_dimensions, c.dimensions);
    // sku_dimension_count follows the number of dimension strings: 0, 1 or 2 here.
    EXPECT_EQ(schema.sku_dimension_count(), static_cast<int>(c.dimensions.size()));
    EXPECT_EQ(schema.sku_dimension1_name, c.dimension1);
    EXPECT_EQ(schema.sku_dimension2_name, c.dimension2);
    if (!c.sizes) {
      EXPECT_THAT(schema.size_entries, IsEmpty());
    }
    platform::Random random(1);
    // With no brands on the page the pick is empty whatever the seed.
    EXPECT_EQ(category_brand_pick(page, random), "");
  }
}

TEST(SchemaParsers, PropertyChunksTheirValuesAndMarkers) {
  fakes::FakeMarketState state = fakes::sample_market_state();
  state.default_schema.properties = {
      {"q1", "尺寸", true, false, {{"1", "大,"}, {"2", "小"}}},  // a value ending in a comma
      {"q2", "产地", true, false, {}},                           // no candidates
      {"q3", "备注", false, false, {}},
  };
  const std::string page = page_of(state);
  std::vector<std::string> properties;
  category_properties_parse(page, true, properties);
  // The value "大," comes out as 大 followed by the marker text, so splitting on commas still gives
  // the two values 大 and 小. A property with no candidates gets 默认 with id 00000, whether required
  // or not.
  EXPECT_THAT(properties, ElementsAre("尺寸|大zqvSXzqv,小|1,2", "产地|默认|00000", "备注|默认|00000"));

  // A chunk without a display name counts only when every property is shown.
  const std::string bare = "\"商品类目属性\",\"children\":[{\"id\":\"x\",\"tip\":1},{\"id\":\"y\",\"showName\":\"甲\","
                           "\"required\":true,\"values\":[]}],\"order\":2";
  category_properties_parse(bare, true, properties);
  // The output vector is replaced, not appended to: the three earlier entries are gone.
  EXPECT_THAT(properties, ElementsAre("|默认|00000", "甲|默认|00000"));
  category_properties_parse(bare, false, properties);
  EXPECT_THAT(properties, ElementsAre("甲|默认|00000"));
  // Text without the section returns 0 and still empties the output.
  EXPECT_EQ(category_properties_parse("no section", true, properties), 0);
  EXPECT_THAT(properties, IsEmpty());
}

// port is pointed at the fixture's seller before the choice can ask anything.
struct RecordingSchemaObserver : test::WithSeller<CategorySchemaObserver> {
  std::vector<std::string> events;
  void hint(const std::string& text) override { events.push_back("hint " + text); }
  void detail_groups_shown(const std::vector<std::string>& names) override {
    // Only the counts of groups and properties are recorded, which keeps expected events short.
    events.push_back("groups " + std::to_string(names.size()));
  }
  void sku_captions_shown(const std::string& sku1, const std::string& sku2, bool size_button) override {
    events.push_back("sku " + sku1 + " " + sku2 + (size_button ? " on" : " off"));
  }
  void property_controls_build(const std::vector<std::string>& properties) override {
    events.push_back("build " + std::to_string(properties.size()));
  }
  void property_controls_clear() override { events.push_back("clear"); }
};

class SchemaTest : public test::MarketTest {
 protected:
  SchemaTest() {
    observer.port = &seller;
    choice.set_observer(&observer);
    // The listener counts finished loads, and it also fires on a load that ends with a back-end
    // message.
    choice.add_load_listener([this] { ++loads_finished; });
  }
  void choose(const std::vector<std::string>& entries, int index) {
    std::string text;
    // Each entry is enciphered and ended by CR LF, the same file format the crawler writes.
    for (const auto& entry : entries) text += category_line_encipher(entry) + "\r\n";
    list.category_file_parse(text);
    list.combo_select(index);
  }

  // The third name is the config key under which the chosen index is saved in section shangpin.
  CategoryList list{backend, folder.path(), {"", "", "fenlei"}};
  // A fixed seed makes the choice's random draws repeat from run to run.
  platform::Random random{7};
  CategoryChoice choice{backend, list, random};
  RecordingSchemaObserver observer;
  int loads_finished = 0;
};

const std::vector<std::string> kEntries = {"女装|连衣裙|1002", "女鞋|单鞋|2001", "女装-上衣|T恤|100101",
                                           "女鞋-靴子|短靴|200201"};

TEST_F(SchemaTest, SelectedCidSavesTheChoiceAndTakesANeighbourAsPlaceholder) {
  struct Case {
    std::vector<std::string> entries;
    int index;
    const char* cid;
    const char* placeholder;
  };
  // Index -1 means nothing is selected: the cid reads "0" and there is no placeholder.
  const Case cases[] = {
      {kEntries, 0, "1002", "2001"},      // the first two take the next entry
      {kEntries, 1, "2001", "100101"},
      {kEntries, 3, "200201", "100101"},  // later ones the previous
      {{kEntries[0]}, 0, "1002", ""},     // a single entry has no neighbour
      {kEntries, -1, "0", ""},
  };
  for (const Case& c : cases) {
    // The placeholder persists once set, so each case starts by clearing it.
    choice.clear_placeholder_cid();
    choose(c.entries, c.index);
    EXPECT_EQ(choice.category_selected_cid(), c.cid) << c.index;
    EXPECT_EQ(choice.placeholder_cid(), c.placeholder) << c.index;
    // The combo index is saved as text, -1 included.
    EXPECT_EQ(config.read_text("shangpin", "fenlei"), std::to_string(c.index));
  }
  // Once chosen, the placeholder stays.
  choose(kEntries, 0);
  // Reading the selected cid fixes the placeholder at 2001. Choosing index 3 afterwards keeps 2001
  // instead of the previous entry 100101.
  choice.category_selected_cid();
  choose(kEntries, 3);
  EXPECT_EQ(choice.category_selected_cid(), "200201");
  EXPECT_EQ(choice.placeholder_cid(), "2001");
  EXPECT_THAT(list.current_category(), ElementsAre("女鞋-靴子", "短靴", "200201"));

  // A line with only two fields has no cid, so the cid reads "0" while current_category still
  // holds both fields.
  choose({"坏条目|1"}, 0);
  EXPECT_EQ(choice.category_selected_cid(), "0");
  EXPECT_THAT(list.current_category(), ElementsAre("坏条目", "1"));
}

TEST_F(SchemaTest, LoadFetchesPlaceholderAndChosenCategoryAndShowsTheSchema) {
  log_in();
  config.write_text("shezhi", "显示全部属性", "1");  // required properties only
  choose(kEntries, 2);
  choice.category_schema_load();

  // One load makes two item-add fetches, placeholder first and then the chosen cid.
  const auto fetched = market.calls(MarketHost::backend, "/pcnew/item/add");
  ASSERT_THAT(fetched, SizeIs(2));
  EXPECT_EQ(fetched[0].query_value("cid"), "2001");  // the placeholder first
  EXPECT_EQ(fetched[1].query_value("cid"), "100101");
  EXPECT_THAT(fetched[1].request.header("User-Agent"), ::testing::HasSubstr("Chrome/38"));

  // The snapshot holds both templates: three required properties from each page.
  const auto snapshot = choice.snapshot();
  EXPECT_EQ(snapshot.category_load_state, CategoryLoaded);
  EXPECT_EQ(snapshot.category_loaded_cid, "100101");
  EXPECT_THAT(snapshot.schema.property_template, SizeIs(3));
  EXPECT_THAT(snapshot.placeholder_template, SizeIs(3));
  EXPECT_THAT(snapshot.schema.detail_group_names, SizeIs(4));
  EXPECT_THAT(snapshot.schema.category_brand_json, ::testing::StartsWith("\"brandId\":{"));
  // Captions get a colon appended, and "on" shows a size group was found. The property controls
  // are cleared before anything is shown.
  EXPECT_THAT(observer.events, ElementsAre("hint 正在加载分类属性", "clear", "groups 4", "sku 颜色: 尺码: on", "build 3",
                                           "hint 分类属性已加载"));
  EXPECT_EQ(loads_finished, 1);

  // Once the placeholder properties are built only the chosen category is fetched.
  EXPECT_TRUE(choice.placeholder_properties_fill("\"其他\":\"默认\""));
  EXPECT_FALSE(choice.placeholder_properties_fill("later"));
  choice.category_schema_load();
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcnew/item/add"), 3u);
}

TEST_F(SchemaTest, FailedLoadKeepsTheLastSchemaAndReportsTheBackEndsMessage) {
  log_in();
  // The placeholder category (2001) has a schema of its own, which must never stand in
  // for the chosen category's.
  market.with_state([](fakes::FakeMarketState& s) {
    // This schema has one detail group, so if it leaked into the chosen schema the group count
    // would be 1 instead of 4.
    fakes::FakeItemSchema other = s.default_schema;
    other.detail_groups = {{"占位图", "placeholder_images"}};
    other.has_sizes = false;
    s.schemas["2001"] = other;
    s.refused_cids["200201"] = "类目已下线";
  });
  choose(kEntries, 2);
  choice.category_schema_load();
  const CategorySchema loaded = choice.schema();
  ASSERT_THAT(loaded.detail_group_names, SizeIs(4));

  observer.events.clear();
  choose(kEntries, 3);
  choice.category_schema_load();
  // A refused cid yields CategoryBackendMessage with the back end's text, also shown in a message
  // box. The last good schema is left whole, and the events stop after "clear".
  EXPECT_EQ(choice.category_load_state(), CategoryBackendMessage);
  EXPECT_EQ(choice.category_load_message(), "类目已下线");
  EXPECT_THAT(box_texts(), ElementsAre("类目已下线"));
  EXPECT_EQ(choice.schema().detail_group_names, loaded.detail_group_names);
  EXPECT_EQ(choice.schema().sku_dimensions, loaded.sku_dimensions);
  EXPECT_EQ(choice.schema().property_template, loaded.property_template);
  EXPECT_THAT(observer.events, ElementsAre("hint 正在加载分类属性", "clear"));
  EXPECT_EQ(loads_finished, 2);

  // Nothing usable comes back: state 0 and its hint.
  market.with_state([](fakes::FakeMarketState& s) { s.refused_cids.clear(); });
  // With refusals gone, empty answers from the item-add fetches leave CategoryNotLoaded. Its
  // message differs from the hint text.
  market.fail_next(MarketHost::backend, "/pcnew/item/add", fakes::empty_answer(), 4);
  observer.events.clear();
  choice.category_schema_load();
  EXPECT_EQ(choice.category_load_state(), CategoryNotLoaded);
  EXPECT_EQ(choice.category_load_message(), "未加载到商品分类");
  EXPECT_EQ(observer.events.back(), "hint 未加载到分类属性");
}

TEST_F(SchemaTest, WithoutASessionNothingIsLoaded) {
  choose(kEntries, 0);
  choice.category_schema_load();
  // Without a session no fetch is made, the login window opens once and no load is reported
  // finished.
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcnew/item/add"), 0u);
  EXPECT_EQ(session_observer.login_windows, 1);
  EXPECT_EQ(loads_finished, 0);
}

TEST_F(SchemaTest, MessageAnswersAreReadAfterMsgBecomesMessage) {
  log_in();
  // The cookie saved by log_in is put on the backend session, which category_schema_fetch needs
  // when called directly.
  backend.session().set_cookie(config.read_text("mogujie", "cookie"));
  market.fail_next(MarketHost::backend, "/pcnew/item/add",
                   fakes::json_answer(fakes::backend_json(4003, "店铺已冻结")));
  platform::Random draw(1);
  const CategorySchemaFetch fetch = category_schema_fetch(backend, "1002", true, draw);
  // A JSON answer carrying code 4003 and a message gives the message state with that text.
  EXPECT_EQ(fetch.state, CategoryBackendMessage);
  EXPECT_EQ(fetch.message, "店铺已冻结");
}

}  // namespace
}  // namespace tavrilo::market
