#include "market/browser_login.h"

#include "login_fixture.h"

#include <gmock/gmock.h>

#include <vector>

namespace tavrilo::market {
namespace {

platform::Cookie browser_cookie(std::string name, std::string value, std::string domain) {
  platform::Cookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(domain);
  cookie.path = "/";
  cookie.host_only = cookie.domain.front() != '.';
  return cookie;
}

// A browser that records what the bridge hands it and, like a real one, reports a cookie it
// was given back as added.
class RecordingBrowser {
 public:
  BrowserCookieBridge::BrowserSide side() {
    return {[this](const platform::Cookie& c) { set.push_back(c.name + "=" + c.value); },
            [this](const platform::Cookie& c) { removed.push_back(c.name); }};
  }
  std::vector<std::string> set;
  std::vector<std::string> removed;
};

class BrowserLoginTest : public test::LoginTest {
 protected:
  platform::CookieStore& store() { return backend.services().cookies; }
  RecordingBrowser browser;
};

TEST_F(BrowserLoginTest, StoreAndBrowserStayInStepWithoutEchoes) {
  store().set_from_header("http://seller.shop.example/", "early=1; path=/");
  BrowserCookieBridge bridge(store(), browser.side());
  bridge.seed_browser();
  EXPECT_THAT(browser.set, ::testing::ElementsAre("early=1"));

  // The page sets a cookie: the request routines see it, and it is not handed back.
  bridge.browser_added(browser_cookie("mls_session", "S1", ".shop.example"));
  EXPECT_EQ(store().cookie_header("http://seller.shop.example/"), "early=1; mls_session=S1");
  EXPECT_EQ(browser.set.size(), 1u);
  // The browser's echo of a cookie the bridge gave it changes nothing.
  platform::Cookie echo = browser_cookie("early", "1", "seller.shop.example");
  bridge.browser_added(echo);
  EXPECT_EQ(browser.set.size(), 1u);

  // A cookie the program's requests receive reaches the browser.
  store().set_from_header("http://www.shop.example/", "main=2; path=/");
  EXPECT_THAT(browser.set, ::testing::ElementsAre("early=1", "main=2"));
  // Clearing the site (a new rotate captcha) removes them from the browser too.
  store().remove_for_host("shop.example");
  EXPECT_THAT(browser.removed, ::testing::ElementsAre("mls_session"));
}

TEST_F(BrowserLoginTest, BrowserReplacingACookieRemovesOnlyTheOldValue) {
  BrowserCookieBridge bridge(store(), browser.side());
  bridge.browser_added(browser_cookie("a", "1", "seller.shop.example"));
  // A browser replacing a cookie adds the new value and removes the old; in either order
  // the store ends with the new one.
  bridge.browser_added(browser_cookie("a", "2", "seller.shop.example"));
  bridge.browser_removed(browser_cookie("a", "1", "seller.shop.example"));
  EXPECT_EQ(store().cookie_header("http://seller.shop.example/"), "a=2");
  bridge.browser_removed(browser_cookie("a", "2", "seller.shop.example"));
  EXPECT_EQ(store().cookie_header("http://seller.shop.example/"), "");
}

TEST_F(BrowserLoginTest, MarketplaceCookiesOfTheBrowserBecomeTheSavedSession) {
  config.write_text("mogujie", "cookie", "mls_session=stale");
  {
    BrowserCookieBridge bridge(store(), browser.side());
    bridge.browser_added(browser_cookie("other", "1", "elsewhere.example"));
    EXPECT_FALSE(browser_login_adopt_session(backend, bridge));
    EXPECT_EQ(config.read_text("mogujie", "cookie"), "mls_session=stale");
  }
  const std::string session = market.open_session();
  BrowserCookieBridge bridge(store(), browser.side());
  bridge.browser_added(browser_cookie("mls_session", session.substr(session.find('=') + 1), ".shop.example"));
  ASSERT_TRUE(browser_login_adopt_session(backend, bridge));
  EXPECT_EQ(config.read_text("mogujie", "cookie"), session);
  EXPECT_TRUE(market_session_check(backend, true));
  EXPECT_EQ(browser_login_address(backend), "https://account.shop.example/user/login");
}

}  // namespace
}  // namespace tavrilo::market
