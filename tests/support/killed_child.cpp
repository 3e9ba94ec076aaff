/*
 * Starts the running test binary again as a child, under one gtest filter with one added variable,
 * and reaps it. ChildTest holds the child's pid and records how it ended once waitpid reports it.
 * ended() polls and wait() blocks, and both set reaped_ so the pid is not signalled or waited on
 * again. run_and_kill chains these: start, wait for ready, pause, SIGKILL, wait.
 */
#include "support/killed_child.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrilo::test {

long spawn_test_child(const std::string& test_name, const std::string& variable, const std::string& value) {
  // Gives the binary's full path however it was started.
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test_name;
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An entry is dropped when its name before '=' matches: "GTEST_OUTPUT=xml:a" is left out.
    const bool own = std::any_of(std::begin(kOneProcessVariables), std::end(kOneProcessVariables),
                                 [&](std::string_view name) { return entry.substr(0, entry.find('=')) == name; });
    if (!own) environment.emplace_back(entry);
  }
  environment.push_back(variable + "=" + value);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{program.data(), filter.data(), nullptr};
  pid_t child = 0;
  // posix_spawn reports failure by a nonzero result, given here as -1.
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return child;
}

ChildTest::ChildTest(const std::string& test_name, const std::string& variable, const std::string& value) {
  const long child = spawn_test_child(test_name, variable, value);
  if (child < 0) return;
  pid_ = static_cast<int>(child);
  end_.started = true;
}

ChildTest::~ChildTest() {
  // Only a child still unreaped is killed, then reaped so it leaves no zombie.
  if (!started() || reaped_) return;
  ::kill(pid_, SIGKILL);
  wait();
}

bool ChildTest::signal(int number) const { return started() && !reaped_ && ::kill(pid_, number) == 0; }

bool ChildTest::ended() {
  if (!started() || reaped_) return true;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, and that is answered false.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  reaped_ = true;
  end_.killed = WIFSIGNALED(status);
  // exit_status stays 0 for a child ended by a signal.
  end_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  return true;
}

KilledChild ChildTest::wait() {
  if (!started() || reaped_) return end_;
  int status = 0;
  pid_t waited = 0;
  // Retries a wait interrupted by a signal.
  while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != pid_) return end_;
  reaped_ = true;
  end_.killed = WIFSIGNALED(status);
  end_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  return end_;
}

KilledChild run_and_kill(const std::string& test_name, const std::string& variable, const std::string& value,
                         std::chrono::milliseconds pause, const std::function<bool()>& ready) {
  ChildTest child(test_name, variable, value);
  if (!child.started()) return {};
  if (ready) {
    // A ready() that never holds still ends in a kill after one minute.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::this_thread::sleep_for(pause);
  child.signal(SIGKILL);
  return child.wait();
}

}  // namespace tavrilo::test
