#include "gui/main_window_edge_hiding.h"

#include "app/main_window_shell.h"
#include "gui/app/tray_icon.h"
#include "gui/x11_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace tavrilo::gui {
namespace {

constexpr int kEdgeMs = 100;
// The pixels a window hidden at an edge leaves on the screen.
constexpr int kEdgeStrip = 2;

// Moving top-level windows is up to the compositor on Wayland.
bool platform_moves_windows() { return QGuiApplication::platformName() != QStringLiteral("wayland"); }

// Whether the window fills the screen or is about to: a maximised or full-screen window
// has no edge to slide to, and the pointer on a panel beside it is no reason to move it
// (a move would also end its maximised state). While the manager maximises the window, Qt
// may know the new size before the new state, and the manager may give the size before
// its own word on the state.
bool fills_screen(const QWidget& window, const QRect& frame, const QRect& area) {
  return window.isMaximized() || window.isFullScreen() || x11_maximised_or_full_screen(&window) ||
         frame.width() >= area.width() || frame.height() >= area.height();
}

// The pointer over the window, its bounds counted in as the slide's own test does.
bool over(const QRect& frame, const QPoint& mouse) { return frame.adjusted(0, 0, 1, 1).contains(mouse); }

}  // namespace

EdgeHiding::EdgeHiding(QWidget& window) : QObject(&window), window_(window) {
  pointer_position = [] { return QCursor::pos(); };
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("时钟_靠侧边"));
  timer_->setInterval(kEdgeMs);
  connect(timer_, &QTimer::timeout, this, &EdgeHiding::main_window_edge_hide_tick);
}

QPoint EdgeHiding::pointer() const { return pointer_position ? pointer_position() : QCursor::pos(); }

void EdgeHiding::follow(bool minimised) {
  if (!on_ || !platform_moves_windows()) return;
  if (minimised) {
    timer_->stop();
  } else if (!timer_->isActive()) {
    timer_->start(kEdgeMs);
  }
}

void EdgeHiding::moved() {
  if (sliding_ || !settled_ || side_ != Side::none || !window_.isVisible() || window_.isMinimized()) return;
  const QScreen* current = window_.screen();
  const QRect frame = window_.frameGeometry();
  if (current == nullptr || fills_screen(window_, frame, current->geometry())) return;
  // Moved with the pointer over it: the seller drags it. A move without (the window
  // manager's, the program's putting it back) leaves the window as the seller had it; the
  // last moves of a drag may reach the program after the pointer left.
  if (!over(frame, pointer())) return;
  held_ = false;
  dropped_ = true;
}

void EdgeHiding::came_back() {
  held_ = true;
  settled_ = false;
}

void EdgeHiding::brought_back_whole() {
  side_ = Side::none;
  came_back();
}

void EdgeHiding::main_window_edge_hide_tick() {
  sliding_ = false;
  if (!window_.isVisible() || window_.isMinimized()) return;
  QScreen* current = window_.screen();
  if (!current) return;
  // The manager places a window as it maps it: moves until then are its own.
  if (!settled_) settled_ = window_.windowHandle() != nullptr && window_.windowHandle()->isExposed();
  const QRect frame = window_.frameGeometry();
  const QRect area = current->geometry();
  if (fills_screen(window_, frame, area)) {
    if (side_ != Side::none) {
      side_ = Side::none;
      set_always_on_top(&window_, false);
    }
    return;
  }
  const QPoint mouse = pointer();
  if (side_ != Side::none && !hidden_still(frame, area)) side_ = Side::none;
  if (side_ != Side::none) {
    // Hidden: the window stays where the window manager let it go (some keep part of a
    // window on the screen; asking again would only leave this program believing in a
    // place the window is not at) until the pointer comes over what shows of it.
    if (pointer_over_strip(frame, area, mouse)) {
      const QPoint back = back_at_edge(frame, area);
      side_ = Side::none;
      held_ = false;
      slide(back);
      set_always_on_top(&window_, false);
    } else {
      // On top while hidden, also after the move's own position change cleared it.
      set_always_on_top(&window_, true);
    }
    return;
  }
  if (held_) {
    if (!over(frame, mouse)) return;
    held_ = false;
  }
  // A place the window manager or the program chose is left alone.
  if (!dropped_) return;
  const app::EdgeHideStep step = app::main_window_edge_hide_step(
      {frame.left() - area.left(), frame.top() - area.top(), frame.width(), frame.height()},
      mouse.x() - area.left(), mouse.y() - area.top(), area.width());
  if (step.left || step.top) {
    if (step.on_top == app::EdgeHideStep::OnTop::set) {
      side_ = step.top ? Side::top : *step.left < 0 ? Side::left : Side::right;
    }
    slide({area.left() + step.left.value_or(frame.left() - area.left()),
           area.top() + step.top.value_or(frame.top() - area.top())});
  }
  if (step.on_top != app::EdgeHideStep::OnTop::keep) {
    set_always_on_top(&window_, step.on_top == app::EdgeHideStep::OnTop::set);
  }
}

void EdgeHiding::slide(const QPoint& top_left) {
  sliding_ = true;
  window_.move(top_left);
}

bool EdgeHiding::hidden_still(const QRect& frame, const QRect& area) const {
  switch (side_) {
    case Side::left: return frame.left() < area.left();
    case Side::right: return frame.right() > area.right();
    case Side::top: return frame.top() < area.top();
    case Side::none: break;
  }
  return false;
}

bool EdgeHiding::pointer_over_strip(const QRect& frame, const QRect& area, const QPoint& mouse) const {
  // Over what shows of the window.
  if (over(frame, mouse) && area.contains(mouse)) return true;
  // At the screen's edge beside it: the two pixels the slide leaves there.
  const bool beside_vertically = mouse.y() >= frame.top() && mouse.y() <= frame.bottom() + 1;
  const bool beside_horizontally = mouse.x() >= frame.left() && mouse.x() <= frame.right() + 1;
  switch (side_) {
    case Side::left: return beside_vertically && mouse.x() <= area.left() + kEdgeStrip - 1;
    case Side::right: return beside_vertically && mouse.x() >= area.right() + 1 - kEdgeStrip;
    case Side::top: return beside_horizontally && mouse.y() <= area.top() + kEdgeStrip - 1;
    case Side::none: break;
  }
  return false;
}

QPoint EdgeHiding::back_at_edge(const QRect& frame, const QRect& area) const {
  switch (side_) {
    case Side::left: return {area.left(), frame.top()};
    case Side::right: return {area.right() + 1 - frame.width(), frame.top()};
    case Side::top: return {frame.left(), area.top()};
    case Side::none: break;
  }
  return frame.topLeft();
}

std::optional<QPoint> EdgeHiding::place_back() const {
  const QScreen* current = window_.screen();
  if (side_ == Side::none || current == nullptr) return std::nullopt;
  const QRect frame = window_.frameGeometry();
  if (!hidden_still(frame, current->geometry())) return std::nullopt;
  return back_at_edge(frame, current->geometry());
}

void EdgeHiding::reveal() {
  side_ = Side::none;
  held_ = true;
  if (!window_.isVisible() || window_.isMinimized() || window_.isMaximized() || window_.isFullScreen()) return;
  QScreen* current = window_.screen();
  if (!current) return;
  const QRect frame = window_.frameGeometry();
  const QRect area = current->geometry();
  int left = frame.left();
  int top = frame.top();
  if (frame.left() < area.left()) left = area.left();
  if (frame.right() > area.right()) left = std::max(area.left(), area.right() + 1 - frame.width());
  if (frame.top() < area.top()) top = area.top();
  if (left != frame.left() || top != frame.top()) slide({left, top});
}

}  // namespace tavrilo::gui
