/*
 * Shows the notice read-only and, when the countdown is timed, ticks it every second, putting its
 * caption in the title. Both ways of closing, the close event and reject (Escape, close button),
 * go through notice_window_can_close, which shows the countdown's refusal message and keeps the
 * window open while there is one.
 */
#include "gui/app/notice_window.h"

#include "app/startup_values.h"
#include "gui/qt_text.h"
#include "platform/ui_hooks.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrilo::gui {

NoticeWindow::NoticeWindow(const std::string& notice_gbk, const std::string& item17,
                           const platform::Clock& clock, QWidget* parent)
    : QDialog(parent), countdown_(item17, clock) {
  setObjectName(QStringLiteral("窗口_通知"));
  setWindowTitle(from_gbk(app::kNoticeCaption));
  resize(532, 450);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("编辑框_通知"));
  text_->setReadOnly(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("时钟_通知计时"));
  connect(timer_, &QTimer::timeout, this, &NoticeWindow::notice_countdown_tick);

  // notice_window_on_created
  text_->setPlainText(from_gbk(app::notice_text_for_display(notice_gbk)));
  // An untimed countdown never starts the timer, so the title stays the notice caption.
  if (countdown_.timed()) timer_->start(1000);
}

void NoticeWindow::notice_countdown_tick() {
  // The timer stops once tick reports the countdown over, but the title is still updated on that
  // last tick.
  if (!countdown_.tick()) timer_->stop();
  setWindowTitle(from_gbk(countdown_.caption()));
}

bool NoticeWindow::notice_window_can_close() {
  const auto refusal = countdown_.close_refusal();
  if (!refusal) return true;
  // The refusal is shown as a system-modal message box, and the close attempt is then ignored by
  // the caller.
  platform::ui_hooks().message_box({*refusal, std::string(app::kHintTitle), app::kStyleSystemModalInformationOk});
  return false;
}

void NoticeWindow::closeEvent(QCloseEvent* event) {
  if (notice_window_can_close()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void NoticeWindow::reject() {
  // Escape and the close button come here; both ask first.
  if (notice_window_can_close()) QDialog::reject();
}

}  // namespace tavrilo::gui
