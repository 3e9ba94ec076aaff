// The two ends of the program from the main window: closing it, and the tray's "退出",
// which stops publishing first. Both take the windows off the screen, have the final
// backups written whole and end the process at once, or, during an edit of the list that
// lets the windows run before it is done (a batch edit, an import), once it is done.

#include "gui/main_window.h"

#include "app/application.h"
#include "gui/app/tray_icon.h"
#include "items/item_store.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QTimer>

namespace tavrilo::gui {
namespace {

// The workers told to stop, the final backups written whole, the process ended. An edit
// of the list in steps that let the end in between two of its steps (a batch edit between
// two turns of rows) is done first: the final backups would otherwise hold the list half
// edited. The end then comes from the event loop, once the edit's own code has returned.
void end_once_list_whole(MainWindow& window) {
  items::ItemStore& store = window.application().item_store();
  if (store.editing_in_steps()) {
    store.after_edits_in_steps([to = QPointer<MainWindow>(&window)] {
      if (to) QMetaObject::invokeMethod(to, [to] { if (to) end_once_list_whole(*to); }, Qt::QueuedConnection);
    });
    return;
  }
  window.application().prepare_immediate_exit();
  window.end_process(0);
}

}  // namespace

void MainWindow::end_now() {
  if (ending_) return;
  ending_ = true;
  tray()->tray_remove();
  // The final backups of a long list take seconds: the windows leave the screen first
  // rather than stand there frozen meanwhile. Hiding a window may show the collection
  // window it had hidden, hence the second round.
  for (int round = 0; round < 2; ++round) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible()) window->hide();
    }
  }
  // The process ends at once, but not before the workers were told to stop and the
  // final backup lies whole on disk.
  end_once_list_whole(*this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  placement_->save_size_if_due();
  end_now();
  // An end waiting for an edit leaves the window hidden, not closed: the last window
  // closed would end the event loop, and the waiting end with it.
  event->setAccepted(!app_.item_store().editing_in_steps());
}

void MainWindow::tray_menu_exit() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QStringLiteral("窗口_发布商品")) {
      if (services_.publish_stop) services_.publish_stop();
      window->close();
      window->deleteLater();
    }
  }
  end_now();
}

}  // namespace tavrilo::gui
