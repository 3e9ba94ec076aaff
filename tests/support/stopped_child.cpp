/*
 * Spawns this test program as a child running one test, polls without blocking until that child
 * stops itself, and kills and reaps it at end() or on destruction. pid_ is -1 when the spawn
 * failed or the child ended before stopping, and end() then does nothing. child_dies_with_parent
 * is the call made on the child's side.
 */
#include "support/stopped_child.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/killed_child.h"

namespace tavrilo::test {

StoppedChild::StoppedChild(const std::string& test_name, const std::string& variable, const std::string& value)
    : pid_(spawn_test_child(test_name, variable, value)) {
  if (pid_ < 0) return;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    // WNOHANG lets the loop keep checking the one-minute limit, and WUNTRACED reports a stop as
    // well as an end.
    const pid_t seen = ::waitpid(static_cast<pid_t>(pid_), &status, WUNTRACED | WNOHANG);
    if (seen == pid_ && WIFSTOPPED(status)) {
      stopped_ = true;
      return;
    }
    if (seen == pid_ || (seen < 0 && errno != EINTR)) {
      pid_ = -1;  // it ended by itself
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

StoppedChild::~StoppedChild() { end(); }

void StoppedChild::end() {
  if (pid_ <= 0) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  int status = 0;
  // The wait is retried when a signal interrupts it, so the killed child is always reaped.
  while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  stopped_ = false;
}

void child_dies_with_parent() {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent ended before the call took effect.
  if (::getppid() != parent) ::_exit(1);
}

}  // namespace tavrilo::test
