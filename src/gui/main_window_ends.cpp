// The two ends of the program from the main window: closing it, and the tray's "退出",
// which stops publishing first. Both take the windows off the screen, have the final
// backups written whole and end the process at once.

#include "gui/main_window.h"

#include "app/application.h"
#include "gui/app/tray_icon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

namespace tavrilo::gui {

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
  app_.prepare_immediate_exit();
  end_process(0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  placement_->save_size_if_due();
  event->accept();
  end_now();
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
