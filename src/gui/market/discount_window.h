#pragma once
// 窗口_批量限时折扣: the seller picks a discount activity, loads the shop's items that are
// not in it (未打折的) or those taking part (打折中的) into a thumbnail grid, ticks items
// and adds them to the activity or removes them in one batch. The item query and the
// batch run on the window's worker; every item's log line tells what the back-end did,
// and only the cells it carried out are unticked and disabled.

#include "gui/market/shop_grid_window.h"
#include "market/discount_activities.h"

class QComboBox;
class QPushButton;
class QRadioButton;

namespace tavrilo::gui {

class DiscountWindow final : public ShopGridWindow {
  Q_OBJECT

 public:
  explicit DiscountWindow(ShopWindowServices services, QWidget* parent = nullptr);

  // 按钮_加载活动 and the list-item choice of 组合框_活动名称.
  void activities_reload();
  void activity_selected(int index);
  // 按钮_创建活动: the back-end's activity page in the browser.
  void create_activity();
  // 按钮_限时折扣_加载商品 (discount_items_load_start).
  void discount_items_load_start();
  // The menu's 刷新.
  void discount_items_refresh() { refresh(); }
  // 按钮_批量设置.
  void discount_batch_apply();
  // 按钮_停止加载图片.
  void discount_items_stop() { stop(); }
  bool discount_window_can_close() { return can_close(); }

  const market::DiscountItems& items() const { return items_; }

 private:
  void build();
  void combo_show();
  void items_loaded(market::DiscountItems items);
  void load_again() override { discount_items_load_start(); }
  bool items_empty() const override { return items_.discount_item_pictures.empty(); }

  market::ActivityCombo combo_;
  market::DiscountItems items_;  // discount_item_ids, discount_item_names, discount_item_pictures

  QComboBox* activity_box_ = nullptr;
  QPushButton* load_activities_ = nullptr;
  QPushButton* create_activity_ = nullptr;
  QRadioButton* not_discounted_ = nullptr;
  QRadioButton* discounted_ = nullptr;
  QRadioButton* add_action_ = nullptr;
  QRadioButton* remove_action_ = nullptr;
};

}  // namespace tavrilo::gui
