#pragma once
// 窗口_主界面: the program's home. The frame (its regions, menus and timers, the backup
// time, the collection window beside it) and what the seller does in it (the toolbar,
// the item area, the hint label and notices, the ends) are the window's own; four parts
// of its own, each behind a header saying what it needs of the window and what it
// offers, keep the rest:
//
//   PlacementKeeper     main_window_placement.h    where it last stood whole, the size
//                                                  kept for the next start
//   EdgeHiding          main_window_edge_hiding.h  sliding out of sight at a screen edge
//   MainWindowTray      main_window_tray.h         minimising into the tray, coming back
//   MainWindowLoadStep  main_window_load_step.h    the start-up load step (时钟_载入数据)
//
// The window tells the parts of its moves, resizes, state changes and showings; the item
// list, the editor and the picture tab fill the regions from their own files.

#include "app/load_step.h"
#include "app/main_window_shell.h"
#include "app/settings.h"
#include "gui/main_window_edge_hiding.h"
#include "gui/main_window_load_step.h"
#include "gui/main_window_placement.h"
#include "gui/main_window_tray.h"

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;

namespace tavrilo::app {
class Application;
}
namespace tavrilo::items {
class PublishRecord;
}
namespace tavrilo::market {
class MarketClient;
}
namespace tavrilo::platform {
class SecretStore;
}

namespace tavrilo::gui {

class ItemEditorPanel;
class MarketLogins;
class PictureWindows;
class TrayIcon;

// What the other subsystems lend the toolbar; a missing entry takes the default named.
struct MainWindowServices {
  std::function<bool()> category_list_updating;             // false
  std::function<bool()> market_session_check;               // true
  std::function<bool()> current_category_empty;             // true
  std::function<void()> set_builtin_category;               // nothing
  std::function<app::SchemaLoad(bool load_first)> category_schema_state;  // not loaded
  std::function<void()> clear_placeholder_cid;              // nothing
  std::function<std::size_t()> list_row_count;              // the item list's size
  std::function<std::vector<std::size_t>()> selected_rows;  // none
  std::function<void()> publish_stop;                       // nothing
  // The window openers of the toolbar; a missing one does nothing.
  std::map<app::ToolbarWindow, std::function<void()>> open;
  // Creates 窗口_采集商品 when the main window is created; it is shown non-modal.
  std::function<QWidget*()> create_collect_window;
};

// A label of `parent` that shows, while changes of `record` wait because a write failed,
// how many and why, and is hidden once they are on the disk (the record tries them again
// by itself). A timer of the label looks every kPublishRecordLookMs: two counters under
// the record's lock, never the disk. The main window's status bar and the publishing
// window carry one.
inline constexpr int kPublishRecordLookMs = 1500;
QLabel* publish_record_behind_label(QWidget* parent, const items::PublishRecord& record);

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(app::Application& application, QWidget* parent = nullptr);
  ~MainWindow() override;

  app::Application& application() { return app_; }
  MainWindowServices& services() { return services_; }

  // ---- the frame (main_window.cpp) ----
  // main_window_on_created: the title, the seller base address, the collection window.
  void main_window_on_created();
  QToolBar* toolbar() const { return toolbar_; }
  QWidget* item_list_region() const { return list_region_; }
  QTabWidget* editor_tabs() const { return editor_tabs_; }
  QWidget* operation_bar() const { return operation_bar_; }
  QLabel* status_part(int part) const { return part == 1 ? status_part1_ : status_part2_; }
  // 标签_备份时间: when the list was last backed up.
  QLabel* backup_label() const { return backup_label_; }
  QMenu* menu(const QString& title) const;
  QWidget* collect_window() const { return collect_window_; }
  void window_effect_tick();

  // ---- toolbar (main_window_toolbar.cpp) ----
  void main_toolbar_on_click(const QString& caption);
  // Brings 窗口_采集商品 forward: visible, centred, enabled, on top for an instant.
  void bring_collect_window_forward();

  // ---- the item list, the editor and the marketplace controls (main_window_item_area.cpp) ----
  // Makes the marketplace client and fills the list region, the editor's tabs and the
  // operation bar; the toolbar then asks the marketplace client, and "其他设置" opens
  // 窗口_其他设置. The start-up calls it once, right after the window is made.
  void embed_item_area();
  ItemEditorPanel* item_editor() const { return item_editor_; }
  market::MarketClient* market() const { return market_.get(); }
  // Where the login windows remember passwords; given before embed_item_area, else
  // passwords are not remembered.
  void use_secret_store(std::unique_ptr<platform::SecretStore> secrets);
  // The seller's login windows: the session check opens 窗口_登录美丽说 through them, and
  // the windows that test the shop login open 窗口_登录后台 with
  // logins()->open_backend_login_window(). Made by embed_item_area.
  MarketLogins* logins() const { return logins_.get(); }
  // The picture-group and picture-fixing windows and the flags their grids share; made by
  // embed_item_area.
  PictureWindows* picture_windows() const { return picture_windows_; }

  // ---- the parts ----
  PlacementKeeper& placement() { return *placement_; }
  EdgeHiding& edge_hiding() { return *edges_; }
  MainWindowTray& tray_part() { return *tray_part_; }
  MainWindowLoadStep& load_step() { return *load_step_; }

  // ---- the load step, 时钟_载入数据 (main_window_load_step.h) ----
  void add_load_step(std::function<void()> step) { load_step_->add_load_step(std::move(step)); }
  void run_load_step() { load_step_->run_load_step(); }
  const app::LoadStepResult& load_result() const { return load_step_->load_result(); }
  // The shell's part of the settings: edge hiding, tray, transparency, notice panel.
  void apply_shell_settings(const app::ShellSettings& settings);
  const app::ShellSettings& shell_settings() const { return shell_; }

  // ---- hint label and notices (main_window_notices.cpp) ----
  void hint_label_show(const QString& text);
  void hint_label_show_gbk(const std::string& text);
  void hint_label_clear_tick();
  void notice_timer_tick();
  void notice_panel_close();
  // Opens 窗口_通知 modally; tests replace it.
  std::function<void()> open_notice_window;

  // ---- moves and minimising ----
  // The window moved, was resized, minimised or restored: 时钟_靠侧边 follows, and the
  // window is on top while minimised or hidden at an edge, hidden in the tray when the
  // settings ask for it.
  void main_window_on_position_changed();
  void tray_menu_minimise() { tray_part_->tray_menu_minimise(); }
  TrayIcon* tray() const { return tray_part_->icon(); }
  std::string tray_title() const;
  void main_window_bring_back() { tray_part_->main_window_bring_back(); }
  void main_window_edge_hide_tick() { edges_->main_window_edge_hide_tick(); }
  // Brings a window hidden at a screen edge back whole onto the screen: whoever stops
  // 时钟_靠侧边 (the login windows) calls it first.
  Q_INVOKABLE void main_window_edge_hide_reveal() { edges_->reveal(); }

  // ---- ends (main_window_ends.cpp) ----
  void tray_menu_exit();
  // Ends the process at once; tests replace it.
  std::function<void(int exit_code)> end_process;

 protected:
  void closeEvent(QCloseEvent* event) override;   // main_window_ends.cpp
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  static constexpr int kHintMs = 10000;
  static constexpr int kDefaultWidth = 1000;
  static constexpr int kDefaultHeight = 680;

  // The frame.
  void build_regions();
  void build_menus();
  void build_timers();
  // The toolbar's view of the window and the other subsystems.
  class Toolbar;
  // The backup time, posted to 标签_备份时间.
  class BackupCaption;
  // Notices: 窗口_通知 as the program opens it.
  void notice_window_open();
  // Ends.
  void end_now();
  // Takes the window manager's close requests for the window also while a modal window
  // blocks it (Qt drops them then); called once, by the constructor.
  void take_close_requests();

  app::Application& app_;
  std::unique_ptr<market::MarketClient> market_;
  std::unique_ptr<platform::SecretStore> secrets_;
  // After the client: its windows go before the client they log in to.
  std::unique_ptr<MarketLogins> logins_;
  ItemEditorPanel* item_editor_ = nullptr;
  PictureWindows* picture_windows_ = nullptr;
  MainWindowServices services_;
  app::ShellSettings shell_;

  QToolBar* toolbar_ = nullptr;
  QWidget* list_region_ = nullptr;
  QTabWidget* editor_tabs_ = nullptr;
  QWidget* operation_bar_ = nullptr;
  QLabel* hint_label_ = nullptr;
  QLabel* status_part1_ = nullptr;
  QLabel* status_part2_ = nullptr;
  QLabel* backup_label_ = nullptr;
  std::unique_ptr<BackupCaption> backup_caption_;
  QWidget* loading_panel_ = nullptr;
  QWidget* notice_panel_ = nullptr;
  std::map<QString, QMenu*> menus_;
  std::unique_ptr<QMenu> tray_menu_;
  QTimer* notice_timer_ = nullptr;
  QTimer* backup_timer_ = nullptr;
  QTimer* hint_timer_ = nullptr;
  QTimer* effect_timer_ = nullptr;
  QTimer* picture_window_timer_ = nullptr;
  int effect_ticks_ = 0;
  QPointer<QWidget> collect_window_;
  // The parts; they go before the menus and regions they use.
  std::unique_ptr<PlacementKeeper> placement_;
  std::unique_ptr<EdgeHiding> edges_;
  std::unique_ptr<MainWindowTray> tray_part_;
  std::unique_ptr<MainWindowLoadStep> load_step_;
  // Ends.
  bool ending_ = false;
};

}  // namespace tavrilo::gui
