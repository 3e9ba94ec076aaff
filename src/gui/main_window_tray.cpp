#include "gui/main_window_tray.h"

#include "gui/app/tray_icon.h"
#include "gui/main_window_edge_hiding.h"
#include "gui/main_window_placement.h"
#include "gui/qt_text.h"
#include "gui/window_placement.h"
#include "gui/x11_window.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace tavrilo::gui {

MainWindowTray::MainWindowTray(QWidget& window, QMenu* menu, PlacementKeeper& placement, EdgeHiding& edges,
                               std::function<std::string()> title)
    : QObject(&window), window_(window), placement_(placement), edges_(edges), title_(std::move(title)) {
  icon_ = new TrayIcon(&window, menu, this);
  icon_->set_bring_back([this] { main_window_bring_back(); });
  look_ = new QTimer(this);
  look_->setObjectName(QStringLiteral("tray_look"));
  look_->setInterval(kTrayLookMs);
  connect(look_, &QTimer::timeout, this, &MainWindowTray::tray_look);
}

MainWindowTray::~MainWindowTray() {
  // The icon goes before its menu.
  delete icon_;
}

void MainWindowTray::set_on(bool tray_on_minimise) {
  if (ended_) return;
  on_ = tray_on_minimise;
  if (!on_) {
    look_->stop();
    return;
  }
  // Without a tray now, the look installs the icon once one comes.
  icon_->tray_install({}, title_());
  look_->start();
}

bool MainWindowTray::hidden_in_tray() const { return hidden_in_tray_ && window_.isHidden(); }

void MainWindowTray::state_changed(Qt::WindowStates before) {
  if (window_.isMinimized()) {
    kept_state_ = (window_.windowState() | before) & (Qt::WindowMaximized | Qt::WindowFullScreen);
  } else if (before.testFlag(Qt::WindowMinimized) && window_.isVisible()) {
    when_exposed(&window_, [this] { owned_windows_come_up(); });
  }
}

void MainWindowTray::minimised() {
  // Hidden in the tray only when there is a tray to come back from now: an icon installed
  // once may stand in a tray that has gone since. Else the window stays minimised, in the
  // task list. Hidden once the minimise has run its course (QWidget::showMinimized shows
  // the window again after telling of its new state, which would undo a hide made now).
  if (!on_ || ended_ || !TrayIcon::tray_available()) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (ended_ || !window_.isMinimized() || !window_.isVisible() || !TrayIcon::tray_available()) return;
        // A tray that came since the last look takes the icon now.
        if (!icon_->installed() && !icon_->tray_install({}, title_())) return;
        window_.hide();
        hidden_in_tray_ = true;
        icon_->tray_show_balloon(title_(), to_gbk(QString::fromUtf16(kTrayBalloonText)), kTrayBalloonInformation, 0,
                                 false);
      },
      Qt::QueuedConnection);
}

void MainWindowTray::tray_look() {
  if (ended_) return;
  // Shown since it hid (the collection window's 显示, a window that brought it back): no
  // longer in the tray.
  if (!window_.isHidden()) hidden_in_tray_ = false;
  const bool there = TrayIcon::tray_available();
  if (!there && icon_->installed()) {
    // The icon went with its tray; a new tray takes a new one.
    icon_->tray_remove();
    // The window hidden in it has no way back but this: shown, in the normal state and
    // whole on the screen, where and as it was before it hid.
    if (hidden_in_tray()) {
      main_window_bring_back();
      window_.raise();
      window_.activateWindow();
    }
  } else if (there && on_ && !icon_->installed()) {
    icon_->tray_install({}, title_());
  }
}

void MainWindowTray::end() {
  ended_ = true;
  look_->stop();
  icon_->tray_remove();
}

void MainWindowTray::tray_menu_minimise() {
  if (!on_) return;
  window_.hide();
  window_.showMinimized();
}

void MainWindowTray::main_window_bring_back() {
  hidden_in_tray_ = false;
  const Qt::WindowStates state = (window_.windowState() | kept_state_) & (Qt::WindowMaximized | Qt::WindowFullScreen);
  // Where it last stood whole, as kept before the window manager maps it again and places
  // it anew; a window hidden at an edge comes back whole at that edge.
  std::optional<PlacementKeeper::Place> place = placement_.kept_whole();
  if (const std::optional<QPoint> at_edge = edges_.place_back()) place = placement_.whole_at(*at_edge);
  // Back on the screen by the program, not dropped there: it stays whole until the pointer
  // has been over it (the pointer is on the tray icon now).
  edges_.brought_back_whole();
  // A window minimised before it was withdrawn would otherwise come back minimised.
  x11_map_normal_next(&window_);
  window_.setWindowState(state);
  const bool normal = !state.testAnyFlags(Qt::WindowMaximized | Qt::WindowFullScreen);
  // Mapped there on an X11 desktop: the manager is told where the window's own area goes,
  // which needs no count of the frame around it. Shown first and moved afterwards, the
  // window may be mapped with size hints that place it by its frame's corner, and Qt's next
  // move switches them to its own area's corner: the manager then reads the place it keeps
  // anew, and the window moves by the frame's width and title bar.
  if (normal && place && x11_desktop()) window_.setGeometry(QRect(place->client, window_.size()));
  window_.show();
  when_exposed(&window_, [this, state, normal, place] {
    if (state.testFlag(Qt::WindowFullScreen) && !window_.isFullScreen()) {
      window_.showFullScreen();
    } else if (state.testFlag(Qt::WindowMaximized) && !window_.isMaximized()) {
      window_.showMaximized();
    } else if (normal) {
      // A manager may place a window anew when it maps it again.
      placement_.restore(place);
    }
    owned_windows_come_up();
  });
}

void MainWindowTray::owned_windows_come_up() {
  QWidget* last = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == &window_ || window->parentWidget() != &window_ || !window->isModal() || !window->isVisible()) {
      continue;
    }
    // The link is told again: the manager forgot it when this window was withdrawn.
    x11_set_owner(window, &window_);
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    last = window;
  }
  if (last != nullptr) last->activateWindow();
}

}  // namespace tavrilo::gui
