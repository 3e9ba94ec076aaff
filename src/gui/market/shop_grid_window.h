#pragma once
// What 窗口_店铺商品 and 窗口_批量限时折扣 share: the shop's items loaded on the window's
// worker into a thumbnail grid, a log box, the load, stop and batch buttons, the batch's
// reports to the cells, and the close guard that keeps the window open while items or
// pictures load. A window of this kind builds its own controls and says how its items are
// loaded and what its batch does.

#include "gui/market/shop_window_common.h"
#include "market/shelf_actions.h"

#include <QDialog>

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace tavrilo::gui {

class ShopGridWindow : public QDialog, private ThumbnailGridObserver {
  Q_OBJECT

 public:
  // The worker is stopped and joined before anything it reports to goes.
  ~ShopGridWindow() override;

  bool busy() const { return busy_; }
  ThumbnailGrid* grid() const { return grid_; }

 protected:
  // How the grid's "重新载入" fetches a picture again.
  using Fetch = std::function<picture::Bytes(const std::string& address)> ShopWindowServices::*;
  using BatchApply =
      std::function<void(const std::vector<std::string>& ids, market::BatchObserver& observer, std::stop_token stop)>;

  ShopGridWindow(ShopWindowServices services, const char16_t* object_name, QSize size, Fetch reload_fetch,
                 QWidget* parent);

  // Once the controls are built: the caption, the collection window hidden, the main
  // window no longer on top.
  void opened(std::string_view gbk_caption);
  void grid_make(QWidget* group, QPoint place);
  QPlainTextEdit* log_make(QWidget* parent, const char16_t* name, QRect place);

  // Starts a load: the buttons off, a fresh stop, busy. `load` runs on the worker with the
  // load's stop (closing the window stops it too) and posts what it found.
  void load_run(std::function<void(std::stop_token stop)> load);
  // The loaded items into the grid; none: `none_text` told and the load is over.
  void load_show(std::vector<ThumbnailEntry> entries, std::string_view none_text);
  void load_finished();
  // The menu's 刷新: refused while a load or a batch runs.
  void refresh();
  // 按钮_停止加载图片: the item load or the picture load, each after asking.
  void stop();
  // False (and the seller told why) while items or pictures load.
  bool can_close();
  // The batch over the ticked cells, whose items `item_ids` lists by cell; `apply` runs on
  // the worker. Only the cells the back-end carried out are unticked and disabled.
  void batch_run(const std::vector<std::string>& item_ids, BatchApply apply);

  // A load as the load button starts it.
  virtual void load_again() = 0;
  virtual bool items_empty() const = 0;

  void closeEvent(QCloseEvent* event) override;
  void reject() override;

  ShopWindowServices services_;
  market::ItemsLoading loading_;
  std::stop_source items_stop_;  // items_loading_stop of the load in progress
  bool busy_ = false;

  QPushButton* load_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* batch_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  ThumbnailGrid* grid_ = nullptr;

  ShopWorker worker_{this};

 private:
  class BatchReporter;
  void grid_log_line(const std::string& gbk_text) override;
  void grid_loading_ended(bool stopped) override;
  void grid_reload_cell(int cell) override;
  void grid_refresh() override;

  Fetch reload_fetch_;
};

}  // namespace tavrilo::gui
