// SIGTERM, SIGINT and SIGHUP reach the GUI thread as a call instead of ending the process,
// and the default handlers come back when the object goes.

#include "gui/app/termination_signals.h"

#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace tavrilo::gui {
namespace {

TEST(TerminationSignals, EachSignalRunsTheRoutineOnTheGuiThread) {
  std::vector<int> received;
  {
    TerminationSignals handlers([&](int signal) { received.push_back(signal); });
    ASSERT_TRUE(handlers.installed());
    // A second object while one is installed installs nothing.
    TerminationSignals second([](int) {});
    EXPECT_FALSE(second.installed());
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      ASSERT_EQ(std::raise(signal), 0);
      ASSERT_TRUE(test::process_until([&] { return !received.empty() && received.back() == signal; }, 5000))
          << signal;
    }
  }
  EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
  struct sigaction current {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace tavrilo::gui
