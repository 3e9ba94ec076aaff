/*
 * Takes the record's locks for a caller that bounds its wait: the turn at the file within this
 * copy, then the file lock other copies share. Both use the configured waits with the caller's
 * stop and what is left of its bound. While another copy holds the file lock, its text is kept and
 * counted under the memory's lock, so threads waiting for the turn or for a change hear whom the
 * wait is for.
 */
#include "items/publish_record_lock_taking.h"

#include "platform/log_file.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace tavrilo::items {
namespace {

// What is left of `bound` since `began` on `clock`.
std::optional<std::chrono::milliseconds> bound_left(const std::optional<std::chrono::milliseconds>& bound,
                                                    const platform::Clock& clock,
                                                    std::chrono::steady_clock::time_point began) {
  if (!bound) return std::nullopt;
  // The time spent is rounded up, so the wait never outlasts the bound: a 500 ms bound after 120.3
  // ms leaves 379 ms, and one already spent leaves 0.
  const auto spent = std::chrono::ceil<std::chrono::milliseconds>(clock.steady_now() - began);
  return std::max(std::chrono::milliseconds(0), *bound - spent);
}

}  // namespace

PublishRecordLockTaking::PublishRecordLockTaking(PublishRecordLock& lock, PublishRecordTurn& turn,
                                                 std::filesystem::path lock_file,
                                                 std::condition_variable_any& change_waiters)
    : lock_(lock), turn_(turn), lock_file_(std::move(lock_file)), change_waiters_(change_waiters) {
  // Until set_waits gives others, waits are bounded by the end's bound.
  waits_.bound = kEndLockBound;
}

void PublishRecordLockTaking::set_waits(platform::LockWait waits) {
  std::lock_guard guard(lock_);
  // A setting without a bound keeps the end's bound, so end_bound_left always has one to add.
  if (!waits.bound) waits.bound = kEndLockBound;
  waits_ = std::move(waits);
}

const platform::Clock& PublishRecordLockTaking::clock() {
  std::lock_guard guard(lock_);
  return waits_.clock != nullptr ? *waits_.clock : platform::system_clock();
}

std::chrono::milliseconds PublishRecordLockTaking::end_bound_left() {
  std::lock_guard guard(lock_);
  const platform::Clock& clock = waits_.clock != nullptr ? *waits_.clock : platform::system_clock();
  const auto now = clock.steady_now();
  // The first call fixes the deadline; later calls count down to it rather than starting anew.
  if (!end_deadline_) end_deadline_ = now + *waits_.bound;
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::ceil<std::chrono::milliseconds>(*end_deadline_ - now));
}

platform::LockWait PublishRecordLockTaking::waits_for(const LockTaking& taking,
                                                      std::chrono::steady_clock::time_point began) {
  platform::LockWait how;
  {
    std::lock_guard guard(lock_);
    how = waits_;
  }
  how.stop = taking.stop;
  // The bound is the caller's alone: a taking without one waits without bound, whatever the
  // settings hold.
  how.bound = bound_left(taking.bound, how.clock != nullptr ? *how.clock : platform::system_clock(), began);
  return how;
}

bool PublishRecordLockTaking::take_turn(const LockTaking& taking, std::chrono::steady_clock::time_point began) {
  const platform::LockWait how = waits_for(taking, began);
  // The holder_told_ count last passed on, so each telling reaches this waiter once.
  std::uint64_t heard = 0;
  return turn_.take(how, [&] {
    // The turn's holder may be waiting for another copy's lock: this waiter hears whom.
    std::string status;
    {
      std::lock_guard guard(lock_);
      // Nothing is new since the last telling, or the wait for the other copy has ended and its
      // status was cleared.
      if (holder_told_ == heard || holder_status_.empty()) return;
      heard = holder_told_;
      status = holder_status_;
    }
    if (taking.wait != nullptr && taking.wait->told) taking.wait->told(status);
  });
}

std::optional<platform::FileLock> PublishRecordLockTaking::take_file_lock(const LockTaking& taking,
                                                                         std::chrono::steady_clock::time_point began) {
  platform::LockWait how = waits_for(taking, began);
  bool told = false;
  how.waiting = [&](long holder) {
    // Whoever waits for a change this attempt is to write, or for the turn, hears it too.
    const std::string status = platform::lock_holder_text(holder) + std::string(kStatusRecordHeldTail);
    {
      std::lock_guard guard(lock_);
      holder_status_ = status;
      last_holder_ = platform::lock_holder_text(holder);
      ++holder_told_;
    }
    told = true;
    change_waiters_.notify_all();
    // Wakes the turn's waiters so that their heard callback runs and passes the status on.
    turn_.nudge();
    platform::log_line(status + platform::gbk_name(lock_file_.path()));
    if (taking.wait != nullptr && taking.wait->told) taking.wait->told(status);
  };
  std::optional<platform::FileLock> held = lock_file_.take(platform::FileLock::Mode::exclusive, how);
  // Kept at once, since the opening, logging and closing below may change errno; it is restored
  // before returning.
  const int error = errno;
  if (!held && error == ETIMEDOUT && !told) {
    // A bound shorter than the moment before the telling: the end still says whom it gave up on.
    const int fd = ::open(lock_file_.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const std::string holder = platform::lock_holder_text(fd >= 0 ? platform::file_lock_holder(fd) : 0);
    if (fd >= 0) ::close(fd);
    std::lock_guard guard(lock_);
    last_holder_ = holder;
  }
  if (told) {
    std::lock_guard guard(lock_);
    // The wait is over, so later turn waiters hear no stale holder; the last holder stays when the
    // take failed, for the end to name.
    holder_status_.clear();
    if (held) last_holder_.clear();
  }
  errno = error;
  return held;
}

}  // namespace tavrilo::items
