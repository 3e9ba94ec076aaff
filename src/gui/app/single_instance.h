#pragma once
// The single-instance check: a lock file stands for the named mutex, and a local socket of
// the same name for the window property that marks a running instance. The instance that
// holds the lock keeps it for its whole run; once its main window exists it listens on the
// socket and brings that window forward when a second instance sends it the mark value.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLockFile;
class QWidget;

namespace tavrilo::gui {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Decision {
    go_on_marked,    // no other instance: this one holds the lock and marks its window
    go_on_unmarked,  // mode 2 answered Yes, or no check at all
    exit,            // mode 1 with another instance, or mode 2 answered No
  };

  // `folder`: where the lock file and the socket live (the user's runtime folder).
  SingleInstance(QString name, QString folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Mode 1: another instance is told with style 4144 and brought forward, then this one
  // ends. Mode 2: asked with style 4148; Yes goes on unmarked, No ends. Other modes: no
  // check, no lock.
  Decision single_instance_check(int mode, const std::string& warning_gbk);

  // True when another instance holds the lock; otherwise this object now holds it.
  bool single_instance_mutex_exists();
  // Sends `value` to the running instance's socket. False when none answered.
  bool single_instance_activate_other(std::uint32_t value);
  // Marks `window` as this instance's: requests carrying `value` bring it forward.
  bool window_set_property(QWidget* window, std::uint32_t value);

  // Lets go of the lock and the socket before the run ends (the final backups hold a
  // lock of their own that a starting copy waits for).
  void release();

  bool holds_lock() const;
  bool marked() const;
  // Told after a request brought the window forward (for tests and logs).
  void set_on_activated(std::function<void()> callback) { on_activated_ = std::move(callback); }

  QString lock_path() const;
  QString socket_path() const;

 private:
  void answer_connection();

  QString name_;
  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  bool locked_ = false;
  QLocalServer* server_ = nullptr;
  QPointer<QWidget> window_;
  std::uint32_t mark_ = 0;
  std::function<void()> on_activated_;
};

// Restores a window if minimised or hidden, raises it and gives it the focus.
void bring_to_front(QWidget* window);

}  // namespace tavrilo::gui
