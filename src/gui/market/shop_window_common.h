#pragma once
// What the shop windows share: the services the main window lends them, the worker that
// runs their back-end requests off the GUI thread, and the grid options of a shop grid.
//
// The windows of the shop (窗口_店铺商品, 窗口_批量限时折扣, 窗口_去除重复商品) read their
// controls on the GUI thread, hand the requests to one worker of their own and show what
// it posts back. A worker never touches a widget; its reports are queued to the window
// and dropped once the window is gone. Closing a window asks its worker to stop and waits
// for the request in progress, so nothing runs on for a closed window.

#include "gui/picture/thumbnail_grid.h"
#include "items/publish_record.h"
#include "market/discount_activities.h"
#include "market/market_session.h"
#include "platform/clock.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

class QPlainTextEdit;
class QRadioButton;
class QWidget;

namespace tavrilo::gui {

struct ShopWindowServices {
  market::MarketBackend& backend;
  market::DiscountActivities& activities;  // the program's one activity choice
  PictureLoadingFlags& picture_flags;      // shared with every thumbnail grid
  std::shared_ptr<ThumbnailSource> thumbnails;
  // market_session_check, not quiet: false when the seller is not logged in (the check has
  // told the seller and opened 窗口_登录美丽说).
  std::function<bool()> session_check = {};
  // 窗口_登录美丽说 and 窗口_登录后台, modal.
  std::function<void()> open_login_window = {};
  std::function<void()> open_backend_login_window = {};
  // A picture's bytes as they are, for the grid's "重新载入": through 网页_访问 (the shop
  // items window) or with a plain GET without the program's headers (the discount window).
  std::function<picture::Bytes(const std::string& address)> fetch_picture = {};
  std::function<picture::Bytes(const std::string& address)> fetch_picture_plain = {};
  // 窗口_采集商品 (hidden when a shop window opens) and 窗口_主界面; either may give nullptr.
  std::function<QWidget*()> collect_window = {};
  std::function<QWidget*()> main_window = {};
  std::string support_contact = {};  // GBK, at the end of the captions
  // The program's publish record, which the shop items window tells what its loads show and
  // what its batches did (none: nothing is told), and the clock of those moves.
  items::PublishRecord* publish_record = nullptr;
  const platform::Clock* clock = nullptr;  // the system clock when none
};

// The opening steps every shop window shares: the collection window hidden while `window`
// is open, the main window no longer on top.
void shop_window_opening(QWidget* window, const ShopWindowServices& services);

// The caption of a shop window: its own text, then the support contact.
QString shop_window_caption(std::string_view gbk_caption, const ShopWindowServices& services);

// Makes the radio buttons one exclusive group of their own. Radio buttons that only share
// a parent would also see those of a canvas inside that parent as their group.
void shop_radio_group(QObject* owner, std::initializer_list<QRadioButton*> radios);
// Sets a radio button of such a group, which may also be unchecked here.
void shop_radio_set(QRadioButton* radio, bool checked, bool enabled);

// Appends one line and its CR LF to a log box, keeping the view at the end.
void shop_log_append(QPlainTextEdit* log, const std::string& gbk_line);

// The grid options of the shop windows: lines "正在加载第i/n个商品", no message of the
// grid's own for an empty load, handled cells not picked again, "重新载入" and "刷新",
// and no menu while `busy` says a load or a batch runs.
ThumbnailGridOptions shop_grid_options(std::function<bool()> busy);

// One worker at a time for a window's back-end requests.
class ShopWorker {
 public:
  explicit ShopWorker(QObject* window) : window_(window) {}
  ~ShopWorker() { stop_and_join(); }
  ShopWorker(const ShopWorker&) = delete;
  ShopWorker& operator=(const ShopWorker&) = delete;

  // Runs `work` on a new thread (an earlier, finished one is joined first); `done` runs on
  // the window's thread after everything the work posted.
  void start(std::function<void(std::stop_token)> work, std::function<void()> done = {});
  // From start until `done` has run (GUI thread).
  bool running() const { return running_; }
  void request_stop() { thread_.request_stop(); }
  void stop_and_join();

  // Queues `apply` to the window's thread; dropped when the window is gone by then.
  template <class F>
  void post(F&& apply) const {
    QMetaObject::invokeMethod(window_, std::forward<F>(apply), Qt::QueuedConnection);
  }

 private:
  QObject* window_;
  std::jthread thread_;
  bool running_ = false;
};

}  // namespace tavrilo::gui
