#pragma once
// Hooks through which core code reaches the user interface without knowing about it.
// The GUI installs Qt implementations at start-up; without a GUI (tests, workers) the
// defaults apply: pumping only sleeps, message boxes answer from a script and record
// what was asked, opening an address is recorded.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tavrilo::platform {

// One message box that was asked for (all texts GBK).
struct MessageBoxRequest {
  std::string text;
  std::string title;
  int style = 0;
};

// The button identifiers of message boxes, as the program compares them.
enum MessageBoxButton { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class UiHooks {
 public:
  // Processes the calling thread's pending window messages, if it has any.
  using PumpFn = std::function<void()>;
  // Waits about `duration` while processing window messages.
  using WaitFn = std::function<void(std::chrono::microseconds)>;
  // Shows a message box and gives the pressed button's identifier.
  using MessageBoxFn = std::function<int(const MessageBoxRequest&)>;
  // Opens an address (GBK) in the system's browser.
  using OpenAddressFn = std::function<bool(const std::string&)>;
  // Shows a message box without waiting for it to be closed: for workers, which must
  // never wait on a window.
  using NoticeFn = std::function<void(const MessageBoxRequest&)>;

  void set_pump(PumpFn fn);
  void set_wait(WaitFn fn);
  void set_message_box(MessageBoxFn fn);
  void set_open_address(OpenAddressFn fn);
  void set_notice(NoticeFn fn);

  void pump();
  void wait(std::chrono::microseconds duration);
  int message_box(const MessageBoxRequest& request);
  bool open_address(const std::string& address);
  // Without a notice function of its own, the message box function takes the notice.
  void notice(const MessageBoxRequest& request);

  // Restores the defaults (no GUI).
  void reset();

 private:
  std::mutex lock_;
  PumpFn pump_;
  WaitFn wait_;
  MessageBoxFn message_box_;
  OpenAddressFn open_address_;
  NoticeFn notice_;
};

// The process's hooks. They stand for operating-system services, which is why they are
// process-wide; everything else is owned by objects handed to the code that needs them.
UiHooks& ui_hooks();

// A message box double for tests and runs without a display: answers from a script
// (OK when the script is empty) and records every request.
class ScriptedMessageBoxes {
 public:
  void answer_next(int button);
  int operator()(const MessageBoxRequest& request);
  std::vector<MessageBoxRequest> asked() const;
  std::size_t count() const;

 private:
  mutable std::mutex lock_;
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> asked_;
};

}  // namespace tavrilo::platform
