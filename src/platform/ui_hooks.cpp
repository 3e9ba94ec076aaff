/*
 * Holds one replaceable callable per user-interface service and forwards each call to it, with a
 * fixed fallback when the slot is empty: pumping does nothing, waiting sleeps, a message box
 * answers OK, opening an address gives false and a notice goes to the message box function. Each
 * forwarding method copies its callable under the mutex and calls the copy after releasing it, so
 * a setter or reset running meanwhile never changes a call already under way.
 */
#include "platform/ui_hooks.h"

#include <thread>

namespace tavrilo::platform {

void UiHooks::set_pump(PumpFn fn) {
  std::lock_guard guard(lock_);
  pump_ = std::move(fn);
}

void UiHooks::set_wait(WaitFn fn) {
  std::lock_guard guard(lock_);
  wait_ = std::move(fn);
}

void UiHooks::set_message_box(MessageBoxFn fn) {
  std::lock_guard guard(lock_);
  message_box_ = std::move(fn);
}

void UiHooks::set_open_address(OpenAddressFn fn) {
  std::lock_guard guard(lock_);
  open_address_ = std::move(fn);
}

void UiHooks::set_notice(NoticeFn fn) {
  std::lock_guard guard(lock_);
  notice_ = std::move(fn);
}

// Both slots are copied under one lock, so the choice between them comes from a single snapshot;
// with neither set the notice is dropped.
void UiHooks::notice(const MessageBoxRequest& request) {
  NoticeFn fn;
  MessageBoxFn box;
  {
    std::lock_guard guard(lock_);
    fn = notice_;
    box = message_box_;
  }
  if (fn) {
    fn(request);
  } else if (box) {
    box(request);
  }
}

void UiHooks::pump() {
  PumpFn fn;
  {
    std::lock_guard guard(lock_);
    fn = pump_;
  }
  if (fn) fn();
}

void UiHooks::wait(std::chrono::microseconds duration) {
  WaitFn fn;
  {
    std::lock_guard guard(lock_);
    fn = wait_;
  }
  if (fn) {
    fn(duration);
  } else if (duration.count() > 0) {
    std::this_thread::sleep_for(duration);
  }
}

int UiHooks::message_box(const MessageBoxRequest& request) {
  MessageBoxFn fn;
  {
    std::lock_guard guard(lock_);
    fn = message_box_;
  }
  return fn ? fn(request) : kIdOk;
}

bool UiHooks::open_address(const std::string& address) {
  OpenAddressFn fn;
  {
    std::lock_guard guard(lock_);
    fn = open_address_;
  }
  return fn ? fn(address) : false;
}

void UiHooks::reset() {
  std::lock_guard guard(lock_);
  pump_ = nullptr;
  wait_ = nullptr;
  message_box_ = nullptr;
  open_address_ = nullptr;
  notice_ = nullptr;
}

UiHooks& ui_hooks() {
  static UiHooks hooks;
  return hooks;
}

void ScriptedMessageBoxes::answer_next(int button) {
  std::lock_guard guard(lock_);
  answers_.push_back(button);
}

// The request is recorded before the answer is picked, so count() also includes requests that got
// the default OK.
int ScriptedMessageBoxes::operator()(const MessageBoxRequest& request) {
  std::lock_guard guard(lock_);
  asked_.push_back(request);
  if (answers_.empty()) return kIdOk;
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::vector<MessageBoxRequest> ScriptedMessageBoxes::asked() const {
  std::lock_guard guard(lock_);
  return asked_;
}

std::size_t ScriptedMessageBoxes::count() const {
  std::lock_guard guard(lock_);
  return asked_.size();
}

}  // namespace tavrilo::platform
