#pragma once
// The browser login (窗口_浏览器登录后台): the seller logs in on the account host's own page
// inside an embedded browser. The browser keeps cookies of its own; this bridge keeps them
// in step with the program's cookie store while the window is open, both ways: what the
// page sets reaches the request routines, and what the program clears (a new rotate
// captcha clears the marketplace's cookies) leaves the browser too.
//
// When the window closes after the browser set a cookie of the marketplace, the cookies the
// store holds for the back-end become the session cookie text and are saved, so that the
// session check carries them instead of an older saved cookie.

#include "market/market_session.h"
#include "platform/cookie_store.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrilo::market {

class BrowserCookieBridge {
 public:
  // The browser's side. Called on the thread that changed the program's store, which may
  // be a worker: the window marshals them to its own thread.
  struct BrowserSide {
    std::function<void(const platform::Cookie&)> set;
    std::function<void(const platform::Cookie&)> remove;
  };

  BrowserCookieBridge(platform::CookieStore& store, BrowserSide browser);
  ~BrowserCookieBridge();
  BrowserCookieBridge(const BrowserCookieBridge&) = delete;
  BrowserCookieBridge& operator=(const BrowserCookieBridge&) = delete;

  // Hands every cookie of the store to the browser, when the window opens.
  void seed_browser();
  // The browser added or changed a cookie. One the store already holds as it is (the echo
  // of a cookie the bridge handed over) changes nothing.
  void browser_added(const platform::Cookie& cookie);
  // The browser removed a cookie. The store's cookie of that key goes only while it still
  // holds the removed value: a browser replacing a cookie removes the old one first.
  void browser_removed(const platform::Cookie& cookie);

  // Whether the browser set a cookie whose domain is `domain` or lies below it.
  bool browser_set_within(std::string_view domain) const;

 private:
  void store_changed(const platform::CookieChange& change);

  platform::CookieStore& store_;
  BrowserSide browser_;
  std::uint64_t listener_ = 0;
  // The thread handing a browser cookie to the store: its own change is not sent back.
  std::atomic<std::thread::id> applying_{};
  mutable std::mutex lock_;
  std::vector<std::string> browser_domains_;
};

// The browser window closed. When the browser set a cookie of the marketplace's root
// domain, the store's cookies for the back-end host become the session cookie text, saved
// to Config.ini; true then.
bool browser_login_adopt_session(MarketBackend& backend, const BrowserCookieBridge& bridge);

// The account host's login page the browser opens.
std::string browser_login_address(const MarketBackend& backend);

}  // namespace tavrilo::market
