#pragma once
// 窗口_批量编辑商品: one kind of batch edit (title, subtitle, description, price, stock,
// item code or other fields) over the rows selected in the main list. The window reads
// its boxes into an items::BatchEditForm and calls items::batch_edit_apply on the GUI
// thread; the rules (checks, backup, field changes) are the core's.

#include "items/batch_edit.h"
#include "items/item_store.h"

#include <QDialog>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavrilo::items {
class BackupService;
}

namespace tavrilo::gui {

struct BatchEditWindowServices {
  items::ItemStore& store;
  items::BackupService& backups;
  // The rows selected in 超级列表框_商品列表 (from 0), read when the edit is applied.
  std::function<std::vector<std::size_t>()> selected_rows;
  // Kind 5: fills the values of the ticked boxes from the main window's editor (running
  // freight_template_select first when 选择框_运费模板 is ticked); the tick flags are set.
  std::function<void(items::BatchOtherFields& fields)> editor_values;
  // After an applied edit: the main list shown anew, its selection gone.
  std::function<void()> list_redraw;
  // 窗口_采集商品, hidden when the window opens; may give nullptr.
  std::function<QWidget*()> collect_window;
};

class BatchEditWindow final : public QDialog {
  Q_OBJECT

 public:
  // `main_window` (may be nullptr) owns the window and is brought back by 按钮_显示主界面.
  BatchEditWindow(BatchEditWindowServices services, int kind, QWidget* main_window);

  int kind() const { return kind_; }
  // price_rounding: 0 two decimals, 1 whole yuan, 2 one decimal.
  int price_rounding() const { return rounding_.value(); }

  // 按钮_批量编辑: builds the changes from the boxes and applies them to the selected rows.
  void batch_edit_apply();
  // 按钮_清空重选.
  void clear_and_reselect();
  // 按钮_显示主界面.
  void show_main_window();

 private:
  void build();
  void batch_edit_layout(int kind);
  items::BatchEditForm form() const;
  void rounding_clicked();

  BatchEditWindowServices services_;
  const int kind_;
  QPointer<QWidget> main_window_;
  items::PriceRoundingBoxes rounding_;

  QGroupBox* title_group_ = nullptr;
  QGroupBox* price_group_ = nullptr;
  QGroupBox* other_group_ = nullptr;
  QRadioButton* add_ = nullptr;
  QRadioButton* replace_ = nullptr;
  QRadioButton* replace_all_ = nullptr;
  QCheckBox* prefix_box_ = nullptr;
  QCheckBox* suffix_box_ = nullptr;
  QLineEdit* prefix_ = nullptr;
  QLineEdit* suffix_ = nullptr;
  QLineEdit* find_ = nullptr;
  QLineEdit* replacement_ = nullptr;
  QLineEdit* replace_all_text_ = nullptr;
  QRadioButton* new_value_ = nullptr;
  QRadioButton* formula_ = nullptr;
  QLineEdit* new_price_ = nullptr;
  QComboBox* operator_ = nullptr;
  QLineEdit* operand_ = nullptr;
  QLabel* start_code_label_ = nullptr;
  QLineEdit* start_code_ = nullptr;
  QWidget* rounding_panel_ = nullptr;
  QCheckBox* jiao_ = nullptr;
  QCheckBox* yuan_ = nullptr;
  std::vector<QCheckBox*> other_boxes_;
  QPushButton* apply_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* show_main_ = nullptr;
};

// batch_edit_open's window side: the window of a kind, opened anew each time (an earlier
// one goes), not modal. The caller has checked the selection (batch_edit_open_check) and,
// for 其他, cleared the editor.
class BatchEditWindowHost {
 public:
  BatchEditWindowHost(BatchEditWindowServices services, QWidget* main_window);
  ~BatchEditWindowHost();
  BatchEditWindowHost(const BatchEditWindowHost&) = delete;
  BatchEditWindowHost& operator=(const BatchEditWindowHost&) = delete;

  void open(int kind);
  BatchEditWindow* window() const { return window_; }

 private:
  BatchEditWindowServices services_;
  QPointer<QWidget> main_window_;
  QPointer<BatchEditWindow> window_;
};

class MainWindow;

// The program's host, made from the main window's parts (the item store, its backups, the
// item list and editor, the marketplace client) and lent to the item list's 批量编辑
// entries. Nothing when the main window has no item area. The host must go before the
// main window.
std::unique_ptr<BatchEditWindowHost> batch_edit_window_attach(MainWindow& main_window);

}  // namespace tavrilo::gui
