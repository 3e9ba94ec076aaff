#include "gui/market/browser_login_window.h"

#include "gui/market/backend_login_window.h"
#include "gui/market/login_common.h"
#include "gui/qt_text.h"
#include "market/login_texts.h"
#include "market/market_texts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkCookie>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <unistd.h>

namespace tavrilo::gui {
namespace {

std::string bytes_of(const QByteArray& bytes) { return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())); }

QByteArray qbytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

platform::Cookie cookie_from_browser(const QNetworkCookie& cookie) {
  platform::Cookie out;
  out.name = bytes_of(cookie.name());
  out.value = bytes_of(cookie.value());
  QString domain = cookie.domain().toLower();
  out.host_only = !domain.startsWith(QLatin1Char('.'));
  while (domain.startsWith(QLatin1Char('.'))) domain.remove(0, 1);
  out.domain = bytes_of(domain.toUtf8());
  out.path = cookie.path().isEmpty() ? std::string("/") : bytes_of(cookie.path().toUtf8());
  out.secure = cookie.isSecure();
  out.http_only = cookie.isHttpOnly();
  if (!cookie.isSessionCookie()) {
    out.expires = std::chrono::system_clock::time_point(std::chrono::milliseconds(cookie.expirationDate().toMSecsSinceEpoch()));
  }
  return out;
}

QNetworkCookie cookie_for_browser(const platform::Cookie& cookie) {
  QNetworkCookie out(qbytes(cookie.name), qbytes(cookie.value));
  // A host-only cookie goes without a domain: the origin's host then owns it alone.
  if (!cookie.host_only) out.setDomain(QStringLiteral(".") + QString::fromStdString(cookie.domain));
  out.setPath(QString::fromStdString(cookie.path));
  out.setSecure(cookie.secure);
  out.setHttpOnly(cookie.http_only);
  if (cookie.expires) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(cookie.expires->time_since_epoch()).count();
    out.setExpirationDate(QDateTime::fromMSecsSinceEpoch(ms));
  }
  return out;
}

BrowserLoginWindow::BrowserLoginWindow(LoginServices& services, QWidget* parent, QUrl address)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("窗口_浏览器登录后台"));
  setWindowTitle(from_gbk(market::kBrowserLoginCaption));
  setModal(true);
  resize(1000, 680);

  auto* lead = new QLabel(QStringLiteral("在此处无法登录的亲，请点击这里->"), this);
  auto* other = new QPushButton(QStringLiteral("无法登录点这里"), this);
  other->setObjectName(QStringLiteral("按钮_软件登录好店"));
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
  view_->setPage(new QWebEnginePage(profile_, view_));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(view_, 1);

  connect(other, &QPushButton::clicked, this, &BrowserLoginWindow::other_login);

  QWebEngineCookieStore* cookies = profile_->cookieStore();
  connect(cookies, &QWebEngineCookieStore::cookieAdded, this, &BrowserLoginWindow::browser_cookie_added);
  connect(cookies, &QWebEngineCookieStore::cookieRemoved, this, &BrowserLoginWindow::browser_cookie_removed);
  // The store may change on any thread; the browser is told on this one.
  bridge_ = std::make_unique<market::BrowserCookieBridge>(
      services_.backend.services().cookies,
      market::BrowserCookieBridge::BrowserSide{
          [this](const platform::Cookie& c) {
            QMetaObject::invokeMethod(this, [this, c] { store_cookie_set(c); }, Qt::QueuedConnection);
          },
          [this](const platform::Cookie& c) {
            QMetaObject::invokeMethod(this, [this, c] { store_cookie_removed(c); }, Qt::QueuedConnection);
          }});
  bridge_->seed_browser();

  browser_user_agent_set(from_gbk(market::kBrowserAgent));
  view_->setUrl(address.isEmpty() ? QUrl(from_gbk(market::browser_login_address(services_.backend))) : address);
}

BrowserLoginWindow::~BrowserLoginWindow() {
  // The bridge first (no more calls into this window), then the page before its profile.
  bridge_.reset();
  delete view_;
  view_ = nullptr;
}

void BrowserLoginWindow::browser_user_agent_set(const QString& agent) { profile_->setHttpUserAgent(agent); }

void BrowserLoginWindow::browser_cookie_added(const QNetworkCookie& cookie) {
  if (bridge_) bridge_->browser_added(cookie_from_browser(cookie));
}

void BrowserLoginWindow::browser_cookie_removed(const QNetworkCookie& cookie) {
  if (bridge_) bridge_->browser_removed(cookie_from_browser(cookie));
}

void BrowserLoginWindow::store_cookie_set(const platform::Cookie& cookie) {
  profile_->cookieStore()->setCookie(cookie_for_browser(cookie), cookie_origin(cookie));
}

void BrowserLoginWindow::store_cookie_removed(const platform::Cookie& cookie) {
  profile_->cookieStore()->deleteCookie(cookie_for_browser(cookie), cookie_origin(cookie));
}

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
    market::browser_login_adopt_session(services_.backend, *bridge_);
  }
  QDialog::done(result);
}

}  // namespace tavrilo::gui
