#pragma once
// The synchronous request routine, the request with a time-out, and the small routines that
// cut an address into its parts and header lines into pieces.
//
// Shared conventions of the request routines:
// - The header text is lines "Name: value", each ended by CR LF. Each routine completes it
//   with its own default lines; the caller's lines are sent as they stand. A header text or
//   cookie text holding a CR or LF that does not end a line makes the routine send nothing
//   and give the empty answer.
// - A request without a cookie text carries the cookies that the cookie store holds for the
//   address; with one, it carries that text alone. Every answer's cookies, redirects
//   included, go into the cookie store under "http://" and the answering host.
// - Redirects are followed by the transport, hop by hop; a cookie text of the caller goes
//   along only while the redirects stay on its site (the same last two host labels), and
//   never from an https address onto plain http.
// - Failures give the empty answer, never the part of a body that arrived before a reset,
//   a stop or the size cap; nothing throws. The one non-empty failure answer is the
//   time-out text of http_request_timeout.
// - Every request ends within a bounded time: the synchronous ones after their time limit
//   or when no byte moved for the transport's stall limit, the timed one after its
//   time-out.

#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "platform/seller_port.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::web {

// An answer and why its request failed. The reason is part of the answer it explains:
// work moved to another thread, or followed by further requests, keeps it.
struct RequestAnswer {
  std::string body;
  // request_failure_reason of the transfer the body came from; empty when it did not fail
  // or the seller stopped it.
  std::string failure;
};

// The services the request routines work through; the application owns one of each and
// tests make their own.
struct RequestServices {
  const platform::HttpTransport& transport;
  platform::CookieStore& cookies;
  // The whole exchange of one synchronous request (网页_访问); zero for kSyncTimeLimit.
  std::chrono::milliseconds sync_time_limit{0};
  // Who waits on the requests: pumped while a request is under way (none: quiet_port()).
  platform::SellerPort* seller = nullptr;
  // The time-out of a timed request (http_request_timeout) whose caller names none; zero
  // for 60 seconds.
  std::chrono::milliseconds timed_time_limit{0};
};

// The services' seller, or quiet_port() when they name none.
platform::SellerPort& seller_of(const RequestServices& services);

// Why a transfer failed, short and free of addresses, cookies or answers: "证书无效",
// "域名解析失败", "连接被拒绝", "请求超时", "HTTP <status>" for an error answer
// (400 and above), ...; empty when it did not fail or the seller stopped it.
std::string request_failure_reason(const platform::HttpResult& result);
// The reason in the form the seller's texts append it: "（reason）", or empty.
std::string failure_suffix(std::string_view reason);

// How long one synchronous request may take unless its services say otherwise.
inline constexpr std::chrono::milliseconds kSyncTimeLimit{120000};

// The user agents the routines announce when the header text names none.
inline constexpr std::string_view kAgentSyncRequest = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
inline constexpr std::string_view kAgentTimedRequest =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022)";
// The Accept line's value both routines add when the header text has none.
inline constexpr std::string_view kDefaultAccept =
    "image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
inline constexpr std::string_view kDefaultAcceptLanguage = "zh-cn";
inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";
// Shown when 网页_访问 is given a method other than 0 or 1.
inline constexpr std::string_view kBadMethodMessage =
    "【网页_访问】命令的第二个【访问方式】参数有误,请返回修改";
// The answer of http_request_timeout when its time-out passes.
inline constexpr std::string_view kTimeoutAnswer =
    "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。";
// Body conversion codes: the bytes as received, UTF-8 to GBK, Big5 to simplified GBK.
inline constexpr int kConvertNone = 0;
inline constexpr int kConvertUtf8 = 1;
inline constexpr int kConvertBig5 = 2;

// Sends one GET (访问方式 0) or POST (1) on the calling thread and gives the answer body,
// converted by `conversion`. Window messages are processed while the answer arrives. Any
// other method shows kBadMethodMessage and sends nothing. `raw_headers`, when given,
// receives the final answer's status line and header lines (each ended by CR LF) once the
// request was sent.
std::string 网页_访问(const RequestServices& services, std::string_view address, int 访问方式 = 0,
                  std::string_view proxy = {}, std::string_view header_text = {},
                  std::string_view body_text = {}, std::string_view cookie_text = {},
                  int conversion = kConvertNone, std::string* raw_headers = nullptr,
                  std::stop_token stop = {});
// The same request with the reason of a failure beside the body.
RequestAnswer sync_request(const RequestServices& services, std::string_view address, int 访问方式 = 0,
                           std::string_view proxy = {}, std::string_view header_text = {},
                           std::string_view body_text = {}, std::string_view cookie_text = {},
                           int conversion = kConvertNone, std::string* raw_headers = nullptr,
                           std::stop_token stop = {});

// Sends one GET or POST (method 1; anything else is GET) and waits for it, processing window
// messages, for `timeout_seconds` (when not given, the services' timed_time_limit). The
// transfer runs on the calling thread and every wait of it ends at the time-out or the stop:
// when the time-out passes the transfer is aborted at once, the caller gets kTimeoutAnswer,
// the out-values keep what they held and nothing of the aborted answer reaches the cookie
// store. Otherwise `raw_headers` receives the final answer's headers and
// `received_cookies` its cookies as name=value followed by ";" each.
std::string http_request_timeout(const RequestServices& services, std::string_view address, int method = 0,
                                 std::string_view proxy = {}, std::string_view header_text = {},
                                 std::string_view body = {}, std::string_view cookie_text = {},
                                 std::optional<int> timeout_seconds = std::nullopt,
                                 std::string* raw_headers = nullptr, int conversion = kConvertNone,
                                 std::string* received_cookies = nullptr, bool follow_redirects = true,
                                 std::stop_token stop = {});
// The same request with the reason of a failure ("请求超时" when the time-out passed)
// beside the answer.
RequestAnswer timeout_request(const RequestServices& services, std::string_view address, int method = 0,
                              std::string_view proxy = {}, std::string_view header_text = {},
                              std::string_view body = {}, std::string_view cookie_text = {},
                              std::optional<int> timeout_seconds = std::nullopt, std::string* raw_headers = nullptr,
                              int conversion = kConvertNone, std::string* received_cookies = nullptr,
                              bool follow_redirects = true, std::stop_token stop = {});

// The same request with the time-out in milliseconds and every result at hand.
struct TimedRequest {
  std::string address;
  int method = 0;
  std::string proxy;
  std::string header_text;
  std::string body;
  std::string cookie_text;
  std::chrono::milliseconds timeout{60000};
  int conversion = kConvertNone;
  bool follow_redirects = true;
};
struct TimedAnswer {
  std::string body;              // converted; kTimeoutAnswer when timed out
  bool timed_out = false;
  bool completed = false;        // the answer came (not timed out, stopped or refused)
  std::string raw_headers;       // only when completed
  std::string received_cookies;  // only when completed
  // Why the request failed ("请求超时" when timed out); empty when it did not.
  std::string failure;
};
TimedAnswer http_request_timed(const RequestServices& services, const TimedRequest& request,
                               std::stop_token stop = {});

// Whether a caller's cookie text, given for `first_url`, goes along to the redirect hop
// `next_url`: on the same site, and not from https down to plain http, where anyone on
// the way could read the session it carries.
bool cookie_text_follows(std::string_view first_url, std::string_view next_url);

// Host of an address, lower case, without port.
std::string url_host(std::string_view address);
// Path of an address with its query; "/" at least.
std::string url_path(std::string_view address);
// Port of an address: the one written, else 443 for https and 80 otherwise; 0 when the
// written port is no number.
int url_port(std::string_view address);
// The site of a host: its last two labels ("img.shop.example" gives "shop.example"), within
// which a cookie text of the caller goes along through redirects.
std::string host_site(std::string_view host);

// The text between the markers, searched from `start` (bytes from 1); "#引号" in a marker
// stands for a double quote. Letter case is ignored unless `case_sensitive`.
std::string text_between_quoted(std::string_view text, std::string_view left, std::string_view right,
                                std::ptrdiff_t start = 1, bool case_sensitive = false);
// The text before the first occurrence of `marker` at or after `start`; empty when absent.
std::string text_left_of(std::string_view text, std::string_view marker, std::ptrdiff_t start = 1,
                         bool ignore_case = false);

}  // namespace tavrilo::web
