#pragma once
// 窗口_登录美丽说: the seller's login to the back-end with the click captcha. Opened by the
// session check when the seller is logged out; a login of raised security goes on in
// 窗口_登录验证.

#include "gui/market/login_common.h"
#include "gui/market/login_services.h"
#include "market/market_login.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tavrilo::gui {

class LoginWindow : public QDialog {
  Q_OBJECT

 public:
  explicit LoginWindow(LoginServices& services, QWidget* parent = nullptr);
  ~LoginWindow() override;

  // market_captcha_fetch: a new captcha, fetched on a worker; the newest fetch is shown.
  void market_captcha_fetch();
  // login_window_submit: the handler of 按钮_mgjlogin.
  void login_window_submit();
  // Whether a captcha fetch or the login is under way.
  bool busy() const { return captcha_worker_.busy() || login_worker_.busy(); }

 private:
  void strip_clicked(int strip);
  void login_finished(const std::string& result, const std::string& request_failure);
  void open_verification();

  LoginServices& services_;
  QLineEdit* account_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* answer_ = nullptr;
  QLabel* captcha_box_ = nullptr;
  QPushButton* login_button_ = nullptr;
  // Last: their threads end before the controls go.
  WindowWorker captcha_worker_;
  WindowWorker login_worker_;
};

}  // namespace tavrilo::gui
