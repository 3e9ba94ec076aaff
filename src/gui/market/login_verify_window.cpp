/*
 * Runs the phone-verification dialog. The send button asks the backend for a code and starts the
 * shared countdown. A one-second timer then ticks that countdown and copies each View onto the
 * send button and hint. The submit button checks the typed code. The countdown belongs to
 * LoginServices, not to this window, so the window only pauses it when closing or destroyed.
 * done() runs its cleanup once and then closes the login window as well.
 */
#include "gui/market/login_verify_window.h"

#include "gui/market/login_common.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "market/login_texts.h"
#include "market/market_texts.h"
#include "market/phone_verify.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrilo::gui {

LoginVerifyWindow::LoginVerifyWindow(LoginServices& services, QWidget* parent) : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("窗口_登录验证"));
  setWindowTitle(from_gbk(market::kVerifyWindowCaption));
  setModal(true);

  auto* heading = new QLabel(QStringLiteral("为了保证您的帐号安全，登录前请先进行安全验证"), this);
  heading->setObjectName(QStringLiteral("标签1"));
  code_ = new QLineEdit(this);
  code_->setObjectName(QStringLiteral("编辑框_phonecode"));
  send_ = new QPushButton(from_gbk(market::kCaptionSendCode), this);
  send_->setObjectName(QStringLiteral("按钮_发送验证码"));
  send_hint_ = new QLabel(this);
  send_hint_->setObjectName(QStringLiteral("标签_发送提示"));
  phone_ = new QLabel(this);
  phone_->setObjectName(QStringLiteral("标签_验证码手机号"));
  submit_ = make_button(this, u"按钮_提交手机验证码", u"提交");
  auto* hint = new QLabel(QStringLiteral("（客服账号请联系店主索取短信验证码）"), this);
  hint->setObjectName(QStringLiteral("标签5"));
  countdown_timer_ = new QTimer(this);
  countdown_timer_->setObjectName(QStringLiteral("时钟_暂停验证码"));

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("验证码:"), this), 0, 0);
  grid->addWidget(code_, 0, 1);
  grid->addWidget(send_, 0, 2);
  grid->addWidget(send_hint_, 1, 1);
  grid->addWidget(phone_, 2, 0, 1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(grid);
  layout->addWidget(submit_);
  layout->addWidget(hint);

  connect(send_, &QPushButton::clicked, this, &LoginVerifyWindow::market_phone_code_send);
  connect(submit_, &QPushButton::clicked, this, &LoginVerifyWindow::market_phone_code_check);
  connect(countdown_timer_, &QTimer::timeout, this, &LoginVerifyWindow::phone_code_countdown_tick);

  // true stops the main window's edge-hiding timer, which the login window leaves running.
  login_window_opened(this, true);
}

// The shared countdown outlives this window; it is paused here as well, whether or not done() ran.
LoginVerifyWindow::~LoginVerifyWindow() { services_.countdown.pause(); }

void LoginVerifyWindow::market_phone_code_send() {
  // The request keeps the window's events flowing; the button stays off meanwhile.
  send_->setEnabled(false);
  const market::PhoneSendResult result = market::market_phone_code_send(services_.backend);
  if (!result.sent) {
    // After a failed send the button returns only if no countdown is already running, so a failed
    // resend mid-countdown keeps it disabled.
    send_->setEnabled(!services_.countdown.running());
    message_box(result.message, market::kBoxWarning);
    return;
  }
  // The view returned by start() is shown at once instead of waiting a second for the first tick.
  show_countdown(services_.countdown.start());
  countdown_timer_->start(1000);
  send_hint_->setText(from_gbk(market::kHintCodeSent));
  // The phone label changes only when the backend returned check text, with the suffix appended;
  // otherwise the earlier number stays.
  if (!result.check_text.empty()) phone_->setText(from_gbk(result.check_text + std::string(market::kPhoneSuffix)));
}

void LoginVerifyWindow::phone_code_countdown_tick() {
  const market::PhoneCodeCountdown::View view = services_.countdown.tick();
  show_countdown(view);
  // The timer stops as soon as the countdown reports it is no longer running. The hint is cleared
  // separately, whenever the view asks for it.
  if (!view.running) countdown_timer_->stop();
  if (view.hint_clear) send_hint_->clear();
}

void LoginVerifyWindow::show_countdown(const market::PhoneCodeCountdown::View& view) {
  send_->setEnabled(view.button_enabled);
  // An empty caption leaves the button's current text in place.
  if (!view.caption.empty()) send_->setText(from_gbk(view.caption));
}

void LoginVerifyWindow::market_phone_code_check() {
  submit_->setEnabled(false);
  const market::PhoneCheckResult result = market::market_phone_code_check(services_.backend, to_gbk(code_->text()));
  // Submit is enabled again whatever the result. Only a verified code accepts the dialog, which
  // then passes through done().
  submit_->setEnabled(true);
  message_box(result.message, result.style);
  if (result.verified) accept();
}

void LoginVerifyWindow::done(int result) {
  // ended_ makes the cleanup run once even if done() is reached more than once.
  if (!ended_) {
    ended_ = true;
    countdown_timer_->stop();
    services_.countdown.pause();
    // A finished or abandoned verification ends the login too.
    if (QWidget* login = find_window(QStringLiteral("窗口_登录美丽说"))) {
      // Queued, so the login window closes only after this call has returned and the event loop
      // picks the request up.
      QMetaObject::invokeMethod(login, "close", Qt::QueuedConnection);
    }
  }
  QDialog::done(result);
}

}  // namespace tavrilo::gui
