#pragma once
// Crash tests by killing: the test program runs again as a child with one test of its own
// (the child's test skips unless its environment variable is set), and is killed with
// SIGKILL at a moment the parent chooses.

#include <chrono>
#include <string>

namespace tavrilo::test {

struct KilledChild {
  bool started = false;
  bool killed = false;  // ended by the signal, not by itself
  int exit_status = 0;  // when it ended by itself
};

// Runs this test program with only `test_name` (Suite.Test) and `variable`=`value` added to
// the environment, kills it after `pause` and waits for it.
KilledChild run_and_kill(const std::string& test_name, const std::string& variable, const std::string& value,
                         std::chrono::milliseconds pause);

}  // namespace tavrilo::test
