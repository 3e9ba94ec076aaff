/*
 * Tests taking over a login made in an embedded browser. Cookies the page sets go to the shared
 * cookie store while BrowserLoginCookies notes their domains. browser_login_adopt_session then
 * saves the marketplace cookies as the session.
 */
#include "market/browser_login.h"

#include "login_fixture.h"

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

// A domain cookie without expiry, sent for the whole domain and every path.
platform::Cookie browser_cookie(std::string name, std::string value, std::string domain) {
  return {.name = std::move(name), .value = std::move(value), .domain = std::move(domain), .path = "/",
          .host_only = false, .expires = std::nullopt, .created = {}};
}

class BrowserLoginTest : public test::LoginTest {
 protected:
  platform::CookieStore& store() { return backend.services().cookies; }
  // What the window's cookie bridge does with a cookie the page set: the store takes it and
  // the login notes its domain.
  void page_sets(BrowserLoginCookies& page, const platform::Cookie& cookie) {
    store().insert(cookie);
    page.browser_set(cookie.domain);
  }
};

TEST_F(BrowserLoginTest, MarketplaceCookiesOfTheBrowserBecomeTheSavedSession) {
  config.write_text("mogujie", "cookie", "mls_session=stale");
  {
    BrowserLoginCookies page;
    page_sets(page, browser_cookie("other", "1", "elsewhere.example"));
    // A page that set only a foreign domain's cookie adopts nothing and leaves the stale session
    // saved.
    EXPECT_FALSE(browser_login_adopt_session(backend, page));
    EXPECT_EQ(config.read_text("mogujie", "cookie"), "mls_session=stale");
  }
  const std::string session = market.open_session();
  BrowserLoginCookies page;
  // open_session gives a name=value text; the cookie takes the part after the first '='.
  page_sets(page, browser_cookie("mls_session", session.substr(session.find('=') + 1), "shop.example"));
  ASSERT_TRUE(browser_login_adopt_session(backend, page));
  EXPECT_EQ(config.read_text("mogujie", "cookie"), session);
  EXPECT_TRUE(market_session_check(backend, true));
  EXPECT_EQ(browser_login_address(backend), "https://account.shop.example/user/login");
}

}  // namespace
}  // namespace tavrilo::market
