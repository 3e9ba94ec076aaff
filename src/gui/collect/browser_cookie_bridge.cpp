/*
 * Keeps the browser's cookies and the program's platform::CookieStore in step in both directions.
 * QNetworkCookie and platform::Cookie are converted both ways: the domain is lowercased, and a
 * leading dot means a cookie that is not host-only. The browser's additions and removals go into
 * the store through browser_added and browser_removed, which mark their thread so that the store's
 * listener call on that same thread is ignored. Every other store change is queued to the bridge's
 * thread and applied to the jar. seed_browser copies the whole store into the jar.
 */
#include "gui/collect/browser_cookie_bridge.h"

#include <QDateTime>
#include <QMetaObject>
#include <QWebEngineCookieStore>

#include <mutex>
#include <string>

namespace tavrilo::gui {
namespace {

using SysClock = std::chrono::system_clock;

// The size is given explicitly, so embedded NUL bytes are kept in both directions.
std::string bytes_of(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray bytes_of(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Only ASCII letters change; bytes of multi-byte UTF-8 characters are left untouched.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<std::int64_t> expiry_seconds(const std::optional<SysClock::time_point>& expires) {
  if (!expires) return std::nullopt;
  // Truncated to whole seconds: expiries at 1500 ms and 1999 ms past the epoch both give 1.
  return std::chrono::duration_cast<std::chrono::seconds>(expires->time_since_epoch()).count();
}

// The same cookie as far as a browser and the store can tell: key, value, flags and the
// expiry to the second (the two sides keep different precisions).
bool same_cookie(const platform::Cookie& a, const platform::Cookie& b) {
  // The created time is left out, because browser_added stamps every incoming cookie with
  // clock_.now().
  return a.same_key(b) && a.value == b.value && a.secure == b.secure && a.http_only == b.http_only &&
         a.host_only == b.host_only && expiry_seconds(a.expires) == expiry_seconds(b.expires);
}

}  // namespace

platform::Cookie store_cookie_from(const QNetworkCookie& cookie, SysClock::time_point created) {
  platform::Cookie out;
  out.name = bytes_of(cookie.name());
  out.value = bytes_of(cookie.value());
  // ".Example.com" gives domain "example.com" with host_only false; "example.com" keeps the domain
  // and gives host_only true. An empty domain stays empty, and browser_added drops that cookie.
  std::string domain = lowered(bytes_of(cookie.domain().toUtf8()));
  out.host_only = !domain.starts_with('.');
  while (domain.starts_with('.')) domain.erase(0, 1);
  out.domain = domain;
  out.path = cookie.path().isEmpty() ? std::string("/") : bytes_of(cookie.path().toUtf8());
  out.secure = cookie.isSecure();
  out.http_only = cookie.isHttpOnly();
  // Session cookies and cookies with an invalid date get no expiry.
  if (!cookie.isSessionCookie() && cookie.expirationDate().isValid()) {
    out.expires = SysClock::time_point(std::chrono::milliseconds(cookie.expirationDate().toMSecsSinceEpoch()));
  }
  out.created = created;
  return out;
}

QNetworkCookie network_cookie_from(const platform::Cookie& cookie) {
  QNetworkCookie out(bytes_of(cookie.name), bytes_of(cookie.value));
  // A host-only cookie names no domain: the browser takes its host from the origin.
  if (!cookie.host_only) out.setDomain(QStringLiteral(".") + QString::fromUtf8(bytes_of(cookie.domain)));
  out.setPath(QString::fromUtf8(bytes_of(cookie.path)));
  out.setSecure(cookie.secure);
  out.setHttpOnly(cookie.http_only);
  // Without an expiry the browser gets a session cookie.
  if (cookie.expires) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(cookie.expires->time_since_epoch());
    out.setExpirationDate(QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC));
  }
  return out;
}

QUrl cookie_origin(const platform::Cookie& cookie) {
  QUrl origin;
  origin.setScheme(cookie.secure ? QStringLiteral("https") : QStringLiteral("http"));
  origin.setHost(QString::fromUtf8(bytes_of(cookie.domain)));
  origin.setPath(QString::fromUtf8(bytes_of(cookie.path)));
  return origin;
}

// The store calls its listeners on the thread that made the change, possibly after the
// bridge has removed itself; the listener reaches the bridge only through this, which the
// bridge empties when it goes.
struct BrowserCookieBridge::Listener {
  // The lock serialises a running callback with the destructor clearing bridge, so the destructor
  // waits for a call already in progress.
  std::mutex lock;
  BrowserCookieBridge* bridge = nullptr;
};

BrowserCookieBridge::BrowserCookieBridge(platform::CookieStore& store, const platform::Clock& clock,
                                         BrowserCookieJar& jar, QObject* parent)
    : QObject(parent), store_(store), clock_(clock), jar_(jar), listener_(std::make_shared<Listener>()) {
  listener_->bridge = this;
  // The lambda holds its own shared_ptr, so the Listener outlives the bridge for any late call
  // from the store.
  listener_id_ = store_.add_listener([listener = listener_](const platform::CookieChange& change) {
    std::lock_guard guard(listener->lock);
    if (listener->bridge) listener->bridge->store_changed(change);
  });
}

BrowserCookieBridge::~BrowserCookieBridge() {
  store_.remove_listener(listener_id_);
  std::lock_guard guard(listener_->lock);
  listener_->bridge = nullptr;
}

void BrowserCookieBridge::seed_browser() {
  // If the browser reports these cookies back through browser_added, the same_cookie check finds
  // them already held and drops them.
  for (const platform::Cookie& cookie : store_.all()) jar_.set_cookie(network_cookie_from(cookie), cookie_origin(cookie));
}

void BrowserCookieBridge::browser_added(const QNetworkCookie& cookie) {
  const platform::Cookie incoming = store_cookie_from(cookie, clock_.now());
  if (incoming.name.empty() || incoming.domain.empty()) return;
  // A linear scan over every stored cookie for each cookie the browser reports.
  for (const platform::Cookie& held : store_.all()) {
    if (same_cookie(held, incoming)) return;
  }
  ++from_browser_;
  // insert calls the listener on this thread; applying_ makes store_changed skip that call, so the
  // cookie is not written back into the jar.
  applying_.store(std::this_thread::get_id());
  store_.insert(incoming);
  applying_.store(std::thread::id());
  if (heard_) heard_(incoming);
}

void BrowserCookieBridge::browser_removed(const QNetworkCookie& cookie) {
  const platform::Cookie removed = store_cookie_from(cookie, clock_.now());
  applying_.store(std::this_thread::get_id());
  // A stored cookie is removed when its key and value match, whatever its flags or expiry.
  store_.remove_if([&](const platform::Cookie& held) { return held.same_key(removed) && held.value == removed.value; });
  applying_.store(std::thread::id());
}

void BrowserCookieBridge::store_changed(const platform::CookieChange& change) {
  // Only the echo of this thread's own apply is skipped; changes from other threads, or made
  // outside the browser methods, go on.
  if (applying_.load() == std::this_thread::get_id()) return;
  // The browser is used on the bridge's own thread; a change made by a worker reaches it
  // through the event queue, in order.
  const platform::Cookie cookie = change.cookie;
  const bool added = change.kind == platform::CookieChange::Kind::added;
  QMetaObject::invokeMethod(
      this,
      [this, cookie, added] {
        if (added) {
          jar_.set_cookie(network_cookie_from(cookie), cookie_origin(cookie));
        } else {
          jar_.delete_cookie(network_cookie_from(cookie), cookie_origin(cookie));
        }
      },
      Qt::QueuedConnection);
}

void WebEngineCookieJar::set_cookie(const QNetworkCookie& cookie, const QUrl& origin) {
  // With no browser store, setting a cookie does nothing.
  if (store_) store_->setCookie(cookie, origin);
}

void WebEngineCookieJar::delete_cookie(const QNetworkCookie& cookie, const QUrl& origin) {
  if (store_) store_->deleteCookie(cookie, origin);
}

void connect_browser_cookies(QWebEngineCookieStore* browser, BrowserCookieBridge& bridge) {
  // The bridge is the receiver, so these slots run on its thread and the connections end when the
  // bridge is destroyed.
  QObject::connect(browser, &QWebEngineCookieStore::cookieAdded, &bridge, &BrowserCookieBridge::browser_added);
  QObject::connect(browser, &QWebEngineCookieStore::cookieRemoved, &bridge, &BrowserCookieBridge::browser_removed);
}

}  // namespace tavrilo::gui
