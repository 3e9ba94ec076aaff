#pragma once
// 窗口_浏览器登录后台: an embedded browser on the account host's login page, for sellers
// whose login fails in 窗口_登录后台. The browser's cookies and the program's cookie store
// are kept in step while it is open; when it closes after the page set a cookie of the
// marketplace, those cookies become the session.

#include "gui/collect/browser_cookie_bridge.h"
#include "gui/market/login_services.h"
#include "market/browser_login.h"

#include <QDialog>
#include <QUrl>

#include <memory>

class QWebEngineProfile;
class QWebEngineView;

namespace tavrilo::gui {

class BrowserLoginWindow : public QDialog {
  Q_OBJECT

 public:
  // `address` empty: the account host's login page.
  explicit BrowserLoginWindow(LoginServices& services, QWidget* parent = nullptr, QUrl address = {});
  ~BrowserLoginWindow() override;

  // browser_user_agent_set: the agent every page of this browser announces.
  void browser_user_agent_set(const QString& agent);
  QWebEngineView* view() const { return view_; }

  void done(int result) override;

 private:
  void other_login();

  LoginServices& services_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  std::unique_ptr<WebEngineCookieJar> jar_;
  std::unique_ptr<BrowserCookieBridge> bridge_;
  // What the page set, for the session adopted when the window closes.
  market::BrowserLoginCookies page_cookies_;
  bool ended_ = false;
};

}  // namespace tavrilo::gui
