/*
 * Tests the market session routines against the fake market hosts that MarketTest provides: the
 * session check, ordering the app, logout, the login button and the shop page. Each fixture test
 * logs in through log_in or leaves the session empty, then calls a market_* routine with the
 * backend. It then inspects the calls the fake market recorded, the "mogujie" values saved in
 * config, the boxes the seller was shown and the session observer's counters. fail_next queues
 * failing answers for one path, which lets retries be counted. The last two tests call plain text
 * routines and need no fixture.
 */
#include "market/market_session.h"

#include "market/market_texts.h"
#include "market_fixture.h"
#include "web/request_routines.h"

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

using fakes::MarketHost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Adds nothing to MarketTest; it only gives these tests their own fixture name.
class SessionTest : public test::MarketTest {};

// Both checks pass with the cookie that log_in saved, and each one shows the shop once, which is
// why shown holds two entries. No login window or box appears.
TEST_F(SessionTest, CheckWithTheSavedCookieReadsTheShopAndOrdersTheAppOnce) {
  const std::string cookie = log_in();
  ASSERT_TRUE(market_session_check(backend, false));
  EXPECT_TRUE(market_session_check(backend, false));

  const auto values = backend.session().values();
  EXPECT_EQ(values.market_session_cookie, cookie);
  EXPECT_EQ(values.market_shop_id, "7654321");
  EXPECT_EQ(values.market_shop_name, "小美的店");
  EXPECT_THAT(session_observer.shown, ElementsAre("账号:小美的店", "账号:小美的店"));
  EXPECT_EQ(session_observer.login_windows, 0);
  EXPECT_THAT(box_texts(), IsEmpty());

  // Each check posts once to /cross/getsign, so two checks give exactly two recorded calls.
  const auto checks = market.calls(MarketHost::backend, "/cross/getsign");
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].request.method, "POST");
  EXPECT_EQ(checks[0].request.header("Referer"), "http://seller.shop.example/pc/shopadmin/shopface");
  EXPECT_THAT(checks[0].request.header("User-Agent"), HasSubstr("Chrome/38.0.2125.122"));
  // The application is ordered by the first check only, over https, with the session.
  const auto orders = market.calls(MarketHost::shop, "/application/order");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_TRUE(orders[0].https);
  EXPECT_EQ(orders[0].request.body, "app_id=91");
  EXPECT_EQ(orders[0].request.header("Referer"), "https://shopadmin.shop.example/application/buy");
  EXPECT_TRUE(orders[0].logged_in());
  // The "api" value of "1" is the remembered order; it stops the second check from ordering again.
  EXPECT_EQ(config.read_text("mogujie", "api"), "1");
}

// Without log_in the check fails, warns with a box titled as shown and opens the login window
// once.
TEST_F(SessionTest, CheckWithoutSessionWarnsUnlessQuietAndOpensTheLoginWindow) {
  EXPECT_FALSE(market_session_check(backend, false));
  EXPECT_THAT(box_texts(), ElementsAre(std::string(kMessageLoginFirst)));
  EXPECT_EQ(seller.asked()[0].title, "提示");
  EXPECT_EQ(session_observer.login_windows, 1);

  // An expired saved cookie is just as logged out; the quiet check shows no warning.
  config.write_text("mogujie", "cookie", "mls_session=S999; other=1");
  // Quiet is true here, so asked() keeps its one box, yet the window still opens a second time.
  // Because no check passed, the app was never ordered.
  EXPECT_FALSE(market_session_check(backend, true));
  EXPECT_EQ(seller.asked().size(), 1u);
  EXPECT_EQ(session_observer.login_windows, 2);
  EXPECT_EQ(market.call_count(MarketHost::shop, "/application/order"), 0u);
}

// The server is stopped before its URL becomes the session's base, so connecting is refused. The
// refusal reason follows the login-first text in the same box.
TEST_F(SessionTest, ACheckWhoseRequestFailedSaysWhyAfterTheWarning) {
  fakes::FakeServer gone;
  gone.stop();
  backend.session().set_base_url(gone.url(""));
  EXPECT_FALSE(market_session_check(backend, false));
  // Appended in place: GCC 12 warns of a copy out of bounds on `std::string(...) + "..."`
  // here (a false positive).
  std::string said(kMessageLoginFirst);
  said += "（连接被拒绝）";
  EXPECT_THAT(box_texts(), ElementsAre(said));
  EXPECT_EQ(session_observer.login_windows, 1);
}

// The observer writes a fresh cookie to config while its window is open. The first check still
// returns false; the second reloads config and passes.
TEST_F(SessionTest, CheckReloadsTheSavedCookieAndReturnsFalseEvenAfterALoginInTheWindow) {
  // The login window logs the seller in while it is open: the check still says false.
  struct LoggingIn : test::RecordingSessionObserver {
    fakes::FakeMarket* market = nullptr;
    MarketConfig* config = nullptr;
    void open_login_window() override {
      RecordingSessionObserver::open_login_window();
      config->write_text("mogujie", "cookie", market->open_session());
    }
  } window;
  window.market = &market;
  window.config = &config;
  // With this observer in place, window.login_windows counts the openings instead of the fixture's
  // observer.
  backend.set_session_observer(&window);
  backend.session().set_cookie("stale=1");
  EXPECT_FALSE(market_session_check(backend, true));
  EXPECT_EQ(window.login_windows, 1);
  EXPECT_TRUE(market_session_check(backend, true));
  EXPECT_THAT(backend.session().cookie(), HasSubstr("mls_session="));
}

// Only the first getsign answer is empty. The retry succeeds and carries the same Referer as the
// first try.
TEST_F(SessionTest, EmptyFirstAnswerIsSentOnceMoreThroughThePlainRoutine) {
  log_in();
  market.fail_next(MarketHost::backend, "/cross/getsign", fakes::empty_answer());
  EXPECT_TRUE(market_session_check(backend, true));
  const auto checks = market.calls(MarketHost::backend, "/cross/getsign");
  ASSERT_EQ(checks.size(), 2u);
  // The second goes through 网页_访问, which announces its own agent unless told otherwise.
  EXPECT_EQ(checks[1].request.header("Referer"), "http://seller.shop.example/pc/shopadmin/shopface");

  // Two empty answers: there is no third try.
  market.fail_next(MarketHost::backend, "/cross/getsign", fakes::empty_answer(), 2);
  // Both tries are empty, so the check fails. The calls were not forgotten, so the count is 2 from
  // above plus 2 here, giving 4.
  EXPECT_FALSE(market_session_check(backend, true));
  EXPECT_EQ(market.call_count(MarketHost::backend, "/cross/getsign"), 4u);
}

// Each case sends one request that answers after 1500 ms against a 200 ms timeout, so the first
// try times out. Only when_key_missing sends it again, and only that retry gets a good reply.
TEST_F(SessionTest, RequestPatternRepeatsATimedOutAnswerOnlyWhereAKeyIsNamed) {
  log_in();
  // This check readies the session; its own getsign call is cleared by forget_calls in each case,
  // so the counts are 1 or 2.
  market_session_check(backend, true);
  struct Case {
    const char* name;
    SecondTry second_try;
    std::size_t expected_calls;
    bool expect_ok;
  };
  const Case cases[] = {
      {"empty-test keeps the time-out text", SecondTry::when_empty, 1, false},
      {"key test sends it again", SecondTry::when_key_missing, 2, true},
      {"no second try", SecondTry::never, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market.forget_calls();
    market.fail_next(MarketHost::backend, "/cross/getsign", fakes::slow_answer(std::chrono::milliseconds(1500), "{}"));
    BackendRequest request;
    request.method = 1;
    request.url = backend.backend_url("/cross/getsign");
    request.second_try = c.second_try;
    request.expected_key = "msg";
    request.timeout = std::chrono::milliseconds(200);
    const BackendAnswer answer = backend.request(request);
    EXPECT_EQ(market.call_count(MarketHost::backend, "/cross/getsign"), c.expected_calls);
    EXPECT_EQ(reply_ok(answer.text), c.expect_ok);
    if (!c.expect_ok) {
      EXPECT_TRUE(answer.timed_out);
      EXPECT_EQ(answer.text, web::kTimeoutAnswer);
    }
  }
}

// The order fails with HTTP 500, yet "api" becomes "1", so the second unforced call sends nothing
// (1 call). force=true sends again (2 calls).
TEST_F(SessionTest, FailedAppOrderIsStillRememberedAndNotSentAgainUnlessForced) {
  log_in();
  market.fail_next(MarketHost::shop, "/application/order", fakes::error_answer(500));
  market_app_order(backend, false);
  EXPECT_EQ(config.read_text("mogujie", "api"), "1");
  market_app_order(backend, false);
  EXPECT_EQ(market.call_count(MarketHost::shop, "/application/order"), 1u);
  market_app_order(backend, true);
  EXPECT_EQ(market.call_count(MarketHost::shop, "/application/order"), 2u);
}

TEST_F(SessionTest, LogoutGoesWithTheStoresCookiesAndForgetsTheSessionEvenWhenEveryRequestFails) {
  const std::string cookie = log_in();
  ASSERT_TRUE(market_session_check(backend, true));
  // Puts the cookie in the store for the seller host; the first logout request is logged in
  // through the store alone.
  store.set_from_header("http://seller.shop.example/", cookie + "; path=/");
  market_logout(backend);
  const auto first = market.calls(MarketHost::backend, "/user/logout");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].logged_in());  // the store's cookie, not a cookie text
  EXPECT_EQ(market.call_count(MarketHost::backend, "/api/login/logout"), 1u);
  EXPECT_EQ(market.call_count(MarketHost::main, "/user/logout"), 1u);
  // Logout ends the session at the fake and empties both the session cookie and the saved cookie.
  // The shop values stay.
  EXPECT_FALSE(market.session_live(cookie));
  EXPECT_EQ(backend.session().cookie(), "");
  EXPECT_EQ(config.read_text("mogujie", "cookie"), "");
  EXPECT_THAT(box_texts(), ElementsAre(std::string(kMessageLoggedOut)));
  // The shop's identity stays shown.
  EXPECT_EQ(backend.session().values().market_shop_id, "7654321");

  // In the second round every logout request fails, yet the saved cookie is still emptied and one
  // more box is shown, making two in all.
  log_in();
  for (const char* path : {"/user/logout", "/api/login/logout"}) {
    market.fail_next(MarketHost::backend, path, fakes::hang_up_answer());
  }
  market.fail_next(MarketHost::main, "/user/logout", fakes::error_answer(503));
  market_logout(backend);
  EXPECT_EQ(config.read_text("mogujie", "cookie"), "");
  EXPECT_EQ(seller.asked().size(), 2u);
}

// Without a session the button only opens the login window and the shop page opens nothing. Once
// logged in, the button gives the already-logged-in box and the page opens from the shop id.
TEST_F(SessionTest, LoginButtonAndShopNameOpenWhatTheSessionAllows) {
  market_login_button(backend);
  EXPECT_THAT(box_texts(), IsEmpty());  // quiet: the login window alone
  EXPECT_EQ(session_observer.login_windows, 1);
  market_shop_page_open(backend);
  EXPECT_THAT(seller.opened(), IsEmpty());

  log_in();
  market_login_button(backend);
  EXPECT_THAT(box_texts(), ElementsAre(std::string(kMessageAlreadyLoggedIn)));
  market_shop_page_open(backend);
  EXPECT_THAT(seller.opened(), ElementsAre("http://shoppage.shop.example/7654321"));
}

// The front text goes first. Pieces are joined with "; ", one final ";" is dropped and the result
// is trimmed. For example, "x=1;y=2;" gives "x=1; y=2".
TEST(SessionTexts, CookieTextJoin) {
  struct Case {
    const char* cookie;
    const char* front;
    const char* expected;
  };
  const Case cases[] = {
      {"x=1;y=2;", "", "x=1; y=2"},
      {"x=1", "a=0", "a=0; x=1"},
      {"", "", ""},
      {"x=1; y=2", "", "x=1;  y=2"},  // pieces keep their own blanks
      {" x=1;", "  ", "x=1"},
      {"x=1;;", "", "x=1;"},  // only one final ";" goes; the result is trimmed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cookie_text_join(c.cookie, c.front), c.expected) << c.cookie << " / " << c.front;
  }
}

// "msg" becomes "message" in place, and the result is also returned. The match is case-sensitive,
// so "MSG" stays.
TEST(SessionTexts, ReplyMessageKeyNormaliseAndReading) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"message", "message"},
      {"msgCode", "messageCode"},
      {"MSG msg", "MSG message"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(reply_message_key_normalise(text), c.expected);
    EXPECT_EQ(text, c.expected);
  }
  // The message is read from inside the nested "status" object.
  EXPECT_EQ(reply_message("{\"status\":{\"code\":4001,\"msg\":\"未登录\"}}"), "未登录");
  EXPECT_EQ(reply_value("{\"shopId\":\"12\",\"id\":\"3\"}", "shopId"), "12");
  // Each appended line ends with CRLF, the last one too.
  std::string log;
  append_log_line(log, "a");
  append_log_line(log, "b");
  EXPECT_EQ(log, "a\r\nb\r\n");
}

}  // namespace
}  // namespace tavrilo::market
