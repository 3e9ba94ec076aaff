#pragma once
// The seller's session with the marketplace and the one way every part of the client talks
// to the seller back-end.
//
// The back-end knows the seller by a session cookie. The saved cookie (Config.ini
// [mogujie] cookie) is the master copy: every session check reloads it, so a login in any
// window counts from the next check on. There is no logged-in flag; the back-end is asked.
//
// The back-end request pattern: the request goes first through http_request_timeout with
// the session cookie and the answer converted from UTF-8; where the caller names a test
// (an empty answer, or a missing key) it goes once more through 网页_访问; the answer is
// cleaned with json_unescape; success is the word "正常"; values are read between
// key":" and the next quote; the back-end's message after "msg" became "message".

#include "market/market_config.h"
#include "platform/hosts.h"
#include "platform/seller_port.h"
#include "web/request_routines.h"

#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::market {

// The marketplace hosts the client addresses, from the hosts file.
struct MarketHosts {
  std::string backend;    // seller back-end (http)
  std::string shop;       // shop management (https)
  std::string account;    // account and login (https)
  std::string main;       // main site
  std::string media;      // picture upload
  std::string shop_page;  // public shop pages

  static MarketHosts from(const platform::Hosts& hosts);
};

// The session's texts, all GBK. Workers read them while the GUI thread may replace them,
// so they are handed out as copies and each is replaced as a whole.
struct MarketSessionValues {
  std::string market_session_cookie;
  std::string market_base_url;       // "http://" + back-end host, no trailing "/"
  std::string market_extra_headers;  // a User-Agent line ended by CR LF
  std::string market_shop_id;
  std::string market_shop_name;
  std::string login_captcha_key;
  std::string login_verify_code;
  std::string login_token_nt;
};

class MarketSession {
 public:
  MarketSessionValues values() const;
  template <class F>
  void update(F&& change) {
    std::lock_guard guard(lock_);
    change(values_);
  }

  std::string cookie() const;
  std::string base_url() const;
  std::string extra_headers() const;
  void set_cookie(std::string cookie_text);
  void set_base_url(std::string base_url);
  void set_extra_headers(std::string header_lines);

 private:
  mutable std::mutex lock_;
  MarketSessionValues values_;
};

// What the session check needs of the windows.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  // 窗口_登录美丽说 opens as a modal dialog over the main window; returns when it closed.
  virtual void open_login_window() {}
  // The main window's 标签_当前登录账号 and 标签_店名 captions after a check found a session.
  virtual void session_shown(const std::string& /*account_caption*/, const std::string& /*shop_name*/) {}
  // Where the session routines' messages and the shop page go.
  virtual platform::SellerPort& seller() { return platform::quiet_port(); }
};

// When a back-end request is sent a second time, through 网页_访问.
enum class SecondTry {
  never,
  when_empty,        // the answer is empty after trimming
  when_key_missing,  // the answer is empty or lacks `expected_key` (a time-out answer too)
};

struct BackendRequest {
  int method = 0;            // 0 GET, 1 POST
  std::string url;           // the whole address
  std::string header_text;   // lines ended by CR LF
  std::string body;          // a POST without one sends empty bytes
  SecondTry second_try = SecondTry::when_empty;
  std::string expected_key;  // for SecondTry::when_key_missing; letter case respected
  // The second request goes without the cookie text, so that only the cookie store's
  // cookies go with it.
  bool second_without_cookie = false;
  int conversion = web::kConvertUtf8;
  std::chrono::milliseconds timeout{60000};
  // The answer's text (BackendAnswer::text) is made: a caller that reads the answer as it
  // came (a goods list page of a look) spares the unescaping of a whole page.
  bool unescaped_text = true;
};

struct BackendAnswer {
  std::string raw;   // the answer as it came (converted)
  std::string text;  // json_unescape of it (empty when the request asked for none)
  bool timed_out = false;
  bool second_sent = false;
  // Why the request whose answer this is failed (the transport's reason: the second's
  // when one was sent); empty when it did not.
  std::string request_failure;
};

// The client's owner of the session and of the way to the back-end. The application makes
// one; tests make their own.
class MarketBackend {
 public:
  MarketBackend(web::RequestServices services, MarketHosts hosts, MarketConfig& config);
  MarketBackend(const MarketBackend&) = delete;
  MarketBackend& operator=(const MarketBackend&) = delete;

  const web::RequestServices& services() const { return services_; }
  const MarketHosts& hosts() const { return hosts_; }
  MarketConfig& config() { return config_; }
  MarketSession& session() { return session_; }
  const MarketSession& session() const { return session_; }

  void set_session_observer(SessionObserver* observer);
  SessionObserver& session_observer();

  // market_base_url + path.
  std::string backend_url(std::string_view path) const;
  // "Referer: " + market_base_url + referer path + CR LF, then market_extra_headers.
  std::string referer_headers(std::string_view referer_path) const;

  // The back-end request pattern with the session cookie.
  BackendAnswer request(const BackendRequest& request, std::stop_token stop = {}) const;

 private:
  web::RequestServices services_;
  MarketHosts hosts_;
  MarketConfig& config_;
  MarketSession session_;
  SessionObserver default_observer_;
  SessionObserver* observer_ = &default_observer_;
};

// ---- reading answers ---------------------------------------------------------------------

// The answer says "正常".
bool reply_ok(std::string_view answer);
// The text between key":" and the next double quote (letter case ignored); empty when absent.
std::string reply_value(std::string_view answer, std::string_view key);
// Every "msg" replaced by "message", letter case respected; `text` is set to the result.
std::string reply_message_key_normalise(std::string& text);
// The back-end's message: the text after message":" once "msg" became "message".
std::string reply_message(std::string_view answer);

// ---- session routines ----------------------------------------------------------------------

// True when the seller is logged in. Otherwise shows "请先登录再操作" (with the reason after
// it when the check's request failed) unless `quiet`, opens
// the login window and gives false, also when the seller has just logged in there: the
// action is started again afterwards.
bool market_session_check(MarketBackend& backend, bool quiet);
// Orders the marketplace application 91 for the shop when it was never ordered (or always
// when forced); remembers the order whatever the answer.
void market_app_order(MarketBackend& backend, bool force);
// 按钮_退出店铺: the three logout requests, then the session is forgotten.
void market_logout(MarketBackend& backend);
// 按钮_登录店铺: a quiet session check; "已经登录过了！" when there is a session.
void market_login_button(MarketBackend& backend);
// 标签_店名 double-clicked: the shop's public page in the browser.
void market_shop_page_open(MarketBackend& backend);

// The cookie text rejoined with "; " (one ";" at its very end dropped, the pieces keeping
// their own blanks), with the front text before it when that is not blank.
std::string cookie_text_join(std::string_view cookie_text, std::string_view front_text);

// Appends the text and CR LF to a log box's text.
void append_log_line(std::string& log_box, std::string_view text);

}  // namespace tavrilo::market
