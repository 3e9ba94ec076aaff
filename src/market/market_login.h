#pragma once
// The seller's login to the back-end's own login service (窗口_登录美丽说): the click
// captcha, the password digest, the login request and what its answer means.
//
// The captcha picture is 300 x 300 with four strips; the seller clicks them in the order
// the picture asks, and each click appends the strip's digit to the answer. The login
// answer either opens the session (its cookies are merged into the session cookie text,
// which is then saved), asks for phone verification with a verify code, or refuses.
//
// Every request goes through http_request_winhttp, which keeps no cookies of its own: the
// session cookie text is what goes along.

#include "market/market_session.h"
#include "picture/picture_format.h"

#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::market {

// The six header lines of the login requests, joined by CR LF with none after the last.
// The Host line names `host_line_host`, the host the request goes to: a Host line naming
// another host would reach another site on a shared server. The Referer names the
// back-end's login page.
std::string login_header_block(std::string_view host_line_host, std::string_view backend_host);

// A value read from an answer, ready to go into an address, a body or a header line:
// percent-encoded, with letters, digits, "-" and "." kept.
std::string answer_value_encoded(std::string_view value);
// Whether a value read from an answer is a plain token (1 to 128 letters, digits, "-" or
// "_"), the only form accepted where it becomes part of a path.
bool answer_token_plain(std::string_view value);

struct ClickCaptcha {
  std::string key;        // empty when none came (or it was not a plain token)
  picture::Bytes picture;  // the bytes as they came; empty when none
};

// Asks the back-end for a captcha key and its picture. Nothing is examined beyond the key's
// form: a failed request gives an empty key and picture.
ClickCaptcha market_captcha_fetch(const MarketBackend& backend, std::stop_token stop = {});
// The captcha now on show: its key is the one the next login sends.
void market_captcha_show(MarketBackend& backend, const ClickCaptcha& captcha);

// The answer's characters joined by the separator: ("3102", "_") gives "3_1_0_2". A
// character other than a letter, digit, "-" or "." is percent-encoded.
std::string captcha_code_join(std::string_view answer, std::string_view separator);

// MD5 of the password's UTF-8 bytes as 32 lower-case hex digits, computed here: the
// password never leaves the machine for a digest.
std::string login_password_digest(std::string_view gbk_password);

// Logs in with the account, password and captcha answer (all trimmed by the caller) and
// gives the result code ("0" to "6") or the whole answer when it matches no rule. On "1"
// the session cookie text is saved to Config.ini; on "6" login_verify_code holds the code
// for the phone verification. `request_failure`, when given, receives why the login request
// failed (empty when it did not).
std::string market_login(MarketBackend& backend, std::string_view account, std::string_view password,
                         std::string_view answer, std::stop_token stop = {}, std::string* request_failure = nullptr);

// What the seller sees for a result of market_login, and what the window does next.
enum class LoginNext { stay, close, new_captcha, verify };
struct LoginOutcome {
  std::string message;  // empty: no box
  int style = 0;
  LoginNext next = LoginNext::stay;
};
// A failed login request's reason follows the message.
LoginOutcome login_outcome(std::string_view result, std::string_view request_failure = {});

// The warning for the first empty field of a submit (account, password, captcha answer),
// or empty when all are filled. The texts are trimmed here.
std::string login_missing_field_message(std::string_view account, std::string_view password,
                                        std::string_view answer);

}  // namespace tavrilo::market
