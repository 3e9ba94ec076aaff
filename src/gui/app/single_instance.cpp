/*
 * Keeps one running copy of the program per user with a lock file and a local socket, both named
 * after the instance name inside the given folder. The lock decides which process is first: the
 * holder keeps it until release() or destruction. Once its window exists, the holder listens on
 * the socket. A later process sends the mark value there as one decimal line, and a matching value
 * brings the holder's window forward. single_instance_mutex_exists must have taken the lock before
 * window_set_property can listen.
 */
#include "gui/app/single_instance.h"

#include "app/startup_values.h"
#include "platform/ui_hooks.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>

namespace tavrilo::gui {
namespace {

// Applies to both the connect and the write, so a second copy may wait up to about four seconds
// for a holder that does not answer.
constexpr int kActivateWaitMs = 2000;

}  // namespace

void bring_to_front(QWidget* window) {
  if (!window) return;
  if (window->isMinimized()) {
    window->showNormal();
  } else if (!window->isVisible()) {
    window->show();
  }
  window->raise();
  window->activateWindow();
}

SingleInstance::SingleInstance(QString name, QString folder, QObject* parent)
    : QObject(parent), name_(std::move(name)), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() { release(); }

// Clearing locked_ makes a later window_set_property refuse until the lock is taken again. The
// server object itself is kept.
void SingleInstance::release() {
  if (server_) server_->close();
  if (lock_ && locked_) lock_->unlock();
  locked_ = false;
}

QString SingleInstance::lock_path() const { return QDir(folder_).filePath(name_ + QStringLiteral(".lock")); }
QString SingleInstance::socket_path() const { return QDir(folder_).filePath(name_ + QStringLiteral(".socket")); }
bool SingleInstance::holds_lock() const { return locked_; }
// True only while the server listens, not merely once it has been created.
bool SingleInstance::marked() const { return server_ != nullptr && server_->isListening(); }

// An object that already holds the lock gets false, so calling this twice never mistakes this
// process for another one. tryLock(0) does not wait.
bool SingleInstance::single_instance_mutex_exists() {
  if (locked_) return false;
  QDir().mkpath(folder_);
  lock_ = std::make_unique<QLockFile>(lock_path());
  // A lock is stale only when its process is gone, never because it is old: the first
  // instance holds it for as long as it runs.
  lock_->setStaleLockTime(0);
  locked_ = lock_->tryLock(0);
  return !locked_;
}

// The value goes out as decimal text and a newline: 7 becomes "7\n". Returns false when nobody
// accepts within the wait or the bytes stay unwritten.
bool SingleInstance::single_instance_activate_other(std::uint32_t value) {
  QLocalSocket socket;
  socket.connectToServer(socket_path());
  if (!socket.waitForConnected(kActivateWaitMs)) return false;
  socket.write(QByteArray::number(value) + '\n');
  const bool sent = socket.waitForBytesWritten(kActivateWaitMs);
  socket.disconnectFromServer();
  return sent;
}

// Refused without the lock. A second call while listening only replaces the window and the value;
// window_ empties itself if the window is destroyed.
bool SingleInstance::window_set_property(QWidget* window, std::uint32_t value) {
  if (!window || !locked_) return false;
  window_ = window;
  mark_ = value;
  if (!server_) {
    server_ = new QLocalServer(this);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::answer_connection);
  }
  if (server_->isListening()) return true;
  // A socket left by an instance that crashed: the lock says it is gone, so it may go.
  QLocalServer::removeServer(socket_path());
  // Restricts the socket to the user who runs this process.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  return server_->listen(socket_path());
}

// Each socket deletes itself once it disconnects. Nothing is answered until a whole line has
// arrived.
void SingleInstance::answer_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        // One short line is all a request holds; anything longer is no request.
        if (socket->bytesAvailable() > 32) socket->abort();
        return;
      }
      // trimmed() drops the newline. A non-number fails toUInt, and such a line is ignored like a
      // wrong value.
      const QByteArray line = socket->readLine(33).trimmed();
      bool ok = false;
      const auto value = line.toUInt(&ok);
      if (ok && value == mark_ && window_) {
        bring_to_front(window_);
        if (on_activated_) on_activated_();
      }
      // Every request gets exactly one line, matching or not.
      socket->disconnectFromServer();
    });
  }
}

// Only modes 1 and 2 take the lock. Gaining it means go_on_marked; mode 2's Yes goes on without
// the lock.
SingleInstance::Decision SingleInstance::single_instance_check(int mode, const std::string& warning_gbk) {
  if (mode != 1 && mode != 2) return Decision::go_on_unmarked;
  if (!single_instance_mutex_exists()) return Decision::go_on_marked;
  const std::string title(app::kHintTitle);
  if (mode == 1) {
    platform::ui_hooks().message_box({warning_gbk, title, app::kStyleSystemModalExclamationOk});
    single_instance_activate_other(app::kInstanceMark);
    return Decision::exit;
  }
  const int answer =
      platform::ui_hooks().message_box({warning_gbk, title, app::kStyleSystemModalExclamationYesNo});
  return answer == platform::kIdYes ? Decision::go_on_unmarked : Decision::exit;
}

}  // namespace tavrilo::gui
