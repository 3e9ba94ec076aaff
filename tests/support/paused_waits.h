#pragma once
// Waits for a lock measured by a clock that moves only by their pauses: seconds of waiting
// for a stopped copy's lock pass at once, and a bound is reached without a real wait.

#include "platform/clock.h"
#include "platform/file_lock.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <thread>

namespace tavrilo::test {

inline platform::LockWait paused_waits(platform::ManualClock& clock,
                                       std::optional<std::chrono::milliseconds> bound = std::nullopt) {
  platform::LockWait waits;
  waits.clock = &clock;
  waits.bound = bound;
  waits.tell_after = std::chrono::seconds(1);
  waits.pause = std::chrono::milliseconds(50);
  waits.sleep = [&clock](std::chrono::milliseconds pause, std::stop_token stop) {
    clock.advance(pause);
    std::this_thread::yield();
    return !stop.stop_requested();
  };
  return waits;
}

}  // namespace tavrilo::test
