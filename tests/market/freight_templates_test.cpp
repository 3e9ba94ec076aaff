/*
 * Tests FreightTemplates: filling its combo from the comma-separated "name|id" list saved in the
 * config, turning a selection into a template id, and loading templates from the item-add page of
 * the chosen category. The fixture chains CategoryList, CategoryChoice and FreightTemplates over
 * one back end, so the category chosen in the list decides the cid asked for. A category schema
 * load re-selects the freight template. Failed and denied loads are checked for their message box
 * and for what they leave in the combo and the config.
 */
#include "market/freight_templates.h"

#include "market/category_file.h"
#include "market/market_texts.h"
#include "market_fixture.h"

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

using fakes::MarketHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FreightTest : public test::MarketTest {
 protected:
  // The observer sends its boxes to the seller fixture. It is set before any call, so every
  // message lands in box_texts.
  FreightTest() {
    observer.port = &seller;
    freight.set_observer(&observer);
  }
  // Parses one enciphered category line and selects it, making that category the current one.
  void choose(std::string_view entry) {
    list.category_file_parse(category_line_encipher(entry));
    list.combo_select(0);
  }

  // Declaration order matters: choice is built from list, and freight from choice.
  CategoryList list{backend, folder.path(), {"", "", "fenlei"}};
  platform::Random random{5};
  CategoryChoice choice{backend, list, random};
  FreightTemplates freight{backend, choice};
  test::WithSeller<FreightObserver> observer;
};

TEST_F(FreightTest, StartUpFillsTheSavedListAndSelectionGivesTheId) {
  freight.freight_template_combo_fill();
  EXPECT_THAT(freight.combo_items(), ElementsAre("全国包邮|174"));
  EXPECT_EQ(freight.combo_selection(), 0);
  EXPECT_EQ(freight.freight_template_id(), "");  // filling chooses no id

  config.write_text("shezhi", "yunfeimoban20160501", "包邮|201,到付|202,坏条目");
  freight.freight_template_combo_fill();
  // An entry without a bar is still listed, but it has no id of its own.
  EXPECT_THAT(freight.combo_items(), ElementsAre("包邮|201", "到付|202", "坏条目"));
  struct Case {
    int index;
    const char* id;
  };
  // Index 2 has no id, and indexes -1 and 9 are out of range. All three give 174, the same id as
  // the default list.
  for (const Case c : {Case{1, "202"}, Case{0, "201"}, Case{2, "174"}, Case{-1, "174"}, Case{9, "174"}}) {
    freight.combo_select(c.index);
    EXPECT_EQ(freight.freight_template_id(), c.id) << c.index;
  }
}

TEST_F(FreightTest, LoadingFillsTheListAndConfigButKeepsTheChosenId) {
  log_in();
  config.write_text("shezhi", "yunfeimoban20160501", "旧模板|99");
  freight.freight_template_combo_fill();
  freight.combo_select(0);
  choose("女装|连衣裙|1002");

  // The load replaces the combo and the saved list but not the chosen id: 99 stays until the next
  // selection.
  freight.freight_templates_on_load();
  EXPECT_THAT(freight.combo_items(), ElementsAre("全国包邮|174", "江浙沪包邮|175", "偏远地区不包邮|176"));
  EXPECT_EQ(freight.combo_selection(), 0);
  EXPECT_EQ(config.read_text("shezhi", "yunfeimoban20160501"), "全国包邮|174,江浙沪包邮|175,偏远地区不包邮|176");
  EXPECT_EQ(freight.freight_template_id(), "99");
  EXPECT_THAT(box_texts(), ElementsAre(std::string(kFreightLoaded)));
  const auto fetched = market.calls(MarketHost::backend, "/pcnew/item/add");
  ASSERT_EQ(fetched.size(), 1u);
  // The page is fetched with the cid of the category chosen above.
  EXPECT_EQ(fetched[0].query_value("cid"), "1002");

  // The next category load re-selects: the id follows the list now.
  choice.category_schema_load();
  EXPECT_EQ(freight.freight_template_id(), "174");
}

TEST_F(FreightTest, WithoutACategoryTheFallbackCidIsFetched) {
  log_in();
  // The session comes from the cookie saved in the config. With no category chosen, the fallback
  // cid is asked.
  backend.session().set_cookie(config.read_text("mogujie", "cookie"));
  EXPECT_EQ(freight.market_freight_templates_get(), FreightLoaded);
  EXPECT_EQ(market.calls(MarketHost::backend, "/pcnew/item/add")[0].query_value("cid"), "113m");
}

TEST_F(FreightTest, DeniedOrFailedLoadsSayWhatHappenedAndKeepTheSavedList) {
  log_in();
  config.write_text("shezhi", "yunfeimoban20160501", "旧模板|99,次模板|98");
  freight.freight_template_combo_fill();

  // Failures: no answer at all, an answer without the freight section, a section without
  // templates. The list in the combo box and in Config.ini stays.
  market.fail_next(MarketHost::backend, "/pcnew/item/add", fakes::empty_answer(), 2);
  freight.freight_templates_on_load();
  // A normal code with an empty body has no freight section.
  market.fail_next(MarketHost::backend, "/pcnew/item/add", fakes::json_answer(fakes::backend_json(1001, "正常", "{}")));
  freight.freight_templates_on_load();
  market.with_state([](fakes::FakeMarketState& s) { s.shop.freight_templates.clear(); });
  freight.freight_templates_on_load();
  EXPECT_THAT(box_texts(), ElementsAre(std::string(kFreightFailed), std::string(kFreightFailed), std::string(kFreightFailed)));
  EXPECT_THAT(freight.combo_items(), ElementsAre("旧模板|99", "次模板|98"));
  EXPECT_EQ(config.read_text("shezhi", "yunfeimoban20160501"), "旧模板|99,次模板|98");

  // Denied: the combo box is emptied, Config.ini keeps its list.
  market.with_state([](fakes::FakeMarketState& s) { s.shop.freight_allowed = false; });
  freight.freight_templates_on_load();
  EXPECT_EQ(box_texts().back(), kFreightDenied);
  // Denial empties the combo, setting its selection to -1.
  EXPECT_THAT(freight.combo_items(), IsEmpty());
  EXPECT_EQ(freight.combo_selection(), -1);
  EXPECT_EQ(config.read_text("shezhi", "yunfeimoban20160501"), "旧模板|99,次模板|98");
  freight.freight_template_select();
  // Selecting on the emptied combo falls back to 174.
  EXPECT_EQ(freight.freight_template_id(), "174");
}

TEST_F(FreightTest, SettingsOpenTheBackEndsFreightPage) {
  freight.freight_settings_open();
  // Opens the back end's logistics page; nothing is requested from the fake.
  EXPECT_THAT(seller.opened(), ElementsAre("http://seller.shop.example/pc/trade/logistics/express"));
  freight.freight_templates_on_load();  // without a session: nothing but the login window
  EXPECT_THAT(box_texts(), ElementsAre(std::string(kMessageLoginFirst)));
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcnew/item/add"), 0u);
}

}  // namespace
}  // namespace tavrilo::market
