#include "gui/qt_hooks.h"

#include "gui/qt_text.h"
#include "platform/seller_port.h"
#include "platform/ui_hooks.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGridLayout>
#include <QSpacerItem>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <thread>

namespace tavrilo::gui {
namespace {

// A title bar's room beside its title, in lines of the title's font: the window's icon,
// its three buttons and the gaps between them.
constexpr int kTitleBarRoomLines = 8;

bool on_gui_thread() {
  return QCoreApplication::instance() != nullptr &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

QMessageBox::Icon icon_of(int style) {
  switch (style & 0xF0) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

int show_box(const platform::MessageBoxRequest& request) {
  const std::unique_ptr<QMessageBox> box = message_box_make(request, QApplication::activeWindow());
  switch (box->exec()) {
    case QMessageBox::Ok: return platform::kIdOk;
    case QMessageBox::Cancel: return platform::kIdCancel;
    case QMessageBox::Yes: return platform::kIdYes;
    case QMessageBox::No: return platform::kIdNo;
    default: return platform::kIdCancel;
  }
}

}  // namespace

std::unique_ptr<QMessageBox> message_box_make(const platform::MessageBoxRequest& request, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(icon_of(request.style), from_gbk(request.title), from_gbk(request.text),
                                           QMessageBox::NoButton, parent);
  switch (request.style & 0x0F) {
    case 1: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case 3: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case 4: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box->setStandardButtons(QMessageBox::Ok); break;
  }
  // A title bar shows the title in bold beside the frame's icon and its buttons; a box
  // sized by a short text alone would cut the title short. A box lays itself out anew
  // when shown, so the room is kept by an empty item across its layout.
  QFont bold = box->font();
  bold.setBold(true);
  const QFontMetrics title(bold);
  const int wide = title.horizontalAdvance(box->windowTitle()) + kTitleBarRoomLines * title.height();
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    grid->addItem(new QSpacerItem(wide, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  return box;
}

bool open_address_or_say(const std::string& address, const std::function<bool(const QUrl&)>& opener) {
  if (opener(QUrl(from_gbk(address)))) return true;
  // Without a browser the seller would otherwise click and see nothing at all.
  platform::ui_hooks().message_box({std::string(kNoBrowserText) + address, "提示", kInformationBoxStyle});
  return false;
}

void install_qt_hooks() {
  auto& hooks = platform::ui_hooks();
  hooks.set_pump([] {
    if (on_gui_thread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  });
  hooks.set_wait([](std::chrono::microseconds duration) {
    if (!on_gui_thread()) {
      if (duration.count() > 0) std::this_thread::sleep_for(duration);
      return;
    }
    // Keep the windows alive during the pause: process events until the deadline, asleep
    // between them. Asking again and again for events that are not there kept a core busy
    // for the whole pause (a held arrow key: every moment it was held), time the window
    // system and every other thread of the seller's machine then went without. A timer of
    // the pause's own wakes the last sleep at the deadline.
    QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(duration), Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    do {
      if (!wake.isActive()) wake.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } while (!deadline.hasExpired());
  });
  hooks.set_message_box([](const platform::MessageBoxRequest& request) {
    if (on_gui_thread()) return show_box(request);
    int answer = platform::kIdCancel;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { answer = show_box(request); }, Qt::BlockingQueuedConnection);
    return answer;
  });
  hooks.set_notice([](const platform::MessageBoxRequest& request) {
    // Queued even on the GUI thread: the caller goes on at once.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [request] { show_box(request); }, Qt::QueuedConnection);
  });
  hooks.set_open_address([](const std::string& address) {
    return open_address_or_say(address, [](const QUrl& url) { return QDesktopServices::openUrl(url); });
  });
}

namespace {

class HookedSellerPort final : public platform::SellerPort {
 public:
  void pump() override { platform::ui_hooks().pump(); }
  void wait(std::chrono::microseconds duration) override { platform::ui_hooks().wait(duration); }
  int message_box(const platform::MessageBoxRequest& request) override {
    return platform::ui_hooks().message_box(request);
  }
  void notice(const platform::MessageBoxRequest& request) override { platform::ui_hooks().notice(request); }
  bool open_address(const std::string& address) override { return platform::ui_hooks().open_address(address); }
};

}  // namespace

platform::SellerPort& seller_port() {
  static HookedSellerPort port;
  return port;
}

}  // namespace tavrilo::gui
