/*
 * Drives the login window and its verification window through the shared login fixture. Each test
 * opens a shown window, waits for its first captcha, fills the account and password boxes, clicks
 * the numbered strips to build the captcha answer and submits. It then checks the recorded message
 * boxes, the fake market's call counts and the session check. VerifyWindowTest repeats those steps
 * with the account "secure" to reach the raised-security login and its phone-code window, whose
 * countdown moves only on the fixture's manual clock and on explicit ticks.
 */
#include "gui/market/login_window.h"

#include "gui/market/login_verify_window.h"
#include "gui/qt_text.h"
#include "login_gui_fixture.h"
#include "market/login_texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

namespace tavrilo::gui {
namespace {

using fakes::MarketHost;
using ::testing::ElementsAre;
using tavrilo::test::readable;

class LoginWindowTest : public test::LoginGuiTest {
 protected:
  // A shown login window whose first captcha has come.
  std::unique_ptr<LoginWindow> open_window() {
    // The window takes the fixture's services, so it shares their backend session, keyring double
    // and countdown. Waiting until it is no longer busy means the first captcha has arrived before
    // any test clicks a strip.
    auto window = std::make_unique<LoginWindow>(services);
    window->show();
    EXPECT_TRUE(wait_until([&] { return !window->busy(); }));
    return window;
  }
  template <class T = QWidget>
  static T* control(QWidget* window, const char16_t* name) {
    // The searched name goes into the failure message, so a renamed control names itself. The
    // lookup still returns null then, and the caller goes on with it.
    T* found = window->findChild<T*>(QString::fromUtf16(name));
    EXPECT_NE(found, nullptr) << QString::fromUtf16(name).toStdString();
    return found;
  }
  static QString text_of(QWidget* window, const char16_t* name) { return control<QLineEdit>(window, name)->text(); }
  static void click_strips(QWidget* window, const std::string& digits) {
    for (const char digit : digits) {
      // A strip's object name is 透_ followed by its digit. An ASCII digit has the same code point
      // in UTF-16, so '3' gives 透_3. The trailing zero ends the string for QString::fromUtf16.
      const char16_t name[] = {u'透', u'_', static_cast<char16_t>(digit), u'\0'};
      QTest::mouseClick(control(window, name), Qt::LeftButton);
    }
  }
  static void type(QWidget* window, const char16_t* name, const QString& text) {
    control<QLineEdit>(window, name)->setText(text);
  }
  // The right click order of the captcha on show.
  std::string right_answer() {
    // The fake derives the answer from the captcha key stored in the session when the captcha
    // came. It therefore holds only for the captcha currently shown and must be read again after a
    // new one arrives.
    return fakes::click_captcha_answer(market, backend.session().values().login_captcha_key);
  }
  void submit(LoginWindow& window) {
    QTest::mouseClick(control(&window, u"按钮_mgjlogin"), Qt::LeftButton);
    // Waiting after the click lets a sent request finish before the test checks anything. When a
    // warning stops the submit, nothing is sent and the wait ends at once.
    EXPECT_TRUE(wait_until([&] { return !window.busy(); }));
  }
};

TEST_F(LoginWindowTest, OpensWithItsCaptionACaptchaAndTheStripsBuildTheAnswer) {
  const auto window = open_window();
  EXPECT_EQ(window->objectName(), QStringLiteral("窗口_登录美丽说"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("请登录美丽说(后台)-【登录账号需有商品管理权限】"));
  const QLabel* picture = control<QLabel>(window.get(), u"图片框_验证码");
  EXPECT_EQ(picture->pixmap().size(), QSize(300, 300));
  EXPECT_FALSE(backend.session().values().login_captcha_key.empty());

  // Each click appends its strip's digit in click order, so 3, 1, 0, 2 gives the answer 3102.
  click_strips(window.get(), "3102");
  EXPECT_EQ(text_of(window.get(), u"编辑框_验证码"), QStringLiteral("3102"));
  // A new captcha empties the answer.
  QTest::mouseClick(control(window.get(), u"按钮_换验证码"), Qt::LeftButton);
  EXPECT_EQ(text_of(window.get(), u"编辑框_验证码"), QString());
  EXPECT_TRUE(wait_until([&] { return !window->busy(); }));
  // There are two captcha requests: one on opening and one for 换验证码.
  EXPECT_EQ(market.call_count(MarketHost::backend, "/api/validate/captcha/get"), 2u);
}

TEST_F(LoginWindowTest, EmptyFieldsAreWarnedAboutAndNothingIsSent) {
  const auto window = open_window();
  // The four submits walk the checks in order. With no account it warns about the account, and
  // with an account only it warns about the password. A lone-space password also counts as empty,
  // and with both fields set but no answer it warns about the captcha.
  submit(*window);
  type(window.get(), u"编辑框_mgjname", QStringLiteral("小美"));
  submit(*window);
  type(window.get(), u"编辑框_mgjpass", QStringLiteral(" "));
  submit(*window);
  type(window.get(), u"编辑框_mgjpass", QStringLiteral("mima123"));
  submit(*window);
  EXPECT_THAT(box_texts(), ElementsAre(std::string(market::kMessageNeedAccount), std::string(market::kMessageNeedPassword),
                                       std::string(market::kMessageNeedPassword), std::string(market::kMessageNeedCaptcha)));
  EXPECT_EQ(boxes.asked()[0].title, "提示");
  EXPECT_EQ(market.call_count(MarketHost::backend, "/api/login/login"), 0u);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(LoginWindowTest, RemembersTheAccountInConfigAndThePasswordInTheKeyring) {
  {
    const auto window = open_window();
    type(window.get(), u"编辑框_mgjname", QStringLiteral(" 小美 "));
    type(window.get(), u"编辑框_mgjpass", QStringLiteral("mima123"));
    // Emptying the password box leaves the keyring's entry in place. The account is trimmed and
    // saved when the window is destroyed at the end of the block, and Config.ini's mgjpass stays
    // empty.
    type(window.get(), u"编辑框_mgjpass", QString());  // an emptied box keeps the remembered one
  }
  EXPECT_EQ(config.read_text("mogujie", "mgjname"), "小美");
  EXPECT_EQ(config.read_text("mogujie", "mgjpass"), "");
  const auto window = open_window();
  EXPECT_EQ(text_of(window.get(), u"编辑框_mgjname"), QStringLiteral("小美"));
  EXPECT_EQ(text_of(window.get(), u"编辑框_mgjpass"), QStringLiteral("mima123"));
}

TEST_F(LoginWindowTest, RightAnswerLogsInSavesTheSessionAndCloses) {
  const auto window = open_window();
  type(window.get(), u"编辑框_mgjname", QStringLiteral("小美"));
  type(window.get(), u"编辑框_mgjpass", QStringLiteral("mima123"));
  click_strips(window.get(), right_answer());
  submit(*window);
  EXPECT_THAT(box_texts(), ElementsAre(std::string(market::kMessageLoginSuccess)));
  EXPECT_FALSE(window->isVisible());
  // A successful login accepts the dialog rather than only hiding it.
  EXPECT_EQ(window->result(), QDialog::Accepted);
  EXPECT_TRUE(market::market_session_check(backend, true));
}

TEST_F(LoginWindowTest, WrongAnswerBringsANewCaptchaAndAnEmptyAnswer) {
  const auto window = open_window();
  type(window.get(), u"编辑框_mgjname", QStringLiteral("小美"));
  type(window.get(), u"编辑框_mgjpass", QStringLiteral("mima123"));
  const std::string right = right_answer();
  // The strips are clicked in reverse order, so "1234" would be entered as "4321".
  click_strips(window.get(), std::string(right.rbegin(), right.rend()));
  submit(*window);
  // A wrong answer loads a replacement captcha after the first wait ends, so this second wait lets
  // it arrive.
  EXPECT_TRUE(wait_until([&] { return !window->busy(); }));
  EXPECT_THAT(box_texts(), ElementsAre(std::string(market::kMessageWrongCaptcha)));
  EXPECT_EQ(text_of(window.get(), u"编辑框_验证码"), QString());
  EXPECT_EQ(market.call_count(MarketHost::backend, "/api/validate/captcha/get"), 2u);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(LoginWindowTest, AFailedLoginRequestShowsItsReasonAfterTheMessage) {
  const auto window = open_window();
  type(window.get(), u"编辑框_mgjname", QStringLiteral("小美"));
  type(window.get(), u"编辑框_mgjpass", QStringLiteral("mima123"));
  click_strips(window.get(), right_answer());
  // The failure carries backend code 5000 with its reason and HTTP status 500. The box shows the
  // failure message, then "\r\n", then the reason with the status in brackets.
  fakes::FakeAnswer busy = fakes::json_answer(fakes::backend_json(5000, "系统繁忙"));
  busy.status = 500;
  market.fail_next(MarketHost::backend, "/api/login/login", busy);
  submit(*window);
  EXPECT_THAT(box_texts(), ElementsAre("登录失败！\r\n系统繁忙（HTTP 500）"));
  EXPECT_TRUE(window->isVisible());
}

class VerifyWindowTest : public LoginWindowTest {
 protected:
  // A login of raised security, with its verification window open.
  LoginVerifyWindow* verify(LoginWindow& window) {
    type(&window, u"编辑框_mgjname", QStringLiteral("secure"));
    type(&window, u"编辑框_mgjpass", QStringLiteral("mima123"));
    click_strips(&window, right_answer());
    submit(window);
    // The verification window is a child of the login window, found by its object name.
    auto* found = window.findChild<LoginVerifyWindow*>(QStringLiteral("窗口_登录验证"));
    EXPECT_NE(found, nullptr);
    if (found != nullptr) {
      EXPECT_TRUE(found->isVisible());
    }
    return found;
  }
};

TEST_F(VerifyWindowTest, ClosingTheVerificationClosesTheLoginWindow) {
  const auto window = open_window();
  LoginVerifyWindow* verification = verify(*window);
  ASSERT_NE(verification, nullptr);
  EXPECT_TRUE(box_texts().empty());
  verification->close();
  EXPECT_TRUE(wait_until([&] { return !window->isVisible(); }));
}

TEST_F(VerifyWindowTest, SendCountsDownOnTheClockAndTheRightCodeOpensTheSession) {
  const auto window = open_window();
  LoginVerifyWindow* verification = verify(*window);
  ASSERT_NE(verification, nullptr);
  auto* send = control<QPushButton>(verification, u"按钮_发送验证码");
  QTest::mouseClick(send, Qt::LeftButton);
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(control<QLabel>(verification, u"标签_发送提示")->text(), QStringLiteral("发送成功"));
  EXPECT_EQ(control<QLabel>(verification, u"标签_验证码手机号")->text(),
            QStringLiteral("验证码已发送至138****5678 ，请接收输入验证码"));
  EXPECT_EQ(send->text(), QStringLiteral("发送验证码"));

  // Nothing moves by itself: each tick reads the manual clock. One second after sending the button
  // reads 59, and after 60 seconds in all it is enabled again with its hint cleared.
  countdown_clock.advance(std::chrono::seconds(1));
  verification->phone_code_countdown_tick();
  EXPECT_EQ(send->text(), QStringLiteral("重新发送(59)"));
  countdown_clock.advance(std::chrono::seconds(59));
  verification->phone_code_countdown_tick();
  EXPECT_TRUE(send->isEnabled());
  EXPECT_EQ(send->text(), QStringLiteral("发送验证码"));
  EXPECT_EQ(control<QLabel>(verification, u"标签_发送提示")->text(), QString());

  // The code the fake sent for the verify code stored in the session is converted from GBK before
  // it is typed.
  const std::string code = fakes::phone_code_sent(market, backend.session().values().login_verify_code);
  type(verification, u"编辑框_phonecode", from_gbk(code));
  QTest::mouseClick(control(verification, u"按钮_提交手机验证码"), Qt::LeftButton);
  EXPECT_THAT(box_texts(), ElementsAre(std::string(market::kMessageVerified)));
  EXPECT_TRUE(wait_until([&] { return !window->isVisible(); }));
  EXPECT_TRUE(market::market_session_check(backend, true));
}

TEST_F(VerifyWindowTest, EmptyCodeIsWarnedAboutAndTheWindowStays) {
  const auto window = open_window();
  LoginVerifyWindow* verification = verify(*window);
  ASSERT_NE(verification, nullptr);
  QTest::mouseClick(control(verification, u"按钮_提交手机验证码"), Qt::LeftButton);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.asked()[0].text, market::kMessageNeedPhoneCode);
  // An empty phone code gives a single plain warning and sends nothing, so the window stays open.
  EXPECT_EQ(boxes.asked()[0].style, market::kBoxWarningPlain);
  EXPECT_TRUE(verification->isVisible());
}

}  // namespace
}  // namespace tavrilo::gui
