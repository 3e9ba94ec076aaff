/*
 * Builds the 300 by 300 captcha box with four transparent strips laid over it, and loads captcha
 * bytes into that box. It also finds visible top-level windows by object name, moves the
 * collection and main windows aside when a login window opens, and shows message boxes through the
 * UI hooks. make_captcha_box connects each strip's clicked signal to the caller's callback,
 * passing that strip's index. WindowWorker::supersede moves the running thread into retired_ and
 * joins only the runs that have finished. stop_all stops and joins every run.
 */
#include "gui/market/login_common.h"

#include "gui/app/tray_icon.h"
#include "gui/qt_text.h"
#include "gui/window_placement.h"
#include "market/market_texts.h"
#include "platform/ui_hooks.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

namespace tavrilo::gui {
namespace {

constexpr int kCaptchaSide = 300;
constexpr int kStripHeight = 70;
// Each strip is 70 high from these tops, so strip 3 spans 226 to 296. The gaps at 70–72, 142–147,
// 217–226 and 296–300 belong to no strip.
constexpr int kStripTops[] = {0, 72, 147, 226};

}  // namespace

CaptchaStrip::CaptchaStrip(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  // The strip paints nothing itself, so the captcha picture under it stays visible.
  setAttribute(Qt::WA_NoSystemBackground);
}

void CaptchaStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
  // The base handler still runs for every button, after the signal for a left press.
  QWidget::mousePressEvent(event);
}

QLabel* make_captcha_box(QWidget* parent, const std::function<void(int)>& on_click) {
  auto* box = new QLabel(parent);
  box->setObjectName(QStringLiteral("图片框_验证码"));
  box->setFixedSize(kCaptchaSide, kCaptchaSide);
  box->setFrameShape(QFrame::Box);
  for (int n = 0; n < 4; ++n) {
    auto* strip = new CaptchaStrip(box);
    strip->setObjectName(QStringLiteral("透_") + QString::number(n));
    strip->setGeometry(0, kStripTops[n], kCaptchaSide, kStripHeight);
    // n is captured by value, so each strip reports its own index. With box as the context object,
    // the connection goes when the box is deleted.
    QObject::connect(strip, &CaptchaStrip::clicked, box, [on_click, n] { on_click(n); });
  }
  return box;
}

void show_captcha_picture(QLabel* box, const picture::Bytes& bytes) {
  QImage image;
  if (!bytes.empty()) {
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  // Empty or undecodable bytes leave the image null, and the null pixmap clears the box rather
  // than keeping the previous captcha.
  box->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

QWidget* find_window(const QString& object_name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Hidden windows with a matching name are skipped. The first visible match in topLevelWidgets
    // order is returned.
    if (widget->objectName() == object_name && widget->isVisible()) return widget;
  }
  return nullptr;
}

void login_window_opened(QWidget* window, bool stop_edge_timer) {
  collect_window_hide_while_open(window, find_window(QStringLiteral("窗口_采集商品")));
  if (QWidget* main = find_window(QStringLiteral("窗口_主界面"))) {
    set_always_on_top(main, false);
    if (stop_edge_timer) {
      // A window hidden at an edge would stay there without the timer: it comes back first.
      QMetaObject::invokeMethod(main, "main_window_edge_hide_reveal", Qt::DirectConnection);
      if (auto* edge = main->findChild<QTimer*>(QStringLiteral("时钟_靠侧边"))) edge->stop();
    }
  }
}

void message_box(std::string_view text, int style) {
  platform::ui_hooks().message_box({std::string(text), std::string(market::kBoxTitle), style});
}

void WindowWorker::supersede() {
  if (running_.thread.joinable()) {
    running_.thread.request_stop();
    // After the move, running_ is reset to a default Run whose thread is not joinable, so stop_all
    // skips it.
    retired_.push_back(std::move(running_));
    running_ = {};
  }
  // Runs that have ended are joined at once; the others keep going until they notice.
  std::erase_if(retired_, [](Run& run) {
    // finished is stored as the thread's last step, so joining such a run waits at most for its
    // lambda to return.
    if (!run.finished->load()) return false;
    run.thread.join();
    return true;
  });
}

void WindowWorker::stop_all() {
  // Every run is asked to stop before any join, so the runs wind down together rather than one
  // after another.
  running_.thread.request_stop();
  for (Run& run : retired_) run.thread.request_stop();
  if (running_.thread.joinable()) running_.thread.join();
  for (Run& run : retired_) {
    if (run.thread.joinable()) run.thread.join();
  }
  retired_.clear();
  // A stopped run never posts its done callback, so busy_ is cleared here instead.
  busy_ = false;
}

}  // namespace tavrilo::gui
