// The parsers of the wholesale, shop and discount sites, each against its fake page and
// service answers, and the traps of their markup one by one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "collect/collect_dispatch.h"
#include "collect/recording_observer.h"
#include "collect/sites/further_sites.h"
#include "collect/sites/go2_3e3e.h"
#include "collect/sites/hznz_mmgg.h"
#include "collect/sites/jd.h"
#include "collect/sites/juanpi_suning.h"
#include "collect/sites/paipai_wbss.h"
#include "collect/sites/sooxie_zhe800.h"
#include "collect/sites/wholesale_family.h"
#include "fakes/fake_shop_sites.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/hosts.h"
#include "support/gbk.h"
#include "support/temp_folder.h"
#include "web/encoding.h"
#include "web/text_routines.h"

namespace tavrilo::collect {
namespace {

using test::readable;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using List = std::vector<std::string>;

// The fake sites on 127.0.0.1; the relay answers "0" (its handshake failed), so a page
// without its marker is no item.
class ShopSites : public ::testing::Test {
 protected:
  ShopSites()
      : transport(sites.transport_settings()),
        relay(
            [this](std::string_view, std::string_view, std::string_view, std::string_view payload) {
              relay_payloads.emplace_back(payload);
              return web::RequestAnswer{"0", {}};
            },
            [] {
              return RelayEndpoint{"http://service.tavrilo.invalid/", "zqvapp/"};
            }) {
    settings.picture_temp_folder = (temp.path() / "pictures").string();
    settings.pictures.small_picture_filtering = false;
    fakes::install_shop_sites(sites);
  }

  CollectOutcome collect(SiteParser parser, std::string line, CollectMode mode = CollectMode::Collect) {
    ParserServices services{{transport, cookies},
                            hosts,
                            relay,
                            settings,
                            observer,
                            [this](CollectedItem& collected) { items.push_back(collected); },
                            {}};
    return parser(line, mode, services);
  }

  fakes::FakeSourceSites sites;
  platform::ManualClock clock;
  platform::CookieStore cookies{clock};
  platform::HttpTransport transport;
  platform::Hosts hosts;
  std::vector<std::string> relay_payloads;
  PageRelay relay;
  ParserSettings settings;
  test::RecordingObserver observer;
  std::vector<CollectedItem> items;
  tavrilo::test::TempFolder temp;
};

// One expected item: what the parser hands over for the site's fake page.
struct Expected {
  const char* name;
  SiteParser parser;
  std::string_view address;
  std::string site, title, price, item_code;
  List covers, colour_pictures, effect, detail, properties, colours, sizes;
};

const std::vector<Expected>& expected_items() {
  static const std::vector<Expected> rows = {
      {"GO2",
       &collect_site_go2,
       fakes::kGo2Address,
       "GO2",
       "A1234",
       "89",
       "A1234",
       {"http://img.go2.cn/p/a_750.jpg", "http://img.go2.cn/p/b_750.jpg"},
       {},
       {"http://img.go2.cn/d/1.jpg"},
       {"http://img.go2.cn/d/2.jpg"},
       {"鞋面材质:头层牛皮", "跟高:中跟"},
       {"黑色", "米白"},
       {"35", "36"}},
      {"3e3e",
       &collect_site_3e3e,
       fakes::k3e3eAddress,
       "2mm",
       "K88",
       "35",
       "K88",
       {"http://img.3e3e.cn/s/1_750.jpg", "http://img.3e3e.cn/s/2_750.jpg"},
       {},
       {"http://img.3e3e.cn/d/1.jpg", "http://img.3e3e.cn/d/2.jpg"},
       {"http://img.3e3e.cn/d/3.jpg"},
       {"面料:棉"},
       {"红色", "黑色"},
       {"S", "M", "L"}},
      {"JD",
       &collect_site_jd,
       fakes::kJdAddress,
       "京东",
       "男士衬衫 长袖修身",
       "129",
       "",
       {"http://img10.360buyimg.com/popWaterMark/jfs/t1/a.jpg", "http://img10.360buyimg.com/popWaterMark/jfs/t1/b.jpg"},
       {"http://img14.360buyimg.com/popWaterMark/jfs/t2/red.jpg",
        "http://img14.360buyimg.com/popWaterMark/jfs/t2/black.jpg"},
       {"http://img30.360buyimg.com/d/1.jpg"},
       {"http://img30.360buyimg.com/d/2.jpg"},
       {"商品名称:男士衬衫", "面料:棉"},
       {"红色", "黑色"},
       {"XL"}},
      {"Paipai",
       &collect_site_paipai,
       fakes::kPaipaiAddress,
       "拍拍",
       "夏季 纯棉T恤男",
       "59",
       "PP-001",
       {"http://img0.paipaiimg.com/p/1.jpg", "http://img1.paipaiimg.com/p/2.jpg"},
       {"http://img0.paipaiimg.com/c/w.jpg", "http://img0.paipaiimg.com/c/b.jpg"},
       {"http://img0.paipaiimg.com/d/1.jpg"},
       {"http://img0.paipaiimg.com/d/2.jpg"},
       {"材质:棉", "尺码:均码"},
       {"白色", "黑色"},
       {"M", "L"}},
      {"我本时尚",
       &collect_site_wbss,
       fakes::kWbssAddress,
       "我本时尚",
       "韩版卫衣",
       "45.5",
       "WB-77",
       {"http://www.wbss.cn/upfile/2016/a.jpg", "http://www.wbss.cn/upfile/2016/b.jpg"},
       {},
       {"http://www.wbss.cn/upfile/d/1.jpg"},
       {"http://www.wbss.cn/upfile/d/2.jpg"},
       {"无:无"},
       {"灰色", "黑色"},
       {"M", "L"}},
      {"开山网",
       &collect_site_wholesale_family,
       fakes::kKaishanAddress,
       "开山网",
       "童装卫衣 K-501",
       "39",
       "童装卫衣 K-501",
       {"http://img03.k3.cn/g/1_750x750.jpg", "http://img03.k3.cn/g/2_750x750.jpg"},
       {},
       {"http://img03.k3.cn/d/1_750x750.jpg"},
       {"http://img03.k3.cn/d/2_750x750.jpg"},
       {"面料:棉", "风格:韩版"},
       {"红色", "黑色"},
       {"S", "M", "L"}},
      {"二童网",
       &collect_site_wholesale_family,
       fakes::kErtongAddress,
       "二童网",
       "童装卫衣 K-501",
       "39",
       "童装卫衣 K-501",
       {"http://img03.2tong.cn/g/1_750x750.jpg", "http://img03.2tong.cn/g/2_750x750.jpg"},
       {},
       {"http://img03.2tong.cn/d/1_750x750.jpg"},
       {"http://img03.2tong.cn/d/2_750x750.jpg"},
       {"面料:棉", "风格:韩版"},
       {"红色", "黑色"},
       {"S", "M", "L"}},
      {"幸福街",
       &collect_site_wholesale_family,
       fakes::kXingfujieAddress,
       "幸福街",
       "童装卫衣 K-501",
       "39",
       "童装卫衣 K-501",
       {"http://img03.xingfujie.cn/g/1_750x750.jpg", "http://img03.xingfujie.cn/g/2_750x750.jpg"},
       {},
       {"http://img03.xingfujie.cn/d/1_750x750.jpg"},
       {"http://img03.xingfujie.cn/d/2_750x750.jpg"},
       {"面料:棉", "风格:韩版"},
       {"蓝色", "白色"},
       {"100", "110"}},
      {"包牛牛",
       &collect_site_wholesale_family,
       fakes::kBaoniuniuAddress,
       "包牛牛",
       "童装卫衣 K-501",
       "39",
       "童装卫衣 K-501",
       {"http://img03.bao66.cn/g/1_750x750.jpg", "http://img03.bao66.cn/g/2_750x750.jpg"},
       {},
       {"http://img03.bao66.cn/d/1_750x750.jpg"},
       {"http://img03.bao66.cn/d/2_750x750.jpg"},
       {"面料:棉", "风格:韩版"},
       {"红色", "黑色"},
       {}},
      {"杭州女装网",
       &collect_site_hznz,
       fakes::kHznzAddress,
       "杭州女装网",
       "连衣裙夏",
       "98",
       "HZ-2016",
       {"http://img.hznzcn.com/g/1.jpg", "http://img.hznzcn.com/g/2.jpg"},
       {},
       {"http://img.hznzcn.com/d/1.jpg"},
       {"http://img.hznzcn.com/d/2.jpg"},
       {"材质:棉", "风格:通勤"},
       {"粉色", "白色"},
       {"S", "M"}},
      {"搜鞋网",
       &collect_site_sooxie,
       fakes::kSooxieAddress,
       "搜鞋网",
       "新款休闲鞋男",
       "88",
       "X-88",
       {"http://img.sooxie.com/b/1.jpg", "http://img.sooxie.com/b/2.jpg"},
       {},
       {"http://img.sooxie.com/d/1.jpg"},
       {"http://img.sooxie.com/d/2.jpg"},
       {"鞋面材质:牛皮", "鞋底:橡胶"},
       {"黑色", "白色"},
       {"40", "41"}},
      {"美美淘品",
       &collect_site_mmgg,
       fakes::kMmggAddress,
       "美美淘品",
       "新款T恤短袖",
       "49",
       "新款T恤短袖",
       {"http://img.mmgg.cn/c/1.jpg", "http://img.mmgg.cn/c/2.jpg"},
       {},
       {"http://img.mmgg.cn/d/1.jpg"},
       {},
       {"颜色:红色", "材质:棉"},
       {"红色"},
       {"S", "M"}},
      {"卷皮",
       &collect_site_juanpi,
       fakes::kJuanpiAddress,
       "卷皮",
       "百搭小白鞋",
       "29.9",
       "",
       {"http://s2.juancdn.com/a_800x800.jpg", "http://s2.juancdn.com/b_800x800.jpg",
        "https://s2.juancdn.com/c_800x800.jpg"},
       {"http://s2.juancdn.com/w_800x800.jpg"},
       {"http://s2.juancdn.com/d/1.jpg"},
       {"http://s2.juancdn.com/d/2.jpg"},
       {"品牌:X", "款式:低帮"},
       {"白色"},
       {"36", "37", "38"}},
      {"折800",
       &collect_site_zhe800,
       fakes::kZhe800Address,
       "折800",
       "纯棉短袖T恤",
       "59",
       "",
       {"http://z11.tuanimg.com/a_750x.jpg", "http://z11.tuanimg.com/b_750x.jpg"},
       {"http://z11.tuanimg.com/c/r_750x.jpg", "http://z11.tuanimg.com/c/b_750x.jpg"},
       {"http://z11.tuanimg.com/d/1.jpg"},
       {},
       {"材质:棉", "袖长:短袖"},
       {"红色", "蓝色"},
       {"M", "L"}},
      {"苏宁",
       &collect_site_suning,
       fakes::kSuningAddress,
       "苏宁",
       "电饭煲 4L智能",
       "259",
       "",
       {"http://image.suning.cn/a_800x800.jpg", "http://image.suning.cn/b_800x800.jpg"},
       {"http://image.suning.cn/c/w_800x800.jpg", "http://image.suning.cn/c/g_800x800.jpg"},
       {"http://image.suning.cn/d/1.jpg"},
       {"http://image.suning.cn/d/2.jpg"},
       {"容量:4L", "功率:800W"},
       {"白色", "金色"},
       {"4L", "5L"}},
  };
  return rows;
}

TEST_F(ShopSites, EachSitesPageGivesItsExpectedItem) {
  ASSERT_TRUE(sites.ok());
  for (const Expected& e : expected_items()) {
    items.clear();
    ASSERT_EQ(collect(e.parser, std::string(e.address)), CollectOutcome::handed_over) << e.name;
    ASSERT_EQ(items.size(), 1u) << e.name;
    const CollectedItem& got = items[0];
    EXPECT_EQ(got.site_name, e.site) << e.name;
    EXPECT_EQ(got.picture_extension, "jpg") << e.name;
    EXPECT_EQ(got.title, e.title) << e.name << ": " << readable(got.title);
    EXPECT_EQ(got.price, e.price) << e.name;
    EXPECT_EQ(got.item_code, e.item_code) << e.name << ": " << readable(got.item_code);
    EXPECT_EQ(got.description, "") << e.name;
    EXPECT_EQ(got.subtitle, "") << e.name;
    EXPECT_EQ(got.tags, "") << e.name;
    EXPECT_EQ(got.cover_pictures, e.covers) << e.name << ": " << readable(got.cover_pictures);
    EXPECT_EQ(got.colour_pictures, e.colour_pictures) << e.name << ": " << readable(got.colour_pictures);
    EXPECT_EQ(got.effect_pictures, e.effect) << e.name << ": " << readable(got.effect_pictures);
    EXPECT_EQ(got.detail_pictures, e.detail) << e.name << ": " << readable(got.detail_pictures);
    EXPECT_EQ(got.properties, e.properties) << e.name << ": " << readable(got.properties);
    EXPECT_EQ(got.colours, e.colours) << e.name << ": " << readable(got.colours);
    EXPECT_EQ(got.sizes, e.sizes) << e.name << ": " << readable(got.sizes);
    EXPECT_THAT(got.intro_pictures, IsEmpty()) << e.name;
    EXPECT_THAT(got.style_pictures, IsEmpty()) << e.name;
    EXPECT_EQ(got.size_table_text, "") << e.name;
  }
  EXPECT_THAT(relay_payloads, IsEmpty());
}

TEST_F(ShopSites, AFailedPageIsNoItemOnAnySite) {
  // Every address on a host that answers nothing: the relay's failure "0" is no item.
  for (const Expected& e : expected_items()) {
    items.clear();
    std::string address(e.address);
    address.replace(address.find("//") + 2, 0, "gone.");
    EXPECT_EQ(collect(e.parser, address), CollectOutcome::failed) << e.name;
    EXPECT_THAT(items, IsEmpty()) << e.name;
  }
}

// ---- the seller's values and the second price, on the engine's rows ------------------------

TEST_F(ShopSites, SellersValuesAndTheSecondPrice) {
  struct Case {
    const char* name;
    SiteParser parser;
    std::string line;
    bool discount_on;
    std::string title, price, item_code;
  };
  const std::string hznz(fakes::kHznzAddress), mmgg(fakes::kMmggAddress), go2(fakes::kGo2Address),
      kaishan(fakes::kKaishanAddress), zhe800(fakes::kZhe800Address), wbss(fakes::kWbssAddress),
      sooxie(fakes::kSooxieAddress);
  const Case cases[] = {
      // A line without "===" is collected unchanged.
      {"hznz as the page says", &collect_site_hznz, hznz, true, "连衣裙夏", "98", "HZ-2016"},
      {"hznz, discount off: the first price stands", &collect_site_hznz, hznz, false, "连衣裙夏", "128", "HZ-2016"},
      {"hznz, price, no title, item number", &collect_site_hznz, hznz + "===9.9======A-01", true, "连衣裙夏", "9.9",
       "A-01"},
      {"hznz, the seller's item number wins over the page's", &collect_site_hznz, hznz + "=========K-9", true,
       "连衣裙夏", "98", "K-9"},
      // The item number copies the title after the seller's values.
      {"mmgg, a title and no item number", &collect_site_mmgg, mmgg + "======新款T恤", true, "新款T恤", "49",
       "新款T恤"},
      {"family, a title and no item number", &collect_site_wholesale_family, kaishan + "======春款", true, "春款", "39",
       "春款"},
      // GO2 copies the page's title before the seller's values.
      {"GO2, a title: the item number stays the page's", &collect_site_go2, go2 + "======凉鞋", true, "凉鞋", "89",
       "A1234"},
      {"GO2, an item number", &collect_site_go2, go2 + "=========B-2", true, "A1234", "89", "B-2"},
      {"zhe800, discount off and 99: the second price is not read", &collect_site_zhe800, zhe800, false, "纯棉短袖T恤",
       "99", ""},
      {"wbss, discount off", &collect_site_wbss, wbss, false, "韩版卫衣", "68", "WB-77"},
      {"sooxie has no second price", &collect_site_sooxie, sooxie, true, "新款休闲鞋男", "88", "X-88"},
  };
  for (const Case& c : cases) {
    items.clear();
    settings.collect_discount_price_on = c.discount_on;
    std::string line = c.line;
    ASSERT_EQ(collect(c.parser, line), CollectOutcome::handed_over) << c.name;
    ASSERT_EQ(items.size(), 1u) << c.name;
    EXPECT_EQ(items[0].title, c.title) << c.name << ": " << readable(items[0].title);
    EXPECT_EQ(items[0].price, c.price) << c.name;
    EXPECT_EQ(items[0].item_code, c.item_code) << c.name << ": " << readable(items[0].item_code);
  }
}

TEST(ShopSitePages, SecondPriceWhenTheFirstIsBelowOne) {
  // The whole-number part 0 makes the second price be read even with discounts off; that
  // rule is the engine's, so the pages' cuts only have to give both texts.
  const PageCut cut = cut_item_page(
      "<title>a_杭州女装网</title>遭到厂家投诉\"><span>0.80</span> productShopPrice\">0.70</label>", hznz_page_cuts());
  EXPECT_EQ(cut.price, "0.8");
  EXPECT_EQ(cut.second_price, "0.70");
  EXPECT_TRUE(price_whole_part_zero(cut.price));
  const PageCut none = cut_item_page("<h1>t</h1>js_org_price\">&yen;<i>99</i>", zhe800_page_cuts());
  EXPECT_EQ(none.second_price, "");
}

TEST(ShopSitePages, ListCutOptionsOfTheEngine) {
  struct Case {
    const char* name;
    ListCut cut;
    std::string page;
    List entries;
  };
  const auto cut = [](auto&& change) {
    ListCut c;
    c.block_left = {"<ul>"};
    c.block_right = "</ul>";
    c.entry = {"<li>", "</li>"};
    change(c);
    return c;
  };
  const Case cases[] = {
      {"a fallback right marker for an empty block",
       cut([](ListCut& c) {
         c.block_right = "<end>";
         c.fallback_right = "</ul>";
       }),
       "<ul><li>a</li></ul>",
       {"a"}},
      {"a fallback when the block lacks a text",
       cut([](ListCut& c) {
         c.block_right = "<hr>";
         c.fallback_right = "</ul>";
         c.fallback_unless = "<li>b";
       }),
       "<ul><li>a</li><hr><li>b</li></ul>",
       {"a", "b"}},
      {"no fallback when it holds it",
       cut([](ListCut& c) {
         c.block_right = "<hr>";
         c.fallback_right = "</ul>";
         c.fallback_unless = "<li>a";
       }),
       "<ul><li>a</li><hr><li>b</li></ul>",
       {"a"}},
      {"a suffix ends the last entry",
       cut([](ListCut& c) {
         c.entry = {"<li>", ";"};
         c.block_suffix = ";";
       }),
       "<ul><li>a;<li>b</ul>",
       {"a", "b"}},
      {"the whole page",
       cut([](ListCut& c) {
         c.block_left.clear();
         c.whole_page = true;
       }),
       "<li>a</li><ul><li>b</li></ul>",
       {"a", "b"}},
      {"property cleaning after the rewrites",
       cut([](ListCut& c) {
         c.rewrites = {{"&", "&nbsp;"}};
         c.clean_property = true;
         c.clean_property_last = true;
       }),
       "<ul><li>a&：b</li></ul>",
       {"a:b"}},
      {"property cleaning before the rewrites",
       cut([](ListCut& c) {
         c.rewrites = {{"&", "&nbsp;"}};
         c.clean_property = true;
       }),
       "<ul><li>a&：b</li></ul>",
       {"a&nbsp;:b"}},
      {"a block preparation of the site's own",
       cut([](ListCut& c) { c.block_prepare = [](std::string block) { return block + "<li>z</li>"; }; }),
       "<ul><li>a</li></ul>",
       {"a", "z"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cut_list(c.page, c.cut), c.entries) << c.name << ": " << readable(cut_list(c.page, c.cut));
}

// ---- the traps of the markup ---------------------------------------------------------------

TEST(ShopSitePages, MarkersThatEndInACarriageReturn) {
  // Only the gallery whose marker is followed by CR is read; the first, without it, is not.
  const PageCut hznz = cut_item_page(web::gbk_from_utf8(fakes::hznz_item_page()), hznz_page_cuts());
  EXPECT_THAT(hznz.covers, ElementsAre("http://img.hznzcn.com/g/1.jpg", "http://img.hznzcn.com/g/2.jpg"));
  const std::string without_cr =
      "<h1>t</h1><ul><li class=\"cur\"><img src=\"http://s2.juancdn.com/a_800x800.jpg\"></li></ul>";
  EXPECT_THAT(cut_item_page(without_cr, juanpi_page_cuts()).covers, IsEmpty());
  // 苏宁's SKU blocks, too, are only those whose marker ends in CR.
  EXPECT_THAT(suning_choice("<ul class=\"tip-infor\"><li title=\"a\"></li></ul>").colours, IsEmpty());
}

TEST(ShopSitePages, TheNearestLeftMarkerBeforeTheRightOne) {
  // Two "<title>" before the first "-": the piece after the second is the title.
  EXPECT_EQ(cut_item_page("<title>x<title>A1-b</title>", go2_page_cuts()).title, "A1");
  // GO2's size box: "properties-box" also opens the colour box, so when that comes first
  // the colours are read as sizes — what the markup gives.
  const std::string colour_box_first =
      "<title>A-</title><ul class=\"properties-box-c\"><li>黑色</li></ul><ul class=\"properties-box\"><li>35</li></ul>";
  const PageCut cut = cut_item_page(colour_box_first, go2_page_cuts());
  EXPECT_THAT(cut.sizes, ElementsAre("黑色"));
  EXPECT_THAT(cut.colours, ElementsAre("黑色"));
}

TEST(ShopSitePages, AllAgainstExtend) {
  // text_between_all goes on after each right marker, the extend form after each left
  // marker: 杭州女装网's colour anchors overlap where an anchor lacks its end.
  const std::string page = ">选择颜色<a href=\"#\">红<a href=\"#\">蓝</a>>选择尺码";
  EXPECT_THAT(cut_item_page(page, hznz_page_cuts()).colours, ElementsAre("蓝"));
  // 美美淘品's sizes use the plain form.
  EXPECT_THAT(cut_item_page("尺码：</div><span>S</span><span>M</span></div>", mmgg_page_cuts()).sizes,
              ElementsAre("S", "M"));
  // The family's description: each next search after the previous "_750x750.jpg".
  const std::string memo =
      "<meta property=\"product:price\" content=\"1\"/><meta og:title\" content=\"t\"/>"
      "\"productmemo\"><img src=\"http://img.k3.cn/a_750x750.jpg\">http://img.k3.cn/b_750x750.jpg"
      "</div>";
  EXPECT_THAT(cut_item_page(memo, family_page_cuts(FamilyMember::kaishan)).description_pictures,
              ElementsAre("http://img.k3.cn/a_750x750.jpg", "http://img.k3.cn/b_750x750.jpg"));
}

TEST(ShopSitePages, JdSizeTokenIsRemovedOnlyWhenThere) {
  EXPECT_EQ(jd_remove_size_token("src='http://i.360buyimg.com/n5/s54x54_jfs/t1/a_b.jpg'", "com/n5/"),
            "src='http://i.360buyimg.com/n5/jfs/t1/a_b.jpg'");
  // Without the token nothing is removed: the underscores of the addresses stay.
  EXPECT_EQ(jd_remove_size_token("src='http://i.360buyimg.com/n1/jfs/t1/a_b.jpg'", "com/n5/"),
            "src='http://i.360buyimg.com/n1/jfs/t1/a_b.jpg'");
  const PageCut cut = cut_item_page(
      "<title>t-京东</title><ul class=\"spec-items\"><img src='//i.360buyimg.com/n1/jfs/t1/a_b.jpg' data-url='x'></ul>",
      jd_page_cuts());
  EXPECT_THAT(cut.covers, ElementsAre("http://i.360buyimg.com/n1/jfs/t1/a_b.jpg"));
}

TEST(ShopSitePages, JdColourChoiceInEitherForm) {
  const JdColourChoice named = jd_colour_choice(web::text_replace(fakes::jd_item_page(), "\"//", "\"http://"));
  EXPECT_THAT(named.colours, ElementsAre("红色", "黑色"));
  EXPECT_THAT(named.pictures, ElementsAre("http://img14.360buyimg.com/popWaterMark/jfs/t2/red.jpg",
                                          "http://img14.360buyimg.com/popWaterMark/jfs/t2/black.jpg"));
  const JdColourChoice values =
      jd_colour_choice("选择颜色</div><div data-value=\"灰色\"></div><div data-value=\"白色\"></div>choose-count");
  EXPECT_THAT(values.colours, ElementsAre("灰色", "白色"));
  EXPECT_THAT(values.pictures, IsEmpty());
  EXPECT_THAT(jd_colour_choice("<title>x</title>").colours, IsEmpty());
}

TEST(ShopSitePages, JdTitleAndPrice) {
  EXPECT_EQ(jd_title("<title>外套 - 京东商城</title>"), "外套");
  EXPECT_EQ(jd_price_from_answer(""), "0");
  EXPECT_EQ(jd_sku_id("skuid: 12a,"), "");
}

TEST(ShopSitePages, JuanpiRepairTouchesOnlyQuotedProtocolRelativeAddresses) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"src=\"//a.cn/x.jpg\"", "src=\"http://a.cn/x.jpg\""},
      {"src='//a.cn/x.jpg'", "src='http://a.cn/x.jpg'"},
      {"url(//a.cn/x.jpg)", "url(http://a.cn/x.jpg)"},
      {"src=\"http://a.cn/x.jpg\"", "src=\"http://a.cn/x.jpg\""},
      {"src=\"https://a.cn/x.jpg\"", "src=\"https://a.cn/x.jpg\""},
      {"a comment // in text, http://a.cn//double", "a comment // in text, http://a.cn//double"},
  };
  for (const Case& c : cases) EXPECT_EQ(juanpi_address_repair(c.in), c.out) << c.in;
}

TEST(ShopSitePages, JuanpiSkuAnswerAndPropertiesOfTheLastRow) {
  const JuanpiSku sku = juanpi_sku_values(web::gbk_from_utf8(fakes::juanpi_sku_answer()));
  EXPECT_THAT(sku.colours, ElementsAre("白色"));
  EXPECT_THAT(sku.sizes, ElementsAre("36", "37", "38"));
  EXPECT_THAT(sku.colour_pictures, ElementsAre("http://s2.juancdn.com/w_800x800.jpg"));
  EXPECT_THAT(juanpi_sku_values("").colours, IsEmpty());
  EXPECT_THAT(juanpi_properties("<h1>x</h1>"), IsEmpty());
}

TEST(ShopSitePages, SuningBlockCountAndPropertyPairs) {
  const std::string block =
      "<ul class=\"tip-infor\">\r<li title=\"红\"><img src=\"http://i.cn/a_60x60.jpg\"></li></ul>";
  const SuningChoice one = suning_choice(block);
  EXPECT_THAT(one.colours, ElementsAre("红"));
  EXPECT_THAT(one.sizes, IsEmpty());
  EXPECT_THAT(one.colour_pictures, ElementsAre("http://i.cn/a_800x800.jpg"));
  const SuningChoice three = suning_choice(block + block + block);
  EXPECT_THAT(three.colours, IsEmpty());
  EXPECT_THAT(three.colour_pictures, IsEmpty());
  EXPECT_THAT(suning_properties("\"procon-param\"><span>a</span><div x=\"1\">1<span>b</span><span>c</span>"
                                "<div x=\"2\">2</table>"),
              IsEmpty());
  EXPECT_THAT(suning_properties("\"procon-param\"><span>a</span><div x=\"1\">1<span>b</span><div x=\"2\">2</table>"),
              ElementsAre("a:1", "b:2"));
}

TEST(ShopSitePages, PaipaiLaterListsReplaceTheSizes) {
  const std::string lists =
      "pp_prop_attr\"><a attrValue=\"红\" info-img=\"http://i.cn/r.jpg\"></dl>"
      "pp_prop_attr\"><a attrValue=\"S\"></dl>pp_prop_attr\"><a attrValue=\"套餐一\"></dl>";
  const PaipaiChoice choice = paipai_choice(lists);
  EXPECT_THAT(choice.colours, ElementsAre("红"));
  EXPECT_THAT(choice.colour_pictures, ElementsAre("http://i.cn/r.jpg"));
  EXPECT_THAT(choice.sizes, ElementsAre("套餐一"));
}

TEST(ShopSitePages, FamilyMemberByAddressAndSizesToTheBlocksEnd) {
  EXPECT_EQ(family_member_for("http://www.xingfujie.cn/go?bao66.cn"), FamilyMember::baoniuniu);
  EXPECT_EQ(family_member_for("http://www.example.cn/1"), FamilyMember::kaishan);
  EXPECT_THAT(family_choice("<p class=\"bot b_size\">尺码：S;M;L</p>", FamilyMember::kaishan).sizes,
              ElementsAre("S", "M", "L"));
  EXPECT_THAT(
      family_choice("<p>颜色分类：红色,黑色</p><p class=\"bot b_size\">尺码：S</p>", FamilyMember::baoniuniu).sizes,
      IsEmpty());
}

TEST(ShopSitePages, E3e3ServiceValuesAndTitle) {
  EXPECT_EQ(e3e3_service_values(fakes::e3e3_service_answer("\"price\":\"35.00\",")).price, "35");
  EXPECT_EQ(e3e3_service_values(fakes::e3e3_service_answer("\"price\":35.50,")).price, "35.5");
  EXPECT_EQ(e3e3_service_values("").price, "0");
  EXPECT_EQ(e3e3_title("<span>商家编码：K&amp;88</span>"), "K88");
  EXPECT_THAT(e3e3_colours("title=\"颜色：红,蓝\""), ElementsAre("红", "蓝"));
  EXPECT_THAT(e3e3_colours("<p>x</p>"), IsEmpty());
}

// ---- targets built from page text never leave the site ----------------------------------

TEST(ShopSitePages, RequestTargetsFromThePageAreChecked) {
  const platform::Hosts hosts;
  // 3e3e: a path of its own host only.
  for (const char* page : {"url = '//evil.example/x'", "url = 'http://evil.example/x'", "url = '/a@evil.example'",
                           "url = '/a\\b'", "url = '/a\r\nHost: evil'", "url = ''", "<p></p>"}) {
    EXPECT_EQ(e3e3_service_path(page), "") << readable(std::string(page));
  }
  EXPECT_EQ(e3e3_service_path("url = '/api/item/77'"), "/api/item/77");
  EXPECT_EQ(e3e3_service_address(hosts, "/api/item/77"), "http://3e3e.cn/api/item/77");
  EXPECT_EQ(e3e3_service_address(hosts, ""), "");
  // 搜鞋网: the shop name is one host label.
  for (const char* page : {"var shangjia = \"evil.example/x?\";", "var shangjia = \"a@b\";", "var shangjia = \"\";",
                           "var shangjia = \"a b\";"}) {
    EXPECT_EQ(sooxie_shop(page), "") << page;
  }
  EXPECT_EQ(sooxie_handler_address(sooxie_shop("var shangjia = \"shoe-king\";")),
            "http://shoe-king.sooxie.com/handler/loadImgHandler.ashx");
  EXPECT_EQ(sooxie_handler_address("evil.example/"), "");
  // JD: the description on JD's domains or the configured description host only.
  for (const char* address : {"http://evil.example/desc", "http://jd.com.evil.example/d", "http://evil-jd.com/d",
                              "ftp://cd.jd.com/d", "http://user@cd.jd.com/d", "/local/file", ""}) {
    EXPECT_FALSE(jd_description_address_allowed(address, hosts.get(host_role_sites::kJdDescription))) << address;
  }
  for (const char* address :
       {"http://cd.jd.com/d", "https://jd.com/d", "http://d.3.cn.jd.hk/x", "http://dx.3.cn/desc/1"}) {
    EXPECT_TRUE(jd_description_address_allowed(address, hosts.get(host_role_sites::kJdDescription))) << address;
  }
  // Ids of the price queries.
  EXPECT_EQ(jd_price_address(hosts, ""), "");
  EXPECT_EQ(jd_price_address(hosts, "1\r\nX"), "");
  EXPECT_EQ(suning_price_address(hosts, "1", "00/../x"), "");
  EXPECT_EQ(juanpi_goods_id("data-gid=\"1&x=2\""), "");
}

TEST(ShopSitePages, ServiceHostsFollowTheHostsFile) {
  platform::Hosts hosts;
  hosts.set("jd.price", "price.jd.test");
  hosts.set("jd.device_id", "12345678901234567890123");
  hosts.set("3e3e.site", "www.3e3e.test");
  hosts.set("suning.price", "price.suning.test");
  EXPECT_EQ(jd_price_address(hosts, "7"),
            "http://price.jd.test/prices/get?type=1&area=1_72_2799&pdtk=&pduid=12345678901234567890123&pdpin=&pdbp=0"
            "&skuid=J_7");
  EXPECT_EQ(e3e3_service_address(hosts, "/a"), "http://3e3e.test/a");
  EXPECT_EQ(suning_price_address(hosts, "1", "0070"),
            "http://price.suning.test/nsitemsale_1_0070_30_022_0220101_0_5__999.html?callback=wapData");
  EXPECT_TRUE(jd_description_address_allowed("http://desc.example.test/d", "desc.example.test"));
}

// ---- the services, as the fake sites see them -------------------------------------------------

TEST_F(ShopSites, ServicesAreAskedAsTheSitesWantThem) {
  ASSERT_EQ(collect(&collect_site_go2, std::string(fakes::kGo2Address)), CollectOutcome::handed_over);
  EXPECT_EQ(sites.request_count("plus.go2.cn"), 0u);
  EXPECT_EQ(sites.request_count("www.go2.cn", "/product/ab12.html"), 1u);

  ASSERT_EQ(collect(&collect_site_3e3e, std::string(fakes::k3e3eAddress)), CollectOutcome::handed_over);
  const auto e3e3 = sites.requests(fakes::k3e3eServiceHost, fakes::k3e3eServicePath);
  ASSERT_EQ(e3e3.size(), 1u);
  EXPECT_EQ(e3e3[0].header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(e3e3[0].header("Referer"), fakes::k3e3eAddress);
  EXPECT_EQ(e3e3[0].header_count("Host"), 1u);

  ASSERT_EQ(collect(&collect_site_jd, std::string(fakes::kJdAddress)), CollectOutcome::handed_over);
  const auto price = sites.requests(fakes::kJdPriceHost, "/prices/get");
  ASSERT_EQ(price.size(), 1u);
  EXPECT_EQ(price[0].query, "type=1&area=1_72_2799&pdtk=&pduid=86012345678901234567890&pdpin=&pdbp=0&skuid=J_100200");
  EXPECT_EQ(sites.request_count(fakes::kJdDescriptionHost), 1u);

  ASSERT_EQ(collect(&collect_site_sooxie, std::string(fakes::kSooxieAddress)), CollectOutcome::handed_over);
  const auto handler = sites.requests(fakes::kSooxieShopHost, "/handler/loadImgHandler.ashx");
  ASSERT_EQ(handler.size(), 2u);
  for (const auto& r : handler) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, "p=xd&id=SX-900");
  }

  ASSERT_EQ(collect(&collect_site_juanpi, std::string(fakes::kJuanpiAddress)), CollectOutcome::handed_over);
  const auto sku = sites.requests(fakes::kJuanpiMobileHost, "/shop/getSku");
  ASSERT_EQ(sku.size(), 1u);
  EXPECT_EQ(sku[0].method, "POST");
  EXPECT_EQ(sku[0].body, "gid=11");

  ASSERT_EQ(collect(&collect_site_suning, std::string(fakes::kSuningAddress)), CollectOutcome::handed_over);
  EXPECT_EQ(sites.request_count(fakes::kSuningPriceHost), 1u);
}

TEST_F(ShopSites, EmptyServiceAnswersAreAskedAgainOnlyWhereTheSiteDoes) {
  // JD asks its price service once more, with the other request routine.
  sites.answer_in_turn(fakes::kJdPriceHost, "/prices/get",
                       {fakes::text_answer(""), fakes::text_answer(fakes::jd_price_answer())});
  ASSERT_EQ(collect(&collect_site_jd, std::string(fakes::kJdAddress)), CollectOutcome::handed_over);
  EXPECT_EQ(sites.request_count(fakes::kJdPriceHost), 2u);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].price, "129");
  // 3e3e does not: no sizes and the price "0".
  sites.answer(fakes::k3e3eServiceHost, fakes::k3e3eServicePath, fakes::text_answer(""));
  ASSERT_EQ(collect(&collect_site_3e3e, std::string(fakes::k3e3eAddress)), CollectOutcome::handed_over);
  EXPECT_EQ(sites.request_count(fakes::k3e3eServiceHost, fakes::k3e3eServicePath), 1u);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].price, "0");
  EXPECT_THAT(items[1].sizes, IsEmpty());
  EXPECT_THAT(items[1].colours, ElementsAre("红色", "黑色"));
}

TEST_F(ShopSites, APageCannotAimARequestAtAnotherHost) {
  // The pages name foreign hosts in every place a request target is read from.
  sites.answer("www.3e3e.cn", "/item/78.html",
               fakes::text_answer(web::utf8_from_gbk("<title>生意网</title><span>商家编码：Z1</span>"
                                                     "url = '//evil.example/steal'"),
                                  "text/html; charset=UTF-8"));
  sites.answer(
      "item.jd.com", "/9.html",
      fakes::text_answer("<title>x-京东</title>skuid: 9, desc: '//evil.example/desc'", "text/html; charset=GBK"));
  sites.answer("www.sooxie.com", "/item/10.html",
               fakes::text_answer(web::utf8_from_gbk("<title>sooxie.com 鞋</title>var shangjia = \"evil.example/x?\";"),
                                  "text/html; charset=UTF-8"));
  EXPECT_EQ(collect(&collect_site_3e3e, "http://www.3e3e.cn/item/78.html"), CollectOutcome::handed_over);
  EXPECT_EQ(collect(&collect_site_jd, "http://item.jd.com/9.html"), CollectOutcome::handed_over);
  EXPECT_EQ(collect(&collect_site_sooxie, "http://www.sooxie.com/item/10.html"), CollectOutcome::handed_over);
  EXPECT_EQ(sites.request_count("evil.example"), 0u);
  for (const auto& r : sites.requests("www.3e3e.cn")) EXPECT_NE(r.path, "/steal");
}

TEST_F(ShopSites, JuanpiAsksForItsSkusAfterThePicturesWerePrepared) {
  settings.pictures.small_picture_filtering = true;
  std::mutex lock;
  std::vector<std::string> order;
  const auto picture = [&](const std::string& name) {
    return [&, name](const fakes::RecordedRequest&) {
      std::lock_guard guard(lock);
      order.push_back(name);
      const picture::Bytes bytes = fakes::fixture_picture(300, 300, picture::kFormatJpeg);
      return fakes::text_answer(std::string(bytes.begin(), bytes.end()), "image/jpeg");
    };
  };
  sites.route("s2.juancdn.com", "/d/1.jpg", picture("d1"));
  sites.route("s2.juancdn.com", "/d/2.jpg", picture("d2"));
  sites.route(fakes::kJuanpiMobileHost, "/shop/getSku", [&](const fakes::RecordedRequest&) {
    std::lock_guard guard(lock);
    order.push_back("sku");
    return fakes::text_answer(fakes::juanpi_sku_answer(), "application/json");
  });
  ASSERT_EQ(collect(&collect_site_juanpi, std::string(fakes::kJuanpiAddress)), CollectOutcome::handed_over);
  EXPECT_THAT(order, ElementsAre("d1", "d2", "sku"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_THAT(items[0].sizes, ElementsAre("36", "37", "38"));
}

}  // namespace
}  // namespace tavrilo::collect
