/*
 * Builds the two update dialogs and runs one update check. The first show queues update_check,
 * which asks app::update_plan what to do: close when nothing is newer, open the download page, or
 * download on a std::jthread worker. The worker reports progress through update_progress and its
 * result through finished, and both reach the GUI thread as queued calls. Closing or destroying
 * the window requests a stop and joins the worker before the window's members go, since the worker
 * uses the window as its observer.
 */
#include "gui/app/update_window.h"

#include "app/startup_values.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "platform/ui_hooks.h"
#include "web/request_routines.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace tavrilo::gui {

DownloadPageWindow::DownloadPageWindow(const std::string& address_gbk, const std::string& support_gbk,
                                       QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("窗口_最新版下载"));
  setWindowTitle(from_gbk(app::kDownloadPageTitle));
  setFixedSize(419, 129);
  auto* caption = new QLabel(from_gbk(app::kDownloadPageCaption), this);
  caption->setObjectName(QStringLiteral("标签1"));
  caption->setGeometry(-4, 2, 424, 18);
  caption->setAlignment(Qt::AlignCenter);
  auto* address = new QLineEdit(this);
  address->setObjectName(QStringLiteral("编辑框_新版下载网址"));
  address->setGeometry(6, 31, 398, 26);
  address->setReadOnly(true);
  auto* support = new QLabel(this);
  support->setObjectName(QStringLiteral("标签2"));
  support->setGeometry(73, 67, 267, 24);
  // update_download_page_show
  support->setText(from_gbk(support_gbk));
  address->setText(from_gbk(address_gbk));
  // The whole address starts selected.
  address->selectAll();
}

UpdateWindow::UpdateWindow(UpdateWindowServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("窗口_软件升级"));
  setWindowTitle(from_gbk(app::kUpdateWindowTitle));
  setFixedSize(380, 126);
  label_ = new QLabel(from_gbk(app::kUpdateProgressCaption), this);
  label_->setObjectName(QStringLiteral("标签1"));
  label_->setGeometry(9, 18, 356, 16);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("进度条1"));
  progress_->setGeometry(9, 40, 356, 24);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  // The archive control of the old window: unpacking is app/updater's work now.
  auto* zip = new QWidget(this);
  zip->setObjectName(QStringLiteral("ZIP压缩"));
  zip->setGeometry(294, 72, 40, 16);
  zip->hide();
  // Two buttons outside the window's area, without events: never seen, so hidden.
  make_button(this, u"按钮_停止", u"停止", QRect{440, 160, 128, 28})->hide();
  make_button(this, u"按钮_下载", u"下载", QRect{424, 184, 128, 28})->hide();

  // The default opens the page modally with the support contact; exec blocks here until the page
  // is closed.
  show_download_page = [this](const std::string& address) {
    DownloadPageWindow page(address, services_.support_contact, this);
    page.exec();
  };
}

// The worker was handed *this as its observer, so it is stopped and joined before any member is
// destroyed.
UpdateWindow::~UpdateWindow() { stop_download(); }

void UpdateWindow::stop_download() {
  // Not joinable when no download was started or it was already joined, so a second call does
  // nothing.
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

void UpdateWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The check runs at the first show only; hiding and showing the window again does not repeat it.
  if (checked_) return;
  checked_ = true;
  // After the window is up, as its created event ran after creation.
  QTimer::singleShot(0, this, &UpdateWindow::update_check);
}

void UpdateWindow::update_check() {
  const app::UpdatePlan plan =
      app::update_plan(services_.remote_config, services_.own_version, services_.program_folder);
  switch (plan.kind) {
    case app::UpdatePlan::Kind::not_newer:
      // closeEvent runs here too; with no worker yet, stop_download does nothing.
      close();
      return;
    case app::UpdatePlan::Kind::download_page:
      show_download_page(plan.download_page_address);
      return;
    case app::UpdatePlan::Kind::download:
      break;
  }
  // The download case falls back to the plan's download page when either service is missing.
  if (!services_.downloader || !services_.launcher) return show_download_page(plan.download_page_address);
  app::UpdaterServices services{*services_.downloader, *services_.launcher, services_.program_folder,
                                services_.referer};
  // The worker copies plan and services by value; self lets the queued outcome be dropped if the
  // window is gone when it runs.
  QPointer<UpdateWindow> self(this);
  worker_ = std::jthread([this, self, plan, services](std::stop_token stop) {
    const app::UpdateOutcome outcome = app::update_download(plan, services, *this, stop);
    // A stopped outcome is not posted at all; finished ignores it in any case.
    if (outcome.kind == app::UpdateOutcome::Kind::stopped) return;
    QMetaObject::invokeMethod(
        this, [self, outcome] {
          if (self) self->finished(outcome);
        },
        Qt::QueuedConnection);
  });
}

void UpdateWindow::update_progress(const app::UpdateProgress& progress) {
  // On the download's monitor thread: the controls are changed on the GUI thread.
  QMetaObject::invokeMethod(
      this,
      [this, progress] {
        progress_->setValue(progress.percent);
        label_->setText(from_gbk(progress.label));
      },
      Qt::QueuedConnection);
}

void UpdateWindow::finished(const app::UpdateOutcome& outcome) {
  switch (outcome.kind) {
    case app::UpdateOutcome::Kind::started:
      // started_ is set before accept, so update_started() is already true when the dialog's exec
      // returns.
      started_ = true;
      accept();
      return;
    case app::UpdateOutcome::Kind::damaged:
      platform::ui_hooks().message_box(
          {std::string(app::kUpdatePackageDamaged), std::string(app::kHintTitle), app::kStyleExclamation});
      // A damaged package first gets its message box, then takes the same way as download_page.
      [[fallthrough]];
    case app::UpdateOutcome::Kind::download_page:
      // The seller sees why the package did not come before the page of the full version.
      if (!outcome.failure.empty()) {
        label_->setText(from_gbk(std::string(app::kUpdateDownloadFailed) + web::failure_suffix(outcome.failure)));
      }
      show_download_page(outcome.download_page_address);
      return;
    case app::UpdateOutcome::Kind::stopped:
      return;
  }
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
  // Closing during the download ends it; the program ends after this window.
  stop_download();
  QDialog::closeEvent(event);
}

}  // namespace tavrilo::gui
