#include "gui/market/market_logins.h"

#include "gui/market/backend_login_window.h"
#include "gui/market/login_window.h"

#include <QCoreApplication>
#include <QDialog>
#include <QThread>

namespace tavrilo::gui {

MarketLogins::MarketLogins(market::MarketBackend& backend, const platform::Clock& clock,
                           std::function<int()> captcha_switch, std::unique_ptr<platform::SecretStore> secrets,
                           QWidget* owner)
    : secrets_(secrets ? std::move(secrets) : std::make_unique<platform::NullSecretStore>()),
      countdown_(clock),
      services_{backend, *secrets_, countdown_, std::move(captcha_switch), {}},
      owner_(owner) {}

MarketLogins::~MarketLogins() {
  // A window still open holds the services; it goes first.
  delete login_window_.data();
  delete backend_window_.data();
}

void MarketLogins::open_login_window() {
  on_gui_thread([this] { run_modal_once<LoginWindow>(login_window_); });
}

void MarketLogins::open_backend_login_window() {
  on_gui_thread([this] { run_modal_once<BackendLoginWindow>(backend_window_); });
}

template <class Window>
void MarketLogins::run_modal_once(QPointer<QDialog>& open) {
  if (open) return;
  auto* window = new Window(services_, owner_.data());
  open = window;
  window->exec();
  // The window may have been deleted while it ran (its owner going away).
  delete open.data();
}

void MarketLogins::on_gui_thread(const std::function<void()>& work) {
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  // The worker waits while the GUI thread runs the window. The GUI thread's own waits for
  // workers process events, so this call is taken up there too.
  QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

}  // namespace tavrilo::gui
