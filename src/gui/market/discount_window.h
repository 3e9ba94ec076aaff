#pragma once
// 窗口_批量限时折扣: the seller picks a discount activity, loads the shop's items that are
// not in it (未打折的) or those taking part (打折中的) into a thumbnail grid, ticks items
// and adds them to the activity or removes them in one batch. The item query and the
// batch run on the window's worker; every item's log line tells what the back-end did,
// and only the cells it carried out are unticked and disabled.

#include "gui/market/shop_window_common.h"
#include "market/discount_activities.h"

#include <QDialog>

#include <stop_token>
#include <vector>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tavrilo::gui {

class DiscountWindow final : public QDialog, private ThumbnailGridObserver {
  Q_OBJECT

 public:
  explicit DiscountWindow(ShopWindowServices services, QWidget* parent = nullptr);
  ~DiscountWindow() override;

  // 按钮_加载活动 and the list-item choice of 组合框_活动名称.
  void activities_reload();
  void activity_selected(int index);
  // 按钮_创建活动: the back-end's activity page in the browser.
  void create_activity();
  // 按钮_限时折扣_加载商品 (discount_items_load_start).
  void discount_items_load_start();
  // The menu's 刷新.
  void discount_items_refresh();
  // 按钮_批量设置.
  void discount_batch_apply();
  // 按钮_停止加载图片.
  void discount_items_stop();
  bool discount_window_can_close();

  bool busy() const { return discount_items_busy_; }
  ThumbnailGrid* grid() const { return grid_; }
  const market::DiscountItems& items() const { return items_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  class BatchReporter;
  void build();
  void combo_show();
  void items_loaded(market::DiscountItems items);
  void load_finished();
  void grid_log_line(const std::string& gbk_text) override;
  void grid_loading_ended(bool stopped) override;
  void grid_reload_cell(int cell) override;
  void grid_refresh() override;

  ShopWindowServices services_;
  market::ActivityCombo combo_;
  market::DiscountItems items_;  // discount_item_ids, discount_item_names, discount_item_pictures
  market::ItemsLoading loading_;
  std::stop_source items_stop_;
  bool discount_items_busy_ = false;

  QComboBox* activity_box_ = nullptr;
  QPushButton* load_activities_ = nullptr;
  QPushButton* create_activity_ = nullptr;
  QRadioButton* not_discounted_ = nullptr;
  QRadioButton* discounted_ = nullptr;
  QPushButton* load_ = nullptr;
  QPushButton* stop_ = nullptr;
  QRadioButton* add_action_ = nullptr;
  QRadioButton* remove_action_ = nullptr;
  QPushButton* batch_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  ThumbnailGrid* grid_ = nullptr;

  ShopWorker worker_{this};
};

}  // namespace tavrilo::gui
