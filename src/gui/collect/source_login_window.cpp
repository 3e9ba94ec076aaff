#include "gui/collect/source_login_window.h"

#include "gui/browser_setup.h"
#include "gui/collect/browser_cookie_bridge.h"

#include <string>
#include <string_view>

#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace tavrilo::gui {
namespace {

// The login pages of the three sites, by source_login_site: the scheme and path of each,
// on the login host the hosts file names.
struct LoginRow {
  const char16_t* caption;
  std::string_view scheme;
  std::string_view host_role;
  std::string_view path;
};
constexpr LoginRow kLoginRows[] = {
    {u"请先登录淘宝", "https://", "taobao.login", "/member/login.jhtml"},
    {u"请先登录1688", "http://", "1688.login", "/member/signin.htm"},
    {u"请先登录天猫", "http://", "tmall.login", "/"},
};

}  // namespace

SourceLoginPage source_login_page(int source_login_site, const platform::Hosts& hosts) {
  if (source_login_site < 0 || source_login_site >= static_cast<int>(std::size(kLoginRows))) {
    return {QStringLiteral("请登录"), QUrl()};
  }
  const LoginRow& row = kLoginRows[source_login_site];
  const std::string address = std::string(row.scheme) + hosts.get(row.host_role) + std::string(row.path);
  return {QString::fromUtf16(row.caption), QUrl(QString::fromStdString(address))};
}

SourceLoginWindow::SourceLoginWindow(const SourceLoginPage& page, platform::CookieStore& cookies,
                                     const platform::Clock& clock, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("窗口_货源登录"));
  setWindowTitle(page.caption);
  resize(1000, 700);

  // An off-the-record profile: the program's cookie store is where cookies are kept; the
  // browser holds a copy while the window is open.
  profile_ = new QWebEngineProfile(this);
  jar_ = std::make_unique<WebEngineCookieJar>(profile_->cookieStore());
  bridge_ = std::make_unique<BrowserCookieBridge>(cookies, clock, *jar_);
  connect_browser_cookies(profile_->cookieStore(), *bridge_);
  bridge_->seed_browser();

  view_ = new QWebEngineView(this);
  view_->setObjectName(QStringLiteral("超文本浏览框1"));
  view_->setPage(browser_page_make(profile_, view_));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  if (page.address.isValid()) view_->load(page.address);
}

SourceLoginWindow::~SourceLoginWindow() {
  // The page before its profile, and the bridge before the jar it writes to.
  delete view_;
  bridge_.reset();
  jar_.reset();
}

}  // namespace tavrilo::gui
