/*
 * Drives the backend login window against the fake market. Opening it fetches a rotate captcha,
 * clicking the numbered strips types digits into the captcha field, and the log-on button sends
 * account, password and answer. The tests check the warnings for empty fields, a good logon that
 * saves the login and closes, a failed one that clears the answer and fetches a new captcha, and
 * the captcha-off layout that sends a fixed answer.
 */
#include "gui/market/backend_login_window.h"

#include "gui/qt_text.h"
#include "login_gui_fixture.h"
#include "market/login_memory.h"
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
using ::testing::HasSubstr;

class BackendLoginWindowTest : public test::LoginGuiTest {
 protected:
  std::unique_ptr<BackendLoginWindow> open_window() {
    auto window = std::make_unique<BackendLoginWindow>(services);
    window->show();
    // With captcha_switch at 0, every click waits until this first fetch has enabled the window;
    // at 1 the window is returned at once.
    if (captcha_switch == 0) {
      // The first captcha comes by the window's timer.
      EXPECT_TRUE(wait_until([&] { return window->isEnabled() && !window->busy(); }));
    }
    return window;
  }
  template <class T = QWidget>
  static T* control(QWidget* window, const char16_t* name) {
    T* found = window->findChild<T*>(QString::fromUtf16(name));
    EXPECT_NE(found, nullptr);
    return found;
  }
  static void type(QWidget* window, const char16_t* name, const QString& text) {
    control<QLineEdit>(window, name)->setText(text);
  }
  // Digit d clicks the control named 透_d, so "13" clicks 透_1 then 透_3; the char's code is used as
  // the name's last character.
  static void click_strips(QWidget* window, const std::string& digits) {
    for (const char digit : digits) {
      const char16_t name[] = {u'透', u'_', static_cast<char16_t>(digit), u'\0'};
      QTest::mouseClick(control(window, name), Qt::LeftButton);
    }
  }
  // Waits until the window is no longer busy, so message boxes and market calls are in place
  // before the checks.
  void log_on(BackendLoginWindow& window) {
    QTest::mouseClick(control(&window, u"按钮_登录"), Qt::LeftButton);
    EXPECT_TRUE(wait_until([&] { return !window.busy(); }));
  }
};

TEST_F(BackendLoginWindowTest, ShowsTheSheetAndTheStripsBuildTheAnswer) {
  const auto window = open_window();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("登录美丽说后台"));
  EXPECT_EQ(control<QLabel>(window.get(), u"图片框_验证码")->pixmap().size(), QSize(300, 300));
  EXPECT_THAT(window->log_contents(), HasSubstr("验证码切换完成"));
  EXPECT_FALSE(backend.session().values().login_token_nt.empty());
  click_strips(window.get(), "1302");
  EXPECT_EQ(control<QLineEdit>(window.get(), u"编辑框_验证码")->text(), QStringLiteral("1302"));
}

TEST_F(BackendLoginWindowTest, EmptyFieldsAreWarnedAboutAndNothingIsSent) {
  const auto window = open_window();
  // The first attempt has both fields empty; the second fills account and password but no captcha
  // answer, giving the two warnings in that order.
  log_on(*window);
  type(window.get(), u"编辑框_mlsname", QStringLiteral("小美"));
  type(window.get(), u"编辑框_mlspass", QStringLiteral("mima123"));
  log_on(*window);
  EXPECT_THAT(box_texts(), ElementsAre(std::string(market::kMessageNeedAccountPassword),
                                       std::string(market::kMessageNeedRotateAnswer)));
  EXPECT_EQ(market.call_count(MarketHost::account, "/aw/user/logon"), 0u);
  // The log holds just one waiting line.
  EXPECT_EQ(window->log_contents(), "正在登录，请等待...\n");
}

TEST_F(BackendLoginWindowTest, RightAnswerLogsInRemembersTheLoginAndCloses) {
  const auto window = open_window();
  type(window.get(), u"编辑框_mlsname", QStringLiteral("小美"));
  type(window.get(), u"编辑框_mlspass", QStringLiteral("mima123"));
  // The fake market supplies the answer that matches the captcha it served.
  click_strips(window.get(), fakes::rotate_captcha_answer(market));
  log_on(*window);
  EXPECT_THAT(box_texts(), ElementsAre(std::string(market::kMessageBackendLoginSuccess)));
  EXPECT_FALSE(window->isVisible());
  // The password goes to the secret store under mlspass and the account into the saved login.
  EXPECT_EQ(secrets.lookup("mlspass"), "mima123");
  EXPECT_EQ(market::saved_login_read(config, secrets, market::backend_login_keys()).account, "小美");
  EXPECT_TRUE(market::market_session_check(backend, true));
}

TEST_F(BackendLoginWindowTest, FailedLogonWarnsLogsTheAnswerAndFetchesANewCaptcha) {
  const auto window = open_window();
  type(window.get(), u"编辑框_mlsname", QStringLiteral("小美"));
  type(window.get(), u"编辑框_mlspass", QStringLiteral("wrong"));
  click_strips(window.get(), fakes::rotate_captcha_answer(market));
  log_on(*window);
  EXPECT_THAT(box_texts(), ElementsAre(std::string(market::kLogonWrongPassword)));
  // After the warning the window fetches a new captcha, so the test waits again.
  EXPECT_TRUE(wait_until([&] { return !window->busy(); }));
  // Two fetches: the one at opening and the one after the failure.
  EXPECT_EQ(market.call_count(MarketHost::account, "/aj/check_code_aj/pic_code/rotate_pic"), 2u);
  EXPECT_EQ(control<QLineEdit>(window.get(), u"编辑框_验证码")->text(), QString());
  EXPECT_TRUE(window->isVisible());
}

TEST_F(BackendLoginWindowTest, CaptchaOffHidesItsPartAndSendsTheFixedAnswer) {
  captcha_switch = 1;
  market.with_part<fakes::FakeLoginState>([](fakes::FakeLoginState& s) { s.rotate_captcha_required = false; });
  const auto window = open_window();
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(window->width(), 258);
  EXPECT_FALSE(control(window.get(), u"编辑框_验证码")->isVisible());
  EXPECT_FALSE(control(window.get(), u"标签5")->isVisible());
  EXPECT_FALSE(control(window.get(), u"按钮_切换验证码")->isVisible());
  // With the captcha part hidden the log-on button sits 42 pixels higher than its 244 position.
  EXPECT_EQ(control(window.get(), u"按钮_登录")->y(), 244 - 42);
  EXPECT_EQ(market.call_count(MarketHost::account, "/user/login"), 0u);

  type(window.get(), u"编辑框_mlsname", QStringLiteral("小美"));
  type(window.get(), u"编辑框_mlspass", QStringLiteral("mima123"));
  log_on(*window);
  EXPECT_THAT(box_texts(), ElementsAre(std::string(market::kMessageBackendLoginSuccess)));
  const auto logons = market.calls(MarketHost::account, "/aw/user/logon");
  ASSERT_EQ(logons.size(), 1u);
  // The fixed answer is 0,0,0,0 URL-encoded, with an empty nt field.
  EXPECT_THAT(logons[0].request.body, HasSubstr("&checkcode=0%2C0%2C0%2C0&nt=&"));
}

}  // namespace
}  // namespace tavrilo::gui
