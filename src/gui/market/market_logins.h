#pragma once
// The seller's login windows as the program opens them: what they share for the whole run
// (the keyring, the phone-code countdown that outlives its window, the captcha switch of the
// maker's configuration) and the openers that the session check and the other windows call.

#include "gui/market/login_services.h"
#include "market/market_session.h"
#include "market/phone_verify.h"
#include "platform/clock.h"
#include "platform/secret_store.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tavrilo::gui {

class MarketLogins final : public QObject {
 public:
  // `backend` and `clock` must outlive the object; the login windows open over `owner`.
  // `captcha_switch` reads item 22 of the maker's configuration each time it is asked.
  MarketLogins(market::MarketBackend& backend, const platform::Clock& clock, std::function<int()> captcha_switch,
               std::unique_ptr<platform::SecretStore> secrets, QWidget* owner);
  ~MarketLogins() override;
  MarketLogins(const MarketLogins&) = delete;
  MarketLogins& operator=(const MarketLogins&) = delete;

  LoginServices& services() { return services_; }

  // Opens 窗口_登录美丽说 modally over the owner and returns when it has closed. The
  // session check may run on a worker: the window is then shown by the GUI thread while
  // the worker waits. While one is open, a second request opens nothing.
  void open_login_window();
  // Opens 窗口_登录后台 modally over the owner: for the windows whose shop login test
  // failed. Same threads rule as above.
  void open_backend_login_window();

 private:
  void on_gui_thread(const std::function<void()>& work);
  template <class Window>
  void run_modal_once(QPointer<QDialog>& open);

  std::unique_ptr<platform::SecretStore> secrets_;
  market::PhoneCodeCountdown countdown_;
  LoginServices services_;
  QPointer<QWidget> owner_;
  QPointer<QDialog> login_window_;
  QPointer<QDialog> backend_window_;
};

}  // namespace tavrilo::gui
