#include "gui/market/browser_login_window.h"
#include "gui/browser_setup.h"

#include "login_gui_fixture.h"

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gmock/gmock.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace tavrilo::gui {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A browser jar that records what the bridge hands it.
class RecordingBrowser final : public BrowserCookieJar {
 public:
  void set_cookie(const QNetworkCookie& cookie, const QUrl&) override {
    set.push_back((cookie.name() + "=" + cookie.value()).toStdString());
  }
  void delete_cookie(const QNetworkCookie& cookie, const QUrl&) override { removed.push_back(cookie.name().toStdString()); }
  std::vector<std::string> set;
  std::vector<std::string> removed;
};

QNetworkCookie browser_cookie(const char* name, const char* value, const char* domain) {
  QNetworkCookie cookie(name, value);
  cookie.setDomain(QString::fromUtf8(domain));
  cookie.setPath(QStringLiteral("/"));
  return cookie;
}

class BrowserLoginWindowTest : public test::LoginGuiTest {
 protected:
  // The page's own view of its cookies.
  QString page_cookies(BrowserLoginWindow& window) {
    QString seen;
    bool answered = false;
    window.view()->page()->runJavaScript(QStringLiteral("document.cookie"), [&](const QVariant& value) {
      seen = value.toString();
      answered = true;
    });
    wait_until([&] { return answered; });
    return seen;
  }
  platform::CookieStore& store() { return backend.services().cookies; }
  // Lets the bridge's queued hand-overs to the browser arrive.
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  RecordingBrowser browser;
};

TEST_F(BrowserLoginWindowTest, StoreAndBrowserStayInStepWithoutEchoes) {
  store().set_from_header("http://seller.shop.example/", "early=1; path=/");
  BrowserCookieBridge bridge(store(), platform::system_clock(), browser);
  bridge.seed_browser();
  EXPECT_THAT(browser.set, ElementsAre("early=1"));

  // The page sets a cookie: the request routines see it, and it is not handed back.
  bridge.browser_added(browser_cookie("mls_session", "S1", ".shop.example"));
  settle();
  EXPECT_EQ(store().cookie_header("http://seller.shop.example/"), "early=1; mls_session=S1");
  EXPECT_EQ(browser.set.size(), 1u);
  // The browser's echo of a cookie the bridge gave it changes nothing.
  bridge.browser_added(browser_cookie("early", "1", "seller.shop.example"));
  settle();
  EXPECT_EQ(browser.set.size(), 1u);

  // A cookie the program's requests receive reaches the browser.
  store().set_from_header("http://www.shop.example/", "main=2; path=/");
  settle();
  EXPECT_THAT(browser.set, ElementsAre("early=1", "main=2"));
  // Clearing the site (a new rotate captcha) removes them from the browser too.
  store().remove_for_host("shop.example");
  settle();
  EXPECT_THAT(browser.removed, ElementsAre("mls_session"));
}

TEST_F(BrowserLoginWindowTest, BrowserReplacingACookieRemovesOnlyTheOldValue) {
  BrowserCookieBridge bridge(store(), platform::system_clock(), browser);
  bridge.browser_added(browser_cookie("a", "1", "seller.shop.example"));
  // A browser replacing a cookie adds the new value and removes the old; in either order
  // the store ends with the new one.
  bridge.browser_added(browser_cookie("a", "2", "seller.shop.example"));
  bridge.browser_removed(browser_cookie("a", "1", "seller.shop.example"));
  EXPECT_EQ(store().cookie_header("http://seller.shop.example/"), "a=2");
  bridge.browser_removed(browser_cookie("a", "2", "seller.shop.example"));
  EXPECT_EQ(store().cookie_header("http://seller.shop.example/"), "");
}

// One test drives the browser: Qt WebEngine starts once per process.
TEST_F(BrowserLoginWindowTest, PageCookiesReachTheStoreAndStoreCookiesReachThePage) {
  fakes::FakeServer site;
  site.route("/user/login", [](const fakes::RecordedRequest&) {
    fakes::FakeAnswer page = fakes::text_answer(
        "<html><body><script>document.cookie = 'script=2; path=/';</script>login</body></html>");
    // Made in place: GCC 12 at -O3 takes the move of a temporary here for a copy out of
    // bounds (a false -Warray-bounds).
    page.header_lines.emplace_back("Set-Cookie: page=1; path=/");
    return page;
  });
  config.write_text("mogujie", "cookie", "kept=1");
  platform::CookieStore& store = backend.services().cookies;

  auto window = std::make_unique<BrowserLoginWindow>(services, nullptr, QUrl(QString::fromStdString(site.url("/user/login"))));
  window->show();
  EXPECT_EQ(window->objectName(), QStringLiteral("窗口_浏览器登录后台"));
  ASSERT_TRUE(wait_until([&] {
    const std::string held = store.cookie_header("http://127.0.0.1/");
    return held.find("page=1") != std::string::npos && held.find("script=2") != std::string::npos;
  }));
  EXPECT_THAT(site.last_request().header("User-Agent"), HasSubstr("Chrome/38.0.2125.122"));

  // A cookie the program's requests receive is the page's too.
  store.set_from_header(site.url("/"), "fromstore=3; path=/");
  EXPECT_TRUE(wait_until([&] { return page_cookies(*window).contains(QStringLiteral("fromstore=3")); }));
  // And one the program clears leaves the page.
  store.remove_for_host("127.0.0.1");
  EXPECT_TRUE(wait_until([&] { return !page_cookies(*window).contains(QStringLiteral("page=1")); }));

  // Nothing of the marketplace was set: the saved session stays.
  window->close();
  EXPECT_EQ(config.read_text("mogujie", "cookie"), "kept=1");
}

TEST(BrowserEnvironment, FlagsAreAddedOnceBesideTheOnesGiven) {
  const QByteArray before = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--lang=zh-CN");
  browser_environment_prepare();
  browser_environment_prepare();
  const QString flags = QString::fromUtf8(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
  EXPECT_TRUE(flags.startsWith(QStringLiteral("--lang=zh-CN --")));
  EXPECT_EQ(flags.count(QStringLiteral("--disable-background-networking")), 1);
  EXPECT_TRUE(flags.contains(QStringLiteral("--no-first-run")));
  EXPECT_EQ(flags.contains(QStringLiteral("--no-sandbox")), geteuid() == 0);
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", before);
}

TEST(BrowserCookies, HostOnlyAndDomainCookiesKeepTheirScopeBothWays) {
  platform::Cookie host_only;
  host_only.name = "a";
  host_only.value = "1";
  host_only.domain = "account.shop.example";
  host_only.path = "/user";
  host_only.secure = true;
  host_only.expires = std::chrono::system_clock::time_point(std::chrono::seconds(2000000000));
  const QNetworkCookie given = network_cookie_from(host_only);
  EXPECT_EQ(given.domain(), QString());  // the origin's host alone owns it
  EXPECT_EQ(cookie_origin(host_only), QUrl(QStringLiteral("https://account.shop.example/user")));

  QNetworkCookie from_browser(QByteArrayLiteral("mls_session"), QByteArrayLiteral("S1"));
  from_browser.setDomain(QStringLiteral(".Shop.Example"));
  from_browser.setPath(QStringLiteral("/"));
  platform::Cookie taken = store_cookie_from(from_browser, {});
  EXPECT_FALSE(taken.host_only);
  EXPECT_EQ(taken.domain, "shop.example");
  EXPECT_FALSE(taken.expires.has_value());
  EXPECT_EQ(network_cookie_from(taken).domain(), QStringLiteral(".shop.example"));

  from_browser.setDomain(QStringLiteral("account.shop.example"));
  from_browser.setExpirationDate(QDateTime::fromSecsSinceEpoch(2000000000));
  taken = store_cookie_from(from_browser, {});
  EXPECT_TRUE(taken.host_only);
  EXPECT_EQ(taken.expires, host_only.expires);
}

}  // namespace
}  // namespace tavrilo::gui
