#include "collect/sites/alibaba.h"

#include "collect/sites/site_fixture.h"
#include "web/encoding.h"
#include "web/text_routines.h"

#include <gmock/gmock.h>

namespace tavrilo::collect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::readable;
using test_sites::expect_rows;
using test_sites::file_names;

TEST(AlibabaPage, BothKindsGiveTheSameItem) {
  const fakes::AlibabaItem item;
  const PageCut desktop = alibaba_page_cut(fakes::alibaba_desktop_page(item), AlibabaPageKind::desktop);
  const PageCut mobile = alibaba_page_cut(web::gbk_from_utf8(fakes::alibaba_mobile_page(item)), AlibabaPageKind::mobile);
  for (const PageCut* cut : {&desktop, &mobile}) {
    const char* kind = cut == &desktop ? "desktop" : "mobile";
    expect_rows({{kind, cut->title, "2024新款女士针织衫 批发"},
                 {kind, cut->tags, "针织衫,毛衣,女装"},
                 {kind, cut->price, "35"},
                 {kind, cut->item_number, "H-2024-7"}},
                {{kind, cut->colours, {"红色", "黑色"}},
                 {kind, cut->sizes, {"S", "M"}},
                 {kind, cut->colour_pictures,
                  {"http://cbu01.alicdn.com/img/ibank/sku1.jpg", "http://cbu01.alicdn.com/img/ibank/sku2.jpg"}}});
  }
  EXPECT_EQ(desktop.covers, (TextList{"http://cbu01.alicdn.com/img/ibank/cover1.jpg",
                                      "http://cbu01.alicdn.com/img/ibank/cover2.jpg"}));
  EXPECT_EQ(mobile.covers, desktop.covers);
  EXPECT_EQ(desktop.properties, (TextList{"品牌:其他", "货号:H-2024-7", "面料名称:棉"})) << readable(desktop.properties);
  EXPECT_EQ(mobile.properties, (TextList{"品牌:其他", "货号:H-2024-7"})) << readable(mobile.properties);
  EXPECT_EQ(alibaba_description_address(desktop.page, AlibabaPageKind::desktop),
            "http://desc.alicdn.com/i1/530012345678/desc.htm");
  EXPECT_EQ(alibaba_description_address(mobile.page, AlibabaPageKind::mobile),
            "http://desc.alicdn.com/i1/530012345678/mdesc.htm");
}

TEST(AlibabaPage, SkuGroupsAndLazyPictures) {
  fakes::AlibabaItem item;
  item.groups = {{"颜色", {"红色"}}, {"尺码", {"S"}}, {"规格", {"大码", "小码", "大码"}}};
  item.lazy_pictures = false;
  const PageCut cut = alibaba_page_cut(fakes::alibaba_desktop_page(item), AlibabaPageKind::desktop);
  EXPECT_EQ(cut.colours, (TextList{"红色"}));
  EXPECT_EQ(cut.sizes, (TextList{"大码", "小码"})) << readable(cut.sizes);
  // Without "data-lazy-src" the page's imageUrl texts are no colour pictures.
  EXPECT_THAT(cut.colour_pictures, IsEmpty());
  EXPECT_EQ(alibaba_mobile_address("https://detail.1688.com/offer/1.html"), "https://m.1688.com/offer/1.html");
  EXPECT_EQ(alibaba_description_address("data-tfs-url=\"\"", AlibabaPageKind::desktop), "");
}

class AlibabaCollect : public test_sites::SiteCollect {
 protected:
  AlibabaCollect() { fakes::install_alibaba(sites, item); }
  CollectOutcome collect(std::string line) { return SiteCollect::collect(&collect_site_1688, std::move(line)); }
  std::string address() const { return fakes::alibaba_item_address(item); }
  fakes::AlibabaItem item;
};

TEST_F(AlibabaCollect, DesktopPageGivesTheExpectedItem) {
  ASSERT_TRUE(sites.ok());
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  const CollectedItem& got = items.at(0);
  expect_rows({{"site name", got.site_name, "阿里"},
               {"title", got.title, "2024新款女士针织衫 批发"},
               {"price", got.price, "35"},
               {"tags", got.tags, "针织衫,毛衣,女装"},
               {"item number", got.item_code, "H-2024-7"},
               {"size table", got.size_table_text, ""}},
              {{"wearing effect", file_names(got.effect_pictures), {"d1.jpg_0.jpg", "d2.jpg_0.jpg"}},
               {"workmanship", file_names(got.detail_pictures), {"d3.jpg_0.jpg"}},
               {"colours", got.colours, {"红色", "黑色"}},
               {"sizes", got.sizes, {"S", "M"}}});
  EXPECT_EQ(sites.request_count(fakes::kAlibabaMobileHost), 0u);
  // The description page is asked with the timed request first.
  const auto asked = sites.requests(fakes::kAlibabaDescHost);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("User-Agent"), web::kAgentTimedRequest);
}

TEST_F(AlibabaCollect, BlockedDesktopPageFallsBackToTheMobilePage) {
  sites.answer(fakes::kAlibabaItemHost, "/offer/530012345678.html", fakes::text_answer("<html>滑动验证</html>"));
  ASSERT_EQ(collect(address() + "===28===我的针织衫===MY-1===春,新款"), CollectOutcome::handed_over);
  const CollectedItem& got = items.at(0);
  expect_rows({{"title", got.title, "我的针织衫"},
               {"price", got.price, "28"},
               {"tags", got.tags, "春,新款"},
               {"item number", got.item_code, "MY-1"}},
              {{"covers", got.cover_pictures,
                {"http://cbu01.alicdn.com/img/ibank/cover1.jpg", "http://cbu01.alicdn.com/img/ibank/cover2.jpg"}},
               {"wearing effect", file_names(got.effect_pictures), {"d1.jpg_0.jpg", "d2.jpg_0.jpg"}},
               {"properties", got.properties, {"品牌:其他", "货号:H-2024-7"}}});
  EXPECT_EQ(sites.request_count(fakes::kAlibabaMobileHost, "/offer/530012345678.html"), 1u);
  EXPECT_EQ(paths(fakes::kAlibabaDescHost), (std::vector<std::string>{"/i1/530012345678/mdesc.htm"}));
  // Only the desktop page went through the relay.
  EXPECT_EQ(relay_payloads.size(), 1u);
}

TEST_F(AlibabaCollect, NoDescriptionAddressSendsNothing) {
  std::string page = fakes::alibaba_desktop_page(item);
  page = web::text_replace(page, "data-tfs-url=", "data-x=");
  sites.answer(fakes::kAlibabaItemHost, "/offer/530012345678.html", fakes::text_answer(page));
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(sites.request_count(fakes::kAlibabaDescHost), 0u);
  EXPECT_TRUE(relay_payloads.empty());
  EXPECT_THAT(items.at(0).effect_pictures, IsEmpty());
}

// The description address either page names is asked only on 1688's and its group's
// domains or the 1688 host settings; any other is not asked (nor relayed), and the item
// comes out as without it.
TEST_F(AlibabaCollect, DescriptionAddressesOffTheSiteAreNeverAsked) {
  const char* const hostile[] = {
      "//evil.example/d.htm",
      "https://evil.example/d.htm",
      "http://host.evil.example/d.htm",
      "https://detail.1688.com.evil.example/d.htm",
      "http://evil1688.com/d.htm",
      "https://evil.example#@detail.1688.com/d.htm",
      "https://detail.1688.com@evil.example/d.htm",
      "https://cbu01.alicdn.com:443@evil.example/d.htm",
      "http://127.0.0.1/d.htm",
  };
  for (const char* target : hostile) {
    item.description_address = target;
    fakes::install_alibaba(sites, item);
    for (const bool blocked_desktop : {false, true}) {
      if (blocked_desktop) {
        sites.answer(fakes::kAlibabaItemHost, "/offer/530012345678.html", fakes::text_answer("<html>滑动验证</html>"));
      }
      items.clear();
      ASSERT_EQ(collect(address()), CollectOutcome::handed_over) << target;
      EXPECT_EQ(items.at(0).title, "2024新款女士针织衫 批发") << target;
      EXPECT_THAT(items.at(0).effect_pictures, IsEmpty()) << target;
    }
  }
  EXPECT_EQ(sites.hosts_reached(), (std::set<std::string>{std::string(fakes::kAlibabaItemHost),
                                                          std::string(fakes::kAlibabaMobileHost)}));
  // Only the blocked desktop pages went through the relay.
  EXPECT_EQ(relay_payloads.size(), std::size(hostile));

  // A host the hosts file gives the site is its own.
  hosts.set("1688.mobile", "m.example.test");
  item.description_address = "https://m.example.test/i1/d.htm";
  fakes::install_alibaba(sites, item);
  sites.answer("m.example.test", "/i1/d.htm", fakes::text_answer(fakes::alibaba_description_page()));
  items.clear();
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(file_names(items.at(0).effect_pictures), (std::vector<std::string>{"d1.jpg_0.jpg", "d2.jpg_0.jpg"}));
}

TEST_F(AlibabaCollect, NeitherPageFailsTheLine) {
  sites.answer(fakes::kAlibabaItemHost, "/offer/530012345678.html", fakes::text_answer(""));
  sites.answer(fakes::kAlibabaMobileHost, "/offer/530012345678.html", fakes::text_answer(""));
  EXPECT_EQ(collect(address()), CollectOutcome::failed);
  EXPECT_THAT(items, IsEmpty());
  EXPECT_THAT(observer.log, ElementsAre("采集失败：" + address()));
}

}  // namespace
}  // namespace tavrilo::collect
