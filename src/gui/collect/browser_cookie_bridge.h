#pragma once
// Keeps an embedded browser's cookies in step with the program's cookie store, both ways,
// while a browser window is open: what a page sets (a login) reaches the request routines,
// and what the program sets or clears reaches the browser.
//
// The browser keeps cookies of its own (a QWebEngineCookieStore); the bridge hears its
// cookieAdded and cookieRemoved signals and the store's change listener. Each side's
// changes come back as echoes from the other side, so neither direction hands on a
// change that the other side already holds, and nothing ping-pongs.

#include "platform/clock.h"
#include "platform/cookie_store.h"

#include <QNetworkCookie>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QWebEngineCookieStore;

namespace tavrilo::gui {

// The browser's cookie jar as the bridge uses it.
class BrowserCookieJar {
 public:
  virtual ~BrowserCookieJar() = default;
  // `origin` is the address the cookie is set for (scheme and host decide whether it is
  // accepted).
  virtual void set_cookie(const QNetworkCookie& cookie, const QUrl& origin) = 0;
  virtual void delete_cookie(const QNetworkCookie& cookie, const QUrl& origin) = 0;
};

// A browser cookie as the store keeps it. Host-only cookies come from the browser without
// a leading dot on their domain; domain cookies with one. An invalid expiry date makes a
// session cookie.
platform::Cookie store_cookie_from(const QNetworkCookie& cookie, std::chrono::system_clock::time_point created);
// A store cookie as the browser takes it: a host-only cookie without a domain (the origin
// gives its host), a domain cookie with a leading dot.
QNetworkCookie network_cookie_from(const platform::Cookie& cookie);
// The address a store cookie is set for: https for a secure cookie, its domain and path.
QUrl cookie_origin(const platform::Cookie& cookie);

class BrowserCookieBridge : public QObject {
  Q_OBJECT

 public:
  // Listens to `store` until destroyed. The jar must outlive the bridge.
  BrowserCookieBridge(platform::CookieStore& store, const platform::Clock& clock, BrowserCookieJar& jar,
                      QObject* parent = nullptr);
  ~BrowserCookieBridge() override;
  BrowserCookieBridge(const BrowserCookieBridge&) = delete;
  BrowserCookieBridge& operator=(const BrowserCookieBridge&) = delete;

  // Hands every live cookie of the store to the browser, when the window opens.
  void seed_browser();

  // The browser set or changed a cookie. One the store holds already, as it is, changes
  // nothing (the echo of a cookie handed over).
  void browser_added(const QNetworkCookie& cookie);
  // The browser removed a cookie. The store's cookie of that key goes only while it still
  // holds the removed value: a browser replacing a cookie removes the old value first, and
  // the store may already hold the newer one.
  void browser_removed(const QNetworkCookie& cookie);

  // How many cookies the browser handed over since the bridge was made.
  int cookies_from_browser() const { return from_browser_; }
  // Told of each cookie the browser hands over (after it reached the store); echoes of
  // cookies the store held already are not handed over.
  void on_cookie_from_browser(std::function<void(const platform::Cookie&)> heard) { heard_ = std::move(heard); }

 private:
  struct Listener;
  void store_changed(const platform::CookieChange& change);

  platform::CookieStore& store_;
  const platform::Clock& clock_;
  BrowserCookieJar& jar_;
  std::shared_ptr<Listener> listener_;
  std::uint64_t listener_id_ = 0;
  // The thread handing a browser cookie to the store: the store's echo of that change is
  // not sent back to the browser.
  std::atomic<std::thread::id> applying_{};
  int from_browser_ = 0;
  std::function<void(const platform::Cookie&)> heard_;
};

// The jar of a Qt WebEngine profile.
class WebEngineCookieJar final : public BrowserCookieJar {
 public:
  explicit WebEngineCookieJar(QWebEngineCookieStore* store) : store_(store) {}
  void set_cookie(const QNetworkCookie& cookie, const QUrl& origin) override;
  void delete_cookie(const QNetworkCookie& cookie, const QUrl& origin) override;

 private:
  QWebEngineCookieStore* store_;
};

// Connects a WebEngine cookie store's signals to the bridge.
void connect_browser_cookies(QWebEngineCookieStore* browser, BrowserCookieBridge& bridge);

}  // namespace tavrilo::gui
