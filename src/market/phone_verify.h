#pragma once
// Phone verification after a login of raised security (窗口_登录验证): the main host sends
// a code to the seller's phone, the seller types it, and the main host's answer opens the
// session. A new code may be asked for once a 60-second countdown has passed.
//
// Both requests go once each through http_request_timeout without a cookie text, so they
// carry what the cookie store holds for the main host.

#include "market/market_session.h"
#include "platform/clock.h"

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::market {

// The six header lines of both requests, joined by CR LF with none after the last. The
// verify code comes from a login answer, so it is percent-encoded in the Referer line.
std::string phone_verify_header_block(std::string_view main_host, std::string_view verify_code);

struct PhoneSendResult {
  bool sent = false;
  std::string check_text;  // where the code went; empty when the answer did not say
  std::string message;     // the failure box's text when not sent (a failed request's reason after it)
};
// market_phone_code_send: asks the main host to send a code for login_verify_code.
PhoneSendResult market_phone_code_send(MarketBackend& backend, std::stop_token stop = {});

struct PhoneCheckResult {
  bool verified = false;
  std::string message;  // the box's text (a failed request's reason after a failure's)
  int style = 0;
};
// market_phone_code_check: submits the typed code (trimmed here). An empty code sends
// nothing. On success the cookies of the answer become the session cookie text, which is
// saved.
PhoneCheckResult market_phone_code_check(MarketBackend& backend, std::string_view code, std::stop_token stop = {});

// The countdown before a new code may be asked for. Its count lives as long as the object
// (the application keeps one), so a countdown broken off by closing the window goes on from
// where it stood when the next code is sent. Time is read from the clock: a tick counts the
// whole seconds that passed since the count last moved, so a late tick loses no time.
class PhoneCodeCountdown {
 public:
  explicit PhoneCodeCountdown(const platform::Clock& clock);

  // How the send button and its hint look.
  struct View {
    bool running = false;
    bool button_enabled = true;
    std::string caption;      // the send button's caption; empty leaves it as it is
    bool hint_clear = false;  // the send hint is emptied (the countdown has just ended)
  };

  // A code was sent: the countdown runs from the count it has reached.
  View start();
  // The timer's tick (once a second while running).
  View tick();
  // The window closed: the countdown stops where it stands.
  void pause();

  int count() const { return count_; }
  bool running() const { return running_; }

 private:
  View view(bool ended) const;
  const platform::Clock& clock_;
  int count_ = 0;
  bool running_ = false;
  std::chrono::steady_clock::time_point last_step_{};
};

}  // namespace tavrilo::market
