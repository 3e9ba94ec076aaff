/*
 * Runs the two exchanges of phone verification with the main host and keeps the resend countdown.
 * The send and the check both read login_verify_code from the session values, post it with
 * phone_verify_header_block's headers to a path under the main host, JSON-unescape the answer and
 * look for a marker word in it. A failure's text is a fixed lead followed by the host's own
 * message. Only a successful check changes the stored cookie. PhoneCodeCountdown is separate state
 * driven by the window: start after a send, tick from its timer, pause when the window closes.
 */
#include "market/phone_verify.h"

#include "market/login_texts.h"
#include "market/market_login.h"
#include "market/market_texts.h"
#include "web/request_routines.h"
#include "web/text_routines.h"

namespace tavrilo::market {
namespace {

bool holds(std::string_view text, std::string_view word) { return web::text_find(text, word) > 0; }

// The main host's message after "msg" became "message".
std::string failure_text(std::string_view lead, std::string answer) {
  reply_message_key_normalise(answer);
  return std::string(lead) + "\r\n" + web::text_between(answer, "message\":\"", "\"");
}

std::string main_address(const MarketBackend& backend, std::string_view path) {
  return "http://" + backend.hosts().main + std::string(path);
}

}  // namespace

std::string phone_verify_header_block(std::string_view main_host, std::string_view verify_code) {
  std::string block;
  block.append("Host: ").append(main_host).append(" \r\n");
  block.append(kVerifyAgent).append("\r\n");
  block += "Accept: application/json, text/javascript, */*; q=0.01\r\n";
  block += "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n";
  block += "X-Requested-With: XMLHttpRequest\r\n";
  block.append("Referer: http://").append(main_host).append("/user/login/step3?resultCode=");
  block += answer_value_encoded(verify_code);
  return block;
}

PhoneSendResult market_phone_code_send(MarketBackend& backend, std::stop_token stop) {
  const std::string verify_code = backend.session().values().login_verify_code;
  const web::RequestAnswer sent = web::timeout_request(
      backend.services(), main_address(backend, "/user/aj/problem"), 1, {},
      phone_verify_header_block(backend.hosts().main, verify_code), "code=" + answer_value_encoded(verify_code), {},
      std::nullopt, nullptr, web::kConvertUtf8, nullptr, true, stop);
  // The body was converted to UTF-8 by the request and is unescaped here, so the Chinese marker
  // words can be matched as plain text.
  const std::string answer = web::json_unescape(std::string_view(sent.body));
  PhoneSendResult result;
  // Success rests on the marker word alone; check_text can still be empty when the answer has no
  // checkText field.
  if (holds(answer, kWordCodeSent)) {
    result.sent = true;
    result.check_text = web::text_between(answer, "\"checkText\":\"", "\"");
    return result;
  }
  result.message = failure_text(kMessageSendFailed, answer) + web::failure_suffix(sent.failure);
  return result;
}

PhoneCheckResult market_phone_code_check(MarketBackend& backend, std::string_view code, std::stop_token stop) {
  const std::string typed = web::text_trim(code);
  // A code of only spaces counts as empty: nothing is sent and the plain warning style comes back.
  if (typed.empty()) return {false, std::string(kMessageNeedPhoneCode), kBoxWarningPlain};
  const std::string verify_code = backend.session().values().login_verify_code;
  std::string received;
  const web::RequestAnswer checked = web::timeout_request(
      backend.services(), main_address(backend, "/user/aj/problemCheck"), 1, {},
      phone_verify_header_block(backend.hosts().main, verify_code),
      "code=" + answer_value_encoded(verify_code) + "&answer=" + answer_value_encoded(typed), {}, std::nullopt,
      nullptr, web::kConvertUtf8, &received, true, stop);
  const std::string answer = web::json_unescape(std::string_view(checked.body));
  // The answer's cookies are stored before the answer is judged, so a failed check also leaves the
  // session holding them.
  backend.session().set_cookie(received);
  if (holds(answer, "login") || holds(answer, kReplyOk)) {
    // On success the received cookies are joined into one cookie text, set again and written to
    // Config.ini, so a restart keeps the login.
    const std::string joined = cookie_text_join(received, {});
    backend.session().set_cookie(joined);
    backend.config().write_text(kSectionSession, kKeyCookie, joined);
    return {true, std::string(kMessageVerified), kBoxInformation};
  }
  return {false,
          failure_text(kMessageVerifyFailed, answer) + web::failure_suffix(checked.failure),
          kBoxWarning};
}

// ---- the countdown ----------------------------------------------------------------------------

PhoneCodeCountdown::PhoneCodeCountdown(const platform::Clock& clock) : clock_(clock) {}

PhoneCodeCountdown::View PhoneCodeCountdown::start() {
  running_ = true;
  last_step_ = clock_.steady_now();
  return view(false);
}

PhoneCodeCountdown::View PhoneCodeCountdown::tick() {
  if (!running_) return view(false);
  const auto now = clock_.steady_now();
  // The count is measured from last_step_, which moves by whole seconds only: with last_step_ at 0
  // s and a tick at 2.7 s, seconds is 2 and last_step_ becomes 2 s. The 0.7 s left over counts at
  // the next tick.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - last_step_).count();
  if (seconds <= 0) return view(false);
  last_step_ += std::chrono::seconds(seconds);
  // A long gap is capped at the whole wait. For example, with a 60-second wait and count_ at 55, a
  // tick seven seconds late adds 7. count_ reaches 62, and the countdown ends and resets.
  count_ += static_cast<int>(std::min<long long>(seconds, kPhoneCodeWaitSeconds));
  if (count_ < kPhoneCodeWaitSeconds) return view(false);
  running_ = false;
  count_ = 0;
  return view(true);
}

void PhoneCodeCountdown::pause() { running_ = false; }

// The button is enabled exactly when the countdown is stopped. While running, the caption shows
// the seconds left: count_ 15 of 60 gives the prefix, then "45)". Right after start with count_ 0
// the caption is empty, so the button keeps its text. Once stopped, the button shows the send
// caption again.
PhoneCodeCountdown::View PhoneCodeCountdown::view(bool ended) const {
  View v;
  v.running = running_;
  v.button_enabled = !running_;
  if (running_ && count_ > 0) {
    v.caption = std::string(kCaptionResendPrefix) + std::to_string(kPhoneCodeWaitSeconds - count_) + ")";
  } else if (!running_) {
    v.caption = std::string(kCaptionSendCode);
  }
  v.hint_clear = ended;
  return v;
}

}  // namespace tavrilo::market
