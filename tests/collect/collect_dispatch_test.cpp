/*
 * Tests how a seller's line is matched to a source site and dispatched. The table tests run
 * `source_site_match` straight on the rows that `source_site_table` builds from default `Hosts`.
 * The match uses only the address before "===", and it is case-sensitive. The `Dispatch` fixture
 * connects several parts into the `ParserServices` and `DispatchServices` that
 * `collect_dispatch_url` receives: fake source sites, a transport aimed at them, a relay that
 * answers every request the same way, a scripted seller port for message boxes and a recording
 * observer. Every item a parser hands over is copied into the fixture's `items`. Each test can
 * therefore check the `DispatchResult`, the boxes the seller saw, the log and what reached the
 * list.
 */
#include "collect/collect_dispatch.h"

#include "collect/recording_observer.h"
#include "collect/sites/alibaba.h"
#include "collect/sites/further_sites.h"
#include "collect/sites/meilishuo.h"
#include "collect/sites/mogujie.h"
#include "collect/sites/taobao_site.h"
#include "collect/sites/tmall.h"
#include "fakes/fake_item_sites.h"
#include "fakes/fake_shop_sites.h"
#include "fakes/fake_wholesale_sites.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/seller_port.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrilo::collect {
namespace {

using test::readable;

// Each case gives a line, the parser its matched row must carry and the site name of the matched
// test. Where no row matches, the case expects a null parser and an empty name. An address holding
// two sites' words is settled by the order in which the rows are tested.
TEST(SourceSiteTable, FirstRowWhoseTestTheAddressPassesWins) {
  const platform::Hosts hosts;
  const std::vector<SourceSiteRow> table = source_site_table(hosts);
  struct Case {
    const char* name;
    std::string line;
    SiteParser parser;  // nullptr: none
    std::string site_name;
  };
  const Case cases[] = {
      {"Mogujie", "https://shop.mogujie.com/detail/1k2mabc", &collect_site_mogujie, "蘑菇街"},
      {"the marketplace's new detail page", "http://item.meilishuo.com/detail/1k2mabc", &collect_site_mogujie, "蘑菇街"},
      {"the marketplace's share page", "http://www.meilishuo.com/share/item/3456789", &collect_site_meilishuo, "美丽说"},
      {"Taobao", "http://item.taobao.com/item.htm?id=1", &collect_site_taobao, "淘宝"},
      {"1688", "https://detail.1688.com/offer/530012345678.html", &collect_site_1688, "阿里"},
      {"Tmall", "https://detail.tmall.com/item.htm?id=41234567890", &collect_site_tmall, "天猫"},
      {"Tmall by its word on another host", "https://chaoshi.tmall.hk/item.htm?id=1", &collect_site_tmall, "天猫"},
      {"59pi", "http://www.59pi.com/tb/1.html", &collect_site_taobao, "淘宝"},
      // Rows are tested in order: an address that holds two sites' words goes by the earlier.
      {"a Tmall address naming Taobao in its query", "https://detail.tmall.com/item.htm?from=taobao.com",
       &collect_site_taobao, "淘宝"},
      {"a 59pi address naming Taobao in its query goes by the earlier row", "http://www.59pi.com/go?to=taobao.com",
       &collect_site_taobao, "淘宝"},
      // The seller's data after "===" never chooses the parser.
      {"a Taobao address whose title names Tmall", "http://item.taobao.com/item.htm?id=1===9.9===tmall 同款",
       &collect_site_taobao, "淘宝"},
      {"a 1688 address whose title names the marketplace", "https://detail.1688.com/offer/1.html===0===meilishuo.com",
       &collect_site_1688, "阿里"},
      {"an unknown site whose title names Taobao", "http://www.example.com/1.html===9.9===taobao.com 同款", nullptr,
       ""},
      {"an unknown site whose data is a Taobao address", "http://www.example.com/1===http://item.taobao.com/", nullptr,
       ""},
      {"letter case counts", "http://ITEM.TAOBAO.COM/item.htm?id=1", nullptr, ""},
      {"nothing", "", nullptr, ""},
  };
  // A null `row` or `test` becomes nullptr or an empty string here, so unmatched lines compare
  // against the cases' empty values instead of being dereferenced.
  for (const Case& c : cases) {
    const SourceSiteMatch match = source_site_match(table, c.line);
    EXPECT_EQ(match.row == nullptr ? nullptr : match.row->parser, c.parser) << c.name;
    EXPECT_EQ(match.test == nullptr ? std::string() : match.test->site_name, c.site_name) << c.name;
  }
  // The first row's test string is "mogujie.com", so the Mogujie row is tried before every other.
  EXPECT_EQ(source_site_tests(table).front(), "mogujie.com");
}

// Each site's own address must reach its parser and site name. The matched rows must also never
// step backwards in the table, so the order of the case list doubles as a record of the table's
// dispatch order.
TEST(SourceSiteTable, EveryAddressReachesItsSitesParser) {
  const platform::Hosts hosts;
  const std::vector<SourceSiteRow> table = source_site_table(hosts);
  struct Case {
    std::string address;
    std::string site_name;
    SiteParser parser;
  };
  // In the dispatch order of the rows; each address is the site's own.
  const Case cases[] = {
      {"https://shop.mogujie.com/detail/1k2mabc", "蘑菇街", &collect_site_mogujie},
      {"http://www.meilishuo.com/share/item/3456789", "美丽说", &collect_site_meilishuo},
      {"http://item.taobao.com/item.htm?id=1", "淘宝", &collect_site_taobao},
      {"https://detail.1688.com/offer/530012345678.html", "阿里", &collect_site_1688},
      {"https://detail.tmall.com/item.htm?id=41234567890", "天猫", &collect_site_tmall},
      {"http://shoes.go2.cn/product/1.html", "GO2", &collect_site_go2},
      {"http://www.2mm.cn/product/1.html", "GO2", &collect_site_go2},
      {"http://www.3e3e.cn/item/1.html", "生意网", &collect_site_3e3e},
      {"http://item.jd.com/1.html", "京东", &collect_site_jd},
      {"http://item.jd.hk/1.html", "京东", &collect_site_jd},
      {"http://www.59pi.com/tb/1.html", "淘宝", &collect_site_taobao},
      {"http://auction1.paipai.com/1", "拍拍", &collect_site_paipai},
      {"http://www.wbss.cn/product/1.html", "我本时尚", &collect_site_wbss},
      {"http://www.k3.cn/p/1.html", "开山网", &collect_site_wholesale_family},
      {"http://www.2tong.cn/p/1.html", "二童网", &collect_site_wholesale_family},
      {"http://www.xingfujie.cn/p/1.html", "幸福街", &collect_site_wholesale_family},
      {"http://www.bao66.cn/p/1.html", "包牛牛", &collect_site_wholesale_family},
      {"http://www.hznzcn.com/product-1.html", "杭州女装网", &collect_site_hznz},
      {"http://www.sooxie.com/item/1.html", "搜鞋网", &collect_site_sooxie},
      {"http://www.mmgg.cn/goods/1.html", "美美淘品", &collect_site_mmgg},
      {"http://www.juanpi.com/deal/1", "卷皮", &collect_site_juanpi},
      {"http://www.zhe800.com/ju_deal/1", "折800", &collect_site_zhe800},
      {"http://product.suning.com/1/2.html", "苏宁", &collect_site_suning},
      // A JD address that also names Paipai goes by the earlier row.
      {"http://item.jd.com/1.html?from=paipai.com", "京东", &collect_site_jd},
  };
  // Pointers into one vector compare by position, so `previous` tracks how far through the table
  // the last match was.
  const SourceSiteRow* previous = nullptr;
  for (const Case& c : cases) {
    const SourceSiteMatch match = source_site_match(table, c.address);
    // `ASSERT` rather than `EXPECT`, because the next lines dereference `match.test` and
    // `match.row`.
    ASSERT_NE(match.row, nullptr) << c.address;
    EXPECT_EQ(match.test->site_name, c.site_name) << c.address;
    EXPECT_EQ(match.row->parser, c.parser) << c.address;
    // The rows stand in the table in this order.
    if (previous != nullptr && c.address.find("from=") == std::string::npos) {
      EXPECT_GE(match.row, previous) << c.address;
    }
    previous = match.row;
  }
}

// Members are built in declaration order, not in the order of the initializer list. `sites` exists
// before `transport` reads its settings, `clock` before `cookies`, and `hosts` before `table`. The
// constructor body uses `temp`, which is already built by then even though it is declared last.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch()
      : sites(fakes::wholesale_certificate_names()),
        transport(sites.transport_settings()),
        relay([](std::string_view, std::string_view, std::string_view, std::string_view) {
                // Every relay request gets the text "0" with no other fields. The endpoint lies
                // under the reserved .invalid domain, so nothing relayed can reach a real host.
                return web::RequestAnswer{"0", {}};
              },
              [] { return RelayEndpoint{"http://service.tavrilo.invalid/", "zqvapp/"}; }) {
    // The codec is set up once, before any dispatch uses it.
    gzip.gzip_codec_init();
    // Parsers put their temporary pictures inside this test's own temp folder.
    settings.picture_temp_folder = (temp.path() / "pictures").string();
    settings.pictures.small_picture_filtering = false;
    // Gives the fake Taobao host the pages of `item`, so any line that resolves to a Taobao
    // address gets an item page to parse.
    fakes::install_taobao(sites, item);
  }

  // Takes the line by reference, because `collect_dispatch_url` rewrites it and some tests read it
  // back. A default `stop_token` has no stop state and never reports a stop. The services are
  // built fresh for each call, and the hand-over callback copies every collected item into
  // `items`.
  DispatchResult dispatch(std::string& line, std::stop_token stop = {}) {
    ParserServices parser{{transport, cookies, {}, &boxes}, hosts, relay, settings, observer,
                          [this](CollectedItem& collected) { items.push_back(collected); }, stop};
    DispatchServices services{parser, gzip, table};
    return collect_dispatch_url(line, CollectMode::Collect, services);
  }
  // For tests that pass temporaries and ignore the rewritten line.
  DispatchResult dispatch_copy(std::string line) { return dispatch(line); }

  // Every box shown must carry the title "提示" and `kDispatchBoxStyle`. The texts come back in the
  // order the seller was asked.
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& asked : boxes.asked()) {
      EXPECT_EQ(asked.title, "提示");
      EXPECT_EQ(asked.style, kDispatchBoxStyle);
      texts.push_back(asked.text);
    }
    return texts;
  }

  fakes::TaobaoItem item;
  fakes::FakeSourceSites sites;
  platform::ManualClock clock;
  platform::CookieStore cookies{clock};
  platform::HttpTransport transport;
  platform::Hosts hosts;
  web::GzipCodec gzip;
  PageRelay relay;
  ParserSettings settings;
  test::RecordingObserver observer;
  std::vector<CollectedItem> items;
  std::vector<SourceSiteRow> table = source_site_table(hosts);
  platform::ScriptedSellerPort boxes;  // the seller waiting on the requests
  tavrilo::test::TempFolder temp;
};

// Each refused case shows exactly one box whose text equals `result.message`. No parser runs for
// any of them: `items` stays empty and the Taobao host gets no request. The wholesale page links
// only to a non-Taobao shop, so the 17zwd line has no Taobao link to follow.
TEST_F(Dispatch, RefusedLinesAreBoxedAndNothingIsParsed) {
  ASSERT_TRUE(sites.ok());
  sites.answer(fakes::kWholesaleLinkHost, "/item.htm",
               fakes::text_answer(fakes::wholesale_link_page("http://shop.example.com/1")));
  struct Case {
    const char* name;
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"blanks", "   ", "请填写商品网址"},
      {"a wholesale page without a Taobao link", "http://www.17zwd.com/item.htm?GID=1", "没有获取到商品信息，请使用淘宝链接"},
      {"an unknown site", "http://www.example.com/item/1===taobao.com", "请填写正确的商品网址"},
      {"an unknown site whose data names JD", "http://www.example.com/1.html===0===jd.com", "请填写正确的商品网址"},
  };
  for (const Case& c : cases) {
    // Boxes pile up across the cases, so each case counts only the one it adds.
    const std::size_t before = boxes.asked().size();
    const DispatchResult result = dispatch_copy(c.line);
    EXPECT_EQ(result.status, DispatchStatus::refused) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name << ": " << readable(result.message);
    ASSERT_EQ(boxes.asked().size(), before + 1) << c.name;
    EXPECT_EQ(box_texts().back(), c.message) << c.name << ": " << readable(box_texts().back());
  }
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(sites.request_count(fakes::kTaobaoItemHost), 0u);
}

TEST_F(Dispatch, SellersDataTravelsWithTheResolvedLineToTheParser) {
  ASSERT_TRUE(sites.ok());
  sites.answer(fakes::kWholesaleLinkHost, "/item.htm",
               fakes::text_answer(fakes::wholesale_link_page("https://item.taobao.com/item.htm?id=520123456789")));
  std::string line = " http://www.17zwd.com/item.htm?GID=1===66===自定标题 ";
  const DispatchResult result = dispatch(line);
  EXPECT_EQ(result.status, DispatchStatus::parsed);
  EXPECT_EQ(result.outcome, CollectOutcome::handed_over);
  EXPECT_EQ(result.site_name, "淘宝");
  // The parser is handed the resolved line and leaves its address part in it.
  EXPECT_EQ(line, "http://item.taobao.com/item.htm?id=520123456789&");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "自定标题") << readable(items[0].title);
  EXPECT_EQ(items[0].price, "66");
  EXPECT_EQ(boxes.asked().size(), 0u);
  const auto asked = sites.requests(fakes::kTaobaoItemHost, "/item.htm");
  ASSERT_EQ(asked.size(), 1u);
  // The Taobao host was asked exactly once, with the query the resolved line carried.
  EXPECT_EQ(asked[0].query, "id=520123456789&");
}

// Both 59pi goods pages link onward: /goods/1 to a Taobao item, and /goods/2 back to a 59pi /tb/
// page.
TEST_F(Dispatch, FiftyNinePiLinksReachTheirRows) {
  ASSERT_TRUE(sites.ok());
  sites.answer(fakes::k59piHost, "/goods/1",
               fakes::text_answer(fakes::pi59_item_page("http://item.taobao.com/item.htm?id=520123456789")));
  sites.answer(fakes::k59piHost, "/goods/2", fakes::text_answer(fakes::pi59_item_page("http://www.59pi.com/tb/2.html")));
  sites.answer(fakes::k59piHost, "/tb/2.html", fakes::text_answer("<html>no item here</html>"));

  // A 59pi goods page that links to Taobao yields one item.
  const DispatchResult to_taobao = dispatch_copy("http://www.59pi.com/goods/1");
  EXPECT_EQ(to_taobao.outcome, CollectOutcome::handed_over);
  EXPECT_EQ(items.size(), 1u);

  // A link back into 59pi goes to the Taobao parser through the 59pi row; its page is no
  // Taobao page, so the line is logged and nothing is handed over.
  const DispatchResult into_59pi = dispatch_copy("http://www.59pi.com/goods/2");
  EXPECT_EQ(into_59pi.status, DispatchStatus::parsed);
  EXPECT_EQ(into_59pi.outcome, CollectOutcome::failed);
  // The linked 59pi page was fetched exactly once, and no second item appeared.
  EXPECT_EQ(sites.request_count(fakes::k59piHost, "/tb/2.html"), 1u);
  EXPECT_EQ(items.size(), 1u);
}

// The 59pi page links to a shop of no known site. That gives `no_site`, with no box and one log
// line. The line logged is the resolved address with the seller's "===1" still on it.
TEST_F(Dispatch, ResolvedLineOfNoSiteIsLoggedNotBoxed) {
  sites.answer(fakes::k59piHost, "/goods/3", fakes::text_answer(fakes::pi59_item_page("http://shop.example.com/9")));
  const DispatchResult result = dispatch_copy("http://www.59pi.com/goods/3===1");
  EXPECT_EQ(result.status, DispatchStatus::no_site);
  EXPECT_EQ(boxes.asked().size(), 0u);
  ASSERT_EQ(observer.log.size(), 1u);
  EXPECT_EQ(observer.log[0], "采集失败：http://shop.example.com/9===1") << readable(observer.log[0]);
}

TEST_F(Dispatch, OneAddressOfEachSiteGivesOneItemEach) {
  ASSERT_TRUE(sites.ok());
  fakes::install_tmall(sites, fakes::TmallItem{});
  fakes::install_alibaba(sites, fakes::AlibabaItem{});
  fakes::install_mogujie(sites, fakes::MogujieItem{});
  fakes::install_meilishuo(sites, fakes::MeilishuoItem{});
  // Each address comes from its site's default fake item, which the lines above installed.
  const std::string lines[] = {
      fakes::tmall_item_address(fakes::TmallItem{}),
      fakes::alibaba_item_address(fakes::AlibabaItem{}),
      fakes::mogujie_item_address(fakes::MogujieItem{}),
      fakes::meilishuo_item_address(fakes::MeilishuoItem{}),
  };
  std::vector<std::string> site_names;
  for (const std::string& line : lines) {
    const DispatchResult result = dispatch_copy(line);
    EXPECT_EQ(result.status, DispatchStatus::parsed) << line;
    EXPECT_EQ(result.outcome, CollectOutcome::handed_over) << line;
    site_names.push_back(result.site_name);
  }
  // Site names come back in the order of the lines.
  EXPECT_EQ(site_names, (std::vector<std::string>{"天猫", "阿里", "蘑菇街", "美丽说"}));
  ASSERT_EQ(items.size(), 4u);
  for (const CollectedItem& collected : items) {
    EXPECT_FALSE(collected.title.empty()) << readable(collected.site_name);
    EXPECT_FALSE(collected.cover_pictures.empty()) << readable(collected.site_name);
  }
  EXPECT_EQ(boxes.asked().size(), 0u);
}

// The stop is already requested before dispatch. The result is `stopped`, and the wholesale link
// host is never asked, so the stop is seen before the page would be resolved.
TEST_F(Dispatch, StoppedWorkerShowsNoBox) {
  std::stop_source stop;
  stop.request_stop();
  std::string line = "http://www.17zwd.com/item.htm?GID=1";
  EXPECT_EQ(dispatch(line, stop.get_token()).status, DispatchStatus::stopped);
  EXPECT_EQ(boxes.asked().size(), 0u);
  EXPECT_EQ(sites.request_count(fakes::kWholesaleLinkHost), 0u);
}

// A Suning line with blanks and seller's data: the price 199 and title after "===" reach the item.
TEST_F(Dispatch, ASellersLineOfAShopSiteReachesItsParserWithItsData) {
  ASSERT_TRUE(sites.ok());
  // Installs the shop sites' fake pages, among them the page at `kSuningAddress`.
  fakes::install_shop_sites(sites);
  // Appended in place: GCC 12 at -O3 takes the concatenation of temporaries here for a copy
  // out of bounds (a false -Warray-bounds).
  std::string line = " ";
  line.append(fakes::kSuningAddress).append("===199===自定标题 ");
  const DispatchResult result = dispatch(line);
  EXPECT_EQ(result.status, DispatchStatus::parsed);
  EXPECT_EQ(result.outcome, CollectOutcome::handed_over);
  EXPECT_EQ(result.site_name, "苏宁");
  // Both the blanks and the "===" data are gone, leaving only the Suning address.
  EXPECT_EQ(line, fakes::kSuningAddress);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].site_name, "苏宁");
  EXPECT_EQ(items[0].price, "199");
  EXPECT_EQ(items[0].title, "自定标题");
}

}  // namespace
}  // namespace tavrilo::collect
