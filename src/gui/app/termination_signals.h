#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl-C in the terminal) end the program
// the orderly way, as closing the main window does: workers stopped, the final backups
// written whole. The signal handler only writes the signal's number into a pipe; the
// GUI thread reads it through a socket notifier and runs the given routine there.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tavrilo::gui {

class TerminationSignals final : public QObject {
 public:
  // Installs the handlers; `on_signal` runs on the GUI thread with the signal's number.
  // One object at a time; its end puts the default handlers back.
  explicit TerminationSignals(std::function<void(int signal)> on_signal, QObject* parent = nullptr);
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  bool installed() const { return installed_; }

 private:
  void read_signals();

  std::function<void(int)> on_signal_;
  int fds_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  bool installed_ = false;
};

}  // namespace tavrilo::gui
