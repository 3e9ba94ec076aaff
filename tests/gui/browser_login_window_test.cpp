#include "gui/market/browser_login_window.h"

#include "login_gui_fixture.h"

#include <QWebEnginePage>
#include <QWebEngineView>

#include <gmock/gmock.h>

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

}  // namespace
}  // namespace tavrilo::gui
