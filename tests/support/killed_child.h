#pragma once
// Crash tests by killing: the test program runs again as a child with one test of its own
// (the child's test skips unless its environment variable is set), and is killed with
// SIGKILL at a moment the parent chooses, or sent another signal while the parent goes on.

#include <chrono>
#include <functional>
#include <string>

namespace tavrilo::test {

// The variables of a test run that speak to one process alone (GoogleTest's sharding and
// results file): the test program started again as a child runs without them, the one
// test it is given and no other, its results written nowhere.
inline constexpr const char* kOneProcessVariables[] = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX",
                                                       "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"};

// Starts this test program with only `test_name` (Suite.Test) and `variable`=`value` added to
// the environment (less kOneProcessVariables): its process id, or -1 when it could not start.
long spawn_test_child(const std::string& test_name, const std::string& variable, const std::string& value);

struct KilledChild {
  bool started = false;
  bool killed = false;  // ended by the signal, not by itself
  int exit_status = 0;  // when it ended by itself
};

// This test program running `test_name` (Suite.Test) alone as a child, with
// `variable`=`value` added to its environment (less kOneProcessVariables). A child still
// running when the object goes is killed and waited for.
class ChildTest {
 public:
  ChildTest(const std::string& test_name, const std::string& variable, const std::string& value);
  ~ChildTest();
  ChildTest(const ChildTest&) = delete;
  ChildTest& operator=(const ChildTest&) = delete;

  bool started() const { return pid_ > 0; }
  // Sends `number` to the child; false when it has ended or never started.
  bool signal(int number) const;
  // True once the child has ended; never waits.
  bool ended();
  // Waits for the child's end and says how it came: `killed` when a signal ended it.
  KilledChild wait();

 private:
  int pid_ = 0;
  bool reaped_ = false;
  KilledChild end_;
};

// Runs this test program with only `test_name` and `variable`=`value` (as ChildTest does),
// kills it `pause` after `ready` first holds (after its start when none is given; a child
// that never gets ready is killed after a minute) and waits for it. A busy machine may
// take longer to start a program than any fixed pause.
KilledChild run_and_kill(const std::string& test_name, const std::string& variable, const std::string& value,
                         std::chrono::milliseconds pause, const std::function<bool()>& ready = {});

}  // namespace tavrilo::test
