#pragma once
// Another copy of the program stopped in the middle of its work, as a debugger or a suspended
// session stops it: this test program run again as a child with one test of its own
// (killed_child.h), which stops itself (SIGSTOP) where it chooses, holding whatever it holds
// then: a transaction of the publish record, and with it the database's write lock. It is
// killed, and what it held let go, when the object ends or at end().

#include <string>

namespace tavrilo::test {

class StoppedChild {
 public:
  // Starts the child test `test_name` with `variable`=`value` and waits until it has stopped
  // (at most a minute: a busy machine may take long to start a program).
  StoppedChild(const std::string& test_name, const std::string& variable, const std::string& value);
  ~StoppedChild();
  StoppedChild(const StoppedChild&) = delete;
  StoppedChild& operator=(const StoppedChild&) = delete;

  // The child has stopped itself (and not ended).
  bool stopped() const { return stopped_; }
  long pid() const { return pid_; }
  // Kills the child and waits for its end: whatever it held is free afterwards.
  void end();

 private:
  long pid_ = -1;
  bool stopped_ = false;
};

// Called first by the child's test: the child dies with the test program, so that one that
// failed leaves no stopped child behind.
void child_dies_with_parent();

}  // namespace tavrilo::test
