// Where the main window stands and the size it keeps: the place it last stood whole, which
// it comes back to from the tray, and the size and maximised state kept in Config.ini for
// the next start.

#include "gui/main_window.h"

#include "app/application.h"
#include "gui/window_placement.h"
#include "gui/x11_window.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

namespace tavrilo::gui {
namespace {

// Where `frame` stands whole on the available area of the screen it is on (or of `fallback`
// when it is on none), moved as little as possible.
QPoint whole_on_screen(const QRect& frame, const QScreen* fallback) {
  const QScreen* on = QGuiApplication::screenAt(frame.center());
  if (on == nullptr) on = fallback;
  return on != nullptr ? fit_position(frame, on->availableGeometry()) : frame.topLeft();
}

}  // namespace

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  kept_place_note(event->spontaneous());
  main_window_on_position_changed();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  kept_place_note(event->spontaneous());
  window_size_timer_->start();
}

void MainWindow::kept_place_note(bool from_window_system) {
  // A window manager maximising the window may tell the new size before the new state.
  if (!isVisible() || isMinimized() || isMaximized() || isFullScreen() || x11_maximised_or_full_screen(this)) return;
  const QScreen* current = screen();
  if (current == nullptr) return;
  // A change the program asked for is told at once, before the window manager made it:
  // the place asked for. One the window system tells of (the manager's move, its own
  // placing of the window mapped again) is read where the screen shows it: Qt counts the
  // frame of a window mapped again only after its next move.
  KeptPlace now{frameGeometry(), geometry().topLeft()};
  if (from_window_system) {
    if (const std::optional<X11Placement> shown = x11_placement(this)) now = {shown->frame, shown->client.topLeft()};
  }
  // A place partly off the screen (its own slide to an edge, a manager letting it go
  // there) is no place to come back to.
  if (!current->availableGeometry().contains(now.frame)) return;
  kept_place_ = now;
}

std::optional<MainWindow::KeptPlace> MainWindow::kept_place_whole() const {
  if (!kept_place_) return std::nullopt;
  const QPoint shift = whole_on_screen(kept_place_->frame, screen()) - kept_place_->frame.topLeft();
  return KeptPlace{kept_place_->frame.translated(shift), kept_place_->client + shift};
}

void MainWindow::kept_place_restore(const std::optional<KeptPlace>& place) {
  const std::optional<X11Placement> shown = x11_placement(this);
  const QRect now = shown ? shown->frame : frameGeometry();
  const QPoint target = place ? place->frame.topLeft() : whole_on_screen(now, screen());
  if (now.topLeft() == target) return;
  // Asked of the window manager directly where there is one: Qt's count of the place and
  // frame of a window mapped again may still be the one from before, and a move by that
  // count would land off by the frame's title bar.
  if (!x11_move_frame(this, target)) move(target);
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
