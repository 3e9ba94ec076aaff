#include "support/stopped_lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavrilo::test {

StoppedLockHolder::StoppedLockHolder(const std::filesystem::path& path) {
  const std::string name = path.string();
  child_ = ::fork();
  if (child_ == 0) {
    // Only calls a child of a threaded process may make. A test that dies leaves no
    // stopped child behind: the child is killed with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  if (child_ < 0) return;
  int status = 0;
  // Reported once the child has stopped, that is, with the lock held.
  holding_ = ::waitpid(child_, &status, WUNTRACED) == child_ && WIFSTOPPED(status);
}

StoppedLockHolder::~StoppedLockHolder() { end(); }

void StoppedLockHolder::end() {
  if (child_ <= 0) return;
  ::kill(child_, SIGKILL);
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  holding_ = false;
}

}  // namespace tavrilo::test
