#pragma once
// This test program started again as a child process running one test of its own (the
// child's test skips unless its environment variables are set), for tests of several real
// processes: the parent stops, continues or kills each child when it chooses and reads what
// the children report.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace tavrilo::test {

class TestChild {
 public:
  // Starts this test program with only `test_name` (Suite.Test) and `environment` added to
  // its environment (less the variables that speak to one process alone:
  // kOneProcessVariables of killed_child.h).
  TestChild(const std::string& test_name, const std::vector<std::pair<std::string, std::string>>& environment);
  // A child still running is killed and waited for.
  ~TestChild();
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int number) const;

  enum class State { running, stopped, exited, killed };
  // What became of the child since the last look, without waiting (it stays stopped, or
  // ended, until told otherwise).
  State look();
  // Its exit status once it exited, the signal that ended it once killed.
  int exit_status() const { return exit_status_; }
  int end_signal() const { return end_signal_; }

 private:
  pid_t pid_ = -1;
  State state_ = State::running;
  int exit_status_ = 0;
  int end_signal_ = 0;
};

}  // namespace tavrilo::test
