#include "gui/collect/source_login_window.h"

#include "fakes/fake_server.h"
#include "gui/collect/browser_cookie_bridge.h"
#include "gui/gui_fixture.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tavrilo::gui {
namespace {

using test::process_until;

// The browser's jar, recorded: what the bridge handed it, and on which thread.
class RecordingJar final : public BrowserCookieJar {
 public:
  struct Call {
    bool set;
    QNetworkCookie cookie;
    QUrl origin;
  };
  void set_cookie(const QNetworkCookie& cookie, const QUrl& origin) override { record(true, cookie, origin); }
  void delete_cookie(const QNetworkCookie& cookie, const QUrl& origin) override { record(false, cookie, origin); }

  std::vector<Call> calls;
  bool off_gui_thread = false;

 private:
  void record(bool set, const QNetworkCookie& cookie, const QUrl& origin) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) off_gui_thread = true;
    calls.push_back({set, cookie, origin});
  }
};

QNetworkCookie browser_cookie(const char* name, const char* value, const char* domain) {
  QNetworkCookie cookie(name, value);
  cookie.setDomain(QString::fromUtf8(domain));
  cookie.setPath(QStringLiteral("/"));
  return cookie;
}

class CookieBridgeTest : public ::testing::Test {
 protected:
  CookieBridgeTest() {
    store.add_listener([this](const platform::CookieChange&) { ++store_changes; });
  }
  // Lets the bridge's queued hand-overs to the browser arrive.
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  platform::ManualClock clock{std::chrono::system_clock::now()};
  platform::CookieStore store{clock};
  RecordingJar jar;
  std::atomic<int> store_changes{0};
};

TEST(SourceLoginPage, EachSiteHasItsCaptionAndLoginPage) {
  struct Case {
    int site;
    const char16_t* caption;
    const char* address;
  };
  const Case cases[] = {
      {0, u"请先登录淘宝", "https://login.taobao.com/member/login.jhtml"},
      {1, u"请先登录1688", "http://login.1688.com/member/signin.htm"},
      {2, u"请先登录天猫", "http://login.tmall.com/"},
      {3, u"请登录", ""},
      {-1, u"请登录", ""},
  };
  const platform::Hosts hosts;
  for (const Case& c : cases) {
    const SourceLoginPage page = source_login_page(c.site, hosts);
    EXPECT_EQ(page.caption, QString::fromUtf16(c.caption)) << c.site;
    EXPECT_EQ(page.address.toString().toStdString(), c.address) << c.site;
  }
  // The login hosts are settings of the hosts file like every other host.
  platform::Hosts moved;
  moved.set("1688.login", "login.1688.test:8080");
  moved.set("tmall.login", "login.tmall.test");
  EXPECT_EQ(source_login_page(1, moved).address.toString().toStdString(), "http://login.1688.test:8080/member/signin.htm");
  EXPECT_EQ(source_login_page(2, moved).address.toString().toStdString(), "http://login.tmall.test/");
}

TEST_F(CookieBridgeTest, OpeningHandsTheStoresCookiesToTheBrowser) {
  store.set_from_header("http://login.taobao.com/member/", "host=1; Path=/");
  store.set_from_header("https://www.taobao.com/", "wide=2; Domain=.taobao.com; Path=/cart; Secure; HttpOnly; "
                                                   "Expires=Wed, 01 Jan 2031 00:00:00 GMT");
  BrowserCookieBridge bridge(store, clock, jar);
  bridge.seed_browser();
  ASSERT_EQ(jar.calls.size(), 2u);
  for (const RecordingJar::Call& call : jar.calls) {
    EXPECT_TRUE(call.set);
    if (call.cookie.name() == "host") {
      // Host-only: no domain, the origin's host decides.
      EXPECT_TRUE(call.cookie.domain().isEmpty());
      EXPECT_EQ(call.origin, QUrl(QStringLiteral("http://login.taobao.com/")));
      EXPECT_TRUE(call.cookie.isSessionCookie());
    } else {
      EXPECT_EQ(call.cookie.domain(), QStringLiteral(".taobao.com"));
      EXPECT_EQ(call.origin, QUrl(QStringLiteral("https://taobao.com/cart")));
      EXPECT_TRUE(call.cookie.isSecure());
      EXPECT_TRUE(call.cookie.isHttpOnly());
      EXPECT_EQ(call.cookie.expirationDate().toUTC(), QDateTime(QDate(2031, 1, 1), QTime(0, 0), Qt::UTC));
    }
  }
}

TEST_F(CookieBridgeTest, ALoginsCookiesReachTheRequestRoutinesWithoutAnEcho) {
  BrowserCookieBridge bridge(store, clock, jar);
  // As the browser reports them: a host cookie without a dot, a domain cookie with one.
  bridge.browser_added(browser_cookie("sess", "xyz", "login.1688.com"));
  QNetworkCookie wide = browser_cookie("uid", "42", ".1688.com");
  wide.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
  bridge.browser_added(wide);
  settle();
  EXPECT_EQ(store.cookie_header("http://login.1688.com/member/signin.htm"), "sess=xyz; uid=42");
  EXPECT_EQ(store.cookie_header("http://detail.1688.com/offer/1.html"), "uid=42");
  // What came from the browser is not handed back to it.
  EXPECT_TRUE(jar.calls.empty());

  // The browser's echo of a cookie the store holds already changes nothing.
  const int changes = store_changes.load();
  bridge.browser_added(browser_cookie("sess", "xyz", "login.1688.com"));
  EXPECT_EQ(store_changes.load(), changes);
  EXPECT_EQ(bridge.cookies_from_browser(), 2);
}

TEST_F(CookieBridgeTest, ARemovalOfAnOlderValueKeepsTheNewerOne) {
  BrowserCookieBridge bridge(store, clock, jar);
  bridge.browser_added(browser_cookie("sess", "new", "login.taobao.com"));
  // A browser replacing a cookie reports the old value's removal, possibly after the new
  // value arrived.
  bridge.browser_removed(browser_cookie("sess", "old", "login.taobao.com"));
  EXPECT_EQ(store.cookie_header("http://login.taobao.com/"), "sess=new");
  bridge.browser_removed(browser_cookie("sess", "new", "login.taobao.com"));
  EXPECT_EQ(store.cookie_header("http://login.taobao.com/"), "");
  settle();
  EXPECT_TRUE(jar.calls.empty());
}

TEST_F(CookieBridgeTest, TheProgramsChangesReachTheBrowserOnItsOwnThread) {
  auto bridge = std::make_unique<BrowserCookieBridge>(store, clock, jar);
  // A collection worker's request sets a cookie, and the program clears a host.
  std::thread worker([&] { store.set_from_header("http://item.taobao.com/item.htm", "t=abc; Path=/"); });
  worker.join();
  ASSERT_TRUE(process_until([&] { return !jar.calls.empty(); }));
  EXPECT_TRUE(jar.calls[0].set);
  EXPECT_EQ(jar.calls[0].cookie.name(), QByteArray("t"));
  EXPECT_EQ(jar.calls[0].origin, QUrl(QStringLiteral("http://item.taobao.com/")));
  store.remove_for_host("item.taobao.com");
  settle();
  ASSERT_EQ(jar.calls.size(), 2u);
  EXPECT_FALSE(jar.calls[1].set);
  EXPECT_FALSE(jar.off_gui_thread);

  // Once the window is gone, nothing more reaches its browser, from any thread.
  bridge.reset();
  std::thread late([&] { store.set_from_header("http://item.taobao.com/", "late=1"); });
  late.join();
  settle();
  EXPECT_EQ(jar.calls.size(), 2u);
}

// The real browser: a login page on 127.0.0.1 sets a session cookie, which reaches the
// program's store, and the store's cookies go with the browser's requests.
TEST(SourceLoginWindow, TheBrowsersLoginCookiesFlowIntoTheStore) {
  test::ScopedUiHooks hooks;
  fakes::FakeServer server;
  ASSERT_TRUE(server.ok());
  fakes::FakeAnswer login = fakes::text_answer("<html><body>login</body></html>");
  login.header_lines.emplace_back("Set-Cookie: _nk_=seller; Path=/; HttpOnly");
  server.answer("/member/login.jhtml", login);
  platform::ManualClock clock{std::chrono::system_clock::now()};
  platform::CookieStore store{clock};
  store.set_from_header(server.url("/"), "seed=1; Path=/");

  const SourceLoginPage page{source_login_page(0, platform::Hosts{}).caption, QUrl(QString::fromStdString(server.url("/member/login.jhtml")))};
  SourceLoginWindow window(page, store, clock);
  EXPECT_EQ(window.objectName(), QStringLiteral("窗口_货源登录"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("请先登录淘宝"));
  ASSERT_NE(window.findChild<QWebEngineView*>(QStringLiteral("超文本浏览框1")), nullptr);
  window.show();

  ASSERT_TRUE(process_until([&] { return store.cookie_header(server.url("/")).find("_nk_=seller") != std::string::npos; },
                            30000))
      << store.cookie_header(server.url("/"));
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(5)));
  EXPECT_NE(server.requests()[0].header("Cookie").find("seed=1"), std::string::npos)
      << server.requests()[0].head;
  EXPECT_GE(window.bridge().cookies_from_browser(), 1);

  // The cookie stays in the store after the window has closed.
  window.close();
  EXPECT_EQ(store.cookie_header(server.url("/")), "seed=1; _nk_=seller");
}

}  // namespace
}  // namespace tavrilo::gui
