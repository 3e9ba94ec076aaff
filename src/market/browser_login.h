#pragma once
// The browser login (窗口_浏览器登录后台): the seller logs in on the account host's own page
// inside an embedded browser, whose cookies the window keeps in step with the program's
// cookie store while it is open.
//
// When the window closes after the page set a cookie of the marketplace, the cookies the
// store holds for the back-end become the session cookie text and are saved, so that the
// session check carries them instead of an older saved cookie.

#include "market/market_session.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

// The domains of the cookies the page handed over while the window was open. Cookies the
// program gave the browser and came back as echoes are not the page's and are not noted.
class BrowserLoginCookies {
 public:
  // The browser set a cookie of this domain (leading dots and letter case ignored).
  void browser_set(std::string_view domain);
  // Whether the browser set a cookie whose domain is `domain` or lies below it.
  bool browser_set_within(std::string_view domain) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> domains_;
};

// The browser window closed. When the browser set a cookie of the marketplace's root
// domain, the store's cookies for the back-end host become the session cookie text, saved
// to Config.ini; true then.
bool browser_login_adopt_session(MarketBackend& backend, const BrowserLoginCookies& cookies);

// The account host's login page the browser opens.
std::string browser_login_address(const MarketBackend& backend);

}  // namespace tavrilo::market
