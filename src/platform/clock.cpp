/*
 * Implements the real and manual clocks, local date conversion, a stoppable sleep and a locked
 * random generator. SystemClock reads the library clocks and the kernel's boot clock. ManualClock
 * keeps atomic nanosecond offsets from a fixed start: advance() and set() move the steady, boot
 * and wall clocks together, while shift_wall() moves the wall clock alone. reboot() records the
 * current offset, so the boot clock counts from it.
 */
#include "platform/clock.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <time.h>
#include <utility>

namespace tavrilo::platform {

// Goes through the virtual now(), so a ManualClock drives the local date too.
DateTime Clock::local_now() const { return to_local(now()); }

// Waits on a condition variable tied to the stop token. The predicate is always false, so only the
// timeout or a stop request ends the wait, and the result tells which. The mutex is local, needed
// only because the wait requires one.
bool sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  if (duration.count() <= 0) return true;
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock guard(lock);
  woken.wait_for(guard, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

std::chrono::system_clock::time_point SystemClock::now() const {
  return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemClock::steady_now() const {
  return std::chrono::steady_clock::now();
}

namespace {

// The boot's id as 32 lower-case hex digits (the file writes it as a UUID); empty when
// the system does not give one.
std::string read_boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string id;
  // The file writes the id as a hyphenated UUID. Keeping only hex digits and lowering upper case
  // leaves exactly 32 of them when the file is well formed; any other count gives the empty id.
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      id += c;
    } else if (c >= 'a' && c <= 'f') {
      id += c;
    } else if (c >= 'A' && c <= 'F') {
      id += static_cast<char>(c - 'A' + 'a');
    }
  }
  return id.size() == 32 ? id : std::string();
}

}  // namespace

BootTime SystemClock::boot_now() const {
  // The id stays for the boot: read once.
  static const std::string boot_id = read_boot_id();
  timespec now{};
  if (boot_id.empty() || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return {};
  // Seconds and nanoseconds become milliseconds: 12 s and 345678901 ns give 12345 ms.
  return {boot_id, std::chrono::milliseconds(static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000)};
}

ManualClock::ManualClock(std::chrono::system_clock::time_point start) : start_(start) {}

std::chrono::system_clock::time_point ManualClock::now() const {
  return start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::nanoseconds(offset_ns_.load() + wall_shift_ns_.load()));
}

// The time since the last reboot(), which is offset_ns_ minus the offset recorded then.
BootTime ManualClock::boot_now() const {
  std::lock_guard guard(boot_lock_);
  return {boot_id_, std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::nanoseconds(offset_ns_.load() - boot_start_ns_))};
}

void ManualClock::shift_wall(std::chrono::nanoseconds step) { wall_shift_ns_ += step.count(); }

void ManualClock::reboot(std::string boot_id) {
  std::lock_guard guard(boot_lock_);
  boot_id_ = std::move(boot_id);
  // From here the boot clock reads zero and grows with advance() and set().
  boot_start_ns_ = offset_ns_.load();
}

std::chrono::steady_clock::time_point ManualClock::steady_now() const {
  return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::nanoseconds(offset_ns_.load())));
}

void ManualClock::advance(std::chrono::nanoseconds step) { offset_ns_ += step.count(); }

void ManualClock::set(std::chrono::system_clock::time_point when) {
  // Picks the offset that makes now() return `when`. With a wall shift of +5 s, set(start + 60 s)
  // stores 55 s. The steady and boot clocks move by the change in offset.
  offset_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(when - start_).count() - wall_shift_ns_.load();
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

DateTime to_local(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::chrono::system_clock::time_point from_local(const DateTime& when) {
  std::tm tm{};
  tm.tm_year = when.year - 1900;
  tm.tm_mon = when.month - 1;
  tm.tm_mday = when.day;
  tm.tm_hour = when.hour;
  tm.tm_min = when.minute;
  tm.tm_sec = when.second;
  // A value of -1 lets mktime work out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

Random::Random(std::uint64_t seed) : engine_(seed) {}

Random Random::from_entropy() {
  std::random_device device;
  // Two draws of the device are combined into the 64-bit seed, one shifted into the high half.
  std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  return Random(seed);
}

std::int64_t Random::between(std::int64_t low, std::int64_t high) {
  // Reversed bounds are swapped, so between(10, 3) draws from [3, 10]. The lock lets several
  // threads share one engine.
  if (high < low) std::swap(low, high);
  std::lock_guard guard(lock_);
  return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
}

double Random::unit() {
  std::lock_guard guard(lock_);
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
}

}  // namespace tavrilo::platform
