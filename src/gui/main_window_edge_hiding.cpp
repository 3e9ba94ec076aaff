// Edge hiding (时钟_靠侧边): the main window dropped at the left, right or top edge of the
// screen slides out of sight when the pointer leaves it, leaving a strip of two pixels (or
// what the window manager keeps on the screen), and comes back whole when the pointer is
// over what shows of it or at that edge. A window that fills the screen is left alone.

#include "gui/main_window.h"

#include "app/main_window_shell.h"
#include "gui/app/tray_icon.h"
#include "gui/x11_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace tavrilo::gui {
namespace {

// The pixels a window hidden at an edge leaves on the screen.
constexpr int kEdgeStrip = 2;

// Moving top-level windows is up to the compositor on Wayland.
bool platform_moves_windows() { return QGuiApplication::platformName() != QStringLiteral("wayland"); }

}  // namespace

void MainWindow::edge_hide_timer_follow(bool minimised) {
  if (!shell_.edge_hide_on || !platform_moves_windows()) return;
  if (minimised) {
    edge_timer_->stop();
  } else if (!edge_timer_->isActive()) {
    edge_timer_->start(kEdgeMs);
  }
}

void MainWindow::main_window_edge_hide_tick() {
  if (!isVisible() || isMinimized()) return;
  QScreen* current = screen();
  if (!current) return;
  const QRect frame = frameGeometry();
  const QRect area = current->geometry();
  // A maximised or full-screen window fills the screen: the pointer on a panel beside it
  // is no reason to move it (a move would also end its maximised state). While the manager
  // maximises the window, Qt may know the new size before the new state, and the manager
  // may give the size before its own word on the state: a frame as wide or as tall as the
  // screen has no edge to slide to either.
  if (isMaximized() || isFullScreen() || x11_maximised_or_full_screen(this) || frame.width() >= area.width() ||
      frame.height() >= area.height()) {
    if (edge_hidden_ != EdgeSide::none) {
      edge_hidden_ = EdgeSide::none;
      set_always_on_top(this, false);
    }
    return;
  }
  const QPoint mouse = pointer_position ? pointer_position() : QCursor::pos();
  if (edge_hidden_ != EdgeSide::none) {
    // Hidden: the window stays where the window manager let it go (some keep part of a
    // window on the screen; asking again would only leave this program believing in a
    // place the window is not at) until the pointer comes over what shows of it.
    if (!edge_hidden_still(frame, area)) {
      edge_hidden_ = EdgeSide::none;
    } else {
      if (edge_hide_pointer_over(frame, area, mouse)) {
        edge_hide_come_back(frame, area);
      } else {
        // On top while hidden, also after the move's own position change cleared it.
        set_always_on_top(this, true);
      }
      return;
    }
  }
  const app::EdgeHideStep step = app::main_window_edge_hide_step(
      {frame.left() - area.left(), frame.top() - area.top(), frame.width(), frame.height()},
      mouse.x() - area.left(), mouse.y() - area.top(), area.width());
  if (step.left || step.top) {
    move(area.left() + step.left.value_or(frame.left() - area.left()),
         area.top() + step.top.value_or(frame.top() - area.top()));
    if (step.on_top == app::EdgeHideStep::OnTop::set) {
      edge_hidden_ = step.top ? EdgeSide::top : *step.left < 0 ? EdgeSide::left : EdgeSide::right;
    }
  }
  if (step.on_top != app::EdgeHideStep::OnTop::keep) {
    set_always_on_top(this, step.on_top == app::EdgeHideStep::OnTop::set);
  }
}

bool MainWindow::edge_hidden_still(const QRect& frame, const QRect& area) const {
  switch (edge_hidden_) {
    case EdgeSide::left: return frame.left() < area.left();
    case EdgeSide::right: return frame.right() > area.right();
    case EdgeSide::top: return frame.top() < area.top();
    case EdgeSide::none: break;
  }
  return false;
}

bool MainWindow::edge_hide_pointer_over(const QRect& frame, const QRect& area, const QPoint& mouse) const {
  // Over what shows of the window (the bounds counted in, as the slide's own test does).
  const QRect shown = frame.adjusted(0, 0, 1, 1).intersected(area);
  if (shown.contains(mouse)) return true;
  // At the screen's edge beside it: the two pixels the slide leaves there.
  const bool beside_vertically = mouse.y() >= frame.top() && mouse.y() <= frame.bottom() + 1;
  const bool beside_horizontally = mouse.x() >= frame.left() && mouse.x() <= frame.right() + 1;
  switch (edge_hidden_) {
    case EdgeSide::left: return beside_vertically && mouse.x() <= area.left() + kEdgeStrip - 1;
    case EdgeSide::right: return beside_vertically && mouse.x() >= area.right() + 1 - kEdgeStrip;
    case EdgeSide::top: return beside_horizontally && mouse.y() <= area.top() + kEdgeStrip - 1;
    case EdgeSide::none: break;
  }
  return false;
}

void MainWindow::edge_hide_come_back(const QRect& frame, const QRect& area) {
  switch (edge_hidden_) {
    case EdgeSide::left: move(area.left(), frame.top()); break;
    case EdgeSide::right: move(area.right() + 1 - frame.width(), frame.top()); break;
    case EdgeSide::top: move(frame.left(), area.top()); break;
    case EdgeSide::none: break;
  }
  edge_hidden_ = EdgeSide::none;
  set_always_on_top(this, false);
}

void MainWindow::main_window_edge_hide_reveal() {
  edge_hidden_ = EdgeSide::none;
  if (!isVisible() || isMinimized() || isMaximized() || isFullScreen()) return;
  QScreen* current = screen();
  if (!current) return;
  const QRect frame = frameGeometry();
  const QRect area = current->geometry();
  int left = frame.left();
  int top = frame.top();
  if (frame.left() < area.left()) left = area.left();
  if (frame.right() > area.right()) left = std::max(area.left(), area.right() + 1 - frame.width());
  if (frame.top() < area.top()) top = area.top();
  if (left != frame.left() || top != frame.top()) move(left, top);
}

}  // namespace tavrilo::gui
