#pragma once
// 窗口_通知: the maker's notice, which cannot be closed before its reading time passed.

#include "app/notice_countdown.h"

#include <QDialog>

#include <string>

class QPlainTextEdit;
class QTimer;

namespace tavrilo::gui {

class NoticeWindow : public QDialog {
  Q_OBJECT

 public:
  // `notice_gbk`: notice text 1; `item17`: the reading time item of remote_config.
  NoticeWindow(const std::string& notice_gbk, const std::string& item17, const platform::Clock& clock,
               QWidget* parent = nullptr);

  // notice_countdown_tick: the tick of 时钟_通知计时.
  void notice_countdown_tick();
  // notice_window_can_close: refuses with the message while the reading time runs.
  bool notice_window_can_close();
  const app::NoticeCountdown& countdown() const { return countdown_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 public slots:
  void reject() override;

 private:
  app::NoticeCountdown countdown_;
  QPlainTextEdit* text_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace tavrilo::gui
