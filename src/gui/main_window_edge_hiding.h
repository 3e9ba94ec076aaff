#pragma once
// Edge hiding (时钟_靠侧边) of the main window: dropped by the seller at the left, right or
// top edge of the screen, the window slides out of sight when the pointer leaves it,
// leaving a strip of two pixels (or what the window manager keeps on the screen), and
// comes back whole when the pointer is over what shows of it or at that edge.
//
// Only a window the seller has dragged counts: one standing where the window manager
// placed it as it opened (a second copy's window placed flush with an edge) is left alone.
// And a window shown again (back from the tray, restored from the taskbar, brought back by
// a login window) stays whole until the pointer has been over it: the seller's pointer is
// on the tray icon or the taskbar then, not leaving the window.
//
// Needs of the window: its frame, its screen and its state, read afresh at each tick; its
// moves and showings, told by the window (moved, came_back). Offers: the tick, whether
// and where it is hidden, and its always-on-top while hidden.

#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>

class QTimer;
class QWidget;

namespace tavrilo::gui {

class EdgeHiding final : public QObject {
 public:
  // The edge the window was slid out at, while it is hidden there.
  enum class Side { none, left, right, top };

  // The timer 时钟_靠侧边 is made as a child of this part, itself a child of `window`.
  explicit EdgeHiding(QWidget& window);

  // On or off (其他设置's 当软件靠近屏幕边缘时自动挂在边上); off, the timer never starts.
  void set_on(bool on) { on_ = on; }
  bool on() const { return on_; }
  // Where the pointer is, in screen pixels; tests put it where they want it.
  std::function<QPoint()> pointer_position;

  // The window's place or state changed: 时钟_靠侧边 runs while it is not minimised.
  void follow(bool minimised);
  // The window moved (its move event): with the pointer over it, the seller dragged it
  // and dropped it there. Moves while it is hidden or slid by this part are not the
  // seller's doing, nor are the window manager's as it maps the window.
  void moved();
  // The window is on the screen again without the seller having put it there: it stays
  // whole until the pointer has been over it (a window still hidden at an edge comes
  // back when the pointer touches its strip, as before).
  void came_back();
  // The same for a window the program puts back whole (from the tray), also when it was
  // hidden at an edge.
  void brought_back_whole();
  // The tick of 时钟_靠侧边.
  void main_window_edge_hide_tick();
  // Brings a window hidden at an edge back whole onto the screen, and holds it there
  // until the pointer has been over it. Whoever stops 时钟_靠侧边 (the login windows)
  // calls it first: without the timer nothing would bring the window back when the
  // pointer touches its strip.
  void reveal();

  Side hidden() const { return side_; }
  // Where a window hidden at an edge comes back whole: its frame's top-left corner flush
  // with that edge; none when it is not hidden (any more) at one.
  std::optional<QPoint> place_back() const;
  QTimer* timer() const { return timer_; }

 private:
  bool hidden_still(const QRect& frame, const QRect& area) const;
  bool pointer_over_strip(const QRect& frame, const QRect& area, const QPoint& mouse) const;
  QPoint back_at_edge(const QRect& frame, const QRect& area) const;
  void slide(const QPoint& top_left);
  QPoint pointer() const;

  QWidget& window_;
  QTimer* timer_ = nullptr;
  bool on_ = false;
  Side side_ = Side::none;
  // The seller has dragged the window since it was first shown: a place the manager
  // chose for it, and only that, is left alone.
  bool dropped_ = false;
  // Shown without the seller putting it there, and the pointer not over it since.
  bool held_ = true;
  // A tick has seen the window mapped since it was shown: the manager has placed it.
  bool settled_ = false;
  // This part moved the window since its last tick: the moves that follow are its own.
  bool sliding_ = false;
};

}  // namespace tavrilo::gui
