#include "gui/market/browser_login_window.h"

#include "gui/browser_setup.h"
#include "gui/market/backend_login_window.h"
#include "gui/market/login_common.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "market/login_texts.h"
#include "market/market_texts.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace tavrilo::gui {

BrowserLoginWindow::BrowserLoginWindow(LoginServices& services, QWidget* parent, QUrl address)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("窗口_浏览器登录后台"));
  setWindowTitle(from_gbk(market::kBrowserLoginCaption));
  setModal(true);
  resize(1000, 680);

  auto* lead = new QLabel(QStringLiteral("在此处无法登录的亲，请点击这里->"), this);
  auto* other = make_button(this, u"按钮_软件登录好店", u"无法登录点这里");
  auto* note = new QLabel(QStringLiteral("(仅用于无法登录的亲，可正常登录的不要用哦！)"), this);
  auto* row = new QHBoxLayout;
  row->addWidget(lead);
  row->addWidget(other);
  row->addWidget(note);
  row->addStretch();

  // A profile of the window's own, kept in memory: the program's cookie store is where
  // cookies live, and it is handed to the browser below.
  profile_ = new QWebEngineProfile(this);
  view_ = new QWebEngineView(this);
  view_->setObjectName(QStringLiteral("超文本浏览框1"));
  view_->setPage(browser_page_make(profile_, view_));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(view_, 1);

  connect(other, &QPushButton::clicked, this, &BrowserLoginWindow::other_login);

  // The program's store and the browser stay in step while the window is open; the
  // browser hears of the store's changes on this thread.
  jar_ = std::make_unique<WebEngineCookieJar>(profile_->cookieStore());
  bridge_ = std::make_unique<BrowserCookieBridge>(services_.backend.services().cookies, platform::system_clock(), *jar_);
  bridge_->on_cookie_from_browser([this](const platform::Cookie& cookie) { page_cookies_.browser_set(cookie.domain); });
  connect_browser_cookies(profile_->cookieStore(), *bridge_);
  bridge_->seed_browser();

  browser_user_agent_set(from_gbk(market::kBrowserAgent));
  view_->setUrl(address.isEmpty() ? QUrl(from_gbk(market::browser_login_address(services_.backend))) : address);
}

BrowserLoginWindow::~BrowserLoginWindow() {
  // The bridge first (no more calls into this window), then the jar it writes to, then
  // the page before its profile.
  bridge_.reset();
  jar_.reset();
  delete view_;
  view_ = nullptr;
}

void BrowserLoginWindow::browser_user_agent_set(const QString& agent) { profile_->setHttpUserAgent(agent); }

void BrowserLoginWindow::other_login() {
  if (find_window(QStringLiteral("窗口_登录后台")) != nullptr) {
    close();
    return;
  }
  // The back-end login window closes this one as it opens.
  auto* login = new BackendLoginWindow(services_, parentWidget());
  login->setAttribute(Qt::WA_DeleteOnClose);
  login->open();
}

void BrowserLoginWindow::done(int result) {
  if (!ended_ && bridge_) {
    ended_ = true;
    market::browser_login_adopt_session(services_.backend, page_cookies_);
  }
  QDialog::done(result);
}

}  // namespace tavrilo::gui
