#include "web/request_routines.h"

#include "platform/log_file.h"
#include "web/encoding.h"
#include "web/header_text.h"
#include "web/message_box.h"
#include "web/text_routines.h"

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <string>
#include <utility>

namespace tavrilo::web {
namespace {

using platform::CookieStore;
using platform::HttpHop;
using platform::HttpRequest;
using platform::HttpResult;

constexpr std::string_view kCrLf = "\r\n";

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

// Whether `text` begins with `prefix` (lower case ASCII), letter case ignored.
bool starts_with_lowered(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Splits at the scheme and the end of the authority, so that an address whose query holds
// another address, or that has no "/" after its host, still splits at the right place.
AddressParts split_address(std::string_view address) {
  AddressParts parts;
  if (starts_with_lowered(address, "https://")) {
    parts.scheme = address.substr(0, 5);
    address.remove_prefix(8);
  } else if (starts_with_lowered(address, "http://")) {
    parts.scheme = address.substr(0, 4);
    address.remove_prefix(7);
  }
  const auto end = std::find_if(address.begin(), address.end(), [](char c) { return c == '/' || c == '?' || c == '#'; });
  parts.authority = address.substr(0, static_cast<std::size_t>(end - address.begin()));
  parts.rest = address.substr(parts.authority.size());
  return parts;
}

bool is_https(const AddressParts& parts) { return parts.scheme.size() == 5; }

std::string host_of(const AddressParts& parts) {
  return ascii_lowered(parts.authority.substr(0, parts.authority.find(':')));
}

std::string path_of(const AddressParts& parts) {
  if (parts.rest.starts_with('/')) return std::string(parts.rest);
  if (parts.rest.starts_with('?')) return std::string("/").append(parts.rest);
  return "/";
}

int port_of(const AddressParts& parts) {
  const auto colon = parts.authority.find(':');
  if (colon == std::string_view::npos) return is_https(parts) ? 443 : 80;
  // The digits after the colon, as far as they go.
  long port = 0;
  for (const char c : parts.authority.substr(colon + 1)) {
    if (c < '0' || c > '9') break;
    port = port * 10 + (c - '0');
    if (port > 65535) return 0;
  }
  return static_cast<int>(port);
}

std::string with_scheme(std::string_view address) {
  if (address.starts_with("http://") || address.starts_with("https://")) return std::string(address);
  return "http://" + std::string(address);
}

// The address the transport sends to: scheme, host, the port where it is not the scheme's
// own, and the path with its query.
std::string request_url(std::string_view address) {
  const AddressParts parts = split_address(address);
  const bool https = is_https(parts);
  const int port = port_of(parts);
  std::string url = https ? "https://" : "http://";
  url += host_of(parts);
  if (port != (https ? 443 : 80)) url.append(":").append(std::to_string(port));
  url += path_of(parts);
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
bool breaks_lines(std::string_view text) { return !platform::HttpTransport::header_line_acceptable(text); }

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
struct CookieRouting {
  CookieStore& store;
  std::string cookie_text;  // trimmed; empty when the caller gave none
  std::string first_url;

  void on_redirect(const HttpHop&, HttpRequest& next) const {
    header_lines_drop(next.header_lines, "Cookie");
    std::string value;
    if (!cookie_text.empty()) {
      if (cookie_text_follows(first_url, next.url)) value = cookie_text;
    } else {
      value = store.cookie_header(next.url);
    }
    if (!value.empty()) next.header_lines.push_back("Cookie: " + value);
  }

  void on_answer(const HttpHop& hop) const {
    if (hop.set_cookies.empty()) return;
    store.set_from_headers(cookie_address(hop.url), hop.set_cookies);
  }
};

// ---- the timed request ---------------------------------------------------------------------

// The transfer of a timed request: its header text completed as the timed request completes
// it, its time-out as the transport's limit on the whole exchange, its stop token and the
// seller's pump.
HttpRequest timed_transfer(const RequestServices& services, const TimedRequest& timed, const std::string& address,
                           std::chrono::milliseconds limit, std::stop_token stop) {
  const bool post = timed.method == 1;
  HttpRequest request;
  request.method = post ? "POST" : "GET";
  request.url = request_url(address);
  request.follow_redirects = timed.follow_redirects;
  request.timeout = limit;
  // The time-out alone decides when a silent server has taken too long.
  request.stall_limit = std::chrono::milliseconds(0);
  request.stop = std::move(stop);
  request.pump = [&seller = seller_of(services)] { seller.pump(); };
  if (!timed.proxy.empty()) {
    request.proxy = timed.proxy;
    request.proxy_http_only = true;  // the proxy list names the http scheme alone
  }

  std::string header = timed.header_text;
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
    append_line(header, "Referer", address);
  }
  if (!contains(header, "Accept-Language")) append_line(header, "Accept-Language", kDefaultAcceptLanguage);
  if (post && !timed.body.empty()) {
    if (!contains(header, "Content-Type")) append_line(header, "Content-Type", kFormContentType);
    if (!contains(header, "Content-Length")) append_line(header, "Content-Length", std::to_string(timed.body.size()));
    request.body = timed.body;
  }
  if (const std::string cookie_text = text_trim(timed.cookie_text); !cookie_text.empty()) {
    append_line(header, "Cookie", timed.cookie_text);
  } else if (const std::string stored = services.cookies.cookie_header(request.url); !stored.empty()) {
    append_line(header, "Cookie", stored);
  }
  request.header_lines = header_text_lines(header);
  return request;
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

  const CookieRouting routing{services.cookies, text_trim(cookie_text), request.url};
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
  if (text_trim(timed.address).empty() || breaks_lines(timed.cookie_text) || stop.stop_requested()) return answer;
  const auto timed_out = [&answer] {
    answer.failure = transport_failure_reason(platform::HttpError::timed_out);
    answer.timed_out = true;
    answer.body = std::string(kTimeoutAnswer);
    return answer;
  };
  // A time-out of nothing has passed before anything could be sent.
  const auto limit = timed.timeout;
  if (limit.count() <= 0) return timed_out();

  // The transfer runs here, on the calling thread, every wait of it bounded by the time-out
  // and woken by the stop token, so that the caller has its answer (or the time-out answer)
  // as soon as either comes; no thread is handed the request and waited for.
  const std::string address = with_scheme(timed.address);
  HttpRequest request = timed_transfer(services, timed, address, limit, std::move(stop));
  const CookieRouting routing{services.cookies, text_trim(timed.cookie_text), request.url};
  request.on_answer = [&](const HttpHop& hop) { routing.on_answer(hop); };
  request.on_redirect = [&](const HttpHop& hop, HttpRequest& next) { routing.on_redirect(hop, next); };
  HttpResult result = services.transport.perform(std::move(request));

  // Given up on: what the transfer left is nobody's answer.
  if (result.error == platform::HttpError::stopped) return answer;
  if (result.error == platform::HttpError::timed_out) return timed_out();
  answer.failure = request_ended(address, result);
  if (result.error == platform::HttpError::invalid_request) return answer;
  answer.completed = true;
  answer.raw_headers = std::move(result.raw_headers);
  // The answer's cookies as name=value; each, in the order of its lines.
  if (!result.hops.empty() && result.status != 0) {
    for (const auto& line : result.hops.back().set_cookies) {
      answer.received_cookies += line.substr(0, line.find(';'));
      answer.received_cookies += ';';
    }
  }
  answer.body = converted(std::move(result.body), timed.conversion);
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
  const auto secure = [](std::string_view url) { return starts_with_lowered(url, "https://"); };
  if (secure(first_url) && !secure(next_url)) return false;
  return host_site(url_host(first_url)) == host_site(url_host(next_url));
}

std::string url_host(std::string_view address) { return host_of(split_address(address)); }

std::string host_site(std::string_view host) {
  const auto last = host.rfind('.');
  if (last == std::string_view::npos || last == 0) return std::string(host);
  const auto before = host.rfind('.', last - 1);
  return std::string(before == std::string_view::npos ? host : host.substr(before + 1));
}

std::string url_path(std::string_view address) { return path_of(split_address(address)); }

int url_port(std::string_view address) { return port_of(split_address(address)); }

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
