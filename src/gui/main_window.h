#pragma once
// 窗口_主界面: the program's home. One class, its parts kept in files of one concern each:
//
//   main_window.cpp              the frame: regions, menus, timers, the backup time, the
//                                collection window
//   main_window_toolbar.cpp      工具条_顶部 and its dispatch
//   main_window_item_area.cpp    the item list, the editor and the marketplace controls
//   main_window_load_step.cpp    the load step: shell settings, tray, start-up import
//   main_window_notices.cpp      the hint label and the notices
//   main_window_placement.cpp    where the window stands, the size kept for the next start
//   main_window_tray.cpp         minimising (into the tray) and coming back as it was
//   main_window_edge_hiding.cpp  sliding out of sight at a screen edge and back
//   main_window_ends.cpp         closing the window, the tray's "退出"
//
// The item list, the editor and the picture tab fill the regions from their own files.

#include "app/load_step.h"
#include "app/main_window_shell.h"
#include "app/settings.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

  // ---- the load step, 时钟_载入数据 (main_window_load_step.cpp) ----
  // Steps the other parts add; they run in order before the loading panel goes.
  void add_load_step(std::function<void()> step) { load_steps_.push_back(std::move(step)); }
  void run_load_step();
  // What the load step set: today's folder name, the shell settings read, the tray's
  // balloon text.
  const app::LoadStepResult& load_result() const { return load_result_; }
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

  // ---- minimising, the tray (main_window_tray.cpp) ----
  void main_window_on_position_changed();
  void tray_menu_minimise();
  TrayIcon* tray() const { return tray_; }
  std::string tray_title() const;
  // Brings the window back from the tray (or from being minimised) where it was and as it
  // was (maximised, full screen), with the windows it owns above it: the tray's left click.
  void main_window_bring_back();

  // ---- edge hiding (main_window_edge_hiding.cpp) ----
  void main_window_edge_hide_tick();
  // Where the pointer is, in screen pixels; tests put it where they want it.
  std::function<QPoint()> pointer_position;
  // Brings a window hidden at a screen edge back whole onto the screen. Whoever stops
  // 时钟_靠侧边 (the login windows) calls it first: without the timer nothing would bring
  // the window back when the pointer touches its strip.
  Q_INVOKABLE void main_window_edge_hide_reveal();

  // ---- ends (main_window_ends.cpp) ----
  void tray_menu_exit();
  // Ends the process at once; tests replace it.
  std::function<void(int exit_code)> end_process;

 protected:
  void closeEvent(QCloseEvent* event) override;   // main_window_ends.cpp
  void changeEvent(QEvent* event) override;       // main_window_tray.cpp
  void moveEvent(QMoveEvent* event) override;     // main_window_placement.cpp
  void resizeEvent(QResizeEvent* event) override;  // main_window_placement.cpp

 private:
  // Periods and sizes that two of the files share.
  static constexpr int kHintMs = 10000;
  static constexpr int kEdgeMs = 100;
  static constexpr int kDefaultWidth = 1000;
  static constexpr int kDefaultHeight = 680;

  // The frame.
  void build_regions();
  void build_menus();
  void build_timers();
  // The toolbar's view of the window and the other subsystems.
  class Toolbar;
  // The load step's parts on this window.
  class LoadHooks;
  // The backup time, posted to 标签_备份时间.
  class BackupCaption;
  // Notices: 窗口_通知 as the program opens it.
  void notice_window_open();
  // Placement: the window's size kept in Config.ini for the next start: read once when
  // the window is made, written a moment after the seller resized or maximised it, and
  // on closing.
  void window_size_restore();
  void window_size_save();
  // Where the window stood: its frame, and its own area's top-left corner within it.
  struct KeptPlace {
    QRect frame;
    QPoint client;
  };
  // Keeps the place the window stands at now when it stands there whole, in the normal
  // state: after a change the window system told of, or one the program asked for.
  void kept_place_note(bool from_window_system);
  // The kept place, moved as little as needs be to stand whole on its screen's available
  // area (that screen may be smaller now); none when none was kept.
  std::optional<KeptPlace> kept_place_whole() const;
  // Once the window manager has mapped the window again: its frame to `place`, or where it
  // stands made whole when there is none.
  void kept_place_restore(const std::optional<KeptPlace>& place);
  // Tray: the modal windows it owns (the publishing window, the windows the toolbar
  // opens) come up above it, owned by it in the window manager's eyes: after it came back
  // from the tray or from being minimised, when the manager has it again.
  void owned_windows_come_up();
  // Edge hiding: the edge the window was slid out at, while it is hidden there.
  enum class EdgeSide { none, left, right, top };
  // 时钟_靠侧边 runs while the window is not minimised, when edge hiding is on.
  void edge_hide_timer_follow(bool minimised);
  bool edge_hidden_still(const QRect& frame, const QRect& area) const;
  bool edge_hide_pointer_over(const QRect& frame, const QRect& area, const QPoint& mouse) const;
  void edge_hide_come_back(const QRect& frame, const QRect& area);
  // Ends.
  void end_now();

  app::Application& app_;
  std::unique_ptr<market::MarketClient> market_;
  std::unique_ptr<platform::SecretStore> secrets_;
  // After the client: its windows go before the client they log in to.
  std::unique_ptr<MarketLogins> logins_;
  ItemEditorPanel* item_editor_ = nullptr;
  PictureWindows* picture_windows_ = nullptr;
  MainWindowServices services_;
  app::ShellSettings shell_;
  app::LoadStepResult load_result_;
  std::vector<std::function<void()>> load_steps_;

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
  QTimer* load_timer_ = nullptr;
  QTimer* notice_timer_ = nullptr;
  QTimer* backup_timer_ = nullptr;
  QTimer* hint_timer_ = nullptr;
  QTimer* edge_timer_ = nullptr;
  QTimer* effect_timer_ = nullptr;
  QTimer* picture_window_timer_ = nullptr;
  QTimer* window_size_timer_ = nullptr;
  int effect_ticks_ = 0;
  QPointer<QWidget> collect_window_;
  // Placement.
  app::WindowSize saved_size_;
  // The size it had when it last stood settled in the normal state: what the next start
  // opens with when it is maximised now.
  QSize normal_size_;
  // Where and how it stood before it was minimised (into the tray): the window manager
  // forgets both when it withdraws a window. The place follows every move, the window
  // manager's too, as long as the window stands whole on the screen: never a place it was
  // slid out of sight at, nor one the manager let it go partly off the screen.
  std::optional<KeptPlace> kept_place_;
  Qt::WindowStates kept_state_;
  // Tray.
  TrayIcon* tray_ = nullptr;
  // Edge hiding.
  EdgeSide edge_hidden_ = EdgeSide::none;
  // Ends.
  bool ending_ = false;
};

}  // namespace tavrilo::gui
