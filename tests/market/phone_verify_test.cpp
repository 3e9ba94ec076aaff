/*
 * Tests phone verification after a raised-security login: the header block, and sending and
 * checking the text-message code against the fake main host. A login whose result is "6" leaves
 * login_verify_code in the session. market_phone_code_send and market_phone_code_check put that
 * code, form-encoded, in their bodies and Referer. The PhoneCodeCountdown tests drive a
 * ManualClock by hand and read the View that each start or tick returns.
 */
#include "market/phone_verify.h"

#include "login_fixture.h"
#include "market/login_texts.h"
#include "market/market_login.h"
#include "market/market_texts.h"
#include "web/encoding.h"

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

using fakes::MarketHost;
using ::testing::HasSubstr;
using tavrilo::test::readable;

class PhoneVerifyTest : public test::LoginTest {
 protected:
  // A login of raised security: login_verify_code is set.
  std::string log_in_with_verification() {
    // The captcha has to be fetched and shown first, because the fake works out the click answer
    // from captcha.key.
    const ClickCaptcha captcha = market_captcha_fetch(backend);
    market_captcha_show(backend, captcha);
    EXPECT_EQ(market_login(backend, "secure", "mima123", fakes::click_captcha_answer(market, captcha.key)), "6");
    return backend.session().values().login_verify_code;
  }
};

// Six header lines are joined by CRLF. The Host line keeps a blank before its CRLF, and the last
// line has no CRLF.
TEST(PhoneVerifyHeaders, SixLinesWithTheVerifyCodeInTheReferer) {
  EXPECT_EQ(phone_verify_header_block("www.shop.example", "V12"),
            "Host: www.shop.example \r\n"
            "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; rv:48.0) Gecko/20100101 Firefox/48.0\r\n"
            "Accept: application/json, text/javascript, */*; q=0.01\r\n"
            "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
            "X-Requested-With: XMLHttpRequest\r\n"
            "Referer: http://www.shop.example/user/login/step3?resultCode=V12");
  // A code from an answer cannot start a header line of its own.
  EXPECT_THAT(phone_verify_header_block("h", "x\r\nCookie: a=1"), ::testing::EndsWith("resultCode=x%0D%0ACookie%3A%20a%3D1"));
}

TEST_F(PhoneVerifyTest, CodeSentThenCheckedOpensTheSessionAndSavesIt) {
  const std::string verify_code = log_in_with_verification();
  ASSERT_FALSE(verify_code.empty());

  // Sending posts code=<verify code> to /user/aj/problem, with the step3 Referer and the
  // XMLHttpRequest header.
  const PhoneSendResult sent = market_phone_code_send(backend);
  ASSERT_TRUE(sent.sent) << readable(sent.message);
  EXPECT_EQ(sent.check_text, "验证码已发送至138****5678");
  const fakes::MarketCall send = last_call(MarketHost::main, "/user/aj/problem");
  EXPECT_EQ(send.request.body, "code=" + verify_code);
  EXPECT_EQ(send.request.header("Referer"), "http://www.shop.example/user/login/step3?resultCode=" + verify_code);
  EXPECT_EQ(send.request.header("X-Requested-With"), "XMLHttpRequest");

  // The fake gives back the code it sent for this verify code, so the test can type it.
  const std::string phone_code = fakes::phone_code_sent(market, verify_code);
  // The blanks around the typed code are trimmed, so the body carries the bare code after
  // "answer=".
  const PhoneCheckResult checked = market_phone_code_check(backend, "  " + phone_code + " ");
  EXPECT_TRUE(checked.verified);
  EXPECT_EQ(checked.message, kMessageVerified);
  EXPECT_EQ(checked.style, kBoxInformation);
  EXPECT_EQ(last_body(MarketHost::main, "/user/aj/problemCheck"), "code=" + verify_code + "&answer=" + phone_code);
  // A passed check saves the new session cookie to config and to the session, so a later session
  // check passes.
  const std::string saved = config.read_text("mogujie", "cookie");
  EXPECT_THAT(saved, ::testing::StartsWith("mls_session="));
  EXPECT_EQ(backend.session().cookie(), saved);
  EXPECT_TRUE(market_session_check(backend, true));
}

TEST_F(PhoneVerifyTest, RefusedSendAndWrongCodeShowTheMainHostsMessage) {
  // The fake refuses this verify code. The message is the failure heading, then CRLF, then the
  // main host's text.
  backend.session().update([](MarketSessionValues& v) { v.login_verify_code = "Vnone"; });
  const PhoneSendResult sent = market_phone_code_send(backend);
  EXPECT_FALSE(sent.sent);
  EXPECT_EQ(sent.message, "发送失败\r\n参数错误");

  const std::string verify_code = log_in_with_verification();
  ASSERT_TRUE(market_phone_code_send(backend).sent);
  // Config is set just before a wrong code, so the unchanged "kept=1" proves a failed check saves
  // no cookie.
  config.write_text("mogujie", "cookie", "kept=1");
  const PhoneCheckResult checked = market_phone_code_check(backend, "000000");
  EXPECT_FALSE(checked.verified);
  EXPECT_EQ(checked.message, "验证失败\r\n短信验证码错误");
  EXPECT_EQ(checked.style, kBoxWarning);
  EXPECT_EQ(config.read_text("mogujie", "cookie"), "kept=1");
}

TEST_F(PhoneVerifyTest, EmptyCodeSendsNothing) {
  // A code of blanks trims to empty, so it gives a plain warning and sends no request.
  const PhoneCheckResult checked = market_phone_code_check(backend, "   ");
  EXPECT_FALSE(checked.verified);
  EXPECT_EQ(checked.message, kMessageNeedPhoneCode);
  EXPECT_EQ(checked.style, kBoxWarningPlain);
  EXPECT_EQ(market.call_count(MarketHost::main, "/user/aj/problemCheck"), 0u);
}

// A check is verified when msg is the normal word or when the redirect contains a lower-case
// "login". "/user/Login/done" fails, so the match is case-sensitive.
TEST_F(PhoneVerifyTest, CheckSucceedsOnTheWordNormalOrLowerCaseLogin) {
  struct Case {
    const char* answer;
    bool verified;
  } cases[] = {
      {"{\"msg\":\"正常\"}", true},
      {"{\"redirect\":\"/user/login/done\"}", true},
      {"{\"redirect\":\"/user/Login/done\",\"msg\":\"x\"}", false},
  };
  std::string current;
  // The route reads current through its reference at each call, so each case's answer is served in
  // turn.
  market.route(MarketHost::main, "/user/aj/problemCheck", [&](fakes::FakeMarket&, const fakes::MarketCall&) {
    return fakes::json_answer(web::utf8_from_gbk(current));
  });
  for (const auto& c : cases) {
    current = c.answer;
    EXPECT_EQ(market_phone_code_check(backend, "1234").verified, c.verified) << c.answer;
  }
}

TEST_F(PhoneVerifyTest, VerifyCodeFromAnAnswerIsEncodedInTheBody) {
  // Both the verify code and the typed code are form-encoded, so "&" and "=" in them cannot add
  // form fields.
  backend.session().update([](MarketSessionValues& v) { v.login_verify_code = "V1&answer=x"; });
  market_phone_code_send(backend);
  EXPECT_EQ(last_body(MarketHost::main, "/user/aj/problem"), "code=V1%26answer%3Dx");
  market_phone_code_check(backend, "12&3");
  EXPECT_EQ(last_body(MarketHost::main, "/user/aj/problemCheck"), "code=V1%26answer%3Dx&answer=12%263");
}

// ---- the countdown ---------------------------------------------------------------------------

TEST(PhoneCodeCountdown, CountsSixtySecondsOnTheClockThenFreesTheButton) {
  // The manual clock moves only when advance is called, so each tick sees an exact elapsed time.
  platform::ManualClock clock;
  PhoneCodeCountdown countdown(clock);
  PhoneCodeCountdown::View view = countdown.start();
  EXPECT_TRUE(view.running);
  EXPECT_FALSE(view.button_enabled);
  EXPECT_EQ(view.caption, "");  // the first change comes after one second

  EXPECT_EQ(countdown.tick().caption, "");  // a tick before a second passed moves nothing
  clock.advance(std::chrono::seconds(1));
  view = countdown.tick();
  EXPECT_EQ(view.caption, "重新发送(59)");
  EXPECT_FALSE(view.button_enabled);

  // After n whole seconds the caption shows 60 - n, so second 59 leaves "(1)".
  for (int second = 2; second <= 59; ++second) {
    clock.advance(std::chrono::seconds(1));
    view = countdown.tick();
  }
  EXPECT_EQ(view.caption, "重新发送(1)");
  EXPECT_FALSE(view.hint_clear);

  // At 60 seconds the countdown stops, frees the button, restores the caption and asks for the
  // hint to be cleared.
  clock.advance(std::chrono::seconds(1));
  view = countdown.tick();
  EXPECT_FALSE(view.running);
  EXPECT_TRUE(view.button_enabled);
  EXPECT_EQ(view.caption, "发送验证码");
  EXPECT_TRUE(view.hint_clear);
  EXPECT_EQ(countdown.count(), 0);
}

TEST(PhoneCodeCountdown, LateTickLosesNoTimeAndAPausedCountGoesOnAtTheNextStart) {
  platform::ManualClock clock;
  PhoneCodeCountdown countdown(clock);
  countdown.start();
  // The caption follows whole seconds on the clock, not the number of ticks: 5.5 s shows 55, and
  // the further 0.5 s makes 6 s, which shows 54.
  clock.advance(std::chrono::milliseconds(5500));
  EXPECT_EQ(countdown.tick().caption, "重新发送(55)");
  clock.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(countdown.tick().caption, "重新发送(54)");

  countdown.pause();  // the window closed
  clock.advance(std::chrono::seconds(100));
  EXPECT_FALSE(countdown.tick().running);
  // count() keeps 6 through the pause. The next start goes on from there, so one more second shows
  // 53.
  EXPECT_EQ(countdown.count(), 6);
  countdown.start();
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(countdown.tick().caption, "重新发送(53)");

  clock.advance(std::chrono::hours(1));  // a machine that slept ends the countdown at once
  EXPECT_TRUE(countdown.tick().button_enabled);
}

TEST_F(PhoneVerifyTest, AFailedRequestShowsItsReasonAfterTheMessage) {
  // Only the main host refuses. Both results put the refusal reason on a new line after their
  // failure heading.
  MarketBackend refusing = refusing_backend(&MarketHosts::main);
  EXPECT_EQ(market_phone_code_send(refusing).message, "发送失败\r\n（连接被拒绝）");
  const PhoneCheckResult checked = market_phone_code_check(refusing, "123456");
  EXPECT_FALSE(checked.verified);
  EXPECT_EQ(checked.message, "验证失败\r\n（连接被拒绝）");
}

}  // namespace
}  // namespace tavrilo::market
