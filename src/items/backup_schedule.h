#pragma once
// The timer 时钟_自动备份数据 of the automatic backups.

#include "platform/clock.h"

#include <chrono>
#include <mutex>
#include <optional>

namespace tavrilo::items {

inline constexpr std::chrono::milliseconds kAutoBackupPeriod{30000};

// Every backup stops the timer when it starts and sets it again to 30 seconds when it
// ends, so that 30 seconds pass after the last backup before the next automatic one, also
// when a backup was skipped. Safe to use from several threads.
class BackupSchedule {
 public:
  explicit BackupSchedule(const platform::Clock& clock, std::chrono::milliseconds period = kAutoBackupPeriod);

  void stop();
  void rearm();
  // True when the timer runs and its period has passed.
  bool due() const;
  // When the next automatic backup is due; nothing while the timer is stopped.
  std::optional<std::chrono::steady_clock::time_point> next_due() const;

 private:
  const platform::Clock& clock_;
  std::chrono::milliseconds period_;
  mutable std::mutex mutex_;
  bool armed_ = true;
  std::chrono::steady_clock::time_point due_at_;
};

}  // namespace tavrilo::items
