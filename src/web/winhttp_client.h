#pragma once
// A small client that carries one HTTP or HTTPS exchange at a time: open a request, set
// header lines, send, then read the answer's headers, cookies and Location and take its body
// once, as a file, as bytes or as text. Long transfers report their progress to a callback
// from a monitor thread of their own. The updater downloads its package with it.
//
// The body is not waited for by send: it streams in on a transfer thread while the caller
// takes it (a download writes each piece to the file as it arrives). A file is written
// under a temporary name and renamed into place only when the whole announced length
// arrived, so a broken download never leaves a partial file behind.
//
// One object serves one thread at a time. Every blocking operation takes a stop token.

#include "platform/http_transport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrilo::web {

// The done value that marks the end of a transfer: the monitor then makes its last report,
// with done equal to total.
inline constexpr std::int64_t kTransferEndMark = -768;
// How often the monitor looks at the progress.
inline constexpr std::chrono::milliseconds kProgressPollInterval{10};
// Added to the last reported elapsed time for the final report.
inline constexpr std::int64_t kFinalElapsedAllowance = 50;
// The longest the client waits for an answer's headers or for the next piece of its body
// until winhttp_client_set_timeouts names another limit.
inline constexpr std::chrono::milliseconds kWinHttpClientWaitLimit{60000};
// The longest one exchange may take from its send to the last byte of its body, however
// steadily the bytes come: time enough for an update package over a slow line.
inline constexpr std::chrono::milliseconds kWinHttpClientTransferLimit{std::chrono::minutes(30)};

// Options winhttp_client_set_option understands. Others, and every way of ignoring
// certificate errors, are refused (result 0).
inline constexpr int kWinHttpOptionDisableFeature = 63;
inline constexpr std::uint32_t kWinHttpDisableRedirects = 0x2;

// (user value, total, done, elapsed milliseconds). Called on the monitor thread, never on
// the caller's; the three values are the monitor's own copies.
using TransferProgressCallback = std::function<void(std::intptr_t user_value, const std::int64_t* total,
                                                    const std::int64_t* done, const std::int64_t* elapsed)>;

// What a transfer and its monitor share. The transferring side only writes it and the
// monitor only reads it; every field is atomic, so either may run on any thread.
struct TransferProgressBlock {
  TransferProgressCallback callback;
  std::intptr_t user_value = 0;
  std::atomic<std::int64_t> total{0};
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> elapsed{0};
  // Set when the transferring operation is over, after the end mark if there is one: a
  // monitor that sees it without the end mark stops without a last report.
  std::atomic<bool> transfer_ended{false};
};

class WinHttpClient {
 public:
  // `transfer_limit` bounds each exchange as a whole (zero or less: no bound).
  explicit WinHttpClient(platform::HttpTransport transport,
                         std::chrono::milliseconds transfer_limit = kWinHttpClientTransferLimit);
  // Closes the exchange (its transfer thread is stopped and joined).
  ~WinHttpClient();
  // Two objects must never share one exchange.
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  // 0 until winhttp_client_init; then 1. The operations that report success give it.
  int platform_ok() const { return platform_ok_; }

  void winhttp_client_init();
  // Sets an option of the opened request: kWinHttpOptionDisableFeature with
  // kWinHttpDisableRedirects answers a redirect instead of following it. 1 when done.
  int winhttp_client_set_option(int option, std::uint32_t value);
  // Kept for the next session, which the first open after creation or close starts.
  int winhttp_client_set_proxy(std::string_view server, std::string_view user = {}, std::string_view password = {});
  // The wait limit of the session (see kWinHttpClientWaitLimit); 0 or -1 for none. Needs
  // the session, so it works only after the first open; 0 before or for other values.
  int winhttp_client_set_timeouts(int milliseconds);
  // Server credentials, sent (Basic) with every later send.
  int winhttp_client_set_credentials(std::string_view user, std::string_view password);
  // Prepares a request of `method` (any verb; sent in upper case) for `address`; ends the
  // exchange before it. 0 when the address gives no host or port, or the method is no verb.
  int winhttp_client_open(std::string_view method, std::string_view address);
  // Adds the line name + ":" + value (no blank is put after the colon), replacing a line of
  // that name. 0 without an opened request and for a name or value holding CR, LF or a
  // zero byte.
  int winhttp_client_set_header(std::string_view name, std::string_view value);
  // Sends the request with the body and waits for the answer's headers. 0 when no answer
  // came (no connection, refused certificate, the wait limit, the stop token).
  int winhttp_client_send(std::string_view body = {}, TransferProgressCallback callback = {},
                          std::intptr_t user_value = 0, std::stop_token stop = {});
  // Writes the answer body to directory + file name; a directory text not ending in a
  // separator gets "\" appended (the caller's text too). False for a missing directory, a
  // file name that is a path (it may come from outside), an answer without a positive
  // Content-Length, a file that cannot be written, a body shorter than its Content-Length,
  // and a stop: the target is then untouched.
  bool winhttp_client_download_to_file(std::string& directory, std::string_view file_name,
                                       TransferProgressCallback callback = {}, std::intptr_t user_value = 0,
                                       std::stop_token stop = {});
  // The whole body, read once and kept until close; empty after a download took it.
  std::string winhttp_client_body(std::stop_token stop = {});
  // The body read as UTF-8 (up to its first zero byte) as GBK text.
  std::string winhttp_client_text(std::stop_token stop = {});
  // A cookie the answer set, as "name=value; " or with `value_only` its value; when none is
  // named so, every entry joined. The last `cut` characters are removed.
  std::string winhttp_client_cookie(std::string_view name, bool value_only = false, int cut = 0) const;
  // Why the exchange failed, in the words request_failure_reason uses ("请求超时" for a
  // wait limit or the transfer limit that passed, "连接中断" for a body cut short, ...);
  // empty while it did not fail, after a stop and after a failure that was no transfer's
  // (a file that could not be written).
  std::string winhttp_client_failure() const;
  // The Location value; empty when the answer has none.
  std::string winhttp_client_location() const;
  // The value of the named header (letter case counts); the whole raw header text when the
  // name is empty or not there.
  std::string winhttp_client_header(std::string_view name) const;
  // Ends the exchange and the session and forgets the proxy, the credentials, the headers
  // and the body.
  int winhttp_client_close();

 private:
  struct Exchange;

  static std::string winhttp_client_url_host(std::string_view address, bool with_port);
  static int winhttp_client_url_port(std::string_view address);
  static std::string winhttp_client_url_path(std::string_view address);

  void end_exchange();
  void close_session();
  // Waits until the exchange has its headers; false when none came.
  bool wait_for_headers(std::stop_token stop);
  // The next piece of the body into `block`; false at its end. `failed` tells whether the
  // end is the whole body or a failure (transfer error, wait limit, stop).
  bool next_block(std::string& block, bool& failed, std::stop_token stop);

  platform::HttpTransport transport_;
  std::chrono::milliseconds transfer_limit_;
  int platform_ok_ = 0;
  std::string failure_;

  // Kept settings: proxy server, proxy user and password, server user and password.
  std::string proxy_;
  std::string proxy_user_;
  std::string proxy_password_;
  std::string server_user_;
  std::string server_password_;
  // The answer's raw header text and the body once read.
  std::string raw_headers_;
  std::string body_cache_;
  bool body_taken_ = false;

  // The session (started by the first open, ended by close) with the proxy it started with.
  bool session_open_ = false;
  std::string session_proxy_;
  std::chrono::milliseconds wait_limit_ = kWinHttpClientWaitLimit;
  // The opened request.
  bool request_open_ = false;
  std::string method_;
  std::string url_;
  std::vector<std::string> header_lines_;
  bool follow_redirects_ = true;

  std::shared_ptr<Exchange> exchange_;
  std::thread transfer_thread_;
};

}  // namespace tavrilo::web
