#include "web/request_routines.h"

#include "platform/log_file.h"
#include "web/encoding.h"
#include "web/header_text.h"
#include "web/message_box.h"
#include "web/text_routines.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrilo::web {
namespace {

using platform::CookieStore;
using platform::HttpHop;
using platform::HttpRequest;
using platform::HttpResult;
using platform::HttpTransport;

constexpr std::string_view kCrLf = "\r\n";
// How often the waiting caller of a timed request processes its window messages.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

// One log line for a request that failed: the address without its query values and the
// transport's reason, or the status of an error answer. Never a header line or a body, so
// no cookie or password reaches the log. A stop is the seller's own doing, not a failure.
void log_request_failure(std::string_view address, const HttpResult& result) {
  std::string reason;
  if (result.error != platform::HttpError::none && result.error != platform::HttpError::stopped) {
    reason = result.error_text.empty() ? std::string("failed") : result.error_text;
  } else if (result.error == platform::HttpError::none && result.status >= 400) {
    reason = "HTTP " + std::to_string(result.status);
  } else {
    return;
  }
  // "请求失败：<address>（<reason>）", spelt in GBK bytes for the fuzz builds' compiler.
  platform::log_line("\xC7\xEB\xC7\xF3\xCA\xA7\xB0\xDC\xA3\xBA" + platform::log_address(address) + "\xA3\xA8" + reason +
                     "\xA3\xA9");
}

// The words of a transport failure; empty for none or a stop.
std::string transport_failure_reason(platform::HttpError error) {
  using platform::HttpError;
  switch (error) {
    case HttpError::none:
    case HttpError::stopped: return {};
    case HttpError::invalid_request: return "\xCD\xF8\xD6\xB7\xD3\xD0\xCE\xF3";  // 网址有误
    case HttpError::name_resolution: return "\xD3\xF2\xC3\xFB\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // 域名解析失败
    case HttpError::refused: return "\xC1\xAC\xBD\xD3\xB1\xBB\xBE\xDC\xBE\xF8";  // 连接被拒绝
    case HttpError::connect: return "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3";  // 无法连接
    case HttpError::tls: return "\xD6\xA4\xCA\xE9\xCE\xDE\xD0\xA7";  // 证书无效
    case HttpError::timed_out: return "\xC7\xEB\xC7\xF3\xB3\xAC\xCA\xB1";  // 请求超时
    case HttpError::truncated: return "\xC1\xAC\xBD\xD3\xD6\xD0\xB6\xCF";  // 连接中断
    case HttpError::too_large: return "\xD3\xA6\xB4\xF0\xB9\xFD\xB4\xF3";  // 应答过大
    case HttpError::too_many_redirects: return "\xD6\xD8\xB6\xA8\xCF\xF2\xB9\xFD\xB6\xE0";  // 重定向过多
    case HttpError::other: break;
  }
  return "\xCD\xF8\xC2\xE7\xB4\xED\xCE\xF3";  // 网络错误
}

// The end of one request: the log line of a failure, and its reason for the answer.
std::string request_ended(std::string_view address, const HttpResult& result) {
  log_request_failure(address, result);
  return request_failure_reason(result);
}

// ---- GBK text helpers -------------------------------------------------------------------

bool is_lead_byte(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size();
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_lead_byte(text, i)) {  // a double-byte character stays as it is
      out += text[i];
      out += text[++i];
    } else {
      out += ascii_lower(text[i]);
    }
  }
  return out;
}

bool contains(std::string_view text, std::string_view sought) { return text_find(text, sought, 1, true) > 0; }

// ---- addresses ---------------------------------------------------------------------------

struct AddressParts {
  std::string_view scheme;     // "http", "https" or empty when none was written
  std::string_view authority;  // host and port as written
  std::string_view rest;       // from the first "/", "?" or "#" after the authority
};

// Splits at the scheme and the end of the authority, so that an address whose query holds
// another address, or that has no "/" after its host, still splits at the right place.
AddressParts split_address(std::string_view address) {
  AddressParts parts;
  const auto lowered = ascii_lowered(address.substr(0, 8));
  if (lowered.starts_with("https://")) {
    parts.scheme = address.substr(0, 5);
    address.remove_prefix(8);
  } else if (lowered.starts_with("http://")) {
    parts.scheme = address.substr(0, 4);
    address.remove_prefix(7);
  }
  const auto end = address.find_first_of("/?#");
  parts.authority = address.substr(0, end);
  parts.rest = end == std::string_view::npos ? std::string_view() : address.substr(end);
  return parts;
}

std::string with_scheme(std::string_view address) {
  if (address.starts_with("http://") || address.starts_with("https://")) return std::string(address);
  return "http://" + std::string(address);
}

// The address the transport sends to: scheme, host, the port where it is not the scheme's
// own, and the path with its query.
std::string request_url(std::string_view address) {
  const bool https = ascii_lowered(address.substr(0, 8)).starts_with("https://");
  const int port = url_port(address);
  std::string url = https ? "https://" : "http://";
  url += url_host(address);
  if (port != (https ? 443 : 80)) url.append(":").append(std::to_string(port));
  url += url_path(address);
  return url;
}

// ---- header texts ------------------------------------------------------------------------

// Default lines are appended to the caller's text; a last line without its CR LF would
// otherwise run into the first default line.
void end_with_line_break(std::string& header_text) {
  if (!header_text.empty() && !header_text.ends_with(kCrLf)) header_text += kCrLf;
}

void append_line(std::string& header_text, std::string_view name, std::string_view value) {
  header_text.append(name).append(": ").append(value).append(kCrLf);
}

// A cookie text is one header value: a line break inside it would start a header line of
// its own.
bool breaks_lines(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string cookie_address(std::string_view url) { return "http://" + url_host(url); }

std::string converted(std::string body, int conversion) {
  switch (conversion) {
    case kConvertUtf8: return gbk_from_utf8(body);
    case kConvertBig5: return gbk_from_big5(body);
    default: return body;
  }
}

// What a request does with cookies on its way through redirects: the caller's cookie text
// goes along within its site; without one each hop carries the store's cookies for it.
// The store is reached only through `with_store`, which a timed request guards.
struct CookieRouting {
  std::string cookie_text;  // trimmed; empty when the caller gave none
  std::string first_url;
  std::function<void(const std::function<void(CookieStore&)>&)> with_store;

  void on_redirect(const HttpHop&, HttpRequest& next) const {
    header_lines_drop(next.header_lines, "Cookie");
    std::string value;
    if (!cookie_text.empty()) {
      if (cookie_text_follows(first_url, next.url)) value = cookie_text;
    } else {
      with_store([&](CookieStore& store) { value = store.cookie_header(next.url); });
    }
    if (!value.empty()) next.header_lines.push_back("Cookie: " + value);
  }

  void on_answer(const HttpHop& hop) const {
    if (hop.set_cookies.empty()) return;
    with_store([&](CookieStore& store) { store.set_from_headers(cookie_address(hop.url), hop.set_cookies); });
  }
};

// ---- the timed request's worker ----------------------------------------------------------

// What the caller and the worker of one timed request share. The caller may stop waiting
// and return; from then on (`abandoned`, set under the lock) the worker writes nothing and
// never reaches the cookie store, whose owner may be gone.
struct Exchange {
  std::mutex lock;
  std::condition_variable done_signal;
  bool done = false;
  bool abandoned = false;
  bool refused = false;  // the transport refused the request: nothing was sent
  std::string failure;   // why the transfer failed, for the caller's answer
  std::stop_source stop;
  // The reply.
  std::string body;
  std::string raw_headers;
  std::string received_cookies;
};

struct WorkerOrder {
  std::string address;
  bool post = false;
  std::string proxy;
  std::string header_text;
  std::string body;
  std::string cookie_text;
  bool follow_redirects = true;
};

// Threads that carry timed requests. A thread stays after its request and takes the next
// one, so a run of requests keeps one thread and its connection machinery instead of
// starting a thread for each. A thread whose request was given up on may still be ending
// that transfer, so a request goes to an idle thread or, when none is idle, to a new one.
// A thread idle for a minute ends.
class TimedRequestThreads {
 public:
  // Never destroyed: idle threads may still wait on it while the program ends.
  static TimedRequestThreads& shared() {
    static auto* threads = new TimedRequestThreads;
    return *threads;
  }

  // Throws std::system_error when a thread is needed and none can be started.
  void run(std::function<void()> job) {
    {
      const std::lock_guard guard(lock_);
      if (!idle_.empty()) {
        Idle* waiting = idle_.back();
        idle_.pop_back();
        waiting->job = std::move(job);
        waiting->wake.notify_one();
        return;
      }
    }
    std::thread(&TimedRequestThreads::carry, this, std::move(job)).detach();
  }

 private:
  static constexpr auto kIdleLife = std::chrono::minutes(1);

  struct Idle {
    std::function<void()> job;  // set by `run` when it hands one over
    std::condition_variable wake;
  };

  void carry(std::function<void()> job) {
    Idle me;
    for (;;) {
      job();
      job = nullptr;
      std::unique_lock guard(lock_);
      idle_.push_back(&me);
      if (!me.wake.wait_for(guard, kIdleLife, [&] { return static_cast<bool>(me.job); })) {
        // Nobody handed a request over, so this thread is still listed as idle.
        std::erase(idle_, &me);
        return;
      }
      job = std::move(me.job);
      me.job = nullptr;
    }
  }

  std::mutex lock_;
  std::vector<Idle*> idle_;  // most recently idle last
};

void timed_worker(HttpTransport transport, CookieStore* store, std::shared_ptr<Exchange> exchange,
                  WorkerOrder order) {
  const auto with_store = [&](const std::function<void(CookieStore&)>& use) {
    std::lock_guard guard(exchange->lock);
    if (!exchange->abandoned) use(*store);
  };

  HttpRequest request;
  request.method = order.post ? "POST" : "GET";
  request.url = request_url(order.address);
  request.follow_redirects = order.follow_redirects;
  request.stop = exchange->stop.get_token();
  // The caller's time-out decides when a silent server has taken too long; the caller
  // then stops this transfer.
  request.stall_limit = std::chrono::milliseconds(0);
  if (!order.proxy.empty()) {
    request.proxy = order.proxy;
    request.proxy_http_only = true;  // the proxy list names the http scheme alone
  }

  std::string header = order.header_text;
  // The agent announced when the header text names none; a User-Agent line of the caller
  // is sent as it stands and is the one the server sees.
  request.user_agent = std::string(kAgentTimedRequest);
  if (contains(header, "User-Agent:")) {
    const std::string agent = text_trim(text_between_quoted(header, "User-Agent:", kCrLf));
    if (!agent.empty()) request.user_agent = agent;
  }
  end_with_line_break(header);
  if (!contains(header, "Accept")) append_line(header, "Accept", kDefaultAccept);
  if (const auto marker = text_find(header, "RefererNo", 1, true); marker > 0) {
    header.erase(static_cast<std::size_t>(marker - 1), 9);
  } else if (!contains(header, "Referer")) {
    append_line(header, "Referer", order.address);
  }
  if (!contains(header, "Accept-Language")) append_line(header, "Accept-Language", kDefaultAcceptLanguage);
  if (order.post && !order.body.empty()) {
    if (!contains(header, "Content-Type")) append_line(header, "Content-Type", kFormContentType);
    if (!contains(header, "Content-Length")) append_line(header, "Content-Length", std::to_string(order.body.size()));
    request.body = std::move(order.body);
  }

  CookieRouting routing;
  routing.cookie_text = text_trim(order.cookie_text);
  routing.first_url = request.url;
  routing.with_store = with_store;
  if (!routing.cookie_text.empty()) {
    append_line(header, "Cookie", order.cookie_text);
  } else {
    std::string from_store;
    with_store([&](CookieStore& s) { from_store = s.cookie_header(request.url); });
    if (!from_store.empty()) append_line(header, "Cookie", from_store);
  }
  request.header_lines = header_text_lines(header);
  request.on_answer = [&](const HttpHop& hop) { routing.on_answer(hop); };
  request.on_redirect = [&](const HttpHop& hop, HttpRequest& next) { routing.on_redirect(hop, next); };

  HttpResult result;
  if (!exchange->stop.stop_requested()) result = transport.perform(std::move(request));
  log_request_failure(order.address, result);
  std::string failure = request_failure_reason(result);

  // The answer's cookies as name=value; each, in the order of its lines.
  std::string received;
  if (!result.hops.empty() && result.status != 0) {
    for (const auto& line : result.hops.back().set_cookies) {
      received += line.substr(0, line.find(';'));
      received += ';';
    }
  }
  {
    std::lock_guard guard(exchange->lock);
    if (exchange->abandoned) return;
    exchange->refused = result.error == platform::HttpError::invalid_request;
    exchange->failure = std::move(failure);
    exchange->body = std::move(result.body);
    exchange->raw_headers = std::move(result.raw_headers);
    exchange->received_cookies = std::move(received);
    exchange->done = true;
  }
  exchange->done_signal.notify_all();
}

}  // namespace

// ---- the routines ----------------------------------------------------------------------------

platform::SellerPort& seller_of(const RequestServices& services) {
  return services.seller != nullptr ? *services.seller : platform::quiet_port();
}

std::string request_failure_reason(const HttpResult& result) {
  if (result.error == platform::HttpError::none) {
    return result.status >= 400 ? "HTTP " + std::to_string(result.status) : std::string();
  }
  return transport_failure_reason(result.error);
}

std::string failure_suffix(std::string_view reason) {
  if (reason.empty()) return {};
  return "\xA3\xA8" + std::string(reason) + "\xA3\xA9";  // "（reason）"
}

std::string 网页_访问(const RequestServices& services, std::string_view address, int 访问方式,
                  std::string_view proxy, std::string_view header_text, std::string_view body_text,
                  std::string_view cookie_text, int conversion, std::string* raw_headers,
                  std::stop_token stop) {
  return sync_request(services, address, 访问方式, proxy, header_text, body_text, cookie_text, conversion,
                      raw_headers, std::move(stop))
      .body;
}

RequestAnswer sync_request(const RequestServices& services, std::string_view address, int 访问方式,
                           std::string_view proxy, std::string_view header_text, std::string_view body_text,
                           std::string_view cookie_text, int conversion, std::string* raw_headers,
                           std::stop_token stop) {
  const std::string full_address = with_scheme(text_trim(address));
  if (访问方式 != 0 && 访问方式 != 1) {
    message_box_owned(seller_of(services), kBadMethodMessage);
    return {};
  }
  const bool post = 访问方式 == 1;
  if (breaks_lines(cookie_text)) return {};

  HttpRequest request;
  request.method = post ? "POST" : "GET";
  request.url = request_url(full_address);
  request.user_agent = std::string(kAgentSyncRequest);
  request.timeout = services.sync_time_limit.count() > 0 ? services.sync_time_limit : kSyncTimeLimit;
  request.stop = std::move(stop);
  request.pump = [&seller = seller_of(services)] { seller.pump(); };
  std::string without_blanks(proxy);
  std::erase(without_blanks, ' ');
  if (!without_blanks.empty()) {
    request.proxy = std::string(proxy);
    request.proxy_http_only = true;  // the proxy list names the http scheme alone
  }

  std::string header(header_text);
  end_with_line_break(header);
  if (!contains(header, "Accept: ")) append_line(header, "Accept", kDefaultAccept);
  if (!contains(header, "Referer: ")) append_line(header, "Referer", full_address);
  if (!contains(header, "Accept-Language: ")) append_line(header, "Accept-Language", kDefaultAcceptLanguage);
  if (post && !body_text.empty()) {
    // Only where the caller has none: two of either would contradict each other.
    if (!header_text_has_line(header, "Content-Type")) append_line(header, "Content-Type", kFormContentType);
    if (!header_text_has_line(header, "Content-Length")) {
      append_line(header, "Content-Length", std::to_string(body_text.size()));
    }
  }
  if (post) request.body = std::string(body_text);

  CookieRouting routing;
  routing.cookie_text = text_trim(cookie_text);
  routing.first_url = request.url;
  routing.with_store = [&](const std::function<void(CookieStore&)>& use) { use(services.cookies); };
  // The cookie line comes last.
  if (!routing.cookie_text.empty()) {
    append_line(header, "Cookie", cookie_text);
  } else if (const auto stored = services.cookies.cookie_header(request.url); !stored.empty()) {
    append_line(header, "Cookie", stored);
  }
  request.header_lines = header_text_lines(header);
  request.on_answer = [&](const HttpHop& hop) { routing.on_answer(hop); };
  request.on_redirect = [&](const HttpHop& hop, HttpRequest& next) { routing.on_redirect(hop, next); };

  HttpResult result = services.transport.perform(std::move(request));
  RequestAnswer answer;
  answer.failure = request_ended(full_address, result);
  if (result.error == platform::HttpError::invalid_request) return answer;
  if (raw_headers != nullptr) *raw_headers = result.raw_headers;
  answer.body = converted(std::move(result.body), conversion);
  return answer;
}

TimedAnswer http_request_timed(const RequestServices& services, const TimedRequest& timed,
                               std::stop_token stop) {
  TimedAnswer answer;
  if (text_trim(timed.address).empty() || breaks_lines(timed.cookie_text)) return answer;

  WorkerOrder order;
  order.address = with_scheme(timed.address);
  order.post = timed.method == 1;
  order.proxy = timed.proxy;
  order.header_text = timed.header_text;
  order.body = timed.body;
  order.cookie_text = timed.cookie_text;
  order.follow_redirects = timed.follow_redirects;

  auto exchange = std::make_shared<Exchange>();
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::max(timed.timeout, std::chrono::milliseconds(0));
  try {
    TimedRequestThreads::shared().run(
        [transport = services.transport, store = &services.cookies, exchange, order = std::move(order)]() mutable {
          timed_worker(std::move(transport), store, std::move(exchange), std::move(order));
        });
  } catch (const std::system_error&) {
    // No worker: the caller waits out the time-out as if the server never answered.
  }

  platform::SellerPort& seller = seller_of(services);
  std::unique_lock guard(exchange->lock);
  for (;;) {
    if (exchange->done) break;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed >= limit || stop.stop_requested()) {
      // From here on the worker touches nothing of ours; its transfer is aborted.
      exchange->abandoned = true;
      exchange->stop.request_stop();
      if (stop.stop_requested()) return answer;
      answer.failure = transport_failure_reason(platform::HttpError::timed_out);
      answer.timed_out = true;
      answer.body = std::string(kTimeoutAnswer);
      return answer;
    }
    guard.unlock();
    seller.pump();
    guard.lock();
    if (exchange->done) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - elapsed);
    exchange->done_signal.wait_for(guard, std::min<std::chrono::milliseconds>(left, kWaitSlice));
  }
  answer.failure = std::move(exchange->failure);
  if (exchange->refused) return answer;
  answer.completed = true;
  answer.raw_headers = std::move(exchange->raw_headers);
  answer.received_cookies = std::move(exchange->received_cookies);
  answer.body = converted(std::move(exchange->body), timed.conversion);
  return answer;
}

std::string http_request_timeout(const RequestServices& services, std::string_view address, int method,
                                 std::string_view proxy, std::string_view header_text, std::string_view body,
                                 std::string_view cookie_text, std::optional<int> timeout_seconds,
                                 std::string* raw_headers, int conversion, std::string* received_cookies,
                                 bool follow_redirects, std::stop_token stop) {
  return timeout_request(services, address, method, proxy, header_text, body, cookie_text, timeout_seconds,
                         raw_headers, conversion, received_cookies, follow_redirects, std::move(stop))
      .body;
}

RequestAnswer timeout_request(const RequestServices& services, std::string_view address, int method,
                              std::string_view proxy, std::string_view header_text, std::string_view body,
                              std::string_view cookie_text, std::optional<int> timeout_seconds,
                              std::string* raw_headers, int conversion, std::string* received_cookies,
                              bool follow_redirects, std::stop_token stop) {
  TimedRequest request;
  request.address = std::string(address);
  request.method = method;
  request.proxy = std::string(proxy);
  request.header_text = std::string(header_text);
  request.body = std::string(body);
  request.cookie_text = std::string(cookie_text);
  if (timeout_seconds) {
    request.timeout = std::chrono::milliseconds(static_cast<long long>(*timeout_seconds) * 1000);
  } else if (services.timed_time_limit.count() > 0) {
    request.timeout = services.timed_time_limit;
  }
  request.conversion = conversion;
  request.follow_redirects = follow_redirects;
  TimedAnswer answer = http_request_timed(services, request, std::move(stop));
  if (answer.completed) {
    if (raw_headers != nullptr) *raw_headers = std::move(answer.raw_headers);
    if (received_cookies != nullptr) *received_cookies = std::move(answer.received_cookies);
  }
  return {std::move(answer.body), std::move(answer.failure)};
}

bool cookie_text_follows(std::string_view first_url, std::string_view next_url) {
  const auto secure = [](std::string_view url) { return ascii_lowered(url.substr(0, 8)).starts_with("https://"); };
  if (secure(first_url) && !secure(next_url)) return false;
  return host_site(url_host(first_url)) == host_site(url_host(next_url));
}

std::string url_host(std::string_view address) {
  std::string_view authority = split_address(address).authority;
  authority = authority.substr(0, authority.find(':'));
  return ascii_lowered(authority);
}

std::string host_site(std::string_view host) {
  const auto last = host.rfind('.');
  if (last == std::string_view::npos || last == 0) return std::string(host);
  const auto before = host.rfind('.', last - 1);
  return std::string(before == std::string_view::npos ? host : host.substr(before + 1));
}

std::string url_path(std::string_view address) {
  const std::string_view rest = split_address(address).rest;
  if (rest.starts_with('/')) return std::string(rest);
  if (rest.starts_with('?')) return std::string("/").append(rest);
  return "/";
}

int url_port(std::string_view address) {
  const AddressParts parts = split_address(address);
  const auto colon = parts.authority.find(':');
  if (colon == std::string_view::npos) return ascii_lowered(parts.scheme) == "https" ? 443 : 80;
  // The digits after the colon, as far as they go.
  long port = 0;
  for (const char c : parts.authority.substr(colon + 1)) {
    if (c < '0' || c > '9') break;
    port = port * 10 + (c - '0');
    if (port > 65535) return 0;
  }
  return static_cast<int>(port);
}

std::string text_between_quoted(std::string_view text, std::string_view left, std::string_view right,
                                std::ptrdiff_t start, bool case_sensitive) {
  static constexpr std::string_view kQuoteWord = "#引号";
  const std::string left_marker = text_replace(left, kQuoteWord, "\"");
  const std::string right_marker = text_replace(right, kQuoteWord, "\"");
  const auto left_at = text_find(text, left_marker, start, !case_sensitive);
  if (left_at < 1) return {};
  const std::string_view remainder = text.substr(static_cast<std::size_t>(left_at - 1) + left_marker.size());
  const auto right_at = text_find(remainder, right_marker, start, !case_sensitive);
  if (right_at < 1) return {};
  return std::string(remainder.substr(0, static_cast<std::size_t>(right_at - 1)));
}

std::string text_left_of(std::string_view text, std::string_view marker, std::ptrdiff_t start, bool ignore_case) {
  const auto at = text_find(text, marker, start, ignore_case);
  if (at < 1) return {};
  return std::string(text.substr(0, static_cast<std::size_t>(at - 1)));
}

}  // namespace tavrilo::web
