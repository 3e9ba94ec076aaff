#pragma once
// 窗口_发布商品: the publishing list, its log, the publishing options and the start and
// stop buttons. The window reads its controls, hands the work to market::PublishWorker
// and shows what the worker reports. The worker reports through an observer that only
// posts to this window's thread; it never touches a widget, and the window never waits
// for the GUI thread from the worker's side, so stopping (which joins the worker) cannot
// deadlock.
//
// Order on opening: the options are loaded, then the list is filled, then publishing may
// start (by itself for a one-key move, else with 按钮_开始发布, which stays disabled until
// then). One worker per window and one window at a time (PublishWindowHost).

#include "items/item_store.h"
#include "items/publish_record.h"
#include "market/category_schema.h"
#include "market/discount_activities.h"
#include "market/market_session.h"
#include "market/publish_context.h"
#include "market/publish_options.h"
#include "platform/clock.h"
#include "platform/hosts.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstddef>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace tavrilo::market {
class MarketPublishing;
class PublishWorker;
}

namespace tavrilo::gui {

// What the publishing window works with. The references outlive every window.
struct PublishWindowServices {
  items::ItemStore& store;
  market::MarketBackend& backend;  // its config() is Config.ini
  market::CategoryChoice& choice;  // the main window's category
  const market::DiscountActivities& activities;  // the program's one activity choice
  const platform::Hosts& hosts;
  const platform::Clock& clock;
  platform::Random& random;
  // The worker's waits (the interval, the anti-merge countdown); tests give one that
  // does not sleep.
  market::PublishWait wait = market::publish_sleep_wait();
  // Column 1 of a row of the main list 超级列表框_商品列表, on the GUI thread. It is carried
  // there by the window's main window (when it has one), so it may run after the
  // publishing window is gone, as long as the main window lives.
  std::function<void(std::size_t main_row, const QString& status)> main_row_status;
  // 窗口_采集商品, hidden when the publishing window opens; may give nullptr.
  std::function<QWidget*()> collect_window;
  // How long an item save may go unanswered before it counts as unanswered.
  std::chrono::milliseconds save_timeout{60000};
  // What is known of earlier saves (the program's publish record); nullptr keeps nothing.
  items::PublishRecord* publish_record = nullptr;
  // What a row of the main list shows in column 1 now, on the GUI thread; may be empty.
  std::function<QString(std::size_t main_row)> main_row_status_of = {};
};

class PublishWindow final : public QDialog {
  Q_OBJECT

 public:
  // `main_window` (may be nullptr) is minimised when the window opens.
  PublishWindow(PublishWindowServices services, bool move_mode, QWidget* main_window);
  // publish_stop, then the window is gone (PublishWindowHost clears publish_window_open).
  ~PublishWindow() override;

  // publish_window_init: skin, the collection window hidden, the main window minimised,
  // the options loaded, the list filled; then a one-key move starts publishing, else the
  // start button is enabled.
  void publish_window_init();
  // Options into the boxes, as Config.ini holds them now.
  void publish_settings_load();
  // 按钮_开始发布 and 按钮_停止发布.
  void publish_start();
  void publish_stop();

  bool move_mode() const { return move_mode_; }
  bool publishing() const;
  // True once the options are loaded and the list filled.
  bool ready() const { return ready_; }
  // The worker's own view of the rows (tests).
  market::PublishWorker& worker() { return *worker_; }

  // The list's right button at a position of its viewport: current_item_id from the row
  // there, then the menu "发布的商品".
  void list_right_click(const QPoint& viewport_position);
  const std::string& current_item_id() const { return current_item_id_; }
  void open_item();
  void open_edit_page();

 private:
  class Reporter;
  friend class Reporter;

  void build();
  void options_show(const market::PublishOptions& options);
  void option_clicked(QCheckBox* box, bool ticked);
  void interval_edited();
  void list_fill();
  // What the worker reports, on the GUI thread.
  void log_append(const std::string& gbk_text);
  void log_clear();
  void held_line_show(std::size_t row, const std::string& gbk_text);
  // The row is held no more: its line leaves the log.
  void held_line_drop(std::size_t row);
  void row_status_show(std::size_t row, const std::string& gbk_text);
  void start_button_show(const std::string& caption, bool enabled);

  PublishWindowServices services_;
  const bool move_mode_;
  QPointer<QWidget> main_window_;
  bool ready_ = false;
  bool loading_ = false;  // the loader is writing the boxes
  std::string current_item_id_;
  // The lines of the rows held now, by row, with the status each was held with: the log
  // keeps them through its emptying before each item, so that every held row is read whole
  // there, until the row moves on.
  struct HeldLine {
    QString status;
    QString line;
  };
  std::map<std::size_t, HeldLine> held_lines_;

  QTreeWidget* list_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QCheckBox* white_edge_ = nullptr;
  QCheckBox* anti_merge_ = nullptr;
  QCheckBox* list_after_ = nullptr;
  QCheckBox* discount_after_ = nullptr;
  QCheckBox* republish_ = nullptr;
  QCheckBox* done_message_ = nullptr;
  QLineEdit* interval_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* countdown_ = nullptr;
  QMenu* menu_ = nullptr;

  // Destroyed first: the worker is stopped and joined before the services, the reporter
  // and the widgets it posts to go.
  std::unique_ptr<Reporter> reporter_;
  std::unique_ptr<market::MarketPublishing> publishing_;
  std::unique_ptr<market::PublishWorker> worker_;
};

// Opens 窗口_发布商品 and keeps at most one of them: the main window's 发布商品 (the rows
// chosen in the main list) and the one-key move's hand-over (the move queue, publishing
// at once) both come here.
class PublishWindowHost {
 public:
  PublishWindowHost(PublishWindowServices services, QWidget* main_window);
  // Closes an open window (stopping its publication).
  ~PublishWindowHost();
  PublishWindowHost(const PublishWindowHost&) = delete;
  PublishWindowHost& operator=(const PublishWindowHost&) = delete;

  // Opens the window, modal to the main window, without blocking the caller. False when one is
  // open already: that one is brought forward and nothing else changes.
  bool open(bool move_mode);
  // The exit's stop: the open window's publication stops.
  void publish_stop();
  // publish_window_open: true from the window's creation until it is destroyed; read from
  // any thread (automatic backups, the collection window's move check).
  bool window_open() const { return *open_; }
  // Whether a one-key move must wait: publishing runs or the window is open.
  bool publishing_busy() const { return window_open(); }
  // The same flag, for readers that may outlive the host.
  PublishWindow* window() const { return window_; }

 private:
  PublishWindowServices services_;
  QPointer<QWidget> main_window_;
  QPointer<PublishWindow> window_;
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(false);
};

class MainWindow;

// Lends the host to the main window: the toolbar's 发布商品 opens the window for the rows
// it chose, the tray's 退出 stops publishing, and automatic backups wait while the window
// is open.
void publish_window_install(MainWindow& main_window, PublishWindowHost& host);

// The program's host, made from the main window's parts (the item store, the marketplace
// client, the item list) and lent to it as above and to the editor's 保存发布. Nothing
// when the main window has no item area. The host must go before the main window.
// `wait` makes the worker's pauses (the interval between items, the upload pauses).
// `save_timeout` bounds the wait for an item save's answer.
std::unique_ptr<PublishWindowHost> publish_window_attach(MainWindow& main_window,
                                                         market::PublishWait wait = market::publish_sleep_wait(),
                                                         std::chrono::milliseconds save_timeout = std::chrono::seconds(60));

}  // namespace tavrilo::gui
