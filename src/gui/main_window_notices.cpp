// What the main window tells the seller in passing: the hint label 标签_小提示 (a short
// result for ten seconds), the notices: the panel 画板_通知信息 until the seller closes it
// for good, and 窗口_通知 when the remote settings name a notice; and, for as long as it
// lasts, that the publish record could not write what the run knows.

#include "gui/main_window.h"

#include "app/application.h"
#include "gui/app/notice_window.h"
#include "gui/elided_label.h"
#include "gui/qt_text.h"
#include "items/publish_record.h"

#include <QLabel>
#include <QTimer>

#include <string>

namespace tavrilo::gui {

QLabel* publish_record_behind_label(QWidget* parent, const items::PublishRecord& record) {
  // A long reason (a path) is cut in the middle, so that what the program does about it
  // stays in sight; the tip shows it whole.
  auto* label = new ElidedLabel(parent, Qt::ElideMiddle);
  label->setObjectName(QStringLiteral("标签_发布记录未写入"));
  label->setStyleSheet(QStringLiteral("color: #c00000;"));
  label->hide();
  auto* timer = new QTimer(label);
  timer->setObjectName(QStringLiteral("时钟_发布记录"));
  timer->setInterval(kPublishRecordLookMs);
  const auto look = [label, &record] {
    // A change on its way to the disk is not behind; one whose write failed waits for the
    // record's next try.
    const std::size_t behind = record.behind();
    const std::string problem = behind == 0 ? std::string() : record.write_problem();
    if (problem.empty()) {
      label->hide();
      label->clear();
      label->setToolTip({});
      return;
    }
    const QString text =
        from_gbk("发布记录有" + std::to_string(behind) + "条未写入磁盘（" + problem + "），程序会自动重试");
    if (label->text() != text) {
      label->setText(text);
      label->setToolTip(text);
    }
    label->show();
  };
  QObject::connect(timer, &QTimer::timeout, label, look);
  timer->start();
  look();
  return label;
}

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
