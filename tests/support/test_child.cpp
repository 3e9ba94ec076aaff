/*
 * Spawns this test program again, filtered to one test, with the parent's environment minus
 * kOneProcessVariables plus the given variables. It tracks the child's state through non-blocking
 * waits. Once look() has seen an exit or a killing, that state is final: signal() and the
 * destructor then leave the pid alone, since a reaped pid may be reused.
 */
#include "support/test_child.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "support/killed_child.h"

extern char** environ;

namespace tavrilo::test {

TestChild::TestChild(const std::string& test_name, const std::vector<std::pair<std::string, std::string>>& environment) {
  // /proc/self/exe gives the path of the running program, so the child runs the same binary.
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test_name;
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An entry is dropped when its name, the text before its first '=', equals one of
    // kOneProcessVariables.
    const bool own = std::any_of(std::begin(kOneProcessVariables), std::end(kOneProcessVariables),
                                 [&](std::string_view name) { return entry.substr(0, entry.find('=')) == name; });
    if (!own) variables.emplace_back(entry);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp points into the strings of variables, which must stay unchanged until posix_spawn has
  // returned.
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{program.data(), filter.data(), nullptr};
  pid_t child = 0;
  // pid_ stays -1 when the spawn failed, so started() is false.
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0) pid_ = child;
}

TestChild::~TestChild() {
  if (pid_ <= 0 || state_ == State::exited || state_ == State::killed) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void TestChild::signal(int number) const {
  if (pid_ > 0 && state_ != State::exited && state_ != State::killed) ::kill(pid_, number);
}

TestChild::State TestChild::look() {
  if (pid_ <= 0 || state_ == State::exited || state_ == State::killed) return state_;
  int status = 0;
  const pid_t seen = ::waitpid(pid_, &status, WNOHANG | WUNTRACED | WCONTINUED);
  // Any other result, 0 included, means nothing has changed since the last look.
  if (seen != pid_) return state_;
  if (WIFEXITED(status)) {
    state_ = State::exited;
    exit_status_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    state_ = State::killed;
    end_signal_ = WTERMSIG(status);
  } else if (WIFSTOPPED(status)) {
    state_ = State::stopped;
  } else if (WIFCONTINUED(status)) {
    state_ = State::running;
  }
  return state_;
}

}  // namespace tavrilo::test
