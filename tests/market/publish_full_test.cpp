// One publishing run through the services the program itself builds (MarketPublishing)
// against the fake marketplace: the pictures uploaded, the anti-merge double save with the
// real shelf actions, the item listed on sale and added to the chosen discount activity;
// and the stand-in colour picture taken from the hosts file.

#include "market/publish_adapters.h"

#include "fakes/fake_market_shelf.h"
#include "market/discount_activities.h"
#include "market/item_publish.h"
#include "market/publish_loop.h"
#include "market/shelf_actions.h"
#include "picture/market_picture_rules.h"
#include "picture/picture_routines.h"
#include "publish_fixture.h"
#include "support/gbk.h"
#include "web/request_routines.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace tavrilo::market {
namespace {

using fakes::JsonValue;
using fakes::MarketHost;
using tavrilo::test::readable;
using tavrilo::test::u8;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::SizeIs;

class PublishFullTest : public test::PublishTest {
 protected:
  PublishFullTest() {
    choose_category();
    // The seller loads the running activities and keeps the first, as the main window does.
    ActivityCombo combo;
    market_discount_activities_get(backend, activities, kActivityRunning, kActivityKindTimed, true, &combo);
    discount_activity_select(activities, combo);
  }

  // Every picture path the saved item names.
  static std::vector<std::string> named_pictures(const JsonValue& item) {
    std::vector<std::string> paths;
    for (const JsonValue& cover : item.find("coverImages")->items) paths.push_back(cover.string_at("path"));
    for (const JsonValue& sku : item.find("skus")->items) paths.push_back(sku.string_at("path"));
    for (const auto& [key, group] : item.find("details")->members) {
      if (const JsonValue* images = group.find("images")) {
        for (const JsonValue& image : images->items) paths.push_back(image.text);
      }
    }
    return paths;
  }

  DiscountActivities activities;
  platform::Hosts hosts = market.hosts();
  MarketPublishing publishing{backend, choice, activities, hosts, observer, clock, random, wait.function()};
};

TEST_F(PublishFullTest, ARecordIsSavedTwiceListedAndDiscountedThroughTheProgramsOwnServices) {
  ASSERT_EQ(activities.activity_id(), "3001");
  config.write_text("shezhi", "防止合并同款", "1");
  config.write_text("shezhi", "自动上架", "1");
  config.write_text("shezhi", "自动打折", "1");
  const std::string record = full_record();
  store.append(items::StoreList::Items, record);
  store.set_publish_selected_rows({0});

  PublishWorker worker(publishing.services(), store);
  worker.publish_list_fill(false);
  ASSERT_TRUE(worker.publish_start(false));
  worker.wait_until_idle();

  const fakes::FakePublishState state = publish_state();
  ASSERT_THAT(state.items, SizeIs(1)) << readable(worker.rows().at(0).status);
  const fakes::FakeSavedItem& item = state.items.begin()->second;
  const std::string& id = item.item_id;
  EXPECT_EQ(worker.rows().at(0).status, "发布成功，上架成功，打折成功，商品ID：" + id);

  // Saved first under the placeholder, then under its own category with its own id.
  EXPECT_THAT(item.cids, ElementsAre("2001", "1002"));
  EXPECT_THAT(observer.log_copy(), Contains("已设置防止合并同款！"));
  EXPECT_EQ(market.calls(MarketHost::backend, "/pcx/item/onShelf").size(), 1u);
  ASSERT_EQ(market.calls(MarketHost::backend, "/pcx/item/offShelf").size(), 1u);
  EXPECT_EQ(market.calls(MarketHost::backend, "/pcx/item/offShelf")[0].form_value("itemId"), id);
  // Saved on sale already, the item's anti-merge listing is refused: the log says so.
  EXPECT_THAT(observer.log_copy(), Contains(testing::StartsWith("防止合并同款：商品" + id + "上架失败：")));

  // The item as the back-end keeps it.
  const JsonValue& body = item.json;
  EXPECT_THAT(body.keys(), ElementsAre("cid", "itemId", "details", "title", "description", "code", "coverImages",
                                       "brandId", u8("颜色"), u8("尺码"), "skus", u8("面料"), u8("风格"), "classIds",
                                       "decStockType", "postage", "saleType", "skuProperties"));
  EXPECT_EQ(body.string_at("cid"), "1002");
  EXPECT_EQ(body.string_at("itemId"), id);
  EXPECT_EQ(body.string_at("title"), u8("夏季新款连衣裙"));
  EXPECT_EQ(body.string_at("code"), "LYQ-01");
  EXPECT_EQ(body.find("saleType")->string_at("id"), "1");
  EXPECT_EQ(body.find("postage")->string_at("id"), "175");
  EXPECT_EQ(body.find("skus")->items.size(), 4u);
  EXPECT_EQ(body.find("skus")->items[0].string_at("price"), "123456.78");
  EXPECT_EQ(body.find("skuProperties")->find(u8("尺码"))->find("S")->string_at(u8("衣长")), "80");

  // Two covers, two colour pictures and one picture in each of two detail groups went up
  // once, and the item names exactly those pictures.
  EXPECT_EQ(body.find("coverImages")->items.size(), 2u);
  EXPECT_EQ(body.find("details")->find("model_images")->find("images")->items.size(), 1u);
  EXPECT_EQ(body.find("details")->find("detail_images")->find("images")->items.size(), 1u);
  ASSERT_EQ(state.pictures.size(), 6u);
  std::vector<std::string> named = named_pictures(body);
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  std::vector<std::string> uploaded;
  for (const fakes::FakeUploadedPicture& picture : state.pictures) {
    EXPECT_GT(picture.width, 0);
    uploaded.push_back(picture.path);
  }
  std::sort(uploaded.begin(), uploaded.end());
  EXPECT_EQ(named, uploaded);

  // The goods list shows the item on sale under its title, and the activity holds it.
  GoodsListPage on_sale;
  market_goods_list_page(backend, kGoodsOnSale, on_sale, nullptr, 1, 100);
  const auto at = std::find(on_sale.item_ids.begin(), on_sale.item_ids.end(), id);
  ASSERT_NE(at, on_sale.item_ids.end());
  EXPECT_EQ(on_sale.titles.at(static_cast<std::size_t>(at - on_sale.item_ids.begin())), "夏季新款连衣裙");
  GoodsListPage warehouse;
  market_goods_list_page(backend, kGoodsWarehouse, warehouse, nullptr, 1, 100);
  EXPECT_THAT(warehouse.item_ids, Not(Contains(id)));
  const bool in_activity = market.with_part<fakes::FakeShelfState>(
      [&](fakes::FakeShelfState& shelf) { return shelf.find_activity("3001")->items.count(id) > 0; });
  EXPECT_TRUE(in_activity);
  const auto additions = market.calls(MarketHost::backend, "/pc/shopadmin/promotion/discount/additem");
  ASSERT_THAT(additions, SizeIs(1));
  EXPECT_EQ(additions[0].form_value("itemIds"), id);

  // The record is marked published and the main list shows the id.
  EXPECT_EQ(items::item_record_split(*store.record(items::StoreList::Items, 0))[0], "1");
  EXPECT_THAT(observer.main_statuses, Contains(std::pair<std::size_t, std::string>{0, "发布成功！商品ID：" + id}));
}

TEST_F(PublishFullTest, APublishedItemShowsItsFirstCoverInTheShopsGoodsList) {
  PublishServices services = publishing.services();
  const PublishOutcome outcome = market_item_publish_run(services, full_record());
  ASSERT_TRUE(outcome.saved) << readable(outcome.answer);
  const fakes::FakePublishState state = publish_state();
  const JsonValue& saved = state.items.at(outcome.item_id).json;
  const std::string cover_path = saved.find("coverImages")->items.at(0).string_at("path");
  const auto uploaded = std::find_if(state.pictures.begin(), state.pictures.end(),
                                     [&](const fakes::FakeUploadedPicture& p) { return p.path == cover_path; });
  ASSERT_NE(uploaded, state.pictures.end());

  // The shop windows list every item and fetch each cell's picture from the address the
  // list gives, as a thumbnail cell does.
  GoodsListPage lists;
  market_goods_list_page(backend, kGoodsAll, lists, nullptr, 1, 100);
  const auto at = std::find(lists.item_ids.begin(), lists.item_ids.end(), outcome.item_id);
  ASSERT_NE(at, lists.item_ids.end());
  const std::string address = lists.pictures.at(static_cast<std::size_t>(at - lists.item_ids.begin()));
  ASSERT_TRUE(picture::picture_fetch_is_address(address)) << address;
  const picture::Bytes bytes = picture::picture_fetch_bytes(address, [&](const std::string& url) {
    const std::string body = web::网页_访问(backend.services(), url);
    return picture::Bytes(body.begin(), body.end());
  });
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), uploaded->bytes) << address;
  EXPECT_EQ(picture::picture_size(bytes).width, uploaded->width);
}

TEST_F(PublishFullTest, AnItemWithoutCoversGetsTheStandInColourPictureTheHostsFileNames) {
  EXPECT_EQ(publishing.services().colour_picture_fallback, fakes::stand_in_colour_address());
  const std::string record = record_with({{3, "无图连衣裙"}, {7, "59"}, {8, "10"}, {10, "黑色"}, {11, "S"}, {20, "1002"}});
  PublishServices services = publishing.services();
  const PublishOutcome outcome = market_item_publish_run(services, record);
  ASSERT_TRUE(outcome.saved) << readable(outcome.answer);

  EXPECT_EQ(market.call_count(MarketHost::picture, fakes::kStandInColourPath), 1u);
  const fakes::FakePublishState state = publish_state();
  ASSERT_THAT(state.pictures, SizeIs(1));
  EXPECT_EQ(state.pictures[0].width, fakes::kStandInColourWidth);
  EXPECT_EQ(state.pictures[0].height, fakes::kStandInColourHeight);
  const JsonValue& body = state.items.at(outcome.item_id).json;
  EXPECT_EQ(body.find("skus")->items.at(0).string_at("path"), state.pictures[0].path);
}

}  // namespace
}  // namespace tavrilo::market
