#pragma once
// Where the main window stands and the size it keeps: the place it last stood whole,
// which it comes back to from the tray, and the size and maximised state kept in
// Config.ini for the next start.
//
// Needs of the window: its frame and state, and what the X server and the window manager
// say of them (a window mapped again is known to Qt only after its next move); of the
// settings, the kept size. Offers: noting each change of place, the place to come back
// to, putting the window there once mapped, and the size read at the start and written a
// moment after the seller resized or maximised the window.

#include "app/settings.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QTimer;
class QWidget;

namespace tavrilo::gui {

class PlacementKeeper final : public QObject {
 public:
  // Where the window stood: its frame, and its own area's top-left corner.
  struct Place {
    QRect frame;
    QPoint client;
  };

  // The timer 时钟_保存窗口大小 is made as a child of this part, itself a child of `window`.
  PlacementKeeper(QWidget& window, app::Settings& settings, QSize default_size);

  // ---- the size kept for the next start ----
  // Gives the window the size (and maximised state) kept in Config.ini; once, when the
  // window is made.
  void restore_size();
  // The seller resized, maximised or restored the window: the size is written once the
  // window has settled (时钟_保存窗口大小).
  void size_changed();
  // Writes the size now: the timer's end, and closing while it runs.
  void save_size();
  void save_size_if_due();

  // ---- the place it comes back to ----
  // Keeps the place the window stands at now when it stands there whole, in the normal
  // state: after a change the window system told of, or one the program asked for.
  void note(bool from_window_system);
  // The kept place, moved as little as needs be to stand whole on its screen's available
  // area (that screen may be smaller now); none when none was kept.
  std::optional<Place> kept_whole() const;
  // The place whose frame's top-left corner is `top_left`, with the frame the window had
  // where it last stood whole, moved whole onto the screen.
  Place whole_at(QPoint top_left) const;
  // Once the window manager has mapped the window again: its frame to `place`, or where it
  // stands made whole when there is none.
  void restore(const std::optional<Place>& place);

 private:
  QWidget& window_;
  app::Settings& settings_;
  QSize default_size_;
  QTimer* size_timer_ = nullptr;
  app::WindowSize saved_size_;
  // The size it had when it last stood settled in the normal state: what the next start
  // opens with when it is maximised now.
  QSize normal_size_;
  // The place follows every move, the window manager's too, as long as the window stands
  // whole on the screen: never a place it was slid out of sight at, nor one the manager
  // let it go partly off the screen.
  std::optional<Place> kept_;
};

}  // namespace tavrilo::gui
