#pragma once
// 窗口_去除重复商品: finds items of the shop that share a title or a main picture, lists
// each pair with both items' sales and likes and an advice, and can delete one item of
// each proven pair by the rule its check box states. The run goes on the window's worker;
// 停止 and closing the window end it after the item in progress, and nothing of it reaches
// a closed window. The pop-up menu opens, deletes or takes off sale either item of a pair
// and logs what the back-end did.

#include "gui/market/shop_window_common.h"
#include "market/shop_duplicates.h"

#include <QDialog>

#include <atomic>

class QCheckBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace tavrilo::gui {

class DuplicatesWindow final : public QDialog {
  Q_OBJECT

 public:
  explicit DuplicatesWindow(ShopWindowServices services, QWidget* parent = nullptr);
  ~DuplicatesWindow() override;

  // 按钮_开始检查重复商品 (duplicates_check) and 按钮_停止检查重复铺货.
  void duplicates_check_start();
  void duplicates_stop();
  bool running() const { return worker_.running(); }

  // A right click on the list: the selected row, then the menu 检查重复商品 at `global`.
  void list_right_click(const QPoint& global);
  int menu_row() const { return duplicates_menu_row_; }
  QMenu* menu() const { return menu_; }

  // The menu's items on duplicates_menu_row.
  void open_both();
  void delete_item(int which);
  void unlist_item(int which);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class Reporter;
  void build();
  void row_append(const market::DuplicateRow& row);
  void run_ended();
  std::string row_item(int which) const;

  ShopWindowServices services_;
  std::atomic<bool> auto_delete_{false};
  int duplicates_menu_row_ = -1;

  QPlainTextEdit* log_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QCheckBox* auto_delete_box_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QMenu* menu_ = nullptr;

  ShopWorker worker_{this};
};

}  // namespace tavrilo::gui
