#pragma once
// 窗口_登录后台: the seller's login through the account host, with the rotate captcha that
// the window composes from four pictures. A switch of the maker's configuration can turn the
// captcha off; the window then hides its captcha part. Two links lead to the browser login.

#include "gui/market/login_common.h"
#include "gui/market/login_services.h"
#include "market/backend_login.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tavrilo::gui {

class BackendLoginWindow : public QDialog {
  Q_OBJECT

 public:
  explicit BackendLoginWindow(LoginServices& services, QWidget* parent = nullptr);
  ~BackendLoginWindow() override;

  // rotate_captcha_restart: stops a running captcha fetch and starts a new one.
  void rotate_captcha_restart();
  // market_account_logon: the handler of 按钮_登录.
  void market_account_logon();
  // Opens 窗口_浏览器登录后台 over this window; with `then_close` this window closes when
  // the browser window does (the route that stood for the system browser).
  void open_browser_login(bool then_close);

  bool captcha_on() const;
  bool busy() const { return captcha_worker_.busy() || logon_worker_.busy(); }
  // The log box's text (lines ended by LF).
  std::string log_contents() const;

 private:
  void log_append_line(std::string_view text);
  void log_append(std::string_view text);
  void log_set(std::string_view text);
  void logon_finished(const market::LogonResult& result);

  LoginServices& services_;
  QPlainTextEdit* log_ = nullptr;
  QLineEdit* account_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* answer_ = nullptr;
  QLabel* captcha_box_ = nullptr;
  QPushButton* login_button_ = nullptr;
  QTimer* start_timer_ = nullptr;
  bool captcha_on_ = true;
  WindowWorker captcha_worker_;
  WindowWorker logon_worker_;
};

}  // namespace tavrilo::gui
