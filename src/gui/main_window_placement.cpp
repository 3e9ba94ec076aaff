// Where the main window stands and the size it keeps: the place it comes back to from the
// tray, and the size and maximised state kept in Config.ini for the next start.

#include "gui/main_window.h"

#include "app/application.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

namespace tavrilo::gui {

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  const bool normal = isVisible() && !isMinimized() && !isMaximized() && !isFullScreen();
  // Where it stands whole on the screen, in the normal state: where it comes back to.
  if (normal && edge_hidden_ == EdgeSide::none) kept_position_ = frameGeometry().topLeft();
  main_window_on_position_changed();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  window_size_timer_->start();
}

void MainWindow::window_size_restore() {
  saved_size_ = {kDefaultWidth, kDefaultHeight, false};
  normal_size_ = size();
  const std::optional<app::WindowSize> stored = app_.settings().main_window_size();
  if (!stored) return;
  saved_size_ = *stored;
  QSize size(stored->width, stored->height);
  // A size kept on a larger screen opens no larger than this one.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) size = size.boundedTo(screen->availableGeometry().size());
  resize(size.expandedTo(minimumSizeHint()));
  normal_size_ = this->size();
  if (stored->maximised) setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::window_size_save() {
  // Minimised, hidden in the tray or at an edge the window keeps the size it had.
  if (!isVisible() || isMinimized() || isFullScreen()) return;
  const bool maximised = isMaximized();
  // Read once the window has settled (the save waits for that): a window manager that
  // maximises a window tells its new size and its new state one after the other, and a
  // size read between the two is the screen's, not the seller's.
  if (!maximised) normal_size_ = size();
  const QSize normal = normal_size_;
  if (!normal.isValid()) return;
  const app::WindowSize now{normal.width(), normal.height(), maximised};
  if (now == saved_size_) return;
  if (app_.settings().set_main_window_size(now)) saved_size_ = now;
}

}  // namespace tavrilo::gui
