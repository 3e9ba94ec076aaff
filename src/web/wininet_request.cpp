#include "web/wininet_request.h"

#include "platform/codepage.h"
#include "web/cookie_text.h"
#include "web/header_text.h"
#include "web/text_routines.h"

#include <algorithm>

namespace tavrilo::web {
namespace {

using platform::HttpHop;
using platform::HttpRequest;
using platform::HttpResult;

constexpr std::string_view kCrLf = "\r\n";
// A body is taken for UTF-8 when its declaration starts within this many bytes.
constexpr std::size_t kCharsetWindow = 499;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) >= 0x80 && i + 1 < out.size()) {
      ++i;  // a double-byte character stays as it is
    } else {
      out[i] = ascii_lower(out[i]);
    }
  }
  return out;
}

bool contains(std::string_view text, std::string_view sought, bool ignore_case = false) {
  return text_find(text, sought, 1, ignore_case) > 0;
}

// Host and port as written after the scheme, in lower case. Only a scheme at the very start
// counts, and the host ends at the first "/", "?" or "#": an address carried in the query,
// or a query right after the host, leaves the host alone.
std::string lowered_authority(std::string_view address) {
  const std::string lowered = ascii_lowered(address.substr(0, 8));
  if (lowered.starts_with("https://")) {
    address.remove_prefix(8);
  } else if (lowered.starts_with("http://")) {
    address.remove_prefix(7);
  }
  return ascii_lowered(address.substr(0, address.find_first_of("/?#")));
}

bool is_secure(std::string_view address) { return ascii_lowered(address.substr(0, 5)) == "https"; }

std::string request_url(std::string_view address) {
  const bool secure = is_secure(address);
  const int port = url_port_number(address);
  std::string url = secure ? "https://" : "http://";
  url += url_host_part(address);
  if (port != (secure ? 443 : 80)) url.append(":").append(std::to_string(port));
  url += url_path_part(address);
  return url;
}

// The agent: the header text's User-Agent value up to its line's end. A header text that is
// only a User-Agent line without CR LF gives that line's value.
std::string agent_of(std::string_view header_text) {
  constexpr std::string_view kMarker = "User-Agent:";
  const std::ptrdiff_t at = text_find(header_text, kMarker, 1, true);
  if (at < 1) return std::string(kAgentWinInetRequest);
  std::string agent = text_trim(text_between_quoted(header_text, kMarker, kCrLf));
  if (agent.empty()) agent = header_line_value(header_text.substr(static_cast<std::size_t>(at - 1)));
  // A line break left in would start a header line of its own.
  agent = agent.substr(0, agent.find_first_of("\r\n"));
  return agent.empty() ? std::string(kAgentWinInetRequest) : agent;
}

std::string completed_header_text(std::string_view header_text) {
  std::string header(header_text);
  // Default lines go after CR LF, so the caller's text may end with or without one.
  if (!contains(header, "Accept:")) header.append(kCrLf).append("Accept: ").append(kWinInetAccept);
  if (!contains(header, "Accept-Language:")) {
    header.append(kCrLf).append("Accept-Language: ").append(kDefaultAcceptLanguage);
  }
  // Added for a GET as well. A Content-Type line of the caller in any letter case counts:
  // two of them would contradict each other.
  if (!contains(header, "Content-Type:") && !header_text_has_line(header, "Content-Type")) {
    header.append(kCrLf).append("Content-Type: ").append(kFormContentType);
  }
  return header;
}

// The cookies an answer sets, as name=value joined by "; ", read from its raw headers.
std::string cookies_set_by(std::string_view raw_headers) {
  constexpr std::string_view kMarker = "Set-Cookie:";
  std::string received;
  for (const auto& line : header_text_lines(raw_headers)) {
    if (!contains(line, "Set-Cookie")) continue;
    const std::ptrdiff_t at = text_find(line, kMarker, 1, true);
    if (at < 1) continue;
    std::string_view rest = std::string_view(line).substr(static_cast<std::size_t>(at - 1) + kMarker.size());
    rest = rest.substr(0, rest.find(';'));
    const std::string entry = text_trim(rest);
    if (entry.empty()) continue;
    if (!received.empty()) received += "; ";
    received += entry;
  }
  return received;
}

std::string location_of(std::string_view raw_headers) {
  std::string location;
  for (const auto& line : header_text_lines(raw_headers)) {
    if (contains(line, "Location:")) location = header_line_value(line);  // the last one wins
  }
  return location;
}

bool declares_utf8(std::string_view body, std::string_view raw_headers) {
  const auto at = body.find("utf-8");
  return (at != std::string_view::npos && at < kCharsetWindow) || contains(raw_headers, "utf-8", true);
}

std::optional<platform::CodePage> charset_code_page(std::string_view name, std::string_view fallback) {
  const std::string lowered = ascii_lowered(text_trim(name.empty() ? fallback : name));
  using platform::CodePage;
  if (lowered == "utf-8" || lowered == "utf8") return CodePage::Utf8;
  if (lowered == "gbk" || lowered == "gb2312" || lowered == "gb18030" || lowered == "cp936" ||
      lowered == "x-cp936") {
    return CodePage::Gbk;
  }
  if (lowered == "big5" || lowered == "cp950") return CodePage::Big5;
  if (lowered == "unicode" || lowered == "utf-16" || lowered == "utf-16le") return CodePage::Utf16le;
  return std::nullopt;
}

std::string_view byte_order_mark(platform::CodePage code_page) {
  switch (code_page) {
    case platform::CodePage::Utf8: return "\xEF\xBB\xBF";
    case platform::CodePage::Utf16le: return "\xFF\xFE";
    default: return {};
  }
}

}  // namespace

std::string http_request_wininet(const RequestServices& services, std::string_view address, int method,
                                 std::string_view body_text, std::string* cookie_text,
                                 std::string* received_cookies, std::string_view header_text,
                                 std::string* location, bool refuse_redirects, std::string_view body_bytes,
                                 std::string_view proxy, std::string* raw_headers, std::stop_token stop) {
  return wininet_request(services, address, method, body_text, cookie_text, received_cookies, header_text, location,
                         refuse_redirects, body_bytes, proxy, raw_headers, std::move(stop))
      .body;
}

RequestAnswer wininet_request(const RequestServices& services, std::string_view address, int method,
                              std::string_view body_text, std::string* cookie_text, std::string* received_cookies,
                              std::string_view header_text, std::string* location, bool refuse_redirects,
                              std::string_view body_bytes, std::string_view proxy, std::string* raw_headers,
                              std::stop_token stop) {
  // The cookie text becomes one header line: a line break in it would start another.
  if (cookie_text != nullptr && cookie_text->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return {};
  }

  HttpRequest request;
  request.method = method == 1 ? "POST" : "GET";
  request.url = request_url(address);
  request.user_agent = agent_of(header_text);
  if (method != 0) request.body = std::string(body_bytes.empty() ? body_text : body_bytes);
  if (!proxy.empty()) {
    request.proxy = std::string(proxy);
    request.proxy_http_only = true;  // the proxy list names the http scheme alone
  }
  request.follow_redirects = !refuse_redirects;
  request.stop = std::move(stop);

  // With a cookie text of the caller the store stays out of it: the text goes along while
  // the redirects stay on its site, and each redirect's cookies are merged into it so the
  // next hop carries them. Without one, each hop carries and stores the store's cookies.
  const bool own_cookies = cookie_text != nullptr;
  std::string session = own_cookies ? *cookie_text : std::string();
  const std::string first_url = request.url;
  bool redirected = false;

  std::string header = completed_header_text(header_text);
  if (own_cookies) {
    if (!session.empty()) header.append(kCrLf).append("Cookie: ").append(session);
  } else if (const auto stored = services.cookies.cookie_header(request.url); !stored.empty()) {
    header.append(kCrLf).append("Cookie: ").append(stored);
  }
  request.header_lines = header_text_lines(header);

  request.on_answer = [&](const HttpHop& hop) {
    if (!own_cookies) services.cookies.set_from_headers(hop.url, hop.set_cookies);
  };
  request.on_redirect = [&](const HttpHop& previous, HttpRequest& next) {
    header_lines_drop(next.header_lines, "Cookie");
    std::string value;
    if (own_cookies) {
      std::string incoming = cookies_set_by(previous.raw_headers);
      cookie_text_merge(session, incoming);
      redirected = true;
      if (cookie_text_follows(first_url, next.url)) value = session;
    } else {
      value = services.cookies.cookie_header(next.url);
    }
    if (!value.empty()) next.header_lines.push_back("Cookie: " + value);
  };

  HttpResult result = services.transport.perform(std::move(request));
  RequestAnswer answer;
  answer.failure = request_failure_reason(result);
  if (result.error == platform::HttpError::invalid_request || result.error == platform::HttpError::stopped) {
    return answer;
  }

  // The caller may pass one variable for the cookie text and the received cookies: the
  // received cookies are written first and then merged, so it ends up holding them alone.
  if (own_cookies && redirected) *cookie_text = session;
  std::string received = cookies_set_by(result.raw_headers);
  if (received_cookies != nullptr) *received_cookies = received;
  if (location != nullptr) *location = location_of(result.raw_headers);
  if (raw_headers != nullptr) *raw_headers = result.raw_headers;
  if (own_cookies) cookie_text_merge(*cookie_text, received);

  std::string body = std::move(result.body);
  if (declares_utf8(body, result.raw_headers)) body = charset_convert_adodb(body, "UTF-8", "GBK");
  if (const auto zero = body.find('\0'); zero != std::string::npos) body.resize(zero);
  answer.body = std::move(body);
  return answer;
}

std::string url_host_part(std::string_view address, bool root_domain, bool keep_port) {
  std::string host = lowered_authority(address);
  if (root_domain) host = host_site(host);
  if (!keep_port) host = host.substr(0, host.find(':'));
  return host;
}

int url_port_number(std::string_view address) {
  const std::string host = url_host_part(address, false, true);
  const auto colon = host.rfind(':');
  if (colon == std::string::npos) return is_secure(address) ? 443 : 80;
  const std::string_view digits = std::string_view(host).substr(colon + 1);
  if (digits.empty()) return 0;
  long port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
    if (port > 65535) return 0;
  }
  return static_cast<int>(port);
}

std::string url_path_part(std::string_view address) { return url_path(address); }

std::string charset_convert_adodb(std::string_view bytes, std::string_view source_charset,
                                  std::string_view target_charset, std::optional<std::size_t> read_position) {
  const auto from = charset_code_page(source_charset, "UTF-8");
  const auto to = charset_code_page(target_charset, "GBK");
  if (!from || !to) return {};
  // Reading text skips the source's byte-order mark; writing it puts the target's in front.
  const std::string_view source_mark = byte_order_mark(*from);
  if (!source_mark.empty() && bytes.starts_with(source_mark)) bytes.remove_prefix(source_mark.size());
  std::string converted(byte_order_mark(*to));
  converted += platform::convert(bytes, *from, *to, true).value_or(std::string());
  if (!read_position) return converted;
  if (*read_position >= converted.size()) return {};
  return converted.substr(*read_position);
}

}  // namespace tavrilo::web
