/*
 * Provides the default seller port, which sleeps on waits, answers every message box OK, ignores
 * notices and reports no browser, and a scripted port that records each call. The scripted port
 * guards all its state with one mutex, and its getters return copies taken under that lock.
 */
#include "platform/seller_port.h"

#include <thread>

namespace tavrilo::platform {

void SellerPort::wait(std::chrono::microseconds duration) {
  // Zero or negative durations return at once.
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

int SellerPort::message_box(const MessageBoxRequest&) { return kIdOk; }

void SellerPort::notice(const MessageBoxRequest&) {}

bool SellerPort::open_address(const std::string&) { return false; }

SellerPort& quiet_port() {
  // A function-local static, so every caller shares one instance, built on first use.
  static SellerPort port;
  return port;
}

void ScriptedSellerPort::answer_next(int button) {
  std::lock_guard guard(lock_);
  answers_.push_back(button);
}

void ScriptedSellerPort::set_browser(bool available) {
  std::lock_guard guard(lock_);
  browser_ = available;
}

void ScriptedSellerPort::pump() {
  std::lock_guard guard(lock_);
  ++pumps_;
}

void ScriptedSellerPort::wait(std::chrono::microseconds duration) {
  {
    std::lock_guard guard(lock_);
    waited_ += duration;
  }
  SellerPort::wait(duration);
}

int ScriptedSellerPort::message_box(const MessageBoxRequest& request) {
  std::lock_guard guard(lock_);
  asked_.push_back(request);
  // With answers a and b scripted, the first three calls give a, b and then kIdOk. A later
  // answer_next(c) is still used by the next call, because the index keeps its place.
  return next_answer_ < answers_.size() ? answers_[next_answer_++] : kIdOk;
}

void ScriptedSellerPort::notice(const MessageBoxRequest& request) {
  std::lock_guard guard(lock_);
  notices_.push_back(request);
}

bool ScriptedSellerPort::open_address(const std::string& address) {
  std::lock_guard guard(lock_);
  // The address is recorded even when the port reports that no browser started.
  opened_.push_back(address);
  return browser_;
}

std::vector<MessageBoxRequest> ScriptedSellerPort::asked() const {
  std::lock_guard guard(lock_);
  return asked_;
}

std::vector<MessageBoxRequest> ScriptedSellerPort::notices() const {
  std::lock_guard guard(lock_);
  return notices_;
}

std::vector<std::string> ScriptedSellerPort::opened() const {
  std::lock_guard guard(lock_);
  return opened_;
}

std::size_t ScriptedSellerPort::pumps() const {
  std::lock_guard guard(lock_);
  return pumps_;
}

std::chrono::microseconds ScriptedSellerPort::waited() const {
  std::lock_guard guard(lock_);
  return waited_;
}

}  // namespace tavrilo::platform
