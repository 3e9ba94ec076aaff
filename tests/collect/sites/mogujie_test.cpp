#include "collect/sites/mogujie.h"

#include "collect/sites/site_fixture.h"
#include "web/encoding.h"

#include <gmock/gmock.h>

namespace tavrilo::collect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::readable;
using test_sites::expect_rows;

std::string pic(std::string_view name) { return "http://s11.mogucdn.com/p1/" + std::string(name) + ".jpg"; }

MogujieDetail detail_of(const fakes::MogujieItem& item) {
  return mogujie_detail(web::gbk_from_utf8(fakes::mogujie_detail_answer(item)));
}

TEST(MogujiePage, SizeTableIsCompletedWithTheCategorysEntries) {
  const fakes::MogujieItem item;
  EXPECT_EQ(mogujie_size_table(detail_of(item).flat, {"腰围", "裤长"}),
            "\"S\":{\"腰围\":\"66\",\"臀围\":\"88\",\"裤长\":\"-\"},"
            "\"M\":{\"腰围\":\"70-71\",\"臀围\":\"-\",\"裤长\":\"-\"}");
  // A row without its label empties the whole table.
  EXPECT_EQ(mogujie_size_table("itemParams:{size:{tables:[[[尺码,腰围],[S,66],[,70]]],key:尺码说明,desc:}", {}), "");
  // Cells are JSON strings: a quote or a trailing backslash stays inside its string.
  EXPECT_EQ(mogujie_size_table("itemParams:{size:{tables:[[[尺码,腰围],[S\"x,66\\]]],key:尺码说明,desc:}", {}),
            "\"S\\\"x\":{\"腰围\":\"66\\\\\"}");
  EXPECT_EQ(mogujie_size_table("itemParams:{size:{key:尺码说明,desc:}", {"腰围"}), "");
  // A GBK character whose second byte is "|" stays whole.
  EXPECT_EQ(gbk_bar_to_dash("\x81|a|"), "\x81|a-");
}

TEST(MogujiePage, GroupsOrTheFlatTextGiveThePictures) {
  fakes::MogujieItem item;
  PageCut cut = mogujie_cut(web::gbk_from_utf8(fakes::mogujie_item_page(item)), detail_of(item), true, {});
  EXPECT_TRUE(cut.pictures_dealt);
  EXPECT_EQ(cut.effect_pictures, (TextList{pic("show1"), pic("show2")}));
  EXPECT_EQ(cut.detail_pictures, (TextList{pic("work1")}));
  EXPECT_EQ(cut.style_pictures, (TextList{pic("style1")}));
  EXPECT_EQ(cut.intro_pictures, (TextList{pic("intro1"), pic("intro2"), pic("param1")}));

  item.picture_groups = false;
  cut = mogujie_cut(web::gbk_from_utf8(fakes::mogujie_item_page(item)), detail_of(item), true, {});
  EXPECT_FALSE(cut.pictures_dealt);
  EXPECT_EQ(cut.description_pictures,
            (TextList{pic("flat1"), pic("flat2"), pic("flat3"), pic("flat4"), pic("intro2"), pic("param1"),
                      "http://s11.mogucdn.com/p1/flat5.png"}));
  EXPECT_EQ(cut.intro_pictures, (TextList{pic("intro2"), pic("param1")}));
}

TEST(MogujiePage, ItemIdFromEitherPlaceAndOnlyWhenClean) {
  fakes::MogujieItem item;
  EXPECT_EQ(mogujie_item_id(web::gbk_from_utf8(fakes::mogujie_item_page(item))), "1k2mabc");
  item.hidden_id_only = true;
  EXPECT_EQ(mogujie_item_id(web::gbk_from_utf8(fakes::mogujie_item_page(item))), "1k2mabc");
  EXPECT_EQ(mogujie_item_id("itemId: '1&x=2'"), "");
}

class MogujieCollect : public test_sites::SiteCollect {
 protected:
  MogujieCollect() {
    fakes::install_mogujie(sites, item);
    settings.category_size_entries = {"腰围", "裤长"};
  }
  CollectOutcome collect(std::string line) { return SiteCollect::collect(&collect_site_mogujie, std::move(line)); }
  std::string address() const { return fakes::mogujie_item_address(item); }
  fakes::MogujieItem item;
};

TEST_F(MogujieCollect, PageAndDetailServiceGiveTheExpectedItem) {
  ASSERT_TRUE(sites.ok());
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  const CollectedItem& got = items.at(0);
  expect_rows({{"site name", got.site_name, "蘑菇街"},
               {"title", got.title, "韩版显瘦 牛仔裤高腰"},
               {"description", got.description, "高腰弹力 显瘦百搭"},
               {"price", got.price, "99"},
               {"item number", got.item_code, ""},
               {"size table", got.size_table_text,
                "\"S\":{\"腰围\":\"66\",\"臀围\":\"88\",\"裤长\":\"-\"},\"M\":{\"腰围\":\"70-71\",\"臀围\":\"-\",\"裤长\":\"-\"}"}},
              {{"covers", got.cover_pictures, {pic("top1"), pic("top2")}},
               {"colour pictures", got.colour_pictures, {pic("blue"), pic("black")}},
               {"colours", got.colours, {"浅蓝", "黑色"}},
               {"sizes", got.sizes, {"S", "M"}},
               {"properties", got.properties, {"面料:棉", "腰型:高腰"}},
               {"wearing effect", got.effect_pictures, {pic("show1"), pic("show2")}},
               {"workmanship", got.detail_pictures, {pic("work1")}},
               {"overall style", got.style_pictures, {pic("style1")}},
               {"product introduction", got.intro_pictures, {pic("intro1"), pic("intro2"), pic("param1")}}});
  // No picture filtering here: no caption, no picture fetched.
  EXPECT_THAT(observer.captions, IsEmpty());
  EXPECT_EQ(sites.request_count(fakes::kMogujiePictureHost), 0u);
  const auto asked = sites.requests(fakes::kMogujieItemHost, "/ajax/mgj.pc.detailinfo/v1");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query, "_ajax=1&itemId=1k2mabc");
  EXPECT_EQ(asked[0].header("Referer"), "http://shop.mogujie.com/ajax/mgj.pc.detailinfo/v1?_ajax=1&itemId=1k2mabc");
}

TEST_F(MogujieCollect, PriceRuleAndSizeTableSetting) {
  struct Case {
    const char* name;
    bool discount_on;
    std::string origin, now, expected;
  };
  const Case cases[] = {
      {"discounts off: the regular price", false, "128.00", "99.00", "128"},
      {"discounts on: the current price", true, "128.00", "99.00", "99"},
      {"regular price below one: the current price", false, "0.50", "99.00", "99"},
      {"a current price of 0 never replaces", true, "128.00", "0", "128"},
  };
  for (const Case& c : cases) {
    item.origin_price = c.origin;
    item.now_price = c.now;
    fakes::install_mogujie(sites, item);
    settings.collect_discount_price_on = c.discount_on;
    items.clear();
    ASSERT_EQ(collect(address()), CollectOutcome::handed_over) << c.name;
    EXPECT_EQ(items.at(0).price, c.expected) << c.name;
  }
  settings.collect_size_table_on = false;
  items.clear();
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(items.at(0).size_table_text, "");
}

TEST_F(MogujieCollect, WithoutGroupsThePicturesAreDealtOutInHalves) {
  item.picture_groups = false;
  item.styles = false;
  fakes::install_mogujie(sites, item);
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  const CollectedItem& got = items.at(0);
  EXPECT_EQ(got.effect_pictures, (TextList{pic("flat1"), pic("flat2"), pic("flat3"), pic("flat4")}));
  EXPECT_EQ(got.detail_pictures, (TextList{pic("intro2"), pic("param1"), "http://s11.mogucdn.com/p1/flat5.png"}));
  EXPECT_THAT(got.style_pictures, IsEmpty());
  EXPECT_EQ(got.colours, (TextList{"图片色"}));
}

TEST_F(MogujieCollect, WithoutTheDetailServiceThePageAloneCounts) {
  sites.answer(fakes::kMogujieItemHost, "/ajax/mgj.pc.detailinfo/v1", fakes::text_answer(""));
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  const CollectedItem& got = items.at(0);
  EXPECT_EQ(got.title, "韩版显瘦 牛仔裤高腰");
  EXPECT_EQ(got.cover_pictures.size(), 2u);
  EXPECT_THAT(got.properties, IsEmpty());
  EXPECT_THAT(got.effect_pictures, IsEmpty());
  EXPECT_EQ(got.size_table_text, "");
  // Asked once, no second attempt.
  EXPECT_EQ(sites.request_count(fakes::kMogujieItemHost, "/ajax/mgj.pc.detailinfo/v1"), 1u);
}

TEST_F(MogujieCollect, GoneItemFailsTheLine) {
  sites.answer(fakes::kMogujieItemHost, "/detail/1k2mabc",
               fakes::text_answer(web::utf8_from_gbk("<html><title>蘑菇街</title>商品不存在</html>")));
  EXPECT_EQ(collect(address()), CollectOutcome::failed);
  EXPECT_THAT(items, IsEmpty());
  EXPECT_EQ(sites.request_count(fakes::kMogujieItemHost, "/ajax/mgj.pc.detailinfo/v1"), 0u);
}

}  // namespace
}  // namespace tavrilo::collect
