// The two ends of the program from the main window: closing it, and the tray's "退出",
// which stops publishing first. Both take the windows off the screen, have the final
// backups written whole and end the process at once, or, during an edit of the list that
// lets the windows run before it is done (a batch edit, an import), once it is done.
// A close asked for while a modal window is open over the main window ends the program
// too: the window manager still shows the main window's close button then, and Qt would
// drop the request without a word (the seller's close, or a session's end asking each
// window to close, lost while the program runs on).

#include "gui/main_window.h"

#include "app/application.h"
#include "gui/app/tray_icon.h"
#include "gui/x11_window.h"
#include "items/item_store.h"

#include <QAbstractNativeEventFilter>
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

// Qt hands a close request of the window manager to a window only while no modal window
// blocks it; this takes the main window's from the X connection first in that case and
// closes the window as the program's own close does, which no modal window stops.
// Lives as a child of the window.
class CloseRequests final : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit CloseRequests(MainWindow& window) : QObject(&window), window_(&window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~CloseRequests() override {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeNativeEventFilter(this);
  }
  CloseRequests(const CloseRequests&) = delete;
  CloseRequests& operator=(const CloseRequests&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != QByteArrayLiteral("xcb_generic_event_t") || !window_ || QGuiApplication::modalWindow() == nullptr) {
      return false;
    }
    if (!x11_close_request_for(message, window_)) return false;
    // After the X event in hand: the close runs code (hiding every window) that is not
    // for the middle of reading the connection.
    QMetaObject::invokeMethod(window_, [to = window_] { if (to) to->close(); }, Qt::QueuedConnection);
    return true;
  }

 private:
  QPointer<MainWindow> window_;
};

}  // namespace

void MainWindow::take_close_requests() { new CloseRequests(*this); }

void MainWindow::end_now() {
  if (ending_) return;
  ending_ = true;
  tray_part_->end();
  // The final backups of a long list take seconds: the windows leave the screen first
  // rather than stand there frozen meanwhile. Hiding a window may show the collection
  // window it had hidden, hence the second round.
  for (int round = 0; round < 2; ++round) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible()) window->hide();
    }
  }
  // A copy started from now on waits for this run's final backups, also while the end
  // waits for an edit of the list to be done first: it would otherwise read the list from
  // before that edit, and later write it back over the one this end saves.
  app_.end_begins();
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
