/*
 * Holds the seller session and the single route to the back-end. MarketSession guards its values
 * with a mutex and hands out copies. MarketBackend owns the session, the hosts and the config
 * reference, and request() sends a call once, sends it a second time when the caller's test fails,
 * and unescapes the answer. The routines below use that route: market_session_check reloads the
 * saved cookie, asks the back-end, and then orders the application and shows the shop. Logout
 * clears both the session cookie and the saved one.
 */
#include "market/market_session.h"

#include "market/market_texts.h"
#include "web/text_routines.h"

namespace tavrilo::market {
namespace {

bool contains(std::string_view text, std::string_view sought) {
  // An empty sought text never counts as found.
  return !sought.empty() && web::text_find(text, sought) > 0;
}

void message(MarketBackend& backend, std::string_view text, int style) {
  // Every message box uses the same title, going to the observer's seller port.
  backend.session_observer().seller().message_box({std::string(text), std::string(kBoxTitle), style});
}

}  // namespace

// ---- hosts and session -----------------------------------------------------------------------

MarketHosts MarketHosts::from(const platform::Hosts& hosts) {
  namespace role = platform::host_role;
  // The values go in the order MarketHosts declares its fields: backend, shop, account, main,
  // media, shop page.
  return {hosts.get(role::kMarketBackend), hosts.get(role::kMarketShop), hosts.get(role::kMarketAccount),
          hosts.get(role::kMarketMain),    hosts.get(role::kMarketMedia), hosts.get(role::kMarketShopPage)};
}

MarketSessionValues MarketSession::values() const {
  std::lock_guard guard(lock_);
  return values_;
}

std::string MarketSession::cookie() const {
  std::lock_guard guard(lock_);
  return values_.market_session_cookie;
}

std::string MarketSession::base_url() const {
  std::lock_guard guard(lock_);
  return values_.market_base_url;
}

std::string MarketSession::extra_headers() const {
  std::lock_guard guard(lock_);
  return values_.market_extra_headers;
}

void MarketSession::set_cookie(std::string cookie_text) {
  std::lock_guard guard(lock_);
  values_.market_session_cookie = std::move(cookie_text);
}

void MarketSession::set_base_url(std::string base_url) {
  std::lock_guard guard(lock_);
  values_.market_base_url = std::move(base_url);
}

void MarketSession::set_extra_headers(std::string header_lines) {
  std::lock_guard guard(lock_);
  values_.market_extra_headers = std::move(header_lines);
}

// ---- the back-end ------------------------------------------------------------------------------

MarketBackend::MarketBackend(web::RequestServices services, MarketHosts hosts, MarketConfig& config)
    : services_(services), hosts_(std::move(hosts)), config_(config) {
  // What the main window sets when it is created and when its start-up timer runs.
  session_.set_base_url("http://" + hosts_.backend);
  session_.set_extra_headers(std::string(kMarketExtraHeaders));
}

void MarketBackend::set_session_observer(SessionObserver* observer) {
  // Passing null restores the built-in observer, so session_observer() always has an object to
  // return.
  observer_ = observer != nullptr ? observer : &default_observer_;
}

SessionObserver& MarketBackend::session_observer() { return *observer_; }

std::string MarketBackend::backend_url(std::string_view path) const { return session_.base_url() + std::string(path); }

std::string MarketBackend::referer_headers(std::string_view referer_path) const {
  const auto values = session_.values();
  // One snapshot supplies both the base address and the extra headers, so they cannot come from
  // two different updates.
  return "Referer: " + values.market_base_url + std::string(referer_path) + "\r\n" + values.market_extra_headers;
}

BackendAnswer MarketBackend::request(const BackendRequest& request, std::stop_token stop) const {
  const std::string cookie = session_.cookie();
  web::TimedRequest timed;
  timed.address = request.url;
  // Any method other than 1 is sent as GET.
  timed.method = request.method == 1 ? 1 : 0;
  timed.header_text = request.header_text;
  timed.body = request.body;
  timed.cookie_text = cookie;
  timed.timeout = request.timeout;
  timed.conversion = request.conversion;
  web::TimedAnswer first = web::http_request_timed(services_, timed, stop);

  BackendAnswer answer;
  answer.raw = std::move(first.body);
  answer.timed_out = first.timed_out;
  // Empty after trimming: blanks and line breaks count as nothing. An answer that begins
  // with a visible ASCII character is not (no copy of a whole page is trimmed to tell).
  const bool visible_first = !answer.raw.empty() && answer.raw.front() > ' ' && answer.raw.front() < 0x7F;
  const bool empty = !visible_first && web::text_trim(web::text_remove_line_breaks(answer.raw)).empty();
  bool again = false;
  switch (request.second_try) {
    case SecondTry::never: break;
    case SecondTry::when_empty: again = empty; break;
    // With an empty expected_key, contains is always false, so when_key_missing then always sends
    // the second request.
    case SecondTry::when_key_missing: again = empty || !contains(answer.raw, request.expected_key); break;
  }
  answer.request_failure = first.failure;
  if (again && !stop.stop_requested()) {
    answer.second_sent = true;
    // The second answer replaces the first entirely, including its failure reason, and it is not
    // timed.
    answer.timed_out = false;
    web::RequestAnswer second =
        web::sync_request(services_, request.url, timed.method, {}, request.header_text, request.body,
                          request.second_without_cookie ? std::string() : cookie, request.conversion, nullptr, stop);
    answer.raw = std::move(second.body);
    answer.request_failure = std::move(second.failure);
  }
  // With unescaped_text false, text stays empty and callers must read raw.
  if (request.unescaped_text) answer.text = web::json_unescape(std::string_view(answer.raw));
  return answer;
}

// ---- reading answers ---------------------------------------------------------------------------

bool reply_ok(std::string_view answer) { return contains(answer, kReplyOk); }

std::string reply_value(std::string_view answer, std::string_view key) {
  return web::text_between(answer, std::string(key) + "\":\"", "\"");
}

std::string reply_message_key_normalise(std::string& text) {
  // Example: {"msg":"x"} becomes {"message":"x"}. An existing "message" holds no "msg" and is left
  // as it is.
  text = web::text_replace(text, "msg", "message", true);
  return text;
}

std::string reply_message(std::string_view answer) {
  std::string text(answer);
  reply_message_key_normalise(text);
  return web::text_between(text, "message\":\"", "\"");
}

// ---- session routines ------------------------------------------------------------------------

bool market_session_check(MarketBackend& backend, bool quiet) {
  // The saved cookie is the master copy. Each check overwrites the session cookie with it,
  // trimmed, so a login saved by another window takes effect here.
  backend.session().set_cookie(web::text_trim(backend.config().read_text(kSectionSession, kKeyCookie)));

  BackendRequest check;
  check.method = 1;
  check.url = backend.backend_url("/cross/getsign");
  check.header_text = backend.referer_headers("/pc/shopadmin/shopface");
  check.second_try = SecondTry::when_empty;
  const BackendAnswer answer = backend.request(check);

  // Success is read from the unescaped text. A request failure and a refusal both land here.
  if (!reply_ok(answer.text)) {
    const std::string login_first = std::string(kMessageLoginFirst) + web::failure_suffix(answer.request_failure);
    if (!quiet) message(backend, login_first, kBoxWarning);
    backend.session_observer().open_login_window();
    // False even if the seller logs in through the window just opened; the caller starts its
    // action again.
    return false;
  }
  // Not forced, so after the first order has been recorded this sends nothing.
  market_app_order(backend, false);
  const std::string shop_id = web::text_between(answer.text, "shopId\":\"", "\"");
  const std::string shop_name = web::text_between(answer.text, "uname\":\"", "\"");
  backend.session().update([&](MarketSessionValues& v) {
    v.market_shop_id = shop_id;
    v.market_shop_name = shop_name;
  });
  backend.session_observer().session_shown(std::string(kCaptionAccount), shop_name);
  return true;
}

void market_app_order(MarketBackend& backend, bool force) {
  // A missing key reads as 0, so a fresh Config.ini sends the order once.
  if (backend.config().read_int(kSectionSession, kKeyAppOrdered) != 0 && !force) return;
  const auto values = backend.session().values();
  const std::string shop = "https://" + backend.hosts().shop;
  web::http_request_timeout(backend.services(), shop + "/application/order", 1, {},
                            "Referer: " + shop + "/application/buy\r\n" + values.market_extra_headers,
                            kAppOrderBody, values.market_session_cookie, std::nullopt, nullptr, web::kConvertUtf8);
  // The answer tells nothing the program could act on; the order is not sent again.
  backend.config().write_text(kSectionSession, kKeyAppOrdered, "1");
}

void market_logout(MarketBackend& backend) {
  // Without a cookie text: the cookie store's cookies of each host go along.
  const std::string backend_host = "http://" + backend.hosts().backend;
  for (const std::string& address :
       {backend_host + "/user/logout", backend_host + "/api/login/logout", "http://" + backend.hosts().main + "/user/logout"}) {
    // Each logout request goes with no cookie text and default settings; their answers are not
    // read.
    web::http_request_timeout(backend.services(), address);
  }
  // Both the session cookie and the saved cookie are emptied, so the next session check finds no
  // session.
  backend.session().set_cookie({});
  backend.config().write_text(kSectionSession, kKeyCookie, "");
  message(backend, kMessageLoggedOut, kBoxInformation);
}

void market_login_button(MarketBackend& backend) {
  if (market_session_check(backend, true)) message(backend, kMessageAlreadyLoggedIn, kBoxInformation);
}

void market_shop_page_open(MarketBackend& backend) {
  const std::string shop_id = web::text_trim(backend.session().values().market_shop_id);
  // No shop id means no check has found a session yet, so nothing opens.
  if (shop_id.empty()) return;
  backend.session_observer().seller().open_address("http://" + backend.hosts().shop_page + "/" + shop_id);
}

std::string cookie_text_join(std::string_view cookie_text, std::string_view front_text) {
  // Example: "a=1;b=2;" loses its last ";", splits into "a=1" and "b=2", and gives "a=1; b=2". A
  // piece such as " b=2" keeps its blank, giving "a=1;  b=2".
  if (!cookie_text.empty() && cookie_text.back() == ';') cookie_text.remove_suffix(1);
  std::string joined;
  // An empty cookie text passes through once as an empty piece and gives "".
  while (true) {
    const auto semicolon = cookie_text.find(';');
    const std::string_view piece = cookie_text.substr(0, semicolon);
    if (!joined.empty()) joined += "; ";
    joined += piece;
    if (semicolon == std::string_view::npos) break;
    cookie_text.remove_prefix(semicolon + 1);
  }
  joined = web::text_trim(joined);
  // A blank front text gives the joined text alone. Otherwise, "x=9" gives "x=9; a=1; b=2".
  if (web::text_trim(front_text).empty()) return joined;
  return std::string(front_text) + "; " + joined;
}

void append_log_line(std::string& log_box, std::string_view text) {
  log_box += text;
  log_box += "\r\n";
}

}  // namespace tavrilo::market
