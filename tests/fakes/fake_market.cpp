/*
 * Fakes the marketplace hosts for tests. One HTTP and one HTTPS server both fall back to
 * dispatch(), which names the host from the Host header, records the call with its live session,
 * and answers from a queued failure, an exact (host, path) route or the longest matching prefix
 * route, else 404. hosts() gives the program the host names, connect-to redirections onto the two
 * servers and the CA file, so requests to these names reach the fake. Sessions are ids kept in
 * state_.sessions, and lock_ guards routes, calls and state while handlers and the after-request
 * hook run.
 */
#include "fakes/fake_market.h"

#include "fakes/fake_market_publish.h"
#include "web/encoding.h"

#include <algorithm>
#include <cstdio>

namespace tavrilo::fakes {
namespace {

// Ties a MarketHost to its host-role name and its made-up host name; kHostTable is searched in
// both directions.
struct HostEntry {
  MarketHost host;
  std::string_view role;  // platform::host_role name
  std::string_view name;
};

// Made-up names under shop.example (one label deep, which the test certificate's wildcard
// covers).
constexpr HostEntry kHostTable[] = {
    {MarketHost::backend, platform::host_role::kMarketBackend, "seller.shop.example"},
    {MarketHost::shop, platform::host_role::kMarketShop, "shopadmin.shop.example"},
    {MarketHost::account, platform::host_role::kMarketAccount, "account.shop.example"},
    {MarketHost::main, platform::host_role::kMarketMain, "www.shop.example"},
    {MarketHost::media, platform::host_role::kMarketMedia, "media.shop.example"},
    {MarketHost::shop_page, platform::host_role::kMarketShopPage, "shoppage.shop.example"},
    {MarketHost::item_page, platform::host_role::kMarketItemPage, "item.shop.example"},
};

// Filled with 1 to 6 to give the six picture host names.
constexpr std::string_view kPictureHostFormat = "d0%d-res.shop.example";

// Lower-cases ASCII letters only; other bytes pass unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string picture_host(int n) {
  char name[64];
  std::snprintf(name, sizeof name, std::string(kPictureHostFormat).c_str(), n);
  return name;
}

MarketHost host_of(std::string_view host_line) {
  std::string host = lower(host_line);
  if (const auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  for (const auto& entry : kHostTable) {
    if (host == entry.name) return entry.host;
  }
  for (int n = 1; n <= 6; ++n) {
    if (host == picture_host(n)) return MarketHost::picture;
  }
  return MarketHost::unknown;
}

// The value of `name` in "a=1&b=2", percent-decoded.
std::string pair_value(std::string_view pairs, std::string_view name) {
  // A pair without '=' matches by its whole text and yields "".
  while (!pairs.empty()) {
    const auto amp = pairs.find('&');
    const std::string_view pair = pairs.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
      // '+' becomes a space before percent-decoding, so "%2B" still decodes to a literal '+'.
      std::replace(value.begin(), value.end(), '+', ' ');
      return web::url_decode(value);
    }
    if (amp == std::string_view::npos) break;
    pairs.remove_prefix(amp + 1);
  }
  return {};
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Pieces are split on ';' and blanks are trimmed around names and values; the first piece whose
// name matches wins, and pieces without '=' are skipped.
std::string cookie_value(std::string_view cookie_line, std::string_view name) {
  while (!cookie_line.empty()) {
    const auto semi = cookie_line.find(';');
    const std::string_view piece = trim_blanks(cookie_line.substr(0, semi));
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos && trim_blanks(piece.substr(0, eq)) == name) {
      return std::string(trim_blanks(piece.substr(eq + 1)));
    }
    if (semi == std::string_view::npos) break;
    cookie_line.remove_prefix(semi + 1);
  }
  return {};
}

// Accepts either a Cookie line holding the session cookie or a bare id; without the cookie the
// whole trimmed text is taken as the id.
std::string session_id_of(std::string_view session_or_cookie) {
  const std::string from_cookie = cookie_value(session_or_cookie, kSessionCookieName);
  return from_cookie.empty() ? std::string(trim_blanks(session_or_cookie)) : from_cookie;
}

}  // namespace

// ---- MarketCall ---------------------------------------------------------------------------

std::string MarketCall::query_value(std::string_view name) const { return pair_value(request.query, name); }

std::string MarketCall::form_value(std::string_view name) const { return pair_value(request.body, name); }

std::string MarketCall::cookie(std::string_view name) const {
  // Several Cookie lines count as one.
  std::string result;
  // The first Cookie line that has a non-empty value for the name wins; header names are matched
  // case-insensitively.
  for (const auto& [header, value] : request.headers) {
    if (lower(header) != "cookie") continue;
    result = cookie_value(value, name);
    if (!result.empty()) break;
  }
  return result;
}

// ---- answers ------------------------------------------------------------------------------

std::string json_string(std::string_view gbk) {
  // The code reads the UTF-16 text two bytes per unit, low byte first; a trailing odd byte is
  // ignored.
  const std::string utf16 = web::utf16_from_gbk(gbk, true);
  std::string out = "\"";
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(utf16[i]) | (static_cast<unsigned char>(utf16[i + 1]) << 8);
    char escaped[8];
    switch (unit) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // '/' is escaped as well, which JSON allows but does not require.
      case '/': out += "\\/"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (unit < 0x20 || unit >= 0x80) {
          std::snprintf(escaped, sizeof escaped, "\\u%04x", unit);
          out += escaped;
        } else {
          out += static_cast<char>(unit);
        }
    }
  }
  return out + "\"";
}

std::string backend_json(int code, std::string_view gbk_message, std::string_view result_json) {
  std::string out = "{\"status\":{\"code\":" + std::to_string(code) + ",\"msg\":" + json_string(gbk_message) + "}";
  // An empty result_json omits the "result" member; otherwise it is inserted as given, unchecked.
  if (!result_json.empty()) out += ",\"result\":" + std::string(result_json);
  return out + "}";
}

FakeAnswer json_answer(std::string json) {
  return text_answer(std::move(json), "application/json;charset=utf-8");
}

FakeAnswer empty_answer() { return text_answer("", "text/html"); }

FakeAnswer error_answer(int status) {
  FakeAnswer answer = text_answer("<html><body>error</body></html>");
  answer.status = status;
  return answer;
}

FakeAnswer slow_answer(std::chrono::milliseconds delay, std::string body) {
  FakeAnswer answer = json_answer(std::move(body));
  answer.delay = delay;
  return answer;
}

FakeAnswer broken_answer() {
  // The body stops mid-object and the announced length of 4096 exceeds it, so the answer is both
  // invalid JSON and shorter than announced.
  FakeAnswer answer = json_answer("{\"status\":{\"code\":1001,");
  answer.announced_length = 4096;
  return answer;
}

FakeAnswer hang_up_answer() {
  FakeAnswer answer;
  // Everything but hang_up keeps its default.
  answer.hang_up = true;
  return answer;
}

// ---- FakeMarket ---------------------------------------------------------------------------

FakeMarket::FakeMarket(const TestCertificates& certificates)
    : certificates_(certificates), https_(certificates), state_(sample_market_state()) {
  // Both servers share one dispatch path; the flag only records which one the call came through.
  http_.fallback([this](const RecordedRequest& request) { return dispatch(request, false); });
  https_.fallback([this](const RecordedRequest& request) { return dispatch(request, true); });
  // Installed after the fallbacks and the initial state_, so the routes start from the sample
  // market state.
  install_market_routes(*this);
}

FakeMarket::~FakeMarket() {
  // The servers' threads call back into this object: stop them before the members go.
  http_.stop();
  https_.stop();
}

// Also false when the certificates failed to load, since the HTTPS server needs them.
bool FakeMarket::ok() const { return http_.ok() && https_.ok() && certificates_.ok(); }

std::string FakeMarket::host_name(MarketHost host) {
  // Picture hosts are numbered, so the first one stands for the kind; hosts missing from the table
  // get a name that host_of maps back to unknown.
  if (host == MarketHost::picture) return picture_host(1);
  for (const auto& entry : kHostTable) {
    if (entry.host == host) return std::string(entry.name);
  }
  return "unknown.shop.example";
}

platform::Hosts FakeMarket::hosts() const {
  platform::Hosts hosts;
  // Each name is redirected on both port 80 and port 443, to the plain and the TLS server
  // respectively.
  auto send_here = [&](const std::string& name) {
    hosts.add_connect_to(http_.connect_to(name, 80));
    hosts.add_connect_to(https_.connect_to(name, 443));
  };
  for (const auto& entry : kHostTable) {
    hosts.set(entry.role, std::string(entry.name));
    send_here(std::string(entry.name));
  }
  for (int n = 1; n <= 6; ++n) {
    hosts.set(std::string(platform::host_role::kMarketPicturePrefix) + std::to_string(n), picture_host(n));
    send_here(picture_host(n));
  }
  // The stand-in colour picture lives on the other marketplace's picture host; here on
  // the picture host, so that nothing leaves the machine.
  hosts.set(platform::host_role::kMarketColourPictureFallback, stand_in_colour_address());
  hosts.set_ca_file(certificates_.ca_file().string());
  return hosts;
}

void FakeMarket::route(MarketHost host, const std::string& path, Handler handler) {
  std::lock_guard guard(lock_);
  routes_[{host, path}] = std::move(handler);
}

void FakeMarket::route_prefix(MarketHost host, const std::string& prefix, Handler handler) {
  std::lock_guard guard(lock_);
  prefix_routes_[{host, prefix}] = std::move(handler);
}

void FakeMarket::fail_next(MarketHost host, const std::string& path, FakeAnswer answer, int count) {
  std::lock_guard guard(lock_);
  // Repeated calls append to the same queue, so failures are served in the order they were queued.
  auto& queue = failures_[{host, path}];
  for (int i = 0; i < count; ++i) queue.push_back(answer);
}

std::string FakeMarket::open_session() {
  std::lock_guard guard(lock_);
  return new_session_locked();
}

std::string FakeMarket::new_session_locked() {
  char id[32];
  // The counter comes first in the id, so each call yields a new id; the id is registered as live
  // before the cookie text is returned.
  std::snprintf(id, sizeof id, "S%06lu%08lx", next_session_, next_session_ * 2654435761ul % 0xffffffff);
  ++next_session_;
  state_.sessions.insert(id);
  return std::string(kSessionCookieName) + "=" + id;
}

void FakeMarket::close_session(std::string_view session_or_cookie) {
  std::lock_guard guard(lock_);
  // Erasing an unknown or already closed id does nothing.
  state_.sessions.erase(session_id_of(session_or_cookie));
}

bool FakeMarket::session_live(std::string_view session_or_cookie) const {
  std::lock_guard guard(lock_);
  return state_.sessions.count(session_id_of(session_or_cookie)) > 0;
}

std::size_t FakeMarket::live_sessions() const {
  std::lock_guard guard(lock_);
  return state_.sessions.size();
}

std::vector<MarketCall> FakeMarket::calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

std::vector<MarketCall> FakeMarket::calls(MarketHost host, std::string_view path) const {
  std::lock_guard guard(lock_);
  std::vector<MarketCall> found;
  for (const auto& call : calls_) {
    if (call.host == host && call.request.path == path) found.push_back(call);
  }
  return found;
}

// Takes no lock itself; calls() takes it.
std::size_t FakeMarket::call_count(MarketHost host, std::string_view path) const {
  return calls(host, path).size();
}

void FakeMarket::forget_calls() {
  std::lock_guard guard(lock_);
  calls_.clear();
}

// Only a cookie naming a live session counts; an unknown id yields "" rather than the id.
std::string FakeMarket::session_of_locked(const RecordedRequest& request) const {
  for (const auto& [header, value] : request.headers) {
    if (lower(header) != "cookie") continue;
    const std::string id = cookie_value(value, kSessionCookieName);
    if (!id.empty() && state_.sessions.count(id) > 0) return id;
  }
  return {};
}

void FakeMarket::after_each_request(std::function<void(FakeMarket&)> hook) {
  std::lock_guard guard(lock_);
  after_request_ = std::move(hook);
}

FakeAnswer FakeMarket::dispatch(const RecordedRequest& request, bool https) {
  std::lock_guard guard(lock_);
  FakeAnswer answer = dispatch_locked(request, https);
  // The hook runs after the answer is built and while lock_ is still held.
  if (after_request_) after_request_(*this);
  return answer;
}

FakeAnswer FakeMarket::dispatch_locked(const RecordedRequest& request, bool https) {
  MarketCall call;
  // A missing or foreign Host header yields MarketHost::unknown, which is still recorded and
  // routed.
  call.host = host_of(request.header("Host"));
  call.https = https;
  call.request = request;
  call.session = session_of_locked(request);
  // Calls are recorded before any failure or route is chosen, so queued failures and 404s appear
  // in calls().
  calls_.push_back(call);

  const std::pair key{call.host, request.path};
  if (auto failure = failures_.find(key); failure != failures_.end() && !failure->second.empty()) {
    FakeAnswer answer = failure->second.front();
    // Each queued failure is used once; an emptied queue stays in the map and is then skipped.
    failure->second.erase(failure->second.begin());
    return answer;
  }
  const auto found = routes_.find(key);
  if (found == routes_.end()) {
    // The longest prefix wins.
    const Handler* best = nullptr;
    std::size_t best_length = 0;
    for (const auto& [route_key, handler] : prefix_routes_) {
      // With >= an empty prefix can still match while best is null, so an empty prefix catches
      // every path on that host.
      if (route_key.first == call.host && request.path.starts_with(route_key.second) &&
          route_key.second.size() >= best_length) {
        best = &handler;
        best_length = route_key.second.size();
      }
    }
    if (best != nullptr) return (*best)(*this, call);
    // Used only when no exact or prefix route exists for the host and path.
    FakeAnswer missing = text_answer("<html><body>404 Not Found</body></html>");
    missing.status = 404;
    return missing;
  }
  return found->second(*this, call);
}

}  // namespace tavrilo::fakes
