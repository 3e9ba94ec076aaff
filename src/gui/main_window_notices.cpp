// What the main window tells the seller in passing: the hint label 标签_小提示 (a short
// result for ten seconds), and the notices: the panel 画板_通知信息 until the seller closes
// it for good, and 窗口_通知 when the remote settings name a notice.

#include "gui/main_window.h"

#include "app/application.h"
#include "gui/app/notice_window.h"
#include "gui/qt_text.h"

#include <QLabel>
#include <QTimer>

namespace tavrilo::gui {

void MainWindow::hint_label_show(const QString& text) {
  hint_label_->setText(text);
  hint_timer_->start(kHintMs);
}

void MainWindow::hint_label_show_gbk(const std::string& text) { hint_label_show(from_gbk(text)); }

void MainWindow::hint_label_clear_tick() {
  hint_timer_->stop();
  hint_label_->clear();
}

void MainWindow::notice_timer_tick() {
  notice_timer_->stop();
  if (app_.remote_config().item(app::remote_item::kNoticeKey) == "0") return;
  if (open_notice_window) open_notice_window();
}

void MainWindow::notice_panel_close() {
  app_.settings().close_notice_panel();
  notice_panel_->hide();
}

void MainWindow::notice_window_open() {
  NoticeWindow notice(app_.version_service().notice_texts()[0],
                      app_.remote_config().item(app::remote_item::kNoticeReadingTime), app_.clock(), this);
  notice.exec();
}

}  // namespace tavrilo::gui
