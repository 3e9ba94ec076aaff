#include "gui/market/browser_login_window.h"
#include "gui/browser_setup.h"

#include "login_gui_fixture.h"

#include <QNetworkCookie>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gmock/gmock.h>

#include <unistd.h>

namespace tavrilo::gui {
namespace {

using ::testing::HasSubstr;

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
};

// One test drives the browser: Qt WebEngine starts once per process.
TEST_F(BrowserLoginWindowTest, PageCookiesReachTheStoreAndStoreCookiesReachThePage) {
  fakes::FakeServer site;
  site.route("/user/login", [](const fakes::RecordedRequest&) {
    fakes::FakeAnswer page = fakes::text_answer(
        "<html><body><script>document.cookie = 'script=2; path=/';</script>login</body></html>");
    page.header_lines.push_back("Set-Cookie: page=1; path=/");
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
  const QNetworkCookie given = cookie_for_browser(host_only);
  EXPECT_EQ(given.domain(), QString());  // the origin's host alone owns it
  EXPECT_EQ(cookie_origin(host_only), QUrl(QStringLiteral("https://account.shop.example/user")));

  QNetworkCookie from_browser(QByteArrayLiteral("mls_session"), QByteArrayLiteral("S1"));
  from_browser.setDomain(QStringLiteral(".Shop.Example"));
  from_browser.setPath(QStringLiteral("/"));
  platform::Cookie taken = cookie_from_browser(from_browser);
  EXPECT_FALSE(taken.host_only);
  EXPECT_EQ(taken.domain, "shop.example");
  EXPECT_FALSE(taken.expires.has_value());
  EXPECT_EQ(cookie_for_browser(taken).domain(), QStringLiteral(".shop.example"));

  from_browser.setDomain(QStringLiteral("account.shop.example"));
  from_browser.setExpirationDate(QDateTime::fromSecsSinceEpoch(2000000000));
  taken = cookie_from_browser(from_browser);
  EXPECT_TRUE(taken.host_only);
  EXPECT_EQ(taken.expires, host_only.expires);
}

}  // namespace
}  // namespace tavrilo::gui
