/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls on the GUI thread with a self-pipe. The handler
 * writes the signal's number as one byte into a pipe. A socket notifier on the read end drains it
 * and hands each number to the routine. The shared global write end allows one installed object at
 * a time, and destruction restores the default handlers.
 */
#include "gui/app/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavrilo::gui {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe of the object installed; -1 when none is.
volatile std::sig_atomic_t g_write_fd = -1;

// Only write(), which may be called from a handler, runs here; errno is put back for the
// interrupted code.
extern "C" void termination_signal_handler(int signal) {
  const int saved_errno = errno;
  const int fd = g_write_fd;
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
  }
  errno = saved_errno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  // With another object installed, or no pipe, nothing is set up and installed() stays false. A
  // non-blocking pipe keeps the handler from stalling when it is full.
  if (g_write_fd >= 0 || ::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_write_fd = fds_[1];
  notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::read_signals);
  struct sigaction action {};
  action.sa_handler = termination_signal_handler;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by these signals continue.
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
  installed_ = true;
}

TerminationSignals::~TerminationSignals() {
  if (!installed_) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
  g_write_fd = -1;
  delete notifier_;
  ::close(fds_[0]);
  ::close(fds_[1]);
}

// Reads until the non-blocking pipe is empty, so several signals before one notification all
// arrive in order.
void TerminationSignals::read_signals() {
  unsigned char number = 0;
  while (::read(fds_[0], &number, 1) == 1) {
    if (on_signal_) on_signal_(number);
  }
}

}  // namespace tavrilo::gui
