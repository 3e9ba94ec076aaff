#pragma once
// 窗口_软件升级, the updater's progress window, and 窗口_最新版下载, the address of the full
// new version. The updater's logic is in app/updater; these windows show what it reports.

#include "app/updater.h"

#include <QDialog>

#include <memory>
#include <stop_token>
#include <string>
#include <thread>

class QLabel;
class QLineEdit;
class QProgressBar;

namespace tavrilo::gui {

class DownloadPageWindow : public QDialog {
  Q_OBJECT

 public:
  // update_download_page_show: the address and the support contact line (GBK).
  DownloadPageWindow(const std::string& address_gbk, const std::string& support_gbk, QWidget* parent = nullptr);
};

struct UpdateWindowServices {
  app::RemoteConfig remote_config;
  int own_version = 0;
  std::filesystem::path program_folder;
  std::string referer;
  std::string support_contact;  // GBK
  app::PackageDownloader* downloader = nullptr;
  app::ProgramLauncher* launcher = nullptr;
};

class UpdateWindow : public QDialog, private app::UpdaterObserver {
  Q_OBJECT

 public:
  explicit UpdateWindow(UpdateWindowServices services, QWidget* parent = nullptr);
  ~UpdateWindow() override;

  // update_check: the created event, run when the window is shown.
  void update_check();
  // True once the update program was started: the program ends.
  bool update_started() const { return started_; }
  // Opens 窗口_最新版下载 modally; tests replace it.
  std::function<void(const std::string& address)> show_download_page;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void update_progress(const app::UpdateProgress& progress) override;
  void finished(const app::UpdateOutcome& outcome);
  void stop_download();

  UpdateWindowServices services_;
  QLabel* label_ = nullptr;
  QProgressBar* progress_ = nullptr;
  bool checked_ = false;
  bool started_ = false;
  std::jthread worker_;
};

}  // namespace tavrilo::gui
