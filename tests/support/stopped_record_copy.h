#pragma once
// Another copy of the program on the folder stopped inside a transaction of the publish
// record (a debugger, a suspended session), holding the database's write lock: this test
// program run again as a child (stopped_child.h), whose record claims an item of its own and
// stops itself before that claim commits. Nothing of the claim is ever committed: the child
// is killed when the object ends or at end().
//
// The child's test is the test program's own: a program that uses this defines one test,
// outside any fixture, whose body is stopped_record_copy_child(), and names it here.
// Header only: the shared support library does not link the record's layer.

#include "items/publish_record.h"
#include "support/item_lines.h"
#include "support/stopped_child.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrilo::test {

inline constexpr const char* kStoppedRecordCopyVariable = "TAVRILO_STOPPED_RECORD_COPY_OF";

// The child's test body: skipped but in the child.
inline void stopped_record_copy_child() {
  const char* file = std::getenv(kStoppedRecordCopyVariable);
  if (file == nullptr) GTEST_SKIP() << "runs only as the child of a test with a stopped copy of the program";
  child_dies_with_parent();
  items::PublishRecord record{std::filesystem::path(file)};
  record.set_before_commit([] { ::raise(SIGSTOP); });
  const std::string item = "0|0|" + titled_record("另一个的商品").substr(4);
  items::PublishMemory claim;
  claim.state = items::PublishMemory::State::unsettled;
  claim.title = "另一个的商品";
  record.look_begins(item);
  record.claim(item, claim);
  // Never reached while the parent lives: it kills the stopped child.
  std::_Exit(3);
}

class StoppedRecordCopy : public StoppedChild {
 public:
  // Started as `child_test` (Suite.Test, whose body is stopped_record_copy_child()) on the
  // record's database `file`; stopped() once it holds the transaction.
  StoppedRecordCopy(const std::string& child_test, const std::filesystem::path& file)
      : StoppedChild(child_test, kStoppedRecordCopyVariable, file.string()) {}
};

}  // namespace tavrilo::test
