#include "gui/window_placement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QToolBar>
#include <QWidget>

#include <algorithm>

namespace tavrilo::gui {
namespace {

// The room between the two windows' frames.
constexpr int kGap = 8;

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

}  // namespace

QPoint beside_position(QSize size, const QRect& main, const QRect& keep_clear, const QRect& area) {
  const int top = std::clamp(main.top(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
  const int right = main.right() + 1 + kGap;
  if (right + size.width() <= area.right() + 1) return {right, top};
  const int left = main.left() - kGap - size.width();
  if (left >= area.left()) return {left, top};
  // No room on either side: over the main window's lower part, at the area's right edge.
  const int x = std::max(area.left(), area.right() + 1 - size.width());
  int y = std::max(area.bottom() + 1 - size.height(), keep_clear.isValid() ? keep_clear.bottom() + 1 + kGap : area.top());
  y = std::max(area.top(), std::min(y, area.bottom() + 1 - size.height()));
  return {x, y};
}

void place_beside(QWidget* window, const QWidget* main) {
  if (window == nullptr || main == nullptr) return;
  const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect toolbar;
  if (const auto* bar = main->findChild<QToolBar*>(QStringLiteral("工具条_顶部")); bar && bar->isVisible()) {
    toolbar = QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  }
  window->move(beside_position(window->frameGeometry().size(), main->frameGeometry(), toolbar, screen->availableGeometry()));
}

void collect_window_hide_while_open(QWidget* window, QWidget* collect) {
  if (window == nullptr || collect == nullptr || !collect->isVisible()) return;
  collect->hide();
  new CollectWindowReturn(window, collect);
}

}  // namespace tavrilo::gui
