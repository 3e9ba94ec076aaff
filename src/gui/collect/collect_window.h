#pragma once
// 窗口_采集商品: the small window in which the seller enters item addresses and starts a
// collect, a one-key move or a picture download, with the collection settings on its
// fourth tab and the buttons that open the source-site login window. It lives from the
// main window's creation to the end of the program; closing it only hides it.
//
// The runs work on the one collection worker (collect/collect_run.h): the window reads its
// boxes when a run starts and the worker reports back through the window's observer,
// which posts every report to the GUI thread; the worker never touches a widget. While a
// run works the three start buttons are disabled, so one worker runs at a time. Hiding the
// window asks the run to stop and waits for it to end between two steps, processing
// events meanwhile (the run may be showing a message box).

#include "app/application.h"
#include "collect/collect_run.h"
#include "collect/move_run.h"
#include "items/category_mapper.h"
#include "items/editor_snapshot.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace tavrilo::gui {

class CollectSettingsPanel;

// What the window works with beyond the application object. Everything outlives it.
struct CollectWindowServices {
  explicit CollectWindowServices(app::Application& application) : app(application) {}

  app::Application& app;
  // The record builders' market side; none: no category is chosen.
  items::CategoryMapper* mapper = nullptr;
  // The main window's item editor, read on the GUI thread only (the window hands workers
  // a copy); none: an empty editor.
  items::EditorSnapshotSource* editor = nullptr;
  // The main window (for 按钮_显示采集窗口 and 按钮_隐藏采集窗口); may give none.
  std::function<QWidget*()> main_window;
  // Brings the main window back where it stood and as it was (maximised, from the tray, from
  // a screen edge), with the windows it owns above it; none: it is only restored.
  std::function<void()> main_window_bring_back;
  // item_editor_clear on the main window, before a move of several items.
  std::function<void()> item_editor_clear;
  // Empties the main window's 编辑框_尺码说明 after a collect of several items.
  std::function<void()> size_notes_clear;
  // A line of the collection log (GBK): a line that could not be collected.
  std::function<void(const std::string&)> log_line;
  // Whether publishing runs or 窗口_发布商品 is open: a move is refused meanwhile.
  std::function<bool()> publishing_busy;
  // Opens 窗口_发布商品 modally over the main window with the move's first `count` records.
  std::function<void(std::size_t count)> open_publish_window;
  // Before a collect or a move: has the category chosen in the main window loaded (its
  // schema too) as "一键搬家" does; gives nothing when it is ready, else the refusal to
  // show. None: ready.
  std::function<std::optional<std::string>()> category_ready;
};

class CollectWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CollectWindow(CollectWindowServices services, QWidget* parent = nullptr);
  // Stops a run in progress and waits for it.
  ~CollectWindow() override;

  // ---- handlers ----
  // collect_window_hide: the start buttons restored, the progress emptied, the window
  // hidden, then the run stopped and waited for.
  void collect_window_hide();
  // collect_settings_load: the settings in force, the window's transparency and the start
  // buttons of the only-download mode.
  void collect_settings_load();
  void collect_urls_import();   // 按钮_导入网址数据
  void urls_paste();            // 按钮7
  void urls_clear();            // 按钮_清空网址
  void collect_start();         // 按钮_采集商品
  void move_start();            // 按钮_一键搬家
  void download_start();        // 按钮_下载图片
  void unified_info_click();    // 选择框_统一信息
  void move_timer_tick();       // 时钟_开始一键搬家吗
  void main_window_show();      // 按钮_显示采集窗口
  void main_window_minimise();  // 按钮_隐藏采集窗口
  // 按钮_重试失败: the addresses that gave no item in the last run go to the second tab
  // and the run of the same kind starts again with them.
  void failed_retry();
  // 按钮_淘宝, 按钮_阿里, 按钮_天猫: the login window for site 0, 1 or 2, modal.
  void source_login_open(int source_login_site);

  // Asks a run in progress to stop and waits until it has ended, processing events.
  void stop_worker();
  // The program's end: asks the run to stop and waits, processing events, until it has
  // ended or `limit` has passed. A run still going then is one waiting for something the
  // caller's own frame holds (a message box opened below it), not one writing a file, and
  // the process may end without it: false then.
  bool stop_worker_before_exit(std::chrono::milliseconds limit);
  bool worker_running() const { return worker_.running(); }

  // What the publishing window reads of the last run.
  std::atomic<int>& move_mode() { return move_mode_; }
  collect::MoveHandOver& move_hand_over() { return hand_over_; }
  app::CollectSettings settings_in_force() const;
  CollectSettingsPanel* settings_panel() const { return settings_; }

  // Makes 窗口_货源登录 for a site; tests replace it (the browser must not leave the
  // machine in a test).
  std::function<QDialog*(int source_login_site, QWidget* parent)> make_source_login;
  // The file-open dialog of the address import (通用对话框1): the chosen file, or empty.
  std::function<QString()> choose_import_file;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class Observer;
  class EditorCopy;
  class NoCategory;
  class Publishing;
  struct Run;

  void build();
  // The category check of a collect or move start; false after showing its refusal.
  bool category_ready();
  collect::CollectRunInput read_input() const;
  // A fresh run context; false while the worker still runs.
  bool prepare_run();
  // Starts `body` on the worker; the window hears when it has ended.
  bool start_run(std::function<void(std::stop_token)> body);
  void run_ended();
  void update_start_buttons();
  void start_buttons_restore();
  QPushButton* button_of(collect::CollectMode mode) const;

  // ---- what the observer shows, on the GUI thread ----
  void show_button_caption(collect::CollectMode mode, const std::string& text);
  void show_busy(bool busy);
  void show_label(const std::string& text);
  void show_panel(bool visible);
  void show_queue_tab_caption(const std::string& text);
  void queue_echo_clear();
  void queue_echo_append(const std::string& text);
  void source_login_for_worker(int site, const std::shared_ptr<std::promise<void>>& closed);
  void run_log_start(collect::CollectMode mode);
  void run_log_failed(const std::string& line, const std::string& text);
  void run_log_finish(const std::string& text);
  void run_log_append(const std::string& text);

  CollectWindowServices services_;
  std::unique_ptr<Observer> observer_;
  std::unique_ptr<EditorCopy> editor_copy_;
  std::unique_ptr<NoCategory> no_category_;
  std::unique_ptr<Publishing> publishing_;

  QTabWidget* tabs_ = nullptr;
  QLineEdit* single_box_ = nullptr;
  QPlainTextEdit* multi_box_ = nullptr;
  QPlainTextEdit* queue_box_ = nullptr;
  // The run log: every line that gave no item and each run's summary, kept until the next
  // run starts; the failed lines wait there for 按钮_重试失败.
  QPlainTextEdit* run_log_ = nullptr;
  QPushButton* retry_button_ = nullptr;
  std::vector<std::string> failed_lines_;
  collect::CollectMode failed_mode_ = collect::CollectMode::Collect;
  QCheckBox* unified_box_ = nullptr;
  CollectSettingsPanel* settings_ = nullptr;
  QPushButton* move_button_ = nullptr;
  QPushButton* collect_button_ = nullptr;
  QPushButton* download_button_ = nullptr;
  QWidget* loading_panel_ = nullptr;
  QLabel* progress_label_ = nullptr;
  QTimer* move_timer_ = nullptr;
  QPointer<QDialog> worker_login_;

  collect::CollectionWorker worker_;
  collect::MoveHandOver hand_over_;
  std::atomic<int> move_mode_{0};
  std::unique_ptr<Run> run_;
  // Set while the window waits for the worker to stop: the worker's questions get their
  // empty answers at once.
  std::atomic<bool> stopping_{false};
  bool busy_ = false;
  bool only_download_ = false;
  std::optional<std::stop_callback<std::function<void()>>> on_program_end_;
};

}  // namespace tavrilo::gui
