#pragma once
// 窗口_登录验证: the phone verification after a login of raised security. It asks the main
// host to send a code, counts down before a new one may be asked for, and submits the code
// the seller types. However it ends, the login window ends with it.

#include "gui/market/login_services.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tavrilo::gui {

class LoginVerifyWindow : public QDialog {
  Q_OBJECT

 public:
  explicit LoginVerifyWindow(LoginServices& services, QWidget* parent = nullptr);
  ~LoginVerifyWindow() override;

  // market_phone_code_send: the handler of 按钮_发送验证码.
  void market_phone_code_send();
  // market_phone_code_check: the handler of 按钮_提交手机验证码.
  void market_phone_code_check();
  // phone_code_countdown_tick: the handler of 时钟_暂停验证码 (once a second).
  void phone_code_countdown_tick();

  void done(int result) override;

 private:
  void show_countdown(const market::PhoneCodeCountdown::View& view);

  LoginServices& services_;
  QLineEdit* code_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* submit_ = nullptr;
  QLabel* send_hint_ = nullptr;
  QLabel* phone_ = nullptr;
  QTimer* countdown_timer_ = nullptr;
  bool ended_ = false;
};

}  // namespace tavrilo::gui
