// The browser windows against an in-process sandbox, with a real offscreen WebEngine: the
// program's main prepares the browser from the sandbox's hosts file before Chromium starts,
// as the program does from its folder's, so the login pages' real-looking addresses are
// served by the fakes on 127.0.0.1 and their certificates pass only through the hosts
// file's CA file.

#include "sandbox/sandbox.h"

#include "fakes/fake_market.h"
#include "fakes/fake_server.h"
#include "fakes/test_certificates.h"
#include "gui/browser_setup.h"
#include "gui/collect/browser_cookie_bridge.h"
#include "gui/collect/source_login_window.h"
#include "gui/market/browser_login_window.h"
#include "gui/market/login_services.h"
#include "market/market_config.h"
#include "market/market_session.h"
#include "market/phone_verify.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "platform/paths.h"
#include "platform/secret_store.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace tavrilo::sandbox {
namespace {

Sandbox* the_sandbox = nullptr;

// Each wait is bounded, so a page that never comes fails the test instead of hanging it.
constexpr int kWaitMs = 30000;

bool wait_until(const std::function<bool()>& condition, int limit_ms = kWaitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limit_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The outcome of the view's next load: its success and the page's title.
struct LoadOutcome {
  bool finished = false;
  bool ok = false;
  QString title;
};

LoadOutcome load_outcome(QWebEngineView& view, const std::function<void()>& start) {
  auto outcome = std::make_shared<LoadOutcome>();
  const QMetaObject::Connection connection = QObject::connect(&view, &QWebEngineView::loadFinished, [outcome](bool ok) {
    outcome->finished = true;
    outcome->ok = ok;
  });
  start();
  wait_until([&] { return outcome->finished; });
  QObject::disconnect(connection);
  outcome->title = view.title();
  return *outcome;
}

// A page and profile of the program's making, outside a window.
struct PlainBrowser {
  PlainBrowser() {
    view.setPage(gui::browser_page_make(&profile, &view));
    view.resize(800, 600);
  }
  ~PlainBrowser() { view.setPage(nullptr); }
  QWebEngineProfile profile;
  QWebEngineView view;
};

TEST(BrowserSandbox, SourceLoginPagesComeFromTheFakesAndTheLoginReachesTheStore) {
  Sandbox& sandbox = *the_sandbox;
  const platform::Hosts hosts = sandbox.hosts();
  struct Case {
    int site;
    const char* host;
    const char* path;
    const char* title;
  };
  const Case cases[] = {
      {0, "login.taobao.com", "/member/login.jhtml", "Taobao sandbox login"},
      {1, "login.1688.com", "/member/signin.htm", "1688 sandbox login"},
      {2, "login.tmall.com", "/", "Tmall sandbox login"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    platform::ManualClock clock{std::chrono::system_clock::now()};
    platform::CookieStore store{clock};
    const gui::SourceLoginPage page = gui::source_login_page(c.site, hosts);
    ASSERT_EQ(page.address.host().toStdString(), c.host);
    const std::size_t before = sandbox.source_sites().request_count(c.host, c.path);
    gui::SourceLoginWindow window(page, store, clock);
    window.show();
    ASSERT_TRUE(wait_until([&] { return window.browser()->title() == QString::fromUtf8(c.title); }))
        << window.browser()->title().toStdString();
    EXPECT_GT(sandbox.source_sites().request_count(c.host, c.path), before);

    // The seller sends the form: the site's login cookie reaches the program's store.
    window.browser()->page()->runJavaScript(QStringLiteral("document.getElementById('login').submit()"));
    const std::string domain_address = std::string(page.address.scheme().toStdString()) + "://" + c.host + "/";
    EXPECT_TRUE(wait_until([&] { return store.cookie_header(domain_address).find("_nk_=sandbox_seller") != std::string::npos; }))
        << store.cookie_header(domain_address);
    window.close();
  }
}

TEST(BrowserSandbox, TheBackEndLoginPageComesFromTheFakeMarket) {
  Sandbox& sandbox = *the_sandbox;
  const platform::Hosts hosts = sandbox.hosts();
  test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  platform::CookieStore store{clock};
  const platform::HttpTransport transport(hosts.transport_settings());
  market::IniMarketConfig config(platform::gbk_name(folder.path() / "Config.ini"));
  market::MarketBackend backend({transport, store}, market::MarketHosts::from(hosts), config);
  platform::MemorySecretStore secrets;
  market::PhoneCodeCountdown countdown(clock);
  gui::LoginServices services{backend, secrets, countdown, {}, {}};

  const std::size_t before =
      sandbox.market().calls(fakes::MarketHost::account, "/user/login").size();
  auto window = std::make_unique<gui::BrowserLoginWindow>(services);
  const QUrl address = window->view()->url();
  EXPECT_EQ(address.scheme(), QStringLiteral("https"));
  EXPECT_EQ(address.host().toStdString(), fakes::FakeMarket::host_name(fakes::MarketHost::account));
  // The load started in the constructor ends after events run: its outcome is caught here.
  const LoadOutcome outcome = load_outcome(*window->view(), [&] { window->show(); });
  EXPECT_TRUE(outcome.ok);
  EXPECT_GT(sandbox.market().calls(fakes::MarketHost::account, "/user/login").size(), before);
  window->reject();
}

// A certificate the hosts file's CA did not sign, or one that does not name the host, is
// refused: no request reaches the server behind it.
TEST(BrowserSandbox, CertificatesOutsideTheHostsFilesTrustAreRefused) {
  Sandbox& sandbox = *the_sandbox;
  // A server whose authority nobody trusts, reached by its address.
  const fakes::TestCertificates stranger;
  ASSERT_TRUE(stranger.ok());
  fakes::FakeServer untrusted(stranger);
  ASSERT_TRUE(untrusted.ok());
  untrusted.answer("/", fakes::text_answer("<html><head><title>untrusted</title></head></html>"));
  {
    PlainBrowser browser;
    const LoadOutcome outcome = load_outcome(browser.view, [&] {
      browser.view.load(QUrl(QString::fromStdString(untrusted.url("/"))));
    });
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(untrusted.requests().empty());
  }
  // A host the connect-to map sends to the source sites, whose certificate does not
  // name it: the trusted authority alone is not enough.
  sandbox.source_sites().answer("login.example.org", "/", fakes::text_answer("<html><title>wrong</title></html>"));
  {
    PlainBrowser browser;
    const LoadOutcome outcome = load_outcome(browser.view, [&] {
      browser.view.load(QUrl(QStringLiteral("https://login.example.org/")));
    });
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(sandbox.source_sites().request_count("login.example.org"), 0u);
  }
  // The same sites under a name their certificate holds load.
  sandbox.source_sites().answer("www.taobao.com", "/", fakes::text_answer("<html><title>shop front</title></html>"));
  {
    PlainBrowser browser;
    const LoadOutcome outcome = load_outcome(browser.view, [&] {
      browser.view.load(QUrl(QStringLiteral("https://www.taobao.com/")));
    });
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.title, QStringLiteral("shop front"));
  }
}

}  // namespace
}  // namespace tavrilo::sandbox

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  tavrilo::sandbox::Sandbox sandbox;
  if (!sandbox.ok()) {
    std::cerr << "the sandbox did not start: " << sandbox.problem() << '\n';
    return 1;
  }
  tavrilo::sandbox::the_sandbox = &sandbox;
  // As the program does with its folder's hosts file: before Chromium starts.
  tavrilo::gui::browser_environment_prepare(sandbox.hosts());
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  tavrilo::sandbox::the_sandbox = nullptr;
  return result;
}
