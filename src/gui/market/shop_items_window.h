#pragma once
// 窗口_店铺商品: the shop's items on sale or in the warehouse for a range of list pages, as
// a thumbnail grid; the ticked items are put on sale, taken off sale or deleted in one
// batch. The goods list and the batch run on the window's worker; the grid loads the
// thumbnails on its own loader. Every action is logged with its real outcome, and only the
// cells whose action the back-end carried out are unticked and disabled.

#include "gui/market/shop_window_common.h"
#include "market/shelf_actions.h"

#include <QDialog>

#include <stop_token>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tavrilo::gui {

class ShopItemsWindow final : public QDialog, private ThumbnailGridObserver {
  Q_OBJECT

 public:
  explicit ShopItemsWindow(ShopWindowServices services, QWidget* parent = nullptr);
  // The worker is stopped and joined before anything it reports to goes.
  ~ShopItemsWindow() override;

  // 按钮_管理商品_加载商品: the session check, the grid prepared, then the load.
  void load_clicked();
  // The menu's 刷新: refused while a load or a batch runs.
  void shop_items_refresh();
  // 按钮_停止加载图片.
  void stop_clicked();
  // 按钮_下载选中图片 (批量处理).
  void shop_items_batch_apply();
  // The close guard: false (and the seller told why) while items or pictures load.
  bool shop_window_can_close();

  bool busy() const { return shop_items_busy_; }
  ThumbnailGrid* grid() const { return grid_; }
  const market::GoodsListPage& items() const { return items_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  class BatchReporter;
  void build();
  void shop_items_load();
  void items_loaded(market::GoodsListPage lists);
  void load_finished();
  // ThumbnailGridObserver
  void grid_log_line(const std::string& gbk_text) override;
  void grid_loading_ended(bool stopped) override;
  void grid_reload_cell(int cell) override;
  void grid_refresh() override;

  ShopWindowServices services_;
  market::GoodsListPage items_;  // shop_item_ids, shop_item_titles, shop_item_pictures
  market::ItemsLoading loading_;
  std::stop_source items_stop_;  // items_loading_stop of the load in progress
  bool shop_items_busy_ = false;

  QRadioButton* warehouse_ = nullptr;
  QRadioButton* on_sale_ = nullptr;
  QLineEdit* first_page_ = nullptr;
  QLineEdit* last_page_ = nullptr;
  QPushButton* load_ = nullptr;
  QPushButton* stop_ = nullptr;
  QRadioButton* list_action_ = nullptr;
  QRadioButton* unlist_action_ = nullptr;
  QRadioButton* delete_action_ = nullptr;
  QPushButton* batch_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  ThumbnailGrid* grid_ = nullptr;

  ShopWorker worker_{this};
};

}  // namespace tavrilo::gui
