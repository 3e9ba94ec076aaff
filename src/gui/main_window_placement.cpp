#include "gui/main_window_placement.h"

#include "gui/window_placement.h"
#include "gui/x11_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace tavrilo::gui {
namespace {

// A resize is kept once the seller has let go of the frame for this long.
constexpr int kWindowSizeSaveMs = 500;

// Where `frame` stands whole on the available area of the screen it is on (or of `fallback`
// when it is on none), moved as little as possible.
QPoint whole_on_screen(const QRect& frame, const QScreen* fallback) {
  const QScreen* on = QGuiApplication::screenAt(frame.center());
  if (on == nullptr) on = fallback;
  return on != nullptr ? fit_position(frame, on->availableGeometry()) : frame.topLeft();
}

}  // namespace

PlacementKeeper::PlacementKeeper(QWidget& window, app::Settings& settings, QSize default_size)
    : QObject(&window), window_(window), settings_(settings), default_size_(default_size) {
  size_timer_ = new QTimer(this);
  size_timer_->setObjectName(QStringLiteral("时钟_保存窗口大小"));
  size_timer_->setInterval(kWindowSizeSaveMs);
  size_timer_->setSingleShot(true);
  connect(size_timer_, &QTimer::timeout, this, &PlacementKeeper::save_size);
}

void PlacementKeeper::restore_size() {
  saved_size_ = {default_size_.width(), default_size_.height(), false};
  normal_size_ = window_.size();
  const std::optional<app::WindowSize> stored = settings_.main_window_size();
  if (!stored) return;
  saved_size_ = *stored;
  QSize size(stored->width, stored->height);
  // A size kept on a larger screen opens no larger than this one.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) size = size.boundedTo(screen->availableGeometry().size());
  window_.resize(size.expandedTo(window_.minimumSizeHint()));
  normal_size_ = window_.size();
  if (stored->maximised) window_.setWindowState(window_.windowState() | Qt::WindowMaximized);
}

void PlacementKeeper::size_changed() { size_timer_->start(); }

void PlacementKeeper::save_size_if_due() {
  if (size_timer_->isActive()) save_size();
}

void PlacementKeeper::save_size() {
  size_timer_->stop();
  // Minimised, hidden in the tray or at an edge the window keeps the size it had.
  if (!window_.isVisible() || window_.isMinimized() || window_.isFullScreen()) return;
  const bool maximised = window_.isMaximized();
  // Read once the window has settled (the save waits for that): a window manager that
  // maximises a window tells its new size and its new state one after the other, and a
  // size read between the two is the screen's, not the seller's.
  if (!maximised) normal_size_ = window_.size();
  const QSize normal = normal_size_;
  if (!normal.isValid()) return;
  const app::WindowSize now{normal.width(), normal.height(), maximised};
  if (now == saved_size_) return;
  if (settings_.set_main_window_size(now)) saved_size_ = now;
}

void PlacementKeeper::note(bool from_window_system) {
  // A window manager maximising the window may tell the new size before the new state.
  if (!window_.isVisible() || window_.isMinimized() || window_.isMaximized() || window_.isFullScreen() ||
      x11_maximised_or_full_screen(&window_)) {
    return;
  }
  const QScreen* current = window_.screen();
  if (current == nullptr) return;
  // A change the program asked for is told at once, before the window manager made it:
  // the place asked for. One the window system tells of (the manager's move, its own
  // placing of the window mapped again) is read where the screen shows it: Qt counts the
  // frame of a window mapped again only after its next move.
  Place now{window_.frameGeometry(), window_.geometry().topLeft()};
  if (from_window_system) {
    if (const std::optional<X11Placement> shown = x11_placement(&window_)) now = {shown->frame, shown->client.topLeft()};
  }
  // A place partly off the screen (edge hiding's slide, a manager letting it go there) is
  // no place to come back to.
  if (!current->availableGeometry().contains(now.frame)) return;
  kept_ = now;
}

std::optional<PlacementKeeper::Place> PlacementKeeper::kept_whole() const {
  if (!kept_) return std::nullopt;
  const QPoint shift = whole_on_screen(kept_->frame, window_.screen()) - kept_->frame.topLeft();
  return Place{kept_->frame.translated(shift), kept_->client + shift};
}

PlacementKeeper::Place PlacementKeeper::whole_at(QPoint top_left) const {
  // The frame around the window as it stood last on the screen: a window withdrawn into
  // the tray has none now.
  Place place = kept_ ? *kept_ : Place{window_.frameGeometry(), window_.geometry().topLeft()};
  const QPoint to = whole_on_screen(QRect(top_left, place.frame.size()), window_.screen());
  const QPoint shift = to - place.frame.topLeft();
  return Place{place.frame.translated(shift), place.client + shift};
}

void PlacementKeeper::restore(const std::optional<Place>& place) {
  const std::optional<X11Placement> shown = x11_placement(&window_);
  const QRect now = shown ? shown->frame : window_.frameGeometry();
  const QPoint target = place ? place->frame.topLeft() : whole_on_screen(now, window_.screen());
  if (now.topLeft() == target) return;
  // Asked of the window manager directly where there is one: Qt's count of the place and
  // frame of a window mapped again may still be the one from before, and a move by that
  // count would land off by the frame's title bar.
  if (!x11_move_frame(&window_, target)) window_.move(target);
}

}  // namespace tavrilo::gui
