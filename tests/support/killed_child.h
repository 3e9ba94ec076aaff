#pragma once
// Crash tests by killing: the test program runs again as a child with one test of its own
// (the child's test skips unless its environment variable is set), and is killed with
// SIGKILL at a moment the parent chooses.

#include <chrono>
#include <functional>
#include <string>

namespace tavrilo::test {

struct KilledChild {
  bool started = false;
  bool killed = false;  // ended by the signal, not by itself
  int exit_status = 0;  // when it ended by itself
};

// Runs this test program with only `test_name` (Suite.Test) and `variable`=`value` added to
// the environment, kills it `pause` after `ready` first holds (after its start when none is
// given; a child that never gets ready is killed after a minute) and waits for it. A busy
// machine may take longer to start a program than any fixed pause.
KilledChild run_and_kill(const std::string& test_name, const std::string& variable, const std::string& value,
                         std::chrono::milliseconds pause, const std::function<bool()>& ready = {});

}  // namespace tavrilo::test
