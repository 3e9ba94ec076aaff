/*
 * Checks the Tmall collector in two layers. First, the page-cutting helpers (desktop cut, mobile
 * price, parameter list and address readers) are fed fake pages built from a fakes::TmallItem.
 * Second, the TmallCollect fixture installs that same item on fake sites and runs whole collect
 * lines through collect_site_tmall. A fixture test that changes fields of item must call
 * fakes::install_tmall again, so the fake sites answer with the new values. Assertions read items,
 * the requests the fake sites recorded, relay_payloads and the observer log, so they cover both
 * what was collected and which hosts were or were not asked.
 */
#include "collect/sites/tmall.h"

#include "collect/sites/site_fixture.h"

#include <gmock/gmock.h>

namespace tavrilo::collect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::readable;
using test_sites::expect_rows;
using test_sites::file_names;

// The cases show duplicates dropped (红 listed twice gives one), 尺码 and 规格 read as sizes in either
// position, and a second group of unknown name ignored. They also show a lone group taken as
// colours even when it is named 尺码.
TEST(TmallPage, ChoiceGroupsGiveColoursAndSizes) {
  struct Case {
    const char* name;
    std::vector<fakes::ChoiceGroup> groups;
    std::vector<std::string> colours, sizes;
  };
  const Case cases[] = {
      {"three groups: sizes from the second, colours from the third",
       {{"套餐类型", {"官方标配"}}, {"尺码", {"S", "M"}}, {"颜色分类", {"红", "黑"}}}, {"红", "黑"}, {"S", "M"}},
      {"颜色分类 and 尺码", {{"颜色分类", {"红", "黑", "红"}}, {"尺码", {"S", "M"}}}, {"红", "黑"}, {"S", "M"}},
      {"sizes first, named 规格", {{"规格", {"大号"}}, {"颜色", {"红"}}}, {"红"}, {"大号"}},
      {"a second group of no known name is ignored", {{"颜色分类", {"红"}}, {"套餐", {"A"}}}, {"红"}, {}},
      {"one group gives colours", {{"尺码", {"S", "M"}}}, {"S", "M"}, {}},
      {"no group", {}, {}, {}},
  };
  for (const Case& c : cases) {
    fakes::TmallItem item;
    item.groups = c.groups;
    // Each case starts from a fresh item, so only the choice groups differ from the default fake
    // page.
    const PageCut cut = tmall_desktop_cut(fakes::tmall_desktop_page(item));
    EXPECT_EQ(cut.colours, c.colours) << c.name << ": " << readable(cut.colours);
    EXPECT_EQ(cut.sizes, c.sizes) << c.name << ": " << readable(cut.sizes);
  }
}

// The same title is expected whether or not title_tmall_dot is set on the fake page, so the cut
// must work from either ending.
TEST(TmallPage, TitleIsCutAtTmallOrAtTheSiteName) {
  fakes::TmallItem item;
  EXPECT_EQ(tmall_desktop_cut(fakes::tmall_desktop_page(item)).title, "秋冬新款 羊毛大衣女");
  item.title_tmall_dot = false;
  EXPECT_EQ(tmall_desktop_cut(fakes::tmall_desktop_page(item)).title, "秋冬新款 羊毛大衣女");
}

TEST(TmallPage, MobilePriceInEachForm) {
  struct Case {
    fakes::TmallPriceForm form;
    std::string expected;
  };
  // Plain, promotion and reserve pages all yield 399.00. A page with no price yields an empty
  // string here, not "0"; the "0" fallback belongs to the full collect in PriceRules.
  for (const Case& c : {Case{fakes::TmallPriceForm::plain, "399.00"}, Case{fakes::TmallPriceForm::promotion, "399.00"},
                        Case{fakes::TmallPriceForm::reserve, "399.00"}, Case{fakes::TmallPriceForm::none, ""}}) {
    fakes::TmallItem item;
    item.price_form = c.form;
    // The form is streamed as an int, so a failure names the case.
    EXPECT_EQ(tmall_mobile_price(fakes::tmall_mobile_page(item)), c.expected) << static_cast<int>(c.form);
  }
  // With a promotion the first price is the tag price: the second one is read.
  EXPECT_EQ(tmall_mobile_price(",\"price\":\"1\",\"promotionId\":\"2\",\"price\":\"3\""), "3");
}

// Each parameter pair becomes "name:value" in page order, and the 货号 value is also copied into
// item_number.
TEST(TmallPage, ParameterListBecomesProperties) {
  TextList properties;
  std::string item_number;
  tmall_parameters(fakes::tmall_parameter_answer(), properties, item_number);
  EXPECT_EQ(properties, (TextList{"品牌:Ochirly/欧时力", "货号:T-2024-88", "面料:羊毛90%"})) << readable(properties);
  EXPECT_EQ(item_number, "T-2024-88");
  // Reusing the same variables checks that an empty answer resets both outputs rather than leaving
  // the earlier values.
  tmall_parameters("{}", properties, item_number);
  EXPECT_THAT(properties, IsEmpty());
  EXPECT_EQ(item_number, "");
}

// A protocol-relative "//" address gains an "http:" prefix. An empty value, a file path, a file:
// URL, an id holding CR LF, and empty hosts with an empty page all give an empty string.
TEST(TmallPage, AddressesThatAreNoWebAddressesAreNotFollowed) {
  EXPECT_EQ(tmall_description_address("\"descUrl\":\"//dsc.taobaocdn.com/d.htm\""), "http://dsc.taobaocdn.com/d.htm");
  EXPECT_EQ(tmall_description_address("\"descUrl\":\"\""), "");
  EXPECT_EQ(tmall_description_address("\"descUrl\":\"/etc/passwd\""), "");
  EXPECT_EQ(tmall_parameter_address("propertyUrl\":\"file:///etc/passwd\""), "");
  EXPECT_EQ(tmall_item_id("itemId:'1\r\nX: 2'"), "");
  EXPECT_EQ(tmall_market_address(platform::Hosts{}, ""), "");
}

// The constructor installs the default item. address() is derived from item on each call, so it
// follows any change a test makes.
class TmallCollect : public test_sites::SiteCollect {
 protected:
  TmallCollect() { fakes::install_tmall(sites, item); }
  CollectOutcome collect(std::string line) { return SiteCollect::collect(&collect_site_tmall, std::move(line)); }
  std::string address() const { return fakes::tmall_item_address(item); }
  fakes::TmallItem item;
};

// With defaults, the desktop and mobile pages together give a full item. The price is the
// promotion's 359, because discounts start on. Effect and detail pictures are compared only by
// file name.
TEST_F(TmallCollect, TwoPagesGiveTheExpectedItem) {
  ASSERT_TRUE(sites.ok());
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  ASSERT_EQ(items.size(), 1u);
  const CollectedItem& got = items[0];
  expect_rows(
      {
          {"site name", got.site_name, "天猫"},
          {"title", got.title, "秋冬新款 羊毛大衣女"},
          {"price (the promotion's)", got.price, "359"},
          {"item number", got.item_code, "T-2024-88"},
          {"description", got.description, ""},
          {"size table", got.size_table_text, ""},
      },
      {
          {"covers", got.cover_pictures,
           {"http://img.alicdn.com/bao/uploaded/i1/TB1cover1.jpg", "http://img.alicdn.com/bao/uploaded/i2/TB1cover2.jpg"}},
          {"colour pictures", got.colour_pictures,
           {"http://img.alicdn.com/bao/uploaded/i3/TB1camel.jpg", "http://img.alicdn.com/bao/uploaded/i4/TB1black.jpg"}},
          {"colours", got.colours, {"驼色", "黑色"}},
          {"sizes", got.sizes, {"S", "M", "L"}},
          {"properties", got.properties, {"品牌:Ochirly/欧时力", "货号:T-2024-88", "面料:羊毛90%"}},
          {"wearing effect", file_names(got.effect_pictures), {"TB1d1.jpg_0.jpg", "TB1d2.jpg_0.jpg"}},
          {"workmanship", file_names(got.detail_pictures), {"TB1d3.png_0.jpg"}},
          {"product introduction", got.intro_pictures, {}},
      });
  // The mobile page is asked for as a mobile browser, on the mobile host.
  const auto mobile = sites.requests(fakes::kTmallMobileHost, "/item.htm");
  // Exactly one mobile request is made. No mdskip request is made because the default item is not
  // a supermarket item, and nothing is relayed.
  ASSERT_EQ(mobile.size(), 1u);
  EXPECT_THAT(mobile[0].header("User-Agent"), ::testing::HasSubstr("MQQBrowser/3.5"));
  EXPECT_EQ(mobile[0].query, "spm=a220m.1000858&id=41234567890");
  EXPECT_EQ(sites.request_count(fakes::kTmallMdskipHost), 0u);
  EXPECT_TRUE(relay_payloads.empty());
}

// Prices lose trailing zeros: 359.00 gives "359" and 35.90 gives "35.9". When the mobile price is
// missing, the promotion service is still asked even with discounts off. The mdskip service is
// asked only for supermarket items.
TEST_F(TmallCollect, PriceRules) {
  struct Case {
    const char* name;
    bool discount_on;
    fakes::TmallPriceForm form;
    std::string price, promotion;
    bool market;
    std::string market_price, expected;
    std::size_t promotion_requests, market_requests;
  };
  const Case cases[] = {
      {"discounts on: the promotion wins", true, fakes::TmallPriceForm::plain, "399.00", "359.00", false, "", "359", 1, 0},
      {"discounts off: the mobile price", false, fakes::TmallPriceForm::plain, "399.00", "359.00", false, "", "399", 0, 0},
      {"no promotion price: the mobile price", true, fakes::TmallPriceForm::reserve, "88.00", "", false, "", "88", 1, 0},
      {"supermarket without a price: its service", false, fakes::TmallPriceForm::none, "", "", true, "35.90", "35.9", 1,
       1},
      // Nothing to go on: the price stays "0" rather than empty.
      {"supermarket service without a price", false, fakes::TmallPriceForm::none, "", "", true, "", "0", 1, 1},
      {"zero price of no supermarket item", false, fakes::TmallPriceForm::none, "", "", false, "35.90", "0", 1, 0},
  };
  // item, settings and sites persist across rows. Request counts are therefore taken as
  // differences around each collect, and items is cleared first.
  for (const Case& c : cases) {
    item.price_form = c.form;
    item.price = c.price;
    item.promotion_price = c.promotion;
    item.market = c.market;
    item.market_price = c.market_price;
    fakes::install_tmall(sites, item);
    settings.collect_discount_price_on = c.discount_on;
    const std::size_t promotions = sites.request_count(fakes::kTmallPromotionHost);
    const std::size_t markets = sites.request_count(fakes::kTmallMdskipHost);
    items.clear();
    ASSERT_EQ(collect(address()), CollectOutcome::handed_over) << c.name;
    EXPECT_EQ(items.at(0).price, c.expected) << c.name;
    EXPECT_EQ(sites.request_count(fakes::kTmallPromotionHost) - promotions, c.promotion_requests) << c.name;
    EXPECT_EQ(sites.request_count(fakes::kTmallMdskipHost) - markets, c.market_requests) << c.name;
  }
  // The first mdskip request, from the first supermarket row, must carry the supermarket Referer
  // and a query ending in the item id and fixed tokens.
  const auto asked = sites.requests(fakes::kTmallMdskipHost);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].header("Referer"), "https://chaoshi.detail.tmall.com/item.htm?id=41234567890");
  EXPECT_THAT(asked[0].query, ::testing::EndsWith("&itemId=41234567890&callback=onMdskip&ref=&brandSiteId=0&isg="
                                                  "KepWor-38QZuN47hJ2xV6TiMe-G5Y19k&isg2="
                                                  "RuDoFi7H2e58LyPWCN3avSogBQrEZUmnX-KTpVJDwMFRHLSY6GbC-zP4NWq0"));
}

// With both addresses absent, neither the description host nor the parameter host is contacted.
// The item simply has no pictures or properties.
TEST_F(TmallCollect, MissingDescriptionAndParameterAddressesSendNothing) {
  item.description = false;
  item.parameters = false;
  fakes::install_tmall(sites, item);
  // Fields appended with "===" give the price, title and item code in that order, and these fill
  // the item.
  ASSERT_EQ(collect(address() + "===88===我的标题===K-1"), CollectOutcome::handed_over);
  const CollectedItem& got = items.at(0);
  EXPECT_EQ(got.title, "我的标题");
  EXPECT_EQ(got.price, "88");
  EXPECT_EQ(got.item_code, "K-1");
  EXPECT_THAT(got.effect_pictures, IsEmpty());
  EXPECT_THAT(got.properties, IsEmpty());
  EXPECT_EQ(sites.request_count(fakes::kTmallDescHost), 0u);
  EXPECT_EQ(sites.request_count(fakes::kTmallParameterHost), 0u);
  EXPECT_TRUE(relay_payloads.empty());
}

// The addresses the pages name for the promotion service, the description and the
// parameter list are asked only on Tmall's and its group's domains or the Tmall host
// settings; any other is not asked, and the item comes out as without it.
TEST_F(TmallCollect, AddressesOffTheSiteAreNeverAsked) {
  // The list covers other hosts, Tmall names as a prefix or suffix of another domain, and Tmall
  // names hidden in a fragment, a query or user info. It also covers a percent-encoded dot and an
  // IP literal.
  const char* const hostile[] = {
      "//evil.example/x",
      "http://evil.example/x",
      "https://host.evil.example/x",
      "http://detail.tmall.com.evil.example/x",
      "http://eviltmall.com/x",
      "http://evil.example#@detail.tmall.com/x",
      "http://evil.example?.tmall.com/x",
      "http://detail.tmall.com@evil.example/x",
      "//detail.tmall.com:80@evil.example/x",
      "http://evil%2eexample.tmall.com/x",
      "http://127.0.0.1/x",
  };
  ASSERT_TRUE(settings.collect_discount_price_on);  // the promotion is asked for
  for (const char* target : hostile) {
    // All three page-named addresses get the same target, so one row tests all three readers.
    item.description_address = item.promotion_address = item.parameter_address = target;
    fakes::install_tmall(sites, item);
    items.clear();
    ASSERT_EQ(collect(address()), CollectOutcome::handed_over) << target;
    const CollectedItem& got = items.at(0);
    // Because the promotion address is refused, the price falls back to the mobile page's 399.
    EXPECT_EQ(got.price, "399") << target;  // the mobile page's, no promotion
    EXPECT_THAT(got.properties, IsEmpty()) << target;
    EXPECT_THAT(got.effect_pictures, IsEmpty()) << target;
  }
  // Across every row, only the item host and the mobile host were reached.
  EXPECT_EQ(sites.hosts_reached(),
            (std::set<std::string>{std::string(fakes::kTmallItemHost), std::string(fakes::kTmallMobileHost)}));
  EXPECT_TRUE(relay_payloads.empty());

  // A host the hosts file gives the site is its own.
  hosts.set("tmall.mdskip", "price.example.test");
  // Setting tmall.mdskip in the hosts file makes price.example.test acceptable, so the promotion's
  // 359 is used.
  item.promotion_address = "//price.example.test/core/promotion.htm?itemId=41234567890";
  fakes::install_tmall(sites, item);
  sites.answer("price.example.test", "/core/promotion.htm", fakes::text_answer(fakes::tmall_promotion_answer("359.00")));
  items.clear();
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(items.at(0).price, "359");
}

// A desktop page without the site name is sent to the relay. The relay's page then supplies the
// title, and the payload ends with "|zqv|" followed by the item address.
TEST_F(TmallCollect, PagesWithoutTheSiteNameAreRelayed) {
  sites.answer(fakes::kTmallItemHost, "/item.htm", fakes::text_answer("<html>验证码</html>"));
  relay_answer = fakes::tmall_desktop_page(item);
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(items.at(0).title, "秋冬新款 羊毛大衣女");
  ASSERT_EQ(relay_payloads.size(), 1u);
  EXPECT_THAT(relay_payloads[0], ::testing::EndsWith("|zqv|" + address()));
}

// An empty desktop page fails the line, adds no item, and logs 采集失败： followed by the address.
TEST_F(TmallCollect, NoPageAnywhereFailsTheLine) {
  sites.answer(fakes::kTmallItemHost, "/item.htm", fakes::text_answer(""));
  EXPECT_EQ(collect(address()), CollectOutcome::failed);
  EXPECT_THAT(items, IsEmpty());
  EXPECT_THAT(observer.log, ElementsAre("采集失败：" + address()));
}

}  // namespace
}  // namespace tavrilo::collect
