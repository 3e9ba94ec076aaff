// The fake marketplace itself: host dispatch over HTTP and HTTPS, one session registry for
// every host, failure injection, and pages written as the back-end writes them.

#include "fakes/fake_market.h"

#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "web/encoding.h"
#include "web/request_routines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrilo::fakes {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A real HttpTransport and cookie store aimed at the fake's hosts, so requests go through the same
// request routine callers use.
class FakeMarketTest : public ::testing::Test {
 protected:
  TestCertificates certificates;
  // The market takes the certificates when it is built, so certificates must be declared before
  // it.
  FakeMarket market{certificates};
  platform::ManualClock clock;
  // The store is built from the clock, which is declared just above.
  platform::CookieStore store{clock};
  // The transport settings come from the fake's hosts, which is how host names reach the fake.
  platform::HttpTransport transport{market.hosts().transport_settings()};
  web::RequestServices services{transport, store};

  // Method 0 with no body, a timeout of 10, and the answer converted to UTF-8. The cookie is sent
  // as given text.
  std::string get(MarketHost host, const std::string& path, const std::string& cookie = {},
                  const std::string& scheme = "http://") {
    return web::http_request_timeout(services, scheme + FakeMarket::host_name(host) + path, 0, {}, {}, {}, cookie,
                                     10, nullptr, web::kConvertUtf8);
  }
  // Same as get but with method 1 and a form body.
  std::string post(MarketHost host, const std::string& path, const std::string& body, const std::string& cookie,
                   const std::string& scheme = "http://") {
    return web::http_request_timeout(services, scheme + FakeMarket::host_name(host) + path, 1, {}, {}, body, cookie,
                                     10, nullptr, web::kConvertUtf8);
  }
};

TEST_F(FakeMarketTest, OneSessionCountsOnEveryHostAndSchemeUntilLogout) {
  ASSERT_TRUE(market.ok());
  const std::string cookie = market.open_session();
  // The escaped text appears only for a live session; an unrelated cookie gets another answer.
  EXPECT_THAT(post(MarketHost::backend, "/cross/getsign", "", cookie), HasSubstr("\\u6b63\\u5e38"));
  EXPECT_THAT(post(MarketHost::backend, "/cross/getsign", "", "other=1"), Not(HasSubstr("\\u6b63\\u5e38")));

  EXPECT_THAT(post(MarketHost::shop, "/application/order", "app_id=91", cookie, "https://"),
              HasSubstr("\\u6b63\\u5e38"));
  // The shop host counted the order once, and the call record shows HTTPS and the form field.
  EXPECT_EQ(market.with_state([](FakeMarketState& s) { return s.shop.app_orders; }), 1);
  const auto order = market.calls(MarketHost::shop, "/application/order");
  ASSERT_EQ(order.size(), 1u);
  EXPECT_TRUE(order[0].https);
  EXPECT_EQ(order[0].form_value("app_id"), "91");

  get(MarketHost::main, "/user/logout", cookie);
  EXPECT_FALSE(market.session_live(cookie));
  EXPECT_THAT(post(MarketHost::backend, "/cross/getsign", "", cookie), Not(HasSubstr("\\u6b63\\u5e38")));
}

TEST_F(FakeMarketTest, InjectedFailuresComeFirstThenTheRouteAnswersAgain) {
  const std::string cookie = market.open_session();
  // Injected failures are used in the order queued: first empty, then the 502, then the real
  // route.
  market.fail_next(MarketHost::backend, "/cross/getsign", empty_answer());
  market.fail_next(MarketHost::backend, "/cross/getsign", error_answer(502));
  EXPECT_EQ(post(MarketHost::backend, "/cross/getsign", "", cookie), "");
  EXPECT_THAT(post(MarketHost::backend, "/cross/getsign", "", cookie), HasSubstr("error"));
  EXPECT_THAT(post(MarketHost::backend, "/cross/getsign", "", cookie), HasSubstr("shopId"));
  // Injected answers are recorded as calls like real ones, so three in all.
  EXPECT_EQ(market.call_count(MarketHost::backend, "/cross/getsign"), 3u);
}

TEST_F(FakeMarketTest, ItemAddPageEscapesTextAsTheBackEndDoes) {
  const std::string cookie = market.open_session();
  const std::string page = get(MarketHost::backend, "/pcnew/item/add?cid=100101", cookie);
  EXPECT_THAT(page, HasSubstr("\"modules\""));
  EXPECT_THAT(page, HasSubstr(json_string("颜色")));
  EXPECT_THAT(page, HasSubstr("\\u"));
  EXPECT_THAT(page, Not(HasSubstr("},{\"id\":\"10000002\"")));  // options are one a line
  // json_string escapes the slash as well as quotes and newlines.
  EXPECT_EQ(json_string("a/\"b\"\n"), "\"a\\/\\\"b\\\"\\n\"");
  // An unknown cid answers code 4001; this request also carries no cookie.
  EXPECT_THAT(get(MarketHost::backend, "/pcnew/item/add?cid=1"), HasSubstr("\"code\":4001"));
}

TEST_F(FakeMarketTest, SubCategoriesOfAnUnknownCidAreAnEmptyList) {
  const std::string cookie = market.open_session();
  EXPECT_THAT(get(MarketHost::backend, "/pcx/item/subCategory?cid=10&_ajax=1", cookie), HasSubstr("\"cid\":\"1001\""));
  // An unknown parent cid gives an empty categories list rather than an error code.
  EXPECT_THAT(get(MarketHost::backend, "/pcx/item/subCategory?cid=999&_ajax=1", cookie),
              HasSubstr("\"categories\":[]"));
}

}  // namespace
}  // namespace tavrilo::fakes
