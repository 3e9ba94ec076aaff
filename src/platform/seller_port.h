#pragma once
// The seller as core code meets them: a chance to keep the caller's windows alive between
// steps of long work, a pause, a question in a message box, a notice, an address opened in
// the browser. Routines take it as a parameter (or reach it through the observer or the
// services they are given); the GUI hands in one that reaches its windows, tests hand in
// one that records, and work without a seller runs with `quiet_port()`.

#include "platform/ui_hooks.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace tavrilo::platform {

class SellerPort {
 public:
  virtual ~SellerPort() = default;
  // Processes the calling thread's pending window messages, if it has any.
  virtual void pump() {}
  // Waits about `duration`, keeping the windows alive where there are any.
  virtual void wait(std::chrono::microseconds duration);
  // Shows a message box and gives the pressed button's identifier (kIdOk, ...).
  virtual int message_box(const MessageBoxRequest& request);
  // Shows a message box without waiting for it to be closed.
  virtual void notice(const MessageBoxRequest& request);
  // Opens an address (GBK) in the system's browser; false when none could be started.
  virtual bool open_address(const std::string& address);
};

// No windows: pumping does nothing, waits sleep, every question is answered OK, nothing
// is opened.
SellerPort& quiet_port();

// The port for tests and runs without a display: answers message boxes from a script (OK
// when the script is empty) and records every box, notice, pump and opened address.
class ScriptedSellerPort final : public SellerPort {
 public:
  void answer_next(int button);
  // Whether open_address reports a browser started.
  void set_browser(bool available);

  void pump() override;
  void wait(std::chrono::microseconds duration) override;
  int message_box(const MessageBoxRequest& request) override;
  void notice(const MessageBoxRequest& request) override;
  bool open_address(const std::string& address) override;

  std::vector<MessageBoxRequest> asked() const;
  std::vector<MessageBoxRequest> notices() const;
  std::vector<std::string> opened() const;
  std::size_t pumps() const;
  std::chrono::microseconds waited() const;

 private:
  mutable std::mutex lock_;
  std::vector<int> answers_;
  std::size_t next_answer_ = 0;
  std::vector<MessageBoxRequest> asked_;
  std::vector<MessageBoxRequest> notices_;
  std::vector<std::string> opened_;
  std::size_t pumps_ = 0;
  std::chrono::microseconds waited_{0};
  bool browser_ = true;
};

}  // namespace tavrilo::platform
