// Minimising the main window, into the tray when the seller asks for it, and bringing it
// back from there as it was: where it stood, maximised or full screen as before, with the
// windows it owns above it. The window manager forgets a withdrawn window's place, state
// and owned windows, so the window keeps them and tells them again.

#include "gui/main_window.h"

#include "app/application.h"
#include "gui/app/tray_icon.h"
#include "gui/qt_text.h"
#include "gui/window_placement.h"
#include "gui/x11_window.h"

#include <QApplication>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace tavrilo::gui {

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    if (isMinimized()) {
      // The state it comes back in: a window withdrawn into the tray loses it.
      kept_state_ = (windowState() | before) & (Qt::WindowMaximized | Qt::WindowFullScreen);
    } else if (before.testFlag(Qt::WindowMinimized) && isVisible()) {
      // Restored through the window manager (the taskbar): the windows it owns come along.
      when_exposed(this, [this] { owned_windows_come_up(); });
    }
    // Un-maximised, it may stand whole where it stood before without having moved.
    kept_place_note(event->spontaneous());
    main_window_on_position_changed();
    window_size_timer_->start();
  }
}

void MainWindow::main_window_on_position_changed() {
  const bool minimised = isMinimized();
  edge_hide_timer_follow(minimised);
  if (!minimised) {
    // A window slid out at an edge stays on top: its own slide moved it.
    if (edge_hidden_ == EdgeSide::none) set_always_on_top(this, false);
    return;
  }
  set_always_on_top(this, true);
  // Hidden in the tray only when there is a tray to come back from; once the minimise has
  // run its course (QWidget::showMinimized shows the window again after telling of its
  // new state, which would undo a hide made now).
  if (shell_.tray_on_minimise && tray_->installed()) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!isMinimized() || !isVisible()) return;
          hide();
          tray_->tray_show_balloon(tray_title(), to_gbk(QString::fromUtf16(kTrayBalloonText)),
                                   kTrayBalloonInformation, 0, false);
        },
        Qt::QueuedConnection);
  }
}

void MainWindow::tray_menu_minimise() {
  if (!shell_.tray_on_minimise) return;
  hide();
  showMinimized();
}

std::string MainWindow::tray_title() const {
  return app_.version_service().product_display_name() + "V" +
         app_.remote_config().item(app::remote_item::kNewestVersion);
}

void MainWindow::main_window_bring_back() {
  const Qt::WindowStates state = (windowState() | kept_state_) & (Qt::WindowMaximized | Qt::WindowFullScreen);
  // Where it last stood whole (a window hidden at an edge: where it stood before it slid
  // out), as kept before the window manager maps it again and places it anew.
  const std::optional<KeptPlace> place = kept_place_whole();
  edge_hidden_ = EdgeSide::none;
  // A window minimised before it was withdrawn would otherwise come back minimised.
  x11_map_normal_next(this);
  setWindowState(state);
  const bool normal = !state.testAnyFlags(Qt::WindowMaximized | Qt::WindowFullScreen);
  // Mapped there on an X11 desktop: the manager is told where the window's own area goes,
  // which needs no count of the frame around it. Shown first and moved afterwards, the
  // window may be mapped with size hints that place it by its frame's corner, and Qt's next
  // move switches them to its own area's corner: the manager then reads the place it keeps
  // anew, and the window moves by the frame's width and title bar.
  if (normal && place && x11_desktop()) setGeometry(QRect(place->client, size()));
  show();
  when_exposed(this, [this, state, normal, place] {
    if (state.testFlag(Qt::WindowFullScreen) && !isFullScreen()) {
      showFullScreen();
    } else if (state.testFlag(Qt::WindowMaximized) && !isMaximized()) {
      showMaximized();
    } else if (normal) {
      // A manager may place a window anew when it maps it again.
      kept_place_restore(place);
    }
    owned_windows_come_up();
  });
}

void MainWindow::owned_windows_come_up() {
  QWidget* last = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == this || window->parentWidget() != this || !window->isModal() || !window->isVisible()) continue;
    // The link is told again: the manager forgot it when this window was withdrawn.
    x11_set_owner(window, this);
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    last = window;
  }
  if (last != nullptr) last->activateWindow();
}

}  // namespace tavrilo::gui
