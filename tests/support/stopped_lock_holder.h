#pragma once
// A lock held by a stopped process, as a copy of the program stopped in a debugger or in a
// suspended session holds its lock: a child process takes the lock on a file and stops
// itself (SIGSTOP). It is killed, and its lock given back, when the object ends or at
// end().

#include <filesystem>

#include <sys/types.h>

namespace tavrilo::test {

class StoppedLockHolder {
 public:
  explicit StoppedLockHolder(const std::filesystem::path& path);
  ~StoppedLockHolder();
  StoppedLockHolder(const StoppedLockHolder&) = delete;
  StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

  // The child holds the lock and has stopped.
  bool holding() const { return holding_; }
  long pid() const { return static_cast<long>(child_); }
  // Kills the child and waits for its end: the lock is free afterwards.
  void end();

 private:
  pid_t child_ = -1;
  bool holding_ = false;
};

}  // namespace tavrilo::test
