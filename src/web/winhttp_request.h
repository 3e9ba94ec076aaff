#pragma once
// The request routine of the marketplace logins and their captchas: one request on the
// calling thread with a time-out of its own, whose answer cookies are merged into the
// caller's cookie text. It never reads or writes the cookie store.

#include "web/request_routines.h"

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::web {

// The agent http_request_winhttp announces when the header text has no "User-Agent:".
inline constexpr std::string_view kAgentWinHttpRequest = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
inline constexpr std::string_view kWinHttpAccept = "*/*";
// The time-out when the caller names none (0 or below).
inline constexpr std::chrono::milliseconds kWinHttpDefaultTimeout{15000};
// A request object's own time-out, kept while callers pass -1: the longest a silent
// exchange lasts with the request object's own settings (connect 60 s, send and receive
// 30 s each).
inline constexpr std::chrono::milliseconds kWinHttpObjectTimeout{120000};

// Method indexes; any other index sends a GET.
inline constexpr int kWinHttpGet = 0;
inline constexpr int kWinHttpPost = 1;
inline constexpr int kWinHttpHead = 2;
inline constexpr int kWinHttpPut = 3;
inline constexpr int kWinHttpDelete = 4;

// What a request object keeps from one call to the next that shares it: its time-out. A call
// naming a time-out sets it; a call passing -1 uses it as it stands.
struct WinHttpRequestObject {
  std::chrono::milliseconds timeout = kWinHttpObjectTimeout;
};

// Sends one request through a new request object (see http_request_winhttp_object) with an
// empty body text, and gives the answer body.
std::string http_request_winhttp(const RequestServices& services, std::string_view address, int method_index = 0,
                                 std::string_view proxy = {}, std::string_view header_text = {},
                                 std::string_view body_bytes = {}, std::string* cookie_text = nullptr,
                                 int timeout_seconds = 0, std::string* response_headers = nullptr,
                                 std::string* received_cookies = nullptr, bool refuse_redirects = false,
                                 std::string_view proxy_user = {}, std::string_view proxy_password = {},
                                 int proxy_credential_flag = 1, std::stop_token stop = {});
// The same request with the reason of a failure beside the body.
RequestAnswer winhttp_request(const RequestServices& services, std::string_view address, int method_index = 0,
                              std::string_view proxy = {}, std::string_view header_text = {},
                              std::string_view body_bytes = {}, std::string* cookie_text = nullptr,
                              int timeout_seconds = 0, std::string* response_headers = nullptr,
                              std::string* received_cookies = nullptr, bool refuse_redirects = false,
                              std::string_view proxy_user = {}, std::string_view proxy_password = {},
                              int proxy_credential_flag = 1, std::stop_token stop = {});

// The full routine. Method by index (GET, POST, HEAD, PUT, DELETE). The header text is
// completed, each search respecting letter case, with "Accept: */*", "Referer: " + the
// address, "Accept-Language: zh-cn", the MSIE 9.0 User-Agent and, unless it has a
// Content-Type line in any letter case, the form Content-Type; a non-empty cookie text goes
// as the Cookie header; then the header text's lines are set one by one, a later line
// replacing an earlier one of the same name (letter case ignored). The body is `body_bytes`
// when not empty, else `body_text`.
//
// Time-out in whole seconds for the whole exchange: 1 or more that many seconds, -1 the
// request object's own, anything else 15 s. Certificates are verified (they are never
// ignored). Redirects are followed unless refused; each redirect's cookies are merged into
// the cookie text and go along with the next hop while it stays on the site.
//
// Afterwards `response_headers` holds the final answer's header lines without the status
// line (each ended by CR LF, every Set-Cookie name written "Set-Cookie"), `status` its
// status, `received_cookies` its cookies ("a=1; b=2"), and the cookie text is merged with
// them (cookie_text_merge); the received cookies are written first, so a caller passing one
// variable for both ends up holding the received cookies alone. A failed exchange (no
// answer, time-out, refused certificate, a CR or LF inside the header or cookie text) gives
// empty body, headers and cookies, the status 0 and a cookie text merged with nothing.
// A stopped one gives the empty body and changes nothing.
std::string http_request_winhttp_object(const RequestServices& services, std::string_view address,
                                        int method_index = 0, std::string_view body_text = {},
                                        std::string* cookie_text = nullptr, std::string* received_cookies = nullptr,
                                        std::string_view header_text = {}, std::string* response_headers = nullptr,
                                        long* status = nullptr, bool refuse_redirects = false,
                                        std::string_view body_bytes = {}, std::string_view proxy = {},
                                        int timeout_seconds = 0, std::string_view proxy_user = {},
                                        std::string_view proxy_password = {}, int proxy_credential_flag = 1,
                                        WinHttpRequestObject* request_object = nullptr, std::stop_token stop = {});
// The full routine with the reason of a failure beside the body.
RequestAnswer winhttp_object_request(const RequestServices& services, std::string_view address,
                                     int method_index = 0, std::string_view body_text = {},
                                     std::string* cookie_text = nullptr, std::string* received_cookies = nullptr,
                                     std::string_view header_text = {}, std::string* response_headers = nullptr,
                                     long* status = nullptr, bool refuse_redirects = false,
                                     std::string_view body_bytes = {}, std::string_view proxy = {},
                                     int timeout_seconds = 0, std::string_view proxy_user = {},
                                     std::string_view proxy_password = {}, int proxy_credential_flag = 1,
                                     WinHttpRequestObject* request_object = nullptr, std::stop_token stop = {});

}  // namespace tavrilo::web
