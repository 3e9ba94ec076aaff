/*
 * Drives collect_with_site with a hand-built SiteTable against the fake source sites. The table
 * covers address rewriting, site-name choice, and cutting the title, both prices, covers, colours,
 * item number and description pictures. The finished item is handed to a callback that stores it
 * in `items`. PlainSite connects a transport to the fake sites and adds a relay that only counts
 * its calls and always answers "0". It also holds a recording observer and settings with
 * small-picture filtering off. `serve` places a page at the one path the rewritten address
 * reaches. A separate table checks which fetched pages count as failures.
 */
#include "collect/site_parser.h"

#include "collect/recording_observer.h"
#include "fakes/fake_source_sites.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/hosts.h"
#include "support/temp_folder.h"
#include "web/encoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrilo::collect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A plain site of the second kind: UTF-8 pages, no relay marker, a second price that
// replaces whenever it is written, pictures and description on the item page, no property
// table, an item number on the page, a rewritten host and a site name chosen by address.
SiteTable plain_site() {
  SiteTable site;
  site.site_name = "样例站";
  site.page_conversion = web::kConvertUtf8;
  site.second_price_rule = SecondPriceRule::not_empty;
  site.cuts.title = {"<h1>", "</h1>"};
  site.cuts.price = {"<em class=\"price\">", "</em>"};
  site.cuts.second_price = {"<b class=\"promo\">", "</b>"};
  site.cuts.covers.block_left = {"<div id=\"gallery\">"};
  site.cuts.covers.block_right = "</div>";
  // The rewrite runs on the cut block before entries are taken. It turns the "//" cover into an
  // http address, while "/local/2.jpg" is later dropped as unusable.
  site.cuts.covers.rewrites = {{"src=\"//", "src=\"http://"}};
  site.cuts.covers.entry = {"src=\"", "\""};
  site.cuts.description.block_left = {"<div id=\"desc\">"};
  site.cuts.description.block_right = "</div>";
  site.cuts.description.entry = {"src=\"", "\""};
  site.cuts.colours.block_left = {"<p class=\"colours\">"};
  site.cuts.colours.block_right = "</p>";
  site.cuts.colours.entry = {"<i>", "</i>"};
  // Duplicates are kept, so "红色" appears twice in the collected colours.
  site.cuts.colours.dedupe = false;
  // The site has no property table, so this single "无:无" entry becomes the item's properties.
  site.cuts.properties_when_none = "无:无";
  site.cuts.item_number_source = ItemNumberSource::page;
  site.cuts.item_number = {"编号：", "<"};
  site.filtering_caption = false;
  site.rewrite_address = [](std::string_view address) {
    std::string out(address);
    if (out.rfind("http://m.sample.cn/", 0) == 0) out.replace(7, 1, "www");
    return out;
  };
  site.site_name_for = [](std::string_view address) {
    // An address holding "kids" gets the children's-wear site name. Every other address gets the
    // plain one.
    return std::string(address.find("kids") != std::string_view::npos ? "样例童装" : "样例站");
  };
  return site;
}

std::string plain_page(const std::string& price, const std::string& promo) {
  std::string page = "<html><h1>童装/外套</h1><em class=\"price\">" + price + "</em>";
  // Without a promo price, no second-price block exists for the cut to find.
  if (!promo.empty()) page += "<b class=\"promo\">" + promo + "</b>";
  page +=
      "<div id=\"gallery\"><img src=\"//pic.sample.cn/1.jpg\"><img src=\"/local/2.jpg\"></div>"
      "<p class=\"colours\"><i>红色</i><i>红色</i></p><span>编号：K-7</span>"
      "<div id=\"desc\"><img src=\"http://pic.sample.cn/d1.jpg\"><img src=\"http://pic.sample.cn/d2.jpg\">"
      "<img src=\"http://pic.sample.cn/d3.jpg\"></div></html>";
  // The page is written in GBK source text and served as UTF-8, matching the table's page
  // conversion.
  return web::utf8_from_gbk(page);
}

class PlainSite : public ::testing::Test {
 protected:
  PlainSite() : transport(sites.transport_settings()) {
    settings.pictures.small_picture_filtering = false;
    settings.picture_temp_folder = (temp.path() / "pictures").string();
  }

  CollectOutcome collect(std::string line) {
    // The services are built again on each call. Their callback copies every handed-over item into
    // `items`.
    ParserServices services{{transport, cookies}, hosts, relay, settings, observer,
                            [this](CollectedItem& item) { items.push_back(item); }, {}};
    return collect_with_site(site, line, CollectMode::Collect, services);
  }

  void serve(const std::string& page) {
    sites.answer("www.sample.cn", "/kids/1.html", fakes::text_answer(page, "text/html; charset=utf-8"));
  }

  SiteTable site = plain_site();
  fakes::FakeSourceSites sites;
  platform::ManualClock clock;
  platform::CookieStore cookies{clock};
  platform::HttpTransport transport;
  platform::Hosts hosts;
  int relay_calls = 0;
  // The endpoint is null. The exchange only counts how often it is called.
  PageRelay relay{[this](auto, auto, auto, auto) {
                    ++relay_calls;
                    return web::RequestAnswer{"0", {}};
                  },
                  nullptr};
  ParserSettings settings;
  test::RecordingObserver observer;
  std::vector<CollectedItem> items;
  tavrilo::test::TempFolder temp;
};

TEST_F(PlainSite, PageWithoutRelayMarkerIsReadAsItCame) {
  serve(plain_page("58.00", ""));
  ASSERT_EQ(collect("http://m.sample.cn/kids/1.html"), CollectOutcome::handed_over);
  EXPECT_EQ(sites.request_count("www.sample.cn", "/kids/1.html"), 1u);
  EXPECT_EQ(relay_calls, 0);
  const CollectedItem& got = items.at(0);
  EXPECT_EQ(got.site_name, "样例童装");
  // The "/" is removed from "童装/外套", as file-name cleaning does.
  EXPECT_EQ(got.title, "童装外套");
  EXPECT_EQ(got.price, "58");
  EXPECT_EQ(got.item_code, "K-7");
  EXPECT_THAT(got.cover_pictures, ElementsAre("http://pic.sample.cn/1.jpg"));
  EXPECT_THAT(got.colours, ElementsAre("红色", "红色"));
  EXPECT_THAT(got.properties, ElementsAre("无:无"));
  // Three description pictures split 2 and 1: two go to effect pictures and one to detail
  // pictures.
  EXPECT_THAT(got.effect_pictures, ElementsAre("http://pic.sample.cn/d1.jpg", "http://pic.sample.cn/d2.jpg"));
  EXPECT_THAT(got.detail_pictures, ElementsAre("http://pic.sample.cn/d3.jpg"));
  // Filtering captions are off, and no button caption is reported.
  EXPECT_THAT(observer.captions, IsEmpty());
}

TEST_F(PlainSite, AnyWrittenSecondPriceReplacesUnderTheRule) {
  struct Case {
    const char* name;
    bool discount_on;
    std::string price, promo, expected;
  };
  // A price whose whole part is zero reads the second price even with discounts off. Under
  // `not_empty`, a written "0.00" also replaces the first price.
  const Case cases[] = {
      {"discounts off, whole price: first stays", false, "58.00", "45.00", "58"},
      {"discounts off, price below one: second read", false, "0.50", "45.00", "45"},
      {"discounts on: second read", true, "58.00", "45.00", "45"},
      {"a written zero replaces too", true, "58.00", "0.00", "0"},
      {"no second price: first stays", true, "58.00", "", "58"},
  };
  for (const Case& c : cases) {
    settings.collect_discount_price_on = c.discount_on;
    // Each case serves the page again at the same path, replacing the previous answer.
    serve(plain_page(c.price, c.promo));
    items.clear();
    ASSERT_EQ(collect("http://www.sample.cn/kids/1.html"), CollectOutcome::handed_over) << c.name;
    EXPECT_EQ(items.at(0).price, c.expected) << c.name;
  }
}

TEST_F(PlainSite, FailedPageIsNotRelayedWithoutAMarker) {
  serve("");
  EXPECT_EQ(collect("http://www.sample.cn/kids/1.html"), CollectOutcome::failed);
  EXPECT_EQ(relay_calls, 0);
  // An empty page is requested twice. It is never relayed because the table has no marker, and one
  // failure line is logged.
  EXPECT_EQ(sites.request_count("www.sample.cn", "/kids/1.html"), 2u);
  EXPECT_THAT(observer.log, ElementsAre("采集失败：http://www.sample.cn/kids/1.html"));
  EXPECT_THAT(items, IsEmpty());
}

TEST(SiteParser, FailurePagesAreRecognised) {
  struct Case {
    std::string page, marker;
    bool failure;
  };
  // Empty, blank, "0" with or without surrounding blanks, and the timeout answer are all failures.
  // With a non-empty marker, a page lacking it fails too, while an empty marker accepts any other
  // page.
  const Case cases[] = {
      {"", "", true},
      {"   ", "", true},
      {"0", "", true},
      {" 0 ", "", true},
      {std::string(web::kTimeoutAnswer), "", true},
      {"<html>item</html>", "淘宝网", true},
      {"<html>淘宝网</html>", "淘宝网", false},
      {"<html>any page</html>", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(page_is_failure(c.page, c.marker), c.failure) << test::readable(c.page);
}

}  // namespace
}  // namespace tavrilo::collect
