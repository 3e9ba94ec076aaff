/*
 * Tests the Taobao parser in two layers. First come the page-level helpers (markers, choice-list
 * cuts, item id, description address, discount price) on strings alone. Then collect_site_taobao
 * runs end to end against fake item, discount, description and picture hosts on 127.0.0.1.
 * TaobaoCollect installs one default item and routes maker.example to a fake maker service. Each
 * test either answers the relay through a recording callable or points relay_in_use at
 * maker_relay, the real exchange over HTTP. Tests then inspect the handed-over items, the
 * observer's log, captions and logins, the requests each fake host received, and the relay
 * payloads.
 */
#include "collect/sites/taobao.h"
#include "collect/sites/taobao_site.h"

#include "collect/recording_observer.h"
#include "fakes/fake_maker_service.h"
#include "fakes/fake_source_sites.h"
#include "picture/picture_filter.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/hosts.h"
#include "platform/paths.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace tavrilo::collect {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using test::readable;

// ---- the page alone ------------------------------------------------------------------------

TEST(TaobaoPage, EscapedMarkersAreTheGbkTexts) {
  // The markers are written as escapes so that the fuzz build searches for the same bytes.
  EXPECT_EQ(kTaobaoSiteName, "淘宝");
  EXPECT_EQ(kTaobaoRelayMarker, "淘宝网");
  EXPECT_EQ(kTaobaoLoginMarker, "J_SubmitStatic\">登　录</button>\r");
  EXPECT_EQ(kTaobaoPasswordMarker, "J_PwdV\">为保障安全，请确认密码:</label>");
  EXPECT_EQ(kTaobaoTitleRight, "-淘宝网</title>");
  // The cut table is checked through one entry of each kind: a plain left marker, the first block
  // marker of the colour and size lists, and the target of the first property rewrite.
  EXPECT_EQ(taobao_page_cuts().item_number.left, "货号:");
  EXPECT_EQ(taobao_page_cuts().colours.block_left.front(), "<ul data-property=\"颜色");
  EXPECT_EQ(taobao_page_cuts().sizes.block_left.front(), "<ul data-property=\"尺码");
  EXPECT_EQ(taobao_page_cuts().properties.rewrites.front().to, ":其他</li>");
}

TEST(TaobaoPage, ChoiceListsAreNamedColourAndSize) {
  struct Case {
    const char* name;
    std::string colour_list, size_list;
    std::vector<std::string> colours, sizes;
  };
  const std::vector<std::string> colours = {"酒红色", "黑色", "白色"};
  const std::vector<std::string> sizes = {"S", "M", "L"};
  // Each case names the two lists on the fake item and expects where their values land. In the
  // last case the first list is not a colour list, so its values are read as sizes: cut.sizes
  // holds the colour values and cut.colours stays empty.
  const Case cases[] = {
      {"颜色分类 and 尺码", "颜色分类", "尺码", colours, sizes},
      {"主要颜色 and 尺寸", "主要颜色", "尺寸", colours, sizes},
      {"any other second list is read as sizes", "颜色", "鞋码", colours, sizes},
      // Every list but the colour list is named a size list; the first of them is read.
      {"a first list that is no colour list is read as sizes", "套餐", "尺码", {}, colours},
  };
  for (const Case& c : cases) {
    fakes::TaobaoItem item;
    item.colour_list_name = c.colour_list;
    item.size_list_name = c.size_list;
    const PageCut cut = cut_item_page(fakes::taobao_item_page(item), taobao_page_cuts());
    EXPECT_EQ(cut.colours, c.colours) << c.name << ": " << readable(cut.colours);
    EXPECT_EQ(cut.sizes, c.sizes) << c.name << ": " << readable(cut.sizes);
  }
}

TEST(TaobaoPage, ItemIdAndDescriptionAddressInEachForm) {
  fakes::TaobaoItem item;
  // 520123456789 is the default fake item's id. Every later address and query in this file is
  // built from it.
  EXPECT_EQ(collect_taobao_item_id(fakes::taobao_item_page(item)), "520123456789");
  for (const auto form : {fakes::TaobaoDescriptionForm::dynamic_script, fakes::TaobaoDescriptionForm::api_item_desc,
                          fakes::TaobaoDescriptionForm::protocol_test, fakes::TaobaoDescriptionForm::none}) {
    // For each description form, including none, the address read from the page must equal the one
    // the fake item generator would write for that form.
    item.description_form = form;
    EXPECT_EQ(collect_taobao_description_address(fakes::taobao_item_page(item)), fakes::taobao_description_address(item))
        << static_cast<int>(form);
  }
}

TEST(TaobaoPage, DescriptionAddressesThatAreNoWebAddressesAreRefused) {
  // Each fragment must give an empty address: a bare path, a file scheme, user info before the
  // host, a line break inside the address, and an address with no closing quote.
  for (const char* page : {
           "\"apiItemDesc\":\"/etc/passwd\"",
           "\"apiItemDesc\":\"file:///etc/passwd\"",
           "\"apiItemDesc\":\"//user@evil.example/desc\"",
           "config.dynamicScript(\"a\", \"//dsc.taobaocdn.com/d\r\nX: 1\", \"b\")",
           "config.dynamicScript(\"//dsc.taobaocdn.com/only\")",  // no quote after the address
       }) {
    EXPECT_EQ(collect_taobao_description_address(page), "") << page;
  }
  EXPECT_EQ(collect_taobao_description_address("\"apiItemDesc\":\"http://desc.alicdn.com/d\""),
            "http://desc.alicdn.com/d");
  // Without "http://" every "//" is given one, which spoils an https address.
  EXPECT_EQ(collect_taobao_description_address("\"apiItemDesc\":\"https://desc.alicdn.com/d\""), "");
}

TEST(TaobaoPage, DiscountPriceComesFromTheLoginPromotionBlock) {
  // The price is returned as text, unchanged: "99.00" stays "99.00". Both an empty price and
  // "0.00" give the empty string.
  EXPECT_EQ(taobao_discount_price_from_answer(fakes::taobao_discount_answer("99.00")), "99.00");
  EXPECT_EQ(taobao_discount_price_from_answer(fakes::taobao_discount_answer("")), "");
  EXPECT_EQ(taobao_discount_price_from_answer(fakes::taobao_discount_answer("0.00")), "");
  // Fields after the price in the loginPromotion block do not disturb the read.
  EXPECT_EQ(taobao_discount_price_from_answer("{\"loginPromotion\":{\"price\":\"12.5\",\"start\":1}"), "12.5");
  EXPECT_EQ(taobao_discount_price_from_answer(""), "");
}

// ---- the parser through the fake sites -----------------------------------------------------

constexpr std::string_view kChromeAgent =
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/38.0.2125.122 Safari/537.36";

// The source sites and the maker's service (reached as maker.example) on 127.0.0.1. Most
// tests stand in for the relay exchange with a callable; maker_relay is the real one.
class TaobaoCollect : public ::testing::Test {
 protected:
  // Both routes must be known when transport is built: sites and maker_server are declared before
  // transport, so transport_settings() can read them here. The default item is installed before
  // any test changes item and installs it again.
  TaobaoCollect()
      : transport(transport_settings()),
        relay(
            [this](std::string_view, std::string_view, std::string_view, std::string_view payload) {
              relay_payloads.emplace_back(payload);
              return web::RequestAnswer{relay_answer, {}};
            },
            [] { return RelayEndpoint{"http://service.tavrilo.invalid/", "zqvapp/"}; }) {
    settings.picture_temp_folder = (temp.path() / "pictures").string();
    fakes::install_taobao(sites, item);
    maker.attach(maker_server);
  }

  // The maker server's route for maker.example:80 is put ahead of the fake sites' routes in
  // connect_to.
  platform::TransportSettings transport_settings() const {
    platform::TransportSettings settings = sites.transport_settings();
    settings.connect_to.insert(settings.connect_to.begin(), maker_server.connect_to("maker.example", 80));
    return settings;
  }

  // collect copies the line. collect_line takes it by reference, so a test can see how the parser
  // rewrites it.
  CollectOutcome collect(std::string line, CollectMode mode = CollectMode::Collect, std::stop_token stop = {}) {
    return collect_line(line, mode, stop);
  }
  // The relay is reached through relay_in_use, so a test switches to the real maker exchange just
  // by repointing it before collecting.
  CollectOutcome collect_line(std::string& line, CollectMode mode = CollectMode::Collect, std::stop_token stop = {}) {
    ParserServices services{{transport, cookies}, hosts, *relay_in_use, settings, observer,
                            [this](CollectedItem& collected) { items.push_back(collected); }, stop};
    return collect_site_taobao(line, mode, services);
  }

  std::string address() const { return fakes::taobao_item_address(item); }

  // The paths asked for on the picture host.
  std::set<std::string> picture_requests() const {
    std::set<std::string> paths;
    for (const auto& r : sites.requests(fakes::kTaobaoPictureHost)) paths.insert(r.path);
    return paths;
  }

  fakes::TaobaoItem item;
  fakes::FakeSourceSites sites;
  fakes::FakeMakerService maker;  // outlives the server that calls it
  fakes::FakeServer maker_server;
  platform::ManualClock clock;
  platform::CookieStore cookies{clock};
  platform::HttpTransport transport;
  // maker_relay goes through requests, exchange and random, all declared above it, so the real
  // relay posts over the same transport and cookie store the parser uses.
  web::RequestServices requests{transport, cookies};
  platform::Random random{5};
  web::MakerServiceExchange exchange{web::MakerServiceSettings{}, web::maker_service_post(requests), random};
  PageRelay maker_relay{relay_exchange(exchange), [] { return RelayEndpoint{"http://maker.example/", "zqvapp/"}; }};
  platform::Hosts hosts;
  std::string relay_answer = "0";
  std::vector<std::string> relay_payloads;
  PageRelay relay;
  // Points at the recording relay unless a test repoints it.
  const PageRelay* relay_in_use = &relay;
  ParserSettings settings;
  test::RecordingObserver observer;
  std::vector<CollectedItem> items;
  tavrilo::test::TempFolder temp;
};

// The file names that the picture preparation wrote, in order.
std::vector<std::string> file_names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) {
    EXPECT_TRUE(std::filesystem::exists(platform::fs_path(p))) << readable(p);
    names.push_back(std::filesystem::path(p).filename().string());
  }
  return names;
}

TEST_F(TaobaoCollect, ItemPageGivesTheExpectedItem) {
  ASSERT_TRUE(sites.ok());
  // The default item carries the relay marker and a discount price of 99.00 against a page price
  // of 128.00. The collect therefore succeeds without the relay, and the discount service's price
  // wins.
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  ASSERT_EQ(items.size(), 1u);
  const CollectedItem& got = items[0];
  struct Row {
    const char* field;
    std::string actual, expected;
  };
  // Prices are stored without trailing zeros: the service's "99.00" becomes "99".
  const Row texts[] = {
      {"site name", got.site_name, "淘宝"},
      {"picture extension", got.picture_extension, "jpg"},
      {"title", got.title, "春季新款女装 连衣裙长袖修身"},
      {"subtitle", got.subtitle, ""},
      {"description", got.description, ""},
      {"price (the discount service's)", got.price, "99"},
      {"tags", got.tags, ""},
      {"item number", got.item_code, "A-2016-01"},
      {"size table", got.size_table_text, ""},
  };
  for (const Row& r : texts) EXPECT_EQ(r.actual, r.expected) << r.field << ": " << readable(r.actual);
  EXPECT_EQ(got.mode, CollectMode::Collect);

  struct ListRow {
    const char* field;
    std::vector<std::string> actual, expected;
  };
  // Prepared pictures get names of the form "original name_index.jpg". With no splitting each
  // picture yields index 0, so d1.jpg becomes d1.jpg_0.jpg.
  const ListRow lists[] = {
      {"covers", got.cover_pictures,
       {"http://img.alicdn.com/bao/uploaded/i1/cover1.jpg", "http://img.alicdn.com/bao/uploaded/i2/cover2.jpg"}},
      // The third colour names /etc/passwd as its picture: it is no address and is left out.
      {"colour pictures", got.colour_pictures,
       {"http://img.alicdn.com/bao/uploaded/i3/red.jpg", "http://img.alicdn.com/bao/uploaded/i4/black.jpg"}},
      {"colours", got.colours, {"酒红色", "黑色", "白色"}},
      {"sizes", got.sizes, {"S", "M", "L"}},
      {"properties", got.properties, {"品牌:其它/other", "货号: A-2016-01", "风格:其他", "面料:棉"}},
      // The icon is filtered out; "bad name.jpg" is no address; d1 appears once.
      {"wearing effect", file_names(got.effect_pictures), {"d1.jpg_0.jpg", "long.jpg_0.jpg"}},
      {"workmanship", file_names(got.detail_pictures), {"d2.png_0.jpg", "d3.jpeg_0.jpg"}},
      {"product introduction", got.intro_pictures, {}},
      {"overall style", got.style_pictures, {}},
      {"size chart", got.size_chart_pictures, {}},
  };
  for (const ListRow& r : lists) EXPECT_EQ(r.actual, r.expected) << r.field << ": " << readable(r.actual);

  // Only the description's pictures were fetched, each once; nothing of the machine was read.
  EXPECT_EQ(picture_requests(), (std::set<std::string>{"/imgextra/i1/d1.jpg", "/imgextra/i2/long.jpg",
                                                       "/imgextra/i3/icon.gif", "/imgextra/i4/d2.png",
                                                       "/imgextra/i5/d3.jpeg"}));
  EXPECT_TRUE(relay_payloads.empty());
  EXPECT_THAT(observer.log, IsEmpty());
  // Exactly one caption is posted, in the mode the line was collected with.
  EXPECT_THAT(observer.captions, ElementsAre(std::pair{CollectMode::Collect, std::string("正在过滤杂图")}));
}

TEST_F(TaobaoCollect, DiscountServiceIsAskedByThePriceRule) {
  struct Case {
    const char* name;
    bool discount_on;
    std::string page_price, discount_price, extras;
    std::string price;
    std::size_t service_requests;
  };
  // The service is skipped only when discounts are off and the page price is at least one. For
  // example, a page price of 0.50 is below one, so the service is asked and its 99.00 becomes
  // "99". A seller's price after "===" beats both. "12|5" is read as a number up to the bar,
  // giving "12".
  const Case cases[] = {
      {"discounts on: the service's price wins", true, "128.00", "99.00", "", "99", 1},
      {"discounts off: the page's price, no request", false, "128.00", "99.00", "", "128", 0},
      {"discounts off, price below one: asked anyway", false, "0.50", "99.00", "", "99", 1},
      {"discounts off, price 0: asked anyway", false, "0", "88.50", "", "88.5", 1},
      {"no discount price: the page's stays", true, "128.00", "", "", "128", 1},
      {"the seller's price wins over both", true, "128.00", "99.00", "===9.90", "9.9", 1},
      {"the seller's price enters as a number", true, "128.00", "99.00", "===12|5", "12", 1},
  };
  for (const Case& c : cases) {
    item.price = c.page_price;
    item.discount_price = c.discount_price;
    fakes::install_taobao(sites, item);
    settings.collect_discount_price_on = c.discount_on;
    // The fake sites keep counting across cases, so each case measures only its own requests
    // against this snapshot.
    const std::size_t before = sites.request_count(fakes::kTaobaoDetailSkipHost);
    items.clear();
    ASSERT_EQ(collect(address() + c.extras), CollectOutcome::handed_over) << c.name;
    EXPECT_EQ(items.at(0).price, c.price) << c.name;
    EXPECT_EQ(sites.request_count(fakes::kTaobaoDetailSkipHost) - before, c.service_requests) << c.name;
  }
  const auto asked = sites.requests(fakes::kTaobaoDetailSkipHost);
  ASSERT_FALSE(asked.empty());
  // The query is built from the page's item id, and the Referer names the same id.
  EXPECT_EQ(asked[0].query, "itemId=520123456789&modules=qrcode,viewer,price,contract,duty,xmpPromotion,dynStock,"
                            "delivery,upp,sellerDetail,activity,fqg,zjys,amountRestriction,coupon"
                            "&callback=onSibRequestSuccess");
  EXPECT_EQ(asked[0].header("Referer"),
            "https://item.taobao.com/item.htm?spm=a217f.60188.235773.10.9fq4Nm&id=520123456789");
  // The timed request goes first here.
  EXPECT_EQ(asked[0].header("User-Agent"), web::kAgentTimedRequest);
}

TEST_F(TaobaoCollect, DiscountServiceTriesThePlainRequestAfterABlankTimedAnswer) {
  // The discount endpoint answers blank first and then 77.00. The parser retries with the plain
  // request agent and the same Referer, and the price becomes "77".
  sites.answer_in_turn(fakes::kTaobaoDetailSkipHost, "/service/getData/1/p2/item/detail/sib.htm",
                       {fakes::text_answer(""), fakes::text_answer(fakes::taobao_discount_answer("77.00"))});
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(items.at(0).price, "77");
  const auto asked = sites.requests(fakes::kTaobaoDetailSkipHost);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].header("User-Agent"), web::kAgentTimedRequest);
  EXPECT_EQ(asked[1].header("User-Agent"), web::kAgentSyncRequest);
  EXPECT_EQ(asked[1].header("Referer"), asked[0].header("Referer"));
}

TEST_F(TaobaoCollect, ItemIdThatIsNotAllDigitsNeverReachesTheService) {
  // An id with a line break is not all digits, so the discount service is never asked and the page
  // price 128 stays.
  fakes::TaobaoItem hostile = item;
  hostile.id = "52\r\nX-Evil: 1";
  sites.answer(fakes::kTaobaoItemHost, "/item.htm", fakes::text_answer(fakes::taobao_item_page(hostile)));
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(sites.request_count(fakes::kTaobaoDetailSkipHost), 0u);
  EXPECT_EQ(items.at(0).price, "128");
}

TEST_F(TaobaoCollect, BlankFirstAnswerIsFetchedAgainWithTheTimedRequest) {
  // The first item request uses the plain request agent. Its blank answer is fetched again with
  // the Chrome agent, and that second answer is used without any relay.
  sites.answer_in_turn(fakes::kTaobaoItemHost, "/item.htm",
                       {fakes::text_answer(""), fakes::text_answer(fakes::taobao_item_page(item))});
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  const auto asked = sites.requests(fakes::kTaobaoItemHost, "/item.htm");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].header("User-Agent"), web::kAgentSyncRequest);
  EXPECT_EQ(asked[1].header("User-Agent"), kChromeAgent);
  EXPECT_TRUE(relay_payloads.empty());
  EXPECT_EQ(items.at(0).title, "春季新款女装 连衣裙长袖修身");
}

TEST_F(TaobaoCollect, PageWithoutTheMarkerIsTakenFromTheRelay) {
  // A non-blank page without the marker is not fetched again; it goes straight to the relay. The
  // relay's answer is then parsed as the item page, and the seller's "===15" still sets the price.
  sites.answer(fakes::kTaobaoItemHost, "/item.htm", fakes::text_answer("<html>请完成验证</html>"));
  relay_answer = fakes::taobao_item_page(item);
  ASSERT_EQ(collect(address() + "===15"), CollectOutcome::handed_over);
  // The relay is given the address alone, without the seller's parts.
  EXPECT_THAT(relay_payloads, ElementsAre("看看这个宝贝能否加载哦|zqv|" + address()));
  EXPECT_EQ(items.at(0).title, "春季新款女装 连衣裙长袖修身");
  EXPECT_EQ(items.at(0).price, "15");
  // One direct request: the first answer was not blank.
  EXPECT_EQ(sites.request_count(fakes::kTaobaoItemHost, "/item.htm"), 1u);
}

TEST_F(TaobaoCollect, MakersRelayStandsInForAPageWithoutTheMarker) {
  // With the real relay, one handshake precedes the single payload. The payload ends with the same
  // text the recording relay would receive, and the exchange adds its own leading fields.
  relay_in_use = &maker_relay;
  sites.answer(fakes::kTaobaoItemHost, "/item.htm", fakes::text_answer("<html>请完成验证</html>"));
  maker.set_relay_page(address(), fakes::taobao_item_page(item));
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(items.at(0).title, "春季新款女装 连衣裙长袖修身");
  EXPECT_EQ(items.at(0).colours.size(), 3u);
  EXPECT_EQ(maker.handshake_count(), 1u);
  const auto payloads = maker.received_payloads();
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_THAT(payloads[0], testing::EndsWith("|zqv|看看这个宝贝能否加载哦|zqv|" + address()));
}

TEST_F(TaobaoCollect, FailedRelayHandshakeSkipsTheLine) {
  relay_in_use = &maker_relay;
  // A blank answer makes both item requests come back empty, so the relay is needed. For each
  // broken handshake shape the line fails, is logged with its address, and no payload reaches the
  // service.
  sites.answer(fakes::kTaobaoItemHost, "/item.htm", fakes::text_answer(""));
  maker.set_relay_page(address(), fakes::taobao_item_page(item));
  for (const auto handshake : {fakes::FakeMakerService::Handshake::blank, fakes::FakeMakerService::Handshake::unframed,
                               fakes::FakeMakerService::Handshake::single_field}) {
    maker.set_handshake(handshake);
    observer.log.clear();
    EXPECT_EQ(collect(address()), CollectOutcome::failed);
    EXPECT_THAT(observer.log, ElementsAre("采集失败：" + address()));
  }
  EXPECT_THAT(items, IsEmpty());
  EXPECT_TRUE(maker.received_payloads().empty());
}

TEST_F(TaobaoCollect, FailuresAreLoggedAndNothingIsHandedOver) {
  struct Case {
    const char* name;
    std::string page;           // what the item page answers (both requests)
    std::string relay_answer;
    std::string line;           // empty: the item's address
    std::size_t page_requests;
    std::size_t relay_calls;
  };
  // Page requests per case: a blank page is fetched twice (plain, then Chrome agent), and a
  // non-blank page once. A page with the marker but no title or pictures fails without the relay.
  // A line that starts with "===" has an empty address, so nothing is fetched and the log entry
  // ends with the empty address.
  const Case cases[] = {
      {"nothing fetched, handshake failed", "", "0", "", 2, 1},
      {"the relay timed out", "", std::string(web::kTimeoutAnswer), "", 2, 1},
      {"the relay's page still lacks the marker", "<html>verify</html>", "<html>verify again</html>", "", 1, 1},
      {"an item page without title and pictures", "<html>淘宝网</html>", "", "", 1, 0},
      {"a blank address is neither fetched nor relayed", "", "", "===9.9===卖家标题", 0, 0},
  };
  for (const Case& c : cases) {
    sites.answer(fakes::kTaobaoItemHost, "/item.htm", fakes::text_answer(c.page));
    relay_answer = c.relay_answer;
    relay_payloads.clear();
    observer.log.clear();
    const std::size_t before = sites.request_count(fakes::kTaobaoItemHost);
    const std::string line = c.line.empty() ? address() : c.line;
    EXPECT_EQ(collect(line), CollectOutcome::failed) << c.name;
    EXPECT_THAT(items, IsEmpty()) << c.name;
    const std::string logged_address = c.line.empty() ? address() : "";
    EXPECT_THAT(observer.log, ElementsAre("采集失败：" + logged_address)) << c.name;
    EXPECT_EQ(sites.request_count(fakes::kTaobaoItemHost) - before, c.page_requests) << c.name;
    EXPECT_EQ(relay_payloads.size(), c.relay_calls) << c.name;
  }
  // No failure reaches the discount service or the picture host.
  EXPECT_EQ(sites.request_count(fakes::kTaobaoDetailSkipHost), 0u);
  EXPECT_TRUE(picture_requests().empty());
}

TEST_F(TaobaoCollect, LoginPagesOpenTheSourceLoginWindowInstead) {
  // Both the login wall and the password page end the line as login_wall. Each one opens the
  // Taobao login once and logs nothing.
  for (const std::string& page : {fakes::taobao_login_wall_page(), fakes::taobao_password_page()}) {
    sites.answer(fakes::kTaobaoItemHost, "/item.htm", fakes::text_answer(page));
    EXPECT_EQ(collect(address()), CollectOutcome::login_wall);
  }
  EXPECT_THAT(observer.logins, ElementsAre(SourceLoginSite::taobao, SourceLoginSite::taobao));
  EXPECT_THAT(items, IsEmpty());
  EXPECT_THAT(observer.log, IsEmpty());
}

TEST_F(TaobaoCollect, SellersDataOverridesThePage) {
  // After the address, the seller's fields come in this order, separated by "===": price, title,
  // item code, tags, subtitle.
  std::string line = address() + "===9.90===卖家标题===SELLER-1===标签===副标题";
  ASSERT_EQ(collect_line(line, CollectMode::Move), CollectOutcome::handed_over);
  EXPECT_EQ(line, address());  // the caller's line becomes its address part
  const CollectedItem& got = items.at(0);
  EXPECT_EQ(got.mode, CollectMode::Move);
  EXPECT_EQ(got.price, "9.9");
  EXPECT_EQ(got.title, "卖家标题");
  EXPECT_EQ(got.item_code, "SELLER-1");
  EXPECT_EQ(got.tags, "标签");
  EXPECT_EQ(got.subtitle, "副标题");
  // The pictures are prepared under the seller's title.
  ASSERT_FALSE(got.effect_pictures.empty());
  // The picture batch folder is named from the seller's title, not the page's.
  EXPECT_THAT(got.effect_pictures[0], HasSubstr("/" + picture::picture_batch_folder_name("卖家标题") + "/"));
  EXPECT_THAT(observer.captions, ElementsAre(std::pair{CollectMode::Move, std::string("正在过滤杂图")}));
}

TEST_F(TaobaoCollect, PageValuesStandWhereTheSellerGaveNone) {
  struct Case {
    const char* name;
    bool item_number_property;
    std::string extras;
    std::string item_number;
  };
  // "=========S-9" splits into an empty price, an empty title and the item code S-9. A code of
  // spaces counts as none, so the page's code is read instead.
  const Case cases[] = {
      {"page item number", true, "", "A-2016-01"},
      {"seller's item number wins", true, "=========S-9", "S-9"},
      {"blank seller's item number lets the page's be read", true, "=========   ", "A-2016-01"},
      {"no item number anywhere", false, "", ""},
  };
  for (const Case& c : cases) {
    item.item_number_property = c.item_number_property;
    fakes::install_taobao(sites, item);
    items.clear();
    ASSERT_EQ(collect(address() + c.extras), CollectOutcome::handed_over) << c.name;
    EXPECT_EQ(items.at(0).item_code, c.item_number) << c.name;
  }
}

TEST_F(TaobaoCollect, DescriptionPageIsFoundInEachForm) {
  struct Case {
    fakes::TaobaoDescriptionForm form;
    std::string host, path;
  };
  // Each form must lead to exactly one fetch of its description page, whose five pictures yield
  // four after the icon is filtered out.
  const Case cases[] = {
      {fakes::TaobaoDescriptionForm::dynamic_script, "dsc.taobaocdn.com", "/i1/520123456789/desc.js"},
      {fakes::TaobaoDescriptionForm::api_item_desc, "desc.alicdn.com", "/i1/520123456789/desc.htm"},
      {fakes::TaobaoDescriptionForm::protocol_test, "dsc.taobaocdn.com", "/i1/520123456789/desc.htm"},
  };
  for (const Case& c : cases) {
    item.description_form = c.form;
    fakes::install_taobao(sites, item);
    items.clear();
    const std::size_t before = sites.request_count(c.host, c.path);
    ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
    EXPECT_EQ(sites.request_count(c.host, c.path) - before, 1u) << c.path;
    EXPECT_EQ(items.at(0).effect_pictures.size() + items.at(0).detail_pictures.size(), 4u) << c.path;
  }
  // With no description address, there are no description pictures and no picture requests.
  item.description_form = fakes::TaobaoDescriptionForm::none;
  fakes::install_taobao(sites, item);
  items.clear();
  const std::size_t pictures_before = picture_requests().size();
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_THAT(items.at(0).effect_pictures, IsEmpty());
  EXPECT_THAT(items.at(0).detail_pictures, IsEmpty());
  EXPECT_EQ(picture_requests().size(), pictures_before);
}

// A description page the item page names off Taobao's own hosts is never asked: the item
// comes out as one whose page names none.
TEST_F(TaobaoCollect, DescriptionAddressesOffTheSiteAreNeverAsked) {
  // Each host replaces the description host in the page: another domain, a longer name ending
  // elsewhere, a lookalike, user info or a fragment that moves the real host, and a bare IP
  // address.
  const char* const hostile[] = {
      "evil.example",
      "dsc.taobaocdn.com.evil.example",
      "eviltaobao.com",
      "evil.example#@dsc.taobaocdn.com",
      "dsc.taobaocdn.com@evil.example",
      "127.0.0.1",
  };
  const std::string page = fakes::taobao_item_page(item);
  // Only the first occurrence of the description host in the page is replaced.
  const std::string own = "//" + std::string(fakes::kTaobaoDescHost) + "/";
  ASSERT_NE(page.find(own), std::string::npos);
  for (const char* host : hostile) {
    std::string aimed = page;
    aimed.replace(aimed.find(own), own.size(), "//" + std::string(host) + "/");
    sites.answer(fakes::kTaobaoItemHost, "/item.htm", fakes::text_answer(aimed));
    items.clear();
    ASSERT_EQ(collect(address()), CollectOutcome::handed_over) << host;
    EXPECT_THAT(items.at(0).detail_pictures, IsEmpty()) << host;
  }
  // Across all cases, only the item, discount and picture hosts are ever contacted.
  for (const std::string& reached : sites.hosts_reached()) {
    EXPECT_THAT(reached, ::testing::AnyOf(fakes::kTaobaoItemHost, fakes::kTaobaoDetailSkipHost,
                                          fakes::kTaobaoPictureHost))
        << reached;
  }
  EXPECT_EQ(sites.request_count(fakes::kTaobaoDescHost), 0u);
  EXPECT_TRUE(relay_payloads.empty());
}

TEST_F(TaobaoCollect, DescriptionPageWithoutPicturesIsRelayedWithItsOwnMarker) {
  // A description page with no pictures is sent to the relay under its own address. The relay's
  // answer supplies the pictures, and two of them land in the wearing-effect list.
  sites.answer(fakes::kTaobaoDescHost, "/i1/520123456789/desc.js", fakes::text_answer("var desc='';"));
  relay_answer = fakes::taobao_description_page(item);
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_THAT(relay_payloads, ElementsAre("看看这个宝贝能否加载哦|zqv|http://dsc.taobaocdn.com/i1/520123456789/desc.js"));
  EXPECT_EQ(items.at(0).effect_pictures.size(), 2u);
}

TEST_F(TaobaoCollect, PictureOptionsDecideWhatTheDescriptionListHolds) {
  struct Case {
    const char* name;
    bool filtering, splitting;
    std::vector<std::string> wearing, workmanship;
    bool caption;
  };
  // With filtering and splitting on, long.jpg is cut into three pieces numbered from 1. The third
  // piece falls into the workmanship list, and the icon is filtered out. With both off, the raw
  // addresses are kept, the icon included, and no caption is posted.
  const Case cases[] = {
      {"split long pictures", true, true,
       {"d1.jpg_0.jpg", "long.jpg_1.jpg", "long.jpg_2.jpg"}, {"long.jpg_3.jpg", "d2.png_0.jpg", "d3.jpeg_0.jpg"},
       true},
      {"neither: the addresses themselves", false, false,
       {"http://img.alicdn.com/imgextra/i1/d1.jpg", "http://img.alicdn.com/imgextra/i2/long.jpg",
        "http://img.alicdn.com/imgextra/i3/icon.gif"},
       {"http://img.alicdn.com/imgextra/i4/d2.png", "http://img.alicdn.com/imgextra/i5/d3.jpeg"}, false},
  };
  for (const Case& c : cases) {
    settings.pictures.small_picture_filtering = c.filtering;
    settings.pictures.long_picture_splitting = c.splitting;
    items.clear();
    observer.captions.clear();
    ASSERT_EQ(collect(address(), CollectMode::DownloadPictures), CollectOutcome::handed_over) << c.name;
    // Only prepared pictures are files on disk, so names are compared as file names only when
    // either option ran.
    const auto names = [&](const std::vector<std::string>& list) {
      return c.filtering || c.splitting ? file_names(list) : list;
    };
    EXPECT_EQ(names(items.at(0).effect_pictures), c.wearing) << c.name << readable(items.at(0).effect_pictures);
    EXPECT_EQ(names(items.at(0).detail_pictures), c.workmanship) << c.name << readable(items.at(0).detail_pictures);
    EXPECT_EQ(observer.captions.size(), c.caption ? 1u : 0u) << c.name;
  }
}

TEST_F(TaobaoCollect, PageWithoutChoiceListsHasThePictureColour) {
  // Without choice lists, the parser gives one fixed colour, no sizes and no colour pictures.
  item.choice_lists = false;
  fakes::install_taobao(sites, item);
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_THAT(items.at(0).colours, ElementsAre("图片色"));
  EXPECT_THAT(items.at(0).sizes, IsEmpty());
  EXPECT_THAT(items.at(0).colour_pictures, IsEmpty());
}

TEST_F(TaobaoCollect, StoppedRunSendsNothing) {
  std::stop_source stop;
  // The stop is requested before the call, so the parser returns stopped before its first request
  // and logs nothing.
  stop.request_stop();
  EXPECT_EQ(collect(address(), CollectMode::Collect, stop.get_token()), CollectOutcome::stopped);
  EXPECT_EQ(sites.request_count(fakes::kTaobaoItemHost), 0u);
  EXPECT_THAT(items, IsEmpty());
  EXPECT_THAT(observer.log, IsEmpty());
}

}  // namespace
}  // namespace tavrilo::collect
