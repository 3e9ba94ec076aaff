/*
 * Runs the seller's login against the back-end. market_captcha_fetch gets a key and a picture.
 * market_captcha_show stores that key in the session. market_login sends the account, the MD5
 * digest of the password, the joined captcha answer and a fresh password token, then sorts the
 * reply into a result code. login_outcome turns that code into a message box and the window's next
 * step. The session's cookie, captcha key and verify code are the state these calls share.
 */
#include "market/market_login.h"

#include "market/login_texts.h"
#include "market/market_texts.h"
#include "platform/md5.h"
#include "web/encoding.h"
#include "web/text_routines.h"
#include "web/winhttp_request.h"

namespace tavrilo::market {
namespace {

// text_find gives a position above zero when the word is found, so zero counts as absent.
bool holds(std::string_view text, std::string_view word) { return web::text_find(text, word) > 0; }

// A row's message, box style and next step. The verify row has an empty message, so it shows no
// box.
struct ResultRow {
  std::string_view result;
  std::string_view message;
  int style;
  LoginNext next;
};

// What each result code shows and what follows it; any other result is the answer itself.
constexpr ResultRow kResultTable[] = {
    {kLoginResultSuccess, kMessageLoginSuccess, kBoxInformation, LoginNext::close},
    {kLoginResultWrongPassword, kMessageWrongPassword, kBoxWarning, LoginNext::stay},
    {kLoginResultNoAccount, kMessageNoAccount, kBoxWarning, LoginNext::stay},
    {kLoginResultLocked, kMessageLocked, kBoxWarning, LoginNext::stay},
    {kLoginResultTooFrequent, kMessageTooFrequent, kBoxWarning, LoginNext::stay},
    {kLoginResultWrongCaptcha, kMessageWrongCaptcha, kBoxWarning, LoginNext::new_captcha},
    {kLoginResultVerify, {}, 0, LoginNext::verify},
};

// The refusals of the login answer after the two security levels, in the order tested.
struct WordRow {
  std::string_view word;
  std::string_view result;
};
// The rows are tested in this order and the first word found gives the result. A reply holding two
// of these words reports the earlier row.
constexpr WordRow kWordTable[] = {
    {kWordWrongPassword, kLoginResultWrongPassword}, {kWordNoAccount, kLoginResultNoAccount},
    {kWordLocked, kLoginResultLocked},               {kWordTooFrequent, kLoginResultTooFrequent},
    {kWordWrongCaptcha, kLoginResultWrongCaptcha},
};

}  // namespace

std::string login_header_block(std::string_view host_line_host, std::string_view backend_host) {
  std::string block;
  block.append("Host: ").append(host_line_host).append("\r\n");
  block.append(kLoginAgent).append("\r\n");
  block += "Accept: application/json\r\n";
  block += "X-Requested-With: XMLHttpRequest\r\n";
  block += "Content-Type: application/x-www-form-urlencoded\r\n";
  // This is the last header line and carries no CR LF after it.
  block.append("Referer: http://").append(backend_host).append("/user/login");
  return block;
}

std::string answer_value_encoded(std::string_view value) { return web::url_encode(value, true); }

bool answer_token_plain(std::string_view value) {
  // The length is 1 to 128. An empty value is refused, so a reply without a key gives an empty
  // ClickCaptcha.
  if (value.empty() || value.size() > 128) return false;
  for (const char c : value) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

ClickCaptcha market_captcha_fetch(const MarketBackend& backend, std::stop_token stop) {
  // Both requests go without a cookie text or headers. A stop request between the two leaves the
  // key and the picture empty.
  const std::string base = "http://" + backend.hosts().backend;
  const std::string answer = web::gbk_from_utf8(web::http_request_winhttp(
      backend.services(), base + "/api/validate/captcha/get", web::kWinHttpGet, {}, {}, {}, nullptr, 0, nullptr,
      nullptr, false, {}, {}, 1, stop));
  ClickCaptcha captcha;
  // The key becomes part of the picture's path: only a plain token is taken.
  const std::string key = web::text_between(answer, "\"code\":\"", "\"");
  if (!answer_token_plain(key) || stop.stop_requested()) return captcha;
  captcha.key = key;
  const std::string picture =
      web::http_request_winhttp(backend.services(), base + "/api/validate/captcha/" + key, web::kWinHttpGet, {}, {},
                                {}, nullptr, 0, nullptr, nullptr, false, {}, {}, 1, stop);
  captcha.picture.assign(picture.begin(), picture.end());
  return captcha;
}

void market_captcha_show(MarketBackend& backend, const ClickCaptcha& captcha) {
  // Only the key is kept. market_login reads it back from the session as captkey.
  backend.session().update([&](MarketSessionValues& v) { v.login_captcha_key = captcha.key; });
}

std::string captcha_code_join(std::string_view answer, std::string_view separator) {
  std::string code;
  // Example: "3102" with "_" gives "3_1_0_2". The separator goes before every character except the
  // first.
  for (std::size_t i = 0; i < answer.size(); ++i) {
    if (i > 0) code += separator;
    // The box takes typed characters too: anything but a plain one is percent-encoded.
    code += web::url_encode(answer.substr(i, 1), true);
  }
  return code;
}

std::string login_password_digest(std::string_view gbk_password) {
  // The GBK password is converted to UTF-8 before hashing, so the digest matches the bytes the
  // back-end expects.
  return platform::md5_hex_lower(web::utf8_from_gbk(gbk_password));
}

std::string market_login(MarketBackend& backend, std::string_view account, std::string_view password,
                         std::string_view answer, std::stop_token stop, std::string* request_failure) {
  const std::string backend_host = backend.hosts().backend;
  const std::string base = "http://" + backend_host;
  // The same host name goes on the Host line and in the Referer.
  const std::string headers = login_header_block(backend_host, backend_host);
  const web::RequestServices& services = backend.services();

  // The token's own cookies are not kept: it goes with a cookie text of its own.
  std::string token_cookies;
  // token_cookies receives this request's cookies and is then dropped, so the login request
  // carries only the session cookie.
  const std::string token_answer = web::gbk_from_utf8(
      web::http_request_winhttp(services, base + "/api/security/getToken", web::kWinHttpGet, {}, headers, {},
                                &token_cookies, 0, nullptr, nullptr, false, {}, {}, 1, stop));
  const std::string token = web::text_between(token_answer, "token\":\"", "\"");

  // A copy taken under the session lock. The captcha key and the cookie come from one consistent
  // snapshot.
  const MarketSessionValues values = backend.session().values();
  const std::string body = "uname=" + web::url_encode(account, true, true) +
                           "&areaCode=86&remember=true&captkey=" + answer_value_encoded(values.login_captcha_key) +
                           "&captcode=" + captcha_code_join(answer, "_") +
                           "&password=" + login_password_digest(password) +
                           "&passwordToken=" + answer_value_encoded(token);
  // The cookie text goes in by pointer and comes back changed with the login reply's cookies. It
  // is stored in the session whatever the result.
  std::string cookie = values.market_session_cookie;
  // Cleaned like every back-end answer, so that words written as \u escapes are found.
  const web::RequestAnswer login = web::winhttp_request(services, base + "/api/login/login", web::kWinHttpPost, {},
                                                         headers, body, &cookie, 0, nullptr, nullptr, false, {}, {}, 1,
                                                         stop);
  const std::string reply = web::json_unescape(std::string_view(web::gbk_from_utf8(login.body)));
  if (request_failure != nullptr) *request_failure = login.failure;
  backend.session().update([&](MarketSessionValues& v) {
    v.market_session_cookie = cookie;
    // The verify code is cleared on every attempt, so a stale code never outlives a new reply.
    v.login_verify_code.clear();
  });

  // Raised security is tested first. A reply that holds both security words asks for verification.
  if (holds(reply, kWordSecurityRaised)) {
    const std::string code = web::text_between(reply, "\"code\":\"", "\"");
    backend.session().update([&](MarketSessionValues& v) { v.login_verify_code = code; });
    return std::string(kLoginResultVerify);
  }
  if (holds(reply, kWordSecurityNormal) && holds(reply, kReplyOk)) {
    // An empty front text makes cookie_text_join only tidy the separators to "; ".
    const std::string joined = cookie_text_join(cookie, {});
    backend.session().set_cookie(joined);
    backend.config().write_text(kSectionSession, kKeyCookie, joined);
    return std::string(kLoginResultSuccess);
  }
  for (const WordRow& row : kWordTable) {
    if (holds(reply, row.word)) return std::string(row.result);
  }
  // A reply matching no rule is returned whole. login_outcome then shows its msg text under the
  // failed-login message.
  return reply;
}

LoginOutcome login_outcome(std::string_view result, std::string_view request_failure) {
  // The default covers unknown results: the failed-login text, a line break, then the reply's msg
  // value, which is empty when there is none.
  LoginOutcome outcome{std::string(kMessageLoginFailed) + "\r\n" + web::text_between(result, "msg\":\"", "\""),
                       kBoxWarning, LoginNext::stay};
  // A result matching a table row replaces the default with that row's message, style and next
  // step.
  for (const ResultRow& row : kResultTable) {
    if (result == row.result) outcome = {std::string(row.message), row.style, row.next};
  }
  // Only a non-empty message gets the request-failure reason, so the verify row stays boxless.
  if (!outcome.message.empty()) outcome.message += web::failure_suffix(request_failure);
  return outcome;
}

std::string login_missing_field_message(std::string_view account, std::string_view password,
                                        std::string_view answer) {
  // The fields are tested in this order, so an empty account is reported even when the password is
  // also empty.
  if (web::text_trim(account).empty()) return std::string(kMessageNeedAccount);
  if (web::text_trim(password).empty()) return std::string(kMessageNeedPassword);
  if (web::text_trim(answer).empty()) return std::string(kMessageNeedCaptcha);
  return {};
}

}  // namespace tavrilo::market
