/*
 * Tests the marketplace login: the password digest, the joining of a click captcha's code, the
 * mapping of result codes to a message box and a next step, the captcha fetch, and market_login
 * against the fake back-end. A login first runs show_captcha, which stores the captcha key in the
 * session. market_login then requests a token, posts the form, saves the session cookie on result
 * "1" and stores a verify code on result "6". An empty result means the request failed, and
 * login_outcome then appends the failure reason it is given.
 */
#include "market/market_login.h"

#include "login_fixture.h"
#include "market/login_texts.h"
#include "market/market_texts.h"
#include "picture/bmp_picture.h"
#include "web/encoding.h"

#include <gmock/gmock.h>

#include <optional>

namespace tavrilo::market {
namespace {

using fakes::MarketHost;
using ::testing::HasSubstr;
using ::testing::Not;
using tavrilo::test::readable;

class MarketLoginTest : public test::LoginTest {
 protected:
  // A captcha fetched and shown; gives the fake's right answer.
  std::string show_captcha() {
    const ClickCaptcha captcha = market_captcha_fetch(backend);
    market_captcha_show(backend, captcha);
    // The answer comes from the fake for this key, and the outcome tests reverse it to get a wrong
    // one.
    return fakes::click_captcha_answer(market, captcha.key);
  }
};

TEST(LoginPasswordDigest, IsTheMd5OfTheUtf8BytesExactlyAsGiven) {
  struct Case {
    const char* password;
    const char* digest;
  } cases[] = {
      {"mima123", "d9d1bee5228b5bebd306ade1cc40b795"},
      {"密码", "a8105204604a0b11e916f3879aae3b0b"},  // GBK in memory, UTF-8 for the digest
      {"a\"b\\c", "65677c9f14768bc878baf26a31662269"},
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
  };
  for (const auto& c : cases) EXPECT_EQ(login_password_digest(c.password), c.digest) << readable(c.password);
}

TEST(CaptchaCodeJoin, JoinsEachClickAndEncodesTypedCharacters) {
  // Each click character is joined with the separator, so four clicks give three separators.
  EXPECT_EQ(captcha_code_join("3102", "_"), "3_1_0_2");
  EXPECT_EQ(captcha_code_join("2", "_"), "2");
  EXPECT_EQ(captcha_code_join("", "_"), "");
  // Typed characters such as & and = are percent-encoded so they cannot split the form body.
  EXPECT_EQ(captcha_code_join("1&x=", "_"), "1_%26_x_%3D");
}

TEST(LoginOutcome, EachResultShowsItsMessageAndDecidesWhatFollows) {
  struct Case {
    const char* result;
    std::string_view message;
    int style;
    LoginNext next;
  } cases[] = {
      {"1", kMessageLoginSuccess, kBoxInformation, LoginNext::close},
      {"0", kMessageWrongPassword, kBoxWarning, LoginNext::stay},
      {"2", kMessageNoAccount, kBoxWarning, LoginNext::stay},
      {"3", kMessageLocked, kBoxWarning, LoginNext::stay},
      {"4", kMessageTooFrequent, kBoxWarning, LoginNext::stay},
      {"5", kMessageWrongCaptcha, kBoxWarning, LoginNext::new_captcha},
      {"6", "", 0, LoginNext::verify},
  };
  for (const auto& c : cases) {
    const LoginOutcome outcome = login_outcome(c.result);
    EXPECT_EQ(outcome.message, c.message) << c.result;
    EXPECT_EQ(outcome.style, c.style) << c.result;
    EXPECT_EQ(outcome.next, c.next) << c.result;
  }
  // An answer with no known result code stays on the window and shows the generic failure text
  // followed by the answer's own msg.
  const LoginOutcome other = login_outcome("{\"status\":{\"code\":5000,\"msg\":\"系统繁忙\"}}");
  EXPECT_EQ(other.message, "登录失败！\r\n系统繁忙");
  EXPECT_EQ(other.next, LoginNext::stay);
  EXPECT_EQ(login_outcome("").message, "登录失败！\r\n");
  // A failed login request's reason follows the message; a result without a box gets none.
  EXPECT_EQ(login_outcome("", "连接被拒绝").message, "登录失败！\r\n（连接被拒绝）");
  // Result "6" has no box, so the reason given with it is dropped.
  EXPECT_EQ(login_outcome("6", "HTTP 500").message, "");
}

TEST(LoginMissingField, AsksForTheFirstEmptyFieldAfterTrimming) {
  // A field of spaces counts as empty; fields are checked in the order account, password, captcha,
  // and the first empty one is reported.
  EXPECT_EQ(login_missing_field_message(" ", "p", "1"), kMessageNeedAccount);
  EXPECT_EQ(login_missing_field_message("a", "", "1"), kMessageNeedPassword);
  EXPECT_EQ(login_missing_field_message("a", "p", "  "), kMessageNeedCaptcha);
  EXPECT_EQ(login_missing_field_message("a", "p", "1"), "");
}

TEST_F(MarketLoginTest, CaptchaComesWithItsKeyAndPicture) {
  const ClickCaptcha captcha = market_captcha_fetch(backend);
  ASSERT_FALSE(captcha.key.empty());
  picture::BmpPicture picture;
  ASSERT_TRUE(picture.load_any(captcha.picture));
  EXPECT_EQ(picture.width(), 300);
  EXPECT_EQ(picture.height(), 300);
  // Nothing of the session goes with the captcha requests.
  for (const auto& call : market.calls()) EXPECT_FALSE(call.request.has_header("Cookie"));
  // Fetching alone leaves the session untouched; only showing the captcha sets the key.
  EXPECT_EQ(backend.session().values().login_captcha_key, "");
  market_captcha_show(backend, captcha);
  EXPECT_EQ(backend.session().values().login_captcha_key, captcha.key);
}

TEST_F(MarketLoginTest, CaptchaKeyThatIsNoPlainTokenIsRefused) {
  market.route(MarketHost::backend, "/api/validate/captcha/get", [](fakes::FakeMarket&, const fakes::MarketCall&) {
    // The fake hands out a key made of path steps instead of a plain token.
    return fakes::json_answer(fakes::backend_json(1001, "正常", "{\"code\":\"..\\/..\\/cross\\/getsign\"}"));
  });
  const ClickCaptcha captcha = market_captcha_fetch(backend);
  EXPECT_EQ(captcha.key, "");
  EXPECT_TRUE(captcha.picture.empty());
  // A refused key ends the fetch before any picture request goes out.
  EXPECT_EQ(market.calls().size(), 1u);  // no picture request went out
}

struct LoginCase {
  const char* name;
  const char* account;
  const char* password;
  bool right_answer;
  const char* result;  // empty: the whole answer comes back
};

class MarketLoginOutcomes : public MarketLoginTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(MarketLoginOutcomes, AnswerOfTheBackEndGivesItsResult) {
  const LoginCase& c = GetParam();
  // The old cookie is both saved and in the session, so the checks below can see whether a login
  // replaced it.
  config.write_text("mogujie", "cookie", "old=1");
  backend.session().set_cookie("old=1");
  const std::string right = show_captcha();
  ASSERT_EQ(right.size(), 4u);
  // The right four-character answer reversed serves as the wrong one.
  const std::string answer = c.right_answer ? right : std::string(right.rbegin(), right.rend());
  const std::string result = market_login(backend, c.account, c.password, answer);
  if (*c.result != '\0') {
    EXPECT_EQ(result, c.result) << readable(result);
  } else {
    // With no code of its own, the row expects the back-end's busy text after the generic failure
    // line.
    EXPECT_EQ(login_outcome(result).message, "登录失败！\r\n系统繁忙，请稍后再试") << readable(result);
  }
  const bool success = std::string_view(c.result) == "1";
  // The saved cookie changes only on success.
  EXPECT_EQ(config.read_text("mogujie", "cookie") != "old=1", success);
  // A verify code is left in the session only for result "6".
  EXPECT_EQ(!backend.session().values().login_verify_code.empty(), std::string_view(c.result) == "6");
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, MarketLoginOutcomes,
    ::testing::Values(LoginCase{"success", "小美", "mima123", true, "1"},
                      LoginCase{"wrong_password", "小美", "mima124", true, "0"},
                      LoginCase{"no_account", "nobody", "mima123", true, "2"},
                      LoginCase{"locked", "locked", "mima123", true, "3"},
                      LoginCase{"too_frequent", "busy", "mima123", true, "4"},
                      LoginCase{"wrong_captcha", "小美", "mima123", false, "5"},
                      LoginCase{"verify", "secure", "mima123", true, "6"},
                      LoginCase{"other", "odd", "mima123", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MarketLoginTest, SuccessfulLoginIsSavedAndTheSessionCheckAcceptsIt) {
  config.write_text("mogujie", "cookie", "stale=1");
  // A stale saved cookie fails the session check before the login.
  ASSERT_FALSE(market_session_check(backend, true));
  const std::string right = show_captcha();
  ASSERT_EQ(market_login(backend, "小美", "mima123", right), "1");

  const std::string saved = config.read_text("mogujie", "cookie");
  EXPECT_THAT(saved, HasSubstr("mls_session="));
  EXPECT_THAT(saved, HasSubstr("stale=1"));  // the earlier text's cookies stay beside it
  EXPECT_THAT(saved, Not(HasSubstr("tk_trace")));  // the token's cookies were dropped
  EXPECT_TRUE(market_session_check(backend, true));
}

TEST_F(MarketLoginTest, LoginRequestsCarryTheDocumentedFields) {
  const std::string right = show_captcha();
  const std::string key = backend.session().values().login_captcha_key;
  market_login(backend, "小美", "mima123", right);

  const fakes::MarketCall token = last_call(MarketHost::backend, "/api/security/getToken");
  EXPECT_EQ(token.request.header("Host"), "seller.shop.example");
  EXPECT_EQ(token.request.header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(token.request.header("Referer"), "http://seller.shop.example/user/login");
  EXPECT_EQ(token.request.header("Accept"), "application/json");

  const std::string body = last_body(MarketHost::backend, "/api/login/login");
  // The expected captcha code is the four answer characters joined by underscores, as
  // captcha_code_join makes it.
  const std::string code = right.substr(0, 1) + "_" + right.substr(1, 1) + "_" + right.substr(2, 1) + "_" +
                           right.substr(3, 1);
  // The account goes as percent-encoded UTF-8, the password as its digest (the first digest case
  // above), and passwordToken holds the token answer of the fake.
  EXPECT_THAT(body, ::testing::StartsWith("uname=%E5%B0%8F%E7%BE%8E&areaCode=86&remember=true&captkey=" + key +
                                          "&captcode=" + code +
                                          "&password=d9d1bee5228b5bebd306ade1cc40b795&passwordToken=T"));
  EXPECT_THAT(last_call(MarketHost::backend, "/api/login/login").request.header("Cookie"), Not(HasSubstr("tk_trace")));
}

TEST_F(MarketLoginTest, AnswerWordsAreTestedInTheirOrder) {
  struct Case {
    const char* name;
    const char* answer;
    const char* result;
  } cases[] = {
      {"raised wins over normal", "{\"msg\":\"正常\",\"securityLevel\":3,\"code\":\"V1\"}", "6"},
      {"level 0 without the word is no success", "{\"securityLevel\":0,\"msg\":\"用户名或密码错误\"}", "0"},
      {"missing account before too frequent", "{\"msg\":\"用户不存在，操作频繁\"}", "2"},
      {"locked", "{\"msg\":\"暂时不允许使用\"}", "3"},
      {"too frequent", "{\"msg\":\"太频繁\"}", "4"},
      {"captcha", "{\"msg\":\"请旋转到正确方向\"}", "5"},
  };
  std::string current;
  // Every case is answered by the same route, which converts the current answer text to UTF-8; the
  // results show the answer words are tested in a fixed order, with a raised security level
  // winning over the normal word.
  market.route(MarketHost::backend, "/api/login/login", [&](fakes::FakeMarket&, const fakes::MarketCall&) {
    return fakes::json_answer(web::utf8_from_gbk(current));
  });
  for (const auto& c : cases) {
    current = c.answer;
    EXPECT_EQ(market_login(backend, "a", "b", "0123"), c.result) << c.name;
  }
  EXPECT_EQ(backend.session().values().login_verify_code, "");  // emptied by each attempt
}

TEST_F(MarketLoginTest, FailedRequestGivesTheEmptyAnswer) {
  show_captcha();
  // A hung-up connection gives the empty result, which maps to the bare failure message.
  market.fail_next(MarketHost::backend, "/api/login/login", fakes::hang_up_answer());
  const std::string result = market_login(backend, "小美", "mima123", "0123");
  EXPECT_EQ(result, "");
  EXPECT_EQ(login_outcome(result).message, "登录失败！\r\n");
}

TEST_F(MarketLoginTest, AFailedLoginRequestShowsItsReasonAfterTheMessage) {
  show_captcha();
  // This back-end sends its login requests to a port where nothing listens, so the connection is
  // refused.
  MarketBackend refusing = refusing_backend(&MarketHosts::backend);
  fakes::FakeAnswer busy = fakes::json_answer(fakes::backend_json(5000, "系统繁忙"));
  // The busy answer carries HTTP status 500, so its message ends with both the answer's msg and
  // the status.
  busy.status = 500;
  struct Case {
    const char* name;
    MarketBackend& backend;
    std::optional<fakes::FakeAnswer> answer;
    std::string message;
  };
  const Case cases[] = {
      {"refused", refusing, std::nullopt, "登录失败！\r\n（连接被拒绝）"},
      {"error answer", backend, busy, "登录失败！\r\n系统繁忙（HTTP 500）"},
      {"answered", backend, fakes::json_answer(fakes::backend_json(4001, "用户名或密码错误")),
       std::string(kMessageWrongPassword)},
  };
  for (const Case& c : cases) {
    if (c.answer) market.fail_next(MarketHost::backend, "/api/login/login", *c.answer);
    // failure starts with a stale text; the refused and error-answer cases put their own reason in
    // it, and for an answered login no reason appears in the message.
    std::string failure = "stale";
    const std::string result = market_login(c.backend, "小美", "mima123", "0123", {}, &failure);
    EXPECT_EQ(login_outcome(result, failure).message, c.message) << c.name << ": " << readable(result);
  }
}

}  // namespace
}  // namespace tavrilo::market
