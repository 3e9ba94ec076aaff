#include "market/browser_login.h"

#include "market/market_texts.h"
#include "web/cookie_store_routines.h"

namespace tavrilo::market {
namespace {

bool same_cookie(const platform::Cookie& a, const platform::Cookie& b) {
  return a.same_key(b) && a.value == b.value && a.expires == b.expires && a.secure == b.secure &&
         a.http_only == b.http_only && a.host_only == b.host_only;
}

std::string without_leading_dots(std::string_view domain) {
  while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  std::string lowered(domain);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace

BrowserCookieBridge::BrowserCookieBridge(platform::CookieStore& store, BrowserSide browser)
    : store_(store), browser_(std::move(browser)) {
  listener_ = store_.add_listener([this](const platform::CookieChange& change) { store_changed(change); });
}

BrowserCookieBridge::~BrowserCookieBridge() { store_.remove_listener(listener_); }

void BrowserCookieBridge::seed_browser() {
  if (!browser_.set) return;
  for (const platform::Cookie& cookie : store_.all()) browser_.set(cookie);
}

void BrowserCookieBridge::browser_added(const platform::Cookie& cookie) {
  {
    std::lock_guard guard(lock_);
    browser_domains_.push_back(without_leading_dots(cookie.domain));
  }
  platform::Cookie incoming = cookie;
  incoming.domain = without_leading_dots(cookie.domain);
  for (const platform::Cookie& held : store_.all()) {
    if (same_cookie(held, incoming)) return;
  }
  applying_ = std::this_thread::get_id();
  store_.insert(std::move(incoming));
  applying_ = std::thread::id();
}

void BrowserCookieBridge::browser_removed(const platform::Cookie& cookie) {
  platform::Cookie removed = cookie;
  removed.domain = without_leading_dots(cookie.domain);
  applying_ = std::this_thread::get_id();
  store_.remove_if([&](const platform::Cookie& held) { return held.same_key(removed) && held.value == removed.value; });
  applying_ = std::thread::id();
}

bool BrowserCookieBridge::browser_set_within(std::string_view domain) const {
  const std::string wanted = without_leading_dots(domain);
  if (wanted.empty()) return false;
  std::lock_guard guard(lock_);
  for (const std::string& seen : browser_domains_) {
    if (platform::cookie_domain_matches(seen, wanted)) return true;
  }
  return false;
}

void BrowserCookieBridge::store_changed(const platform::CookieChange& change) {
  if (applying_.load() == std::this_thread::get_id()) return;
  if (change.kind == platform::CookieChange::Kind::added) {
    if (browser_.set) browser_.set(change.cookie);
  } else if (browser_.remove) {
    browser_.remove(change.cookie);
  }
}

bool browser_login_adopt_session(MarketBackend& backend, const BrowserCookieBridge& bridge) {
  if (!bridge.browser_set_within(web::cookie_root_domain(backend.hosts().backend))) return false;
  const std::string cookie = backend.services().cookies.cookie_header("http://" + backend.hosts().backend);
  if (cookie.empty()) return false;
  backend.session().set_cookie(cookie);
  backend.config().write_text(kSectionSession, kKeyCookie, cookie);
  return true;
}

std::string browser_login_address(const MarketBackend& backend) {
  return "https://" + backend.hosts().account + "/user/login";
}

}  // namespace tavrilo::market
