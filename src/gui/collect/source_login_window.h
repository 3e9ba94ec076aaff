#pragma once
// 窗口_货源登录: a browser window in which the seller logs in to Taobao, 1688 or Tmall, so
// that the source pages are fetched with that login. The browser keeps its cookies in a
// profile of its own that lives as long as the window; a bridge keeps it in step with the
// program's cookie store, which is seeded into it when it opens and receives every cookie
// the login sets.

#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/hosts.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <memory>

class QWebEngineProfile;
class QWebEngineView;

namespace tavrilo::gui {

class BrowserCookieBridge;
class WebEngineCookieJar;

// The window caption and the login page of a site number (source_login_site: 0 Taobao,
// 1 1688, 2 Tmall), on the login host of the hosts file. Another number keeps the caption
// "请登录" and opens nothing.
struct SourceLoginPage {
  QString caption;
  QUrl address;
};
SourceLoginPage source_login_page(int source_login_site, const platform::Hosts& hosts);

class SourceLoginWindow : public QDialog {
  Q_OBJECT

 public:
  // Opens `address` (when valid) in the browser. The store and the clock outlive the window.
  SourceLoginWindow(const SourceLoginPage& page, platform::CookieStore& cookies, const platform::Clock& clock,
                    QWidget* parent = nullptr);
  ~SourceLoginWindow() override;

  QWebEngineView* browser() const { return view_; }
  QWebEngineProfile* profile() const { return profile_; }
  BrowserCookieBridge& bridge() const { return *bridge_; }

 private:
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  std::unique_ptr<WebEngineCookieJar> jar_;
  std::unique_ptr<BrowserCookieBridge> bridge_;
};

}  // namespace tavrilo::gui
