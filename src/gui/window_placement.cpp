#include "gui/window_placement.h"

#include "gui/x11_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <vector>

namespace tavrilo::gui {
namespace {

// The room between the two windows' frames.
constexpr int kGap = 8;
// Turns of the event loop the room beside the main window waits, at most, for the main
// window's widget to hear where the window stands.
constexpr int kRoomWaits = 20;

// Shows the collection window again when the window that hid it closes: a hide that the
// program asks for (close, hide), not one the desktop causes (minimising), or the window's
// end.
class CollectWindowReturn final : public QObject {
 public:
  CollectWindowReturn(QWidget* window, QWidget* collect) : QObject(window), collect_(collect) {
    window->installEventFilter(this);
  }
  ~CollectWindowReturn() override {
    // A window that goes while open gives the collection window back, unless the
    // program is ending.
    if (!QCoreApplication::closingDown()) show_again();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched == parent()) {
      watched->removeEventFilter(this);
      show_again();
    }
    return false;
  }

 private:
  void show_again() {
    if (collect_ && !collect_->isVisible()) collect_->show();
    collect_ = nullptr;
  }
  QPointer<QWidget> collect_;
};

// Runs a placement again when the window is first exposed: the window manager has framed
// it by then, so its frame, and the main window's, are where the screen shows them.
class PlacementOnExpose final : public QObject {
 public:
  static constexpr auto kName = "placement_on_expose";

  // `name` keeps apart what is asked for the same window: of each name, the latest asked
  // for is the one made.
  static void schedule(QWidget* window, std::function<void()> place, const char* name = kName) {
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || handle->isExposed()) return;
    delete window->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    new PlacementOnExpose(window, handle, std::move(place), name);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && watched == handle_ && handle_->isExposed()) {
      handle_->removeEventFilter(this);
      // Out of the way before it runs: a placement that asks for another one keeps it.
      setObjectName(QString());
      const std::function<void()> place = std::move(place_);
      deleteLater();
      place();
    }
    return false;
  }

 private:
  PlacementOnExpose(QWidget* window, QWindow* handle, std::function<void()> place, const char* name)
      : QObject(window), handle_(handle), place_(std::move(place)) {
    setObjectName(QString::fromLatin1(name));
    handle->installEventFilter(this);
  }
  QPointer<QWindow> handle_;
  std::function<void()> place_;
};

QRect available_area(const QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

void place_beside_now(QWidget* window, const QWidget* main) {
  const QRect area = available_area(main);
  if (!area.isValid()) return;
  QRect toolbar;
  if (const auto* bar = main->findChild<QToolBar*>(QStringLiteral("工具条_顶部")); bar && bar->isVisible()) {
    toolbar = QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  }
  const QSize size = window->frameGeometry().size();
  const QPoint at = beside_position(size, main->frameGeometry(), toolbar, area);
  window->move(at);
  // Over the main window where the screen has no room beside it: in front of it, whole.
  if (QRect(at, size).intersects(main->frameGeometry())) window->raise();
}

// Which windows are kept on the screen: the program's windows and dialogs, not its menus,
// tips or the tray icon's embedded window.
bool kept_on_screen(const QWidget* window) {
  const Qt::WindowType type = window->windowType();
  return (type == Qt::Window || type == Qt::Dialog) &&
         !window->windowFlags().testAnyFlags(Qt::BypassWindowManagerHint | Qt::X11BypassWindowManagerHint);
}

void fit_on_screen(QWidget* window) {
  if (!window->isVisible() || window->isMinimized() || window->isMaximized() || window->isFullScreen()) return;
  const QRect area = available_area(window);
  if (!area.isValid()) return;
  const QRect frame = window->frameGeometry();
  const QPoint at = fit_position(frame, area);
  if (at != frame.topLeft()) window->move(at);
}

class OnScreenGuard final : public QObject {
 public:
  static constexpr auto kName = "windows_on_screen";
  explicit OnScreenGuard(QObject* application) : QObject(application) {
    setObjectName(QString::fromLatin1(kName));
    application->installEventFilter(this);
  }
  QPointer<QWidget> main;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Resize: {
        if (!watched->isWidgetType()) break;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || window == main || !kept_on_screen(window)) break;
        if (event->type() == QEvent::Show) awaiting_frame(window);
        fit_on_screen(window);
        break;
      }
      case QEvent::Expose: {
        auto* handle = qobject_cast<QWindow*>(watched);
        if (handle == nullptr || !handle->isExposed()) break;
        const auto found = std::find(awaiting_.begin(), awaiting_.end(), handle);
        if (found == awaiting_.end()) break;
        awaiting_.erase(found);
        for (QWidget* window : QApplication::topLevelWidgets()) {
          if (window->windowHandle() == handle && window != main) fit_on_screen(window);
        }
        break;
      }
      default: break;
    }
    return false;
  }

 private:
  void awaiting_frame(const QWidget* window) {
    awaiting_.erase(std::remove(awaiting_.begin(), awaiting_.end(), nullptr), awaiting_.end());
    QWindow* handle = window->windowHandle();
    if (handle != nullptr && std::find(awaiting_.begin(), awaiting_.end(), handle) == awaiting_.end()) {
      awaiting_.emplace_back(handle);
    }
  }
  std::vector<QPointer<QWindow>> awaiting_;
};

}  // namespace

QPoint beside_position(QSize size, const QRect& main, const QRect& keep_clear, const QRect& area) {
  const int top = std::clamp(main.top(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
  const int right = main.right() + 1 + kGap;
  if (right + size.width() <= area.right() + 1) return {right, top};
  const int left = main.left() - kGap - size.width();
  if (left >= area.left()) return {left, top};
  // No room on either side: over the main window at the area's right edge, just below its
  // toolbar, clear of the bottom right corner where desktops keep the tray.
  const int x = std::max(area.left(), area.right() + 1 - size.width());
  int y = keep_clear.isValid() ? keep_clear.bottom() + 1 + kGap : top;
  y = std::max(area.top(), std::min(y, area.bottom() + 1 - size.height()));
  return {x, y};
}

std::optional<QPoint> room_beside(QSize size, const QRect& main, const QRect& area) {
  if (main.right() + 1 + kGap + size.width() <= area.right() + 1) return std::nullopt;
  if (main.left() - kGap - size.width() >= area.left()) return std::nullopt;
  const int pair = main.width() + kGap + size.width();
  // One pixel to spare on each side: a main window at the screen's edge would slide out
  // of sight as soon as the pointer left it (edge hiding).
  if (pair + 2 > area.width()) return std::nullopt;
  return QPoint(area.left() + (area.width() - pair) / 2, main.top());
}

QPoint fit_position(const QRect& frame, const QRect& area) {
  int x = frame.left();
  int y = frame.top();
  if (frame.right() > area.right()) x = area.right() + 1 - frame.width();
  if (frame.bottom() > area.bottom()) y = area.bottom() + 1 - frame.height();
  return {std::max(x, area.left()), std::max(y, area.top())};
}

namespace {

// Whether the window's widget has heard all the window system said of where the window
// stands: a window manager's move or maximise reaches the native window first, and its
// widget a moment later, once Qt passes the news on.
bool widget_heard_its_place(const QWidget* window) {
  const QWindow* handle = window->windowHandle();
  return handle == nullptr || handle->geometry() == window->geometry();
}

// The main window moves over to make room for `window` (see room_beside) only in the
// normal state as the window system has it now. A manager maximising it tells the native
// window before the widget, and Qt ends a maximised state the native window knows of
// when the window is moved, keeping the size it has there: the seller's maximise would
// be undone and the window left as large as the screen. While the widget has yet to hear
// where the window stands, the room waits for it.
void make_room_beside(QPointer<QWidget> window, QPointer<QWidget> main, int waits) {
  if (!window || !main) return;
  if (!main->isMaximized() && !main->isFullScreen() && !main->isMinimized()) {
    const bool heard = widget_heard_its_place(main);
    if (!heard && waits > 0) {
      QTimer::singleShot(0, main.data(), [window, main, waits] { make_room_beside(window, main, waits - 1); });
      return;
    }
    if (heard && !x11_maximised_or_full_screen(main)) {
      if (const auto at = room_beside(window->frameGeometry().size(), main->frameGeometry(), available_area(main))) {
        main->move(*at);
      }
    }
  }
  place_beside_now(window, main);
}

}  // namespace

void place_beside(QWidget* window, const QWidget* main) {
  if (window == nullptr || main == nullptr) return;
  place_beside_now(window, main);
  QPointer<QWidget> placed(window);
  QPointer<const QWidget> beside(main);
  PlacementOnExpose::schedule(window, [placed, beside] {
    if (placed && beside) place_beside_now(placed, beside);
  });
}

void open_beside(QWidget* window, QWidget* main) {
  if (window == nullptr || main == nullptr) return;
  place_beside_now(window, main);
  QPointer<QWidget> placed(window);
  QPointer<QWidget> beside(main);
  PlacementOnExpose::schedule(window, [placed, beside] { make_room_beside(placed, beside, kRoomWaits); });
}

void when_exposed(QWidget* window, std::function<void()> action) {
  if (window == nullptr || !action) return;
  const QWindow* handle = window->windowHandle();
  if (handle != nullptr && handle->isExposed()) {
    action();
    return;
  }
  PlacementOnExpose::schedule(window, std::move(action), "when_exposed");
}

void keep_windows_on_screen(QWidget* main) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return;
  auto* guard = static_cast<OnScreenGuard*>(
      application->findChild<QObject*>(QString::fromLatin1(OnScreenGuard::kName), Qt::FindDirectChildrenOnly));
  if (main == nullptr) {
    delete guard;
    return;
  }
  if (guard == nullptr) guard = new OnScreenGuard(application);
  if (guard->main) QObject::disconnect(guard->main, nullptr, guard, nullptr);
  guard->main = main;
  // The keeping ends with the main window.
  QObject::connect(main, &QObject::destroyed, guard, [guard] { delete guard; });
}

void collect_window_hide_while_open(QWidget* window, QWidget* collect) {
  if (window == nullptr || collect == nullptr || !collect->isVisible()) return;
  collect->hide();
  new CollectWindowReturn(window, collect);
}

}  // namespace tavrilo::gui
