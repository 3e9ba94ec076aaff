#pragma once
// 窗口_店铺商品: the shop's items on sale or in the warehouse for a range of list pages, as
// a thumbnail grid; the ticked items are put on sale, taken off sale or deleted in one
// batch. The goods list and the batch run on the window's worker; the grid loads the
// thumbnails on its own loader. Every action is logged with its real outcome, and only the
// cells whose action the back-end carried out are unticked and disabled. The publish record
// hears what a load showed (each listing seen) and what a batch did (a listing deleted is
// gone, one moved is looked for in the list it went to), which publishing then asks.

#include "gui/market/shop_grid_window.h"
#include "market/shelf_actions.h"
#include "market/shelf_record_news.h"

class QLineEdit;
class QRadioButton;

namespace tavrilo::gui {

class ShopItemsWindow final : public ShopGridWindow {
  Q_OBJECT

 public:
  explicit ShopItemsWindow(ShopWindowServices services, QWidget* parent = nullptr);

  // 按钮_管理商品_加载商品: the session check, the grid prepared, then the load.
  void load_clicked();
  // The menu's 刷新: refused while a load or a batch runs.
  void shop_items_refresh() { refresh(); }
  // 按钮_停止加载图片.
  void stop_clicked() { stop(); }
  // 按钮_下载选中图片 (批量处理).
  void shop_items_batch_apply();
  // The close guard: false (and the seller told why) while items or pictures load.
  bool shop_window_can_close() { return can_close(); }

  const market::GoodsListPage& items() const { return items_; }

 private:
  void build();
  void shop_items_load();
  void items_loaded(market::GoodsListPage lists);
  void load_again() override { load_clicked(); }
  // What the publish record is told of this window's loads and batches.
  market::ShelfRecordNews record_news() const;
  bool items_empty() const override { return items_.pictures.empty(); }

  market::GoodsListPage items_;  // shop_item_ids, shop_item_titles, shop_item_pictures

  QRadioButton* warehouse_ = nullptr;
  QRadioButton* on_sale_ = nullptr;
  QLineEdit* first_page_ = nullptr;
  QLineEdit* last_page_ = nullptr;
  QRadioButton* list_action_ = nullptr;
  QRadioButton* unlist_action_ = nullptr;
  QRadioButton* delete_action_ = nullptr;
};

}  // namespace tavrilo::gui
