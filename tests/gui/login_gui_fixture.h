#pragma once
// What the login window tests share: the login fixture of the market tests (fake market,
// transport, Config.ini, a keyring double), the windows' message boxes recorded, the
// services the windows take, and waiting for a window's workers. The application is the test program's.

#include "gui/market/login_services.h"
#include "gui/qt_hooks.h"
#include "gui_fixture.h"
#include "market/login_fixture.h"
#include "support/gbk.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace tavrilo::gui::test {

class LoginGuiTest : public market::test::LoginTest {
 protected:
  // The session check reaches the windows' seller, as the main window's session controls do.
  LoginGuiTest() { session_observer.port = &seller_port(); }
  ~LoginGuiTest() override {
    // Windows a test left open go before the services they hold.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->parentWidget() == nullptr) delete widget;  // its child windows go with it
    }
  }

  // Processes events until the condition holds; false when it did not within the bound
  // (the fake answers at once, so the bound is only for a hung test).
  static bool wait_until(const std::function<bool()>& condition, int limit_ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > limit_ms) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes.asked()) texts.push_back(box.text);
    return texts;
  }

  tavrilo::test::ScopedBoxHooks ui;
  platform::ScriptedMessageBoxes& boxes = ui.boxes;
  platform::ManualClock countdown_clock;
  market::PhoneCodeCountdown countdown{countdown_clock};
  int captcha_switch = 0;
  LoginServices services{backend, secrets, countdown, [this] { return captcha_switch; }, {}};
};

}  // namespace tavrilo::gui::test
