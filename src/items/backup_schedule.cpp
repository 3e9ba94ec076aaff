/*
 * Keeps the next automatic backup's due time under one mutex: construction and rearm set it to now
 * plus the period, stop disarms it, and due and next_due report it only while armed.
 */
#include "items/backup_schedule.h"

namespace tavrilo::items {

BackupSchedule::BackupSchedule(const platform::Clock& clock, std::chrono::milliseconds period)
    : clock_(clock), period_(period), due_at_(clock.steady_now() + period) {}

void BackupSchedule::stop() {
  std::lock_guard guard(mutex_);
  armed_ = false;
}

void BackupSchedule::rearm() {
  std::lock_guard guard(mutex_);
  armed_ = true;
  // Counted from this call, not from the old due time: a rearm at 5 s with a 30 s period is due at
  // 35 s.
  due_at_ = clock_.steady_now() + period_;
}

bool BackupSchedule::due() const {
  std::lock_guard guard(mutex_);
  return armed_ && clock_.steady_now() >= due_at_;
}

std::optional<std::chrono::steady_clock::time_point> BackupSchedule::next_due() const {
  std::lock_guard guard(mutex_);
  if (!armed_) return std::nullopt;
  return due_at_;
}

}  // namespace tavrilo::items
