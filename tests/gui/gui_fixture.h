#pragma once
// Hooks of the window tests: message boxes answered from a script and recorded, browser
// addresses recorded, and waits that only process the pending events, so no test waits.

#include "platform/ui_hooks.h"

#include <QCoreApplication>
#include <QThread>

#include <string>
#include <vector>

namespace tavrilo::test {

class ScopedUiHooks {
 public:
  ScopedUiHooks() {
    auto& hooks = platform::ui_hooks();
    hooks.set_message_box([this](const platform::MessageBoxRequest& request) { return boxes(request); });
    hooks.set_open_address([this](const std::string& address) {
      opened.push_back(address);
      return true;
    });
    const auto on_gui = [] { return QThread::currentThread() == QCoreApplication::instance()->thread(); };
    hooks.set_pump([on_gui] {
      if (on_gui()) QCoreApplication::processEvents();
    });
    hooks.set_wait([on_gui](std::chrono::microseconds) {
      if (on_gui()) QCoreApplication::processEvents();
    });
  }
  ~ScopedUiHooks() { platform::ui_hooks().reset(); }
  ScopedUiHooks(const ScopedUiHooks&) = delete;
  ScopedUiHooks& operator=(const ScopedUiHooks&) = delete;

  platform::ScriptedMessageBoxes boxes;
  std::vector<std::string> opened;
};

// Message boxes answered from a script and recorded, browser addresses recorded; pumps and
// waits keep their defaults (for tests whose workers' pacing is scripted elsewhere).
class ScopedBoxHooks {
 public:
  ScopedBoxHooks() {
    auto& hooks = platform::ui_hooks();
    hooks.set_message_box([this](const platform::MessageBoxRequest& request) { return boxes(request); });
    hooks.set_open_address([this](const std::string& address) {
      opened.push_back(address);
      return true;
    });
  }
  ~ScopedBoxHooks() { platform::ui_hooks().reset(); }
  ScopedBoxHooks(const ScopedBoxHooks&) = delete;
  ScopedBoxHooks& operator=(const ScopedBoxHooks&) = delete;

  platform::ScriptedMessageBoxes boxes;
  std::vector<std::string> opened;
};

// Processes events until `done` holds or about `limit_ms` of real time passed.
template <typename Done>
bool process_until(Done done, int limit_ms = 10000) {
  for (int waited = 0; waited < limit_ms; waited += 10) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  return done();
}

}  // namespace tavrilo::test
