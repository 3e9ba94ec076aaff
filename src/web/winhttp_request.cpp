/*
 * Sends one HTTP request through the platform transport and returns its body with a failure
 * reason. It picks the verb, timeout, proxy and body, fills in default header lines, and carries
 * cookies across redirects. Three of the public functions delegate to winhttp_object_request, and
 * the two that return a string keep only the body. Cookies come in through cookie_text and go out
 * as a Cookie line. They are merged with the cookies set during redirects and by the final answer,
 * then written back through the out pointers. A caller's WinHttpRequestObject keeps the timeout
 * between calls.
 */
#include "web/winhttp_request.h"

#include "web/cookie_text.h"
#include "web/encoding.h"
#include "web/header_text.h"
#include "web/text_routines.h"

#include <array>

namespace tavrilo::web {
namespace {

using platform::HttpHop;
using platform::HttpRequest;
using platform::HttpResult;

constexpr std::string_view kCrLf = "\r\n";
// Indexed by method_index: 0 is GET, 1 POST, 2 HEAD, 3 PUT, 4 DELETE.
constexpr std::array<std::string_view, 5> kVerbs = {"GET", "POST", "HEAD", "PUT", "DELETE"};

bool contains(std::string_view text, std::string_view sought) { return text.find(sought) != std::string_view::npos; }

std::string_view verb_of(int method_index) {
  // An index outside 0..4, such as -1 or 5, falls back to GET.
  if (method_index < 0 || method_index >= static_cast<int>(kVerbs.size())) return kVerbs[0];
  return kVerbs[static_cast<std::size_t>(method_index)];
}

// -1 reuses the timeout the object already holds. Any other value is stored in the object, so a
// later -1 reuses it: 30 gives 30000 ms, while 0 or a negative value gives kWinHttpDefaultTimeout.
// The widening to long long keeps seconds * 1000 from overflowing int.
std::chrono::milliseconds timeout_of(int seconds, WinHttpRequestObject& object) {
  if (seconds == -1) return object.timeout;
  object.timeout = seconds >= 1 ? std::chrono::milliseconds(static_cast<long long>(seconds) * 1000)
                                : kWinHttpDefaultTimeout;
  return object.timeout;
}

// The request's header lines as the request object keeps them: setting a name it holds
// already (letter case ignored) replaces that line where it stands.
class HeaderSet {
 public:
  void set(std::string_view name, std::string_view value) {
    if (name.empty()) return;  // the object refuses a line without a name
    std::string line = std::string(name) + ": " + std::string(value);
    for (auto& existing : lines_) {
      // The replaced line keeps the position of the first line of that name, so a Cookie line set
      // first stays first even when the caller's text replaces it.
      if (header_names_equal(header_line_name(existing), name)) {
        existing = std::move(line);
        return;
      }
    }
    lines_.push_back(std::move(line));
  }
  void set_line(std::string_view line) { set(header_line_name(line), header_line_value(line)); }
  // Moves the lines out, so it is meant to be called once, after every set.
  std::vector<std::string> take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

// Appends a default only when its name is absent as typed, with letter case counting for all but
// Content-Type. An empty text becomes "Accept: ..." followed by CRLF-joined Referer (the request
// address), Accept-Language, User-Agent and Content-Type lines.
std::string completed_header_text(std::string_view header_text, std::string_view address) {
  std::string header(header_text);
  // Starting without a CRLF keeps the text from opening with an empty line.
  if (header.empty()) {
    header = "Accept: " + std::string(kWinHttpAccept);
  } else if (!contains(header, "Accept:")) {
    header.append(kCrLf).append("Accept: ").append(kWinHttpAccept);
  }
  if (!contains(header, "Referer:")) header.append(kCrLf).append("Referer: ").append(address);
  if (!contains(header, "Accept-Language:")) {
    header.append(kCrLf).append("Accept-Language: ").append(kDefaultAcceptLanguage);
  }
  if (!contains(header, "User-Agent:")) header.append(kCrLf).append("User-Agent: ").append(kAgentWinHttpRequest);
  // A Content-Type line of the caller in any letter case counts: the object would keep
  // both lines, and two types contradict each other.
  if (!contains(header, "Content-Type:") && !header_text_has_line(header, "Content-Type")) {
    header.append(kCrLf).append("Content-Type: ").append(kFormContentType);
  }
  return header;
}

// The proxy address, with the proxy credentials in it when they are meant for the proxy.
std::string proxy_address(std::string_view proxy, std::string_view user, std::string_view password,
                          int credential_flag) {
  // Only flag 1 with a non-empty user puts the URL-encoded credentials in the address as
  // user:password@proxy. Otherwise the proxy text is used unchanged, and an empty proxy stays
  // empty.
  if (proxy.empty() || user.empty() || credential_flag != 1) return std::string(proxy);
  return url_encode(user, true) + ":" + url_encode(password, true) + "@" + std::string(proxy);
}

// The header lines of an answer without its status line, every Set-Cookie name written the
// one way the cookie reading below looks for.
std::string response_header_lines(std::string_view raw_headers) {
  std::string out;
  const auto lines = header_text_lines(raw_headers);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Only the first line is taken as the status line, and only when it starts with HTTP/.
    if (i == 0 && line.starts_with("HTTP/")) continue;
    const auto colon = line.find(':');
    if (colon != std::string::npos && header_names_equal(header_line_name(line), "Set-Cookie")) {
      // Keeps the text from the colon on, so "set-cookie: a=1" becomes "Set-Cookie: a=1", which is
      // the exact-case name cookies_set_by compares with.
      out.append("Set-Cookie").append(std::string_view(line).substr(colon));
    } else {
      out.append(line);
    }
    out.append(kCrLf);
  }
  return out;
}

// The cookies set by an answer, name=value joined by "; ", from its header lines.
std::string cookies_set_by(std::string_view header_lines) {
  std::string received;
  for (const auto& line : header_text_lines(header_lines)) {
    if (header_line_name(line) != "Set-Cookie") continue;
    std::string entry = header_line_value(line);
    // Keeps the name=value part before the first ';', trimmed: "a=1; Path=/" gives "a=1".
    // Attribute-only or empty entries are skipped.
    entry = text_trim(std::string_view(entry).substr(0, entry.find(';')));
    if (entry.empty()) continue;
    if (!received.empty()) received += "; ";
    received += entry;
  }
  return received;
}

}  // namespace

std::string http_request_winhttp(const RequestServices& services, std::string_view address, int method_index,
                                 std::string_view proxy, std::string_view header_text, std::string_view body_bytes,
                                 std::string* cookie_text, int timeout_seconds, std::string* response_headers,
                                 std::string* received_cookies, bool refuse_redirects, std::string_view proxy_user,
                                 std::string_view proxy_password, int proxy_credential_flag, std::stop_token stop) {
  return winhttp_request(services, address, method_index, proxy, header_text, body_bytes, cookie_text,
                         timeout_seconds, response_headers, received_cookies, refuse_redirects, proxy_user,
                         proxy_password, proxy_credential_flag, std::move(stop))
      .body;
}

RequestAnswer winhttp_request(const RequestServices& services, std::string_view address, int method_index,
                              std::string_view proxy, std::string_view header_text, std::string_view body_bytes,
                              std::string* cookie_text, int timeout_seconds, std::string* response_headers,
                              std::string* received_cookies, bool refuse_redirects, std::string_view proxy_user,
                              std::string_view proxy_password, int proxy_credential_flag, std::stop_token stop) {
  return winhttp_object_request(services, address, method_index, {}, cookie_text, received_cookies, header_text,
                                response_headers, nullptr, refuse_redirects, body_bytes, proxy, timeout_seconds,
                                proxy_user, proxy_password, proxy_credential_flag, nullptr, std::move(stop));
}

std::string http_request_winhttp_object(const RequestServices& services, std::string_view address,
                                        int method_index, std::string_view body_text, std::string* cookie_text,
                                        std::string* received_cookies, std::string_view header_text,
                                        std::string* response_headers, long* status, bool refuse_redirects,
                                        std::string_view body_bytes, std::string_view proxy, int timeout_seconds,
                                        std::string_view proxy_user, std::string_view proxy_password,
                                        int proxy_credential_flag, WinHttpRequestObject* request_object,
                                        std::stop_token stop) {
  return winhttp_object_request(services, address, method_index, body_text, cookie_text, received_cookies,
                                header_text, response_headers, status, refuse_redirects, body_bytes, proxy,
                                timeout_seconds, proxy_user, proxy_password, proxy_credential_flag, request_object,
                                std::move(stop))
      .body;
}

RequestAnswer winhttp_object_request(const RequestServices& services, std::string_view address, int method_index,
                                     std::string_view body_text, std::string* cookie_text,
                                     std::string* received_cookies, std::string_view header_text,
                                     std::string* response_headers, long* status, bool refuse_redirects,
                                     std::string_view body_bytes, std::string_view proxy, int timeout_seconds,
                                     std::string_view proxy_user, std::string_view proxy_password,
                                     int proxy_credential_flag, WinHttpRequestObject* request_object,
                                     std::stop_token stop) {
  // Without a caller's object, the timeout is stored in this local and forgotten after the call.
  WinHttpRequestObject fresh_object;
  WinHttpRequestObject& object = request_object != nullptr ? *request_object : fresh_object;

  HttpRequest request;
  request.method = std::string(verb_of(method_index));
  request.url = std::string(address);
  request.timeout = timeout_of(timeout_seconds, object);
  request.proxy = proxy_address(proxy, proxy_user, proxy_password, proxy_credential_flag);
  request.follow_redirects = !refuse_redirects;
  request.stop = std::move(stop);
  // Non-empty body bytes win over the body text; with both empty the request carries no body.
  const std::string_view body = body_bytes.empty() ? body_text : body_bytes;
  if (!body.empty()) request.body = std::string(body);

  // A working copy: the caller's cookie text changes only after an answer came.
  std::string session = cookie_text != nullptr ? *cookie_text : std::string();
  HeaderSet headers;
  // Set before the caller's lines, so a Cookie line in the header text replaces this one
  // regardless of letter case.
  if (!session.empty()) headers.set("Cookie", session);
  const std::string header = completed_header_text(header_text, address);
  // A text without CRLF is taken as a single line.
  if (header.find(kCrLf) == std::string::npos) {
    headers.set_line(header);
  } else {
    for (const auto& line : header_text_lines(header)) headers.set_line(line);
  }
  request.header_lines = headers.take();

  // A redirect's cookies join the cookie text and go with the next hop while it stays on
  // the first address's site, as they would within the request object's own session.
  const std::string first_url(address);
  bool redirected = false;
  // Runs per redirect hop. It merges the cookies the previous answer set into the session and
  // drops the carried-over Cookie line. It adds the merged session back only when
  // cookie_text_follows accepts the next URL against the first one. It captures locals by
  // reference, so it is only valid during perform below.
  request.on_redirect = [&](const HttpHop& previous, HttpRequest& next) {
    std::string incoming = cookies_set_by(response_header_lines(previous.raw_headers));
    cookie_text_merge(session, incoming);
    redirected = true;
    header_lines_drop(next.header_lines, "Cookie");
    if (!session.empty() && cookie_text_follows(first_url, next.url)) {
      next.header_lines.push_back("Cookie: " + session);
    }
  };

  HttpResult result = services.transport.perform(std::move(request));
  RequestAnswer answer;
  answer.failure = request_failure_reason(result);
  // A stop returns an empty body and leaves every out parameter untouched.
  if (result.error == platform::HttpError::stopped) return answer;

  // A transport success without a status counts as no answer: headers, cookies and body stay empty
  // and the status is 0.
  const bool answered = result.ok() && result.status != 0;
  std::string lines = answered ? response_header_lines(result.raw_headers) : std::string();
  std::string received = cookies_set_by(lines);
  // Cookies gathered during redirects are written back only when a final answer came; the final
  // answer's own cookies are merged in below.
  if (answered && redirected && cookie_text != nullptr) *cookie_text = session;
  if (response_headers != nullptr) *response_headers = lines;
  if (status != nullptr) *status = answered ? result.status : 0;
  // Written before the merge, so that a caller passing one variable for both ends up
  // holding the answer's cookies alone.
  if (received_cookies != nullptr) *received_cookies = received;
  // Merged even without an answer, in which case received is empty.
  if (cookie_text != nullptr) cookie_text_merge(*cookie_text, received);
  // The body is kept only for an answered request; otherwise the answer holds just the failure
  // reason.
  if (answered) answer.body = std::move(result.body);
  return answer;
}

}  // namespace tavrilo::web
