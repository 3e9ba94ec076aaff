/*
 * Records which cookie domains the embedded browser set. When the window closes, the cookie
 * store's back-end cookies become the saved session cookie, but only when one of those recorded
 * domains lies within the marketplace's root domain.
 */
#include "market/browser_login.h"

#include "market/market_texts.h"
#include "platform/cookie_store.h"
#include "web/cookie_store_routines.h"

namespace tavrilo::market {
namespace {

// Strips every leading dot and lowers ASCII letters only, so "..Shop.Test" gives "shop.test".
std::string without_leading_dots(std::string_view domain) {
  while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  std::string lowered(domain);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace

void BrowserLoginCookies::browser_set(std::string_view domain) {
  std::lock_guard guard(lock_);
  // Each call appends, and duplicates are kept.
  domains_.push_back(without_leading_dots(domain));
}

bool BrowserLoginCookies::browser_set_within(std::string_view domain) const {
  const std::string wanted = without_leading_dots(domain);
  // A domain that is empty once its dots are stripped never matches.
  if (wanted.empty()) return false;
  std::lock_guard guard(lock_);
  for (const std::string& seen : domains_) {
    if (platform::cookie_domain_matches(seen, wanted)) return true;
  }
  return false;
}

bool browser_login_adopt_session(MarketBackend& backend, const BrowserLoginCookies& cookies) {
  // Unless the page itself set a cookie within the back-end's root domain, nothing is adopted and
  // the saved cookie stays as it was.
  if (!cookies.browser_set_within(web::cookie_root_domain(backend.hosts().backend))) return false;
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
