#pragma once
// Injectable time and chance: code that waits or draws takes a Clock and a Random, so
// tests run without real waits and with repeatable draws.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <stop_token>

namespace tavrilo::platform {

// A calendar date-time in local time, to the second.
struct DateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The boot's own clock: the time since the machine started (suspended time included) and
// which start it counts from. Nobody sets it, so within one boot it tells how long ago a
// moment kept in a file was, whatever the wall clock did meanwhile (set by the seller, put
// right by the network), also across a kill and a restart of the program.
struct BootTime {
  std::string boot_id;  // 32 lower-case hex digits; empty: not known
  std::chrono::milliseconds since_boot{0};
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time.
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Monotonic time for intervals.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  // The boot's own clock; a clock that cannot tell gives an empty boot id.
  virtual BootTime boot_now() const { return {}; }
  // The current local date-time.
  DateTime local_now() const;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  // CLOCK_BOOTTIME, with the id of /proc/sys/kernel/random/boot_id.
  BootTime boot_now() const override;
};

// A clock that moves only when told to. Its boot clock and steady clock move with
// advance() and set(); shift_wall() moves the wall clock alone (the seller setting it), and
// reboot() starts a boot of another id whose clock starts from zero.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start = {});
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  BootTime boot_now() const override;
  void advance(std::chrono::nanoseconds step);
  void set(std::chrono::system_clock::time_point when);
  void shift_wall(std::chrono::nanoseconds step);
  void reboot(std::string boot_id);

  static constexpr std::string_view kFirstBootId = "0123456789abcdef0123456789abcdef";

 private:
  std::atomic<std::int64_t> offset_ns_{0};
  std::atomic<std::int64_t> wall_shift_ns_{0};
  std::chrono::system_clock::time_point start_;
  mutable std::mutex boot_lock_;
  std::string boot_id_{kFirstBootId};
  std::int64_t boot_start_ns_ = 0;  // offset_ns_ when the boot began
};

// The process's real clock.
Clock& system_clock();

DateTime to_local(std::chrono::system_clock::time_point when);
std::chrono::system_clock::time_point from_local(const DateTime& when);

// Sleeps `duration` unless `stop` is requested first (then wakes at once); false when it was.
bool sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop);

// A random generator seeded once at construction and never reseeded.
class Random {
 public:
  explicit Random(std::uint64_t seed);
  // A generator seeded from the system's entropy source, for production use.
  static Random from_entropy();
  // A whole number in [low, high].
  std::int64_t between(std::int64_t low, std::int64_t high);
  // A real number in [0, 1).
  double unit();

 private:
  std::mutex lock_;
  std::mt19937_64 engine_;
};

}  // namespace tavrilo::platform
