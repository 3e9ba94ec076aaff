#pragma once
// The program's start: the application object, the skin, the desktop shortcut, the
// version service, the single-instance check and the main window, in that order; and the
// orderly ends when the service cannot be read, an update starts or another instance runs.

#include "app/application.h"
#include "app/updater.h"
#include "app/version_service.h"
#include "market/publish_context.h"

#include <QString>

#include <filesystem>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tavrilo::gui {

class BatchEditWindowHost;
class CollectWindow;
class MainWindow;
class PublishWindowHost;
class SingleInstance;
class ShopWindows;
class TerminationSignals;
class UpdateWindow;

struct StartupOptions {
  std::filesystem::path program_folder;
  std::filesystem::path desktop_folder;  // empty: the user's desktop folder
  std::filesystem::path executable;      // empty: this program's file
  QString instance_folder;               // empty: the user's runtime folder
  QString instance_name;                 // empty: the program's single-instance name
  const platform::Clock* clock = nullptr;
  app::ProgramLauncher* launcher = nullptr;  // empty: posix_spawn
  // The publishing worker's pauses; empty: real sleeps. Tests that publish through the
  // whole program give one that does not wait out the minute between items.
  market::PublishWait publish_wait;
  // How long an item save may go unanswered; tests shorten it.
  std::chrono::milliseconds publish_save_timeout{60000};
};

class Startup final : private app::VersionServiceObserver {
 public:
  explicit Startup(StartupOptions options);
  // The exit routine: the main window, then the application object.
  ~Startup() override;
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // Runs the start. True when the main window is open and the event loop may run; false
  // when the program ends in the orderly way, with exit_code().
  bool startup_run();
  int exit_code() const { return exit_code_; }

  app::Application& application() { return *app_; }
  MainWindow* main_window() { return window_.get(); }
  CollectWindow* collect_window() { return collect_window_.get(); }
  // 窗口_发布商品 (also the one-key move's hand-over) and 窗口_批量编辑商品.
  PublishWindowHost* publish_windows() { return publish_windows_.get(); }
  BatchEditWindowHost* batch_edit_windows() { return batch_edit_windows_.get(); }
  SingleInstance* single_instance() { return instance_.get(); }

  // Runs the updater window; tests may watch it. The default shows it modally.
  std::function<void(UpdateWindow&)> run_updater;

 private:
  platform::SellerPort& seller() override;
  void startup_notice(const std::string& text) override;
  void logo_picture(const std::string& bytes) override;
  void open_updater() override;

  StartupOptions options_;
  std::unique_ptr<app::Application> app_;
  std::unique_ptr<app::PackageDownloader> downloader_;
  std::unique_ptr<app::ProgramLauncher> own_launcher_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<PublishWindowHost> publish_windows_;
  std::unique_ptr<BatchEditWindowHost> batch_edit_windows_;
  std::unique_ptr<ShopWindows> shop_windows_;
  std::unique_ptr<CollectWindow> collect_window_;
  // SIGTERM, SIGINT and SIGHUP close the main window, the orderly end.
  std::unique_ptr<TerminationSignals> signals_;
  std::string logo_;
  int exit_code_ = 0;
};

// The program's entry: the start, then the event loop.
int app_entry(int argc, char** argv);

// The log's stop line ("程序退出"), then the log closed. Both ends of the program call it:
// the orderly one as app_entry returns, the immediate one right before the process ends
// (which runs no destructor). A later call finds the log closed and writes nothing.
void program_log_end();

}  // namespace tavrilo::gui
