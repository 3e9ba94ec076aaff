#pragma once
// Batch editing: one or more field changes built from the batch edit window's boxes,
// applied to every record selected in the main list once a backup of the whole list has
// started.
// The window reads its controls into a BatchEditForm and calls batch_edit_apply; it holds
// no rule of its own.

#include "items/item_store.h"
#include "platform/seller_port.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

class BackupService;

// The kinds of batch edit, as the menu entries under 批量编辑 set them.
enum BatchEditKind : int {
  kBatchTitle = 0,
  kBatchSubtitle = 1,
  kBatchDescription = 2,
  kBatchPrice = 3,
  kBatchStock = 4,
  kBatchOther = 5,
  kBatchItemCode = 6,
};

// One change: field number, value, second value, mode (0..4), length limit in display
// units (0 none). Held as separate parts, so no typed text can shift them.
struct BatchEditOp {
  int field = 0;
  std::string value;
  std::string second;
  int mode = 0;
  int limit = 0;

  bool operator==(const BatchEditOp&) const = default;
};

// Kind 5 (其他): the ticked boxes of 分组框_其他 and the editor values they take. The window
// fills the computed texts with the editor's routines (shop categories, styles, property
// JSON with its elements suffix, the freight template after freight_template_select).
struct BatchOtherFields {
  bool 选择框_商品分类 = false;
  bool 选择框_商品货号 = false;
  bool 选择框_商品标签 = false;
  bool 选择框_尺码说明 = false;
  bool 选择框_产品介绍 = false;
  bool 选择框_店铺分类 = false;
  bool 选择框_商品款式 = false;
  bool 选择框_商品属性 = false;
  bool 选择框_商品尺码 = false;
  bool 选择框_商品颜色 = false;
  bool 选择框_运费模板 = false;

  std::vector<std::string> current_category;  // path, name, id
  std::string 编辑框_商品货号;
  std::string 编辑框_商品标签;
  std::string 编辑框_尺码说明;
  std::string 编辑框_产品介绍;
  std::string 编辑框_商品尺码;
  std::string 编辑框_商品颜色;
  std::string shop_categories_text;  // item_shop_categories_text
  std::string styles_text;           // item_styles_text
  std::string property_text;         // item_property_json + item_property_elements_suffix
  std::string property_refusal;      // why the property boxes cannot be taken; empty when they can
  std::string freight_template_id = "174";
};

// The boxes of 窗口_批量编辑商品, as typed.
struct BatchEditForm {
  // 分组框_标题类: 单选框_增加, else 单选框_替换, else 单选框_全部替换.
  bool 单选框_增加 = false;
  bool 单选框_替换 = false;
  bool 选择框_前缀 = false;
  bool 选择框_后缀 = false;
  std::string 编辑框_前缀;
  std::string 编辑框_后缀;
  std::string 编辑框_查找内容;
  std::string 编辑框_替换内容;
  std::string 编辑框_全部替换内容;

  // 分组框_价格类: 单选框_新的价格, else 单选框_新的公式.
  bool 单选框_新的价格 = false;
  std::string 编辑框_新价格;
  std::string 编辑框_加价值;
  std::string 编辑框_初始值;
  int 组合框_加减 = -1;  // selected entry: 0 加, 1 减, 2 乘, 3 除; -1 none

  // The two rounding boxes (PriceRoundingBoxes::value).
  int price_rounding = 0;

  BatchOtherFields other;
};

// The rounding boxes 选择框_批量编辑价格_四舍五入到角 and _到元: at most one is ticked; the
// rounding is 2 (one decimal) or 1 (whole yuan) while one is, else 0 (two decimals).
class PriceRoundingBoxes {
 public:
  void jiao_clicked(bool ticked);
  void yuan_clicked(bool ticked);
  int value() const { return value_; }
  bool jiao_ticked() const { return jiao_; }
  bool yuan_ticked() const { return yuan_; }

 private:
  int value_ = 0;
  bool jiao_ = false;
  bool yuan_ = false;
};

// The changes the form asks for, or the message that refuses them.
struct BatchEditOps {
  std::vector<BatchEditOp> ops;
  std::string message;  // empty when the form is complete
};

BatchEditOps batch_edit_ops(int kind, const BatchEditForm& form);

// The window while a batch applies: its progress (the caption of 按钮_批量编辑) and the
// seller who is shown the refusals and whose windows run between the turns of a batch.
class BatchEditObserver {
 public:
  virtual ~BatchEditObserver() = default;
  virtual void button_caption(const std::string& caption) = 0;
  virtual platform::SellerPort& seller() = 0;
};

inline constexpr std::string_view kCaptionBackingUp = "正在备份数据";
inline constexpr std::string_view kCaptionEditing = "正在批量编辑";
inline constexpr std::string_view kCaptionIdle = "批量编辑";
inline constexpr std::string_view kSelectionWrong = "选择的商品数据有误，请重新打开软件再试";
inline constexpr std::string_view kSelectionEmpty = "亲，请选择批量编辑的商品";

// The check before the window opens: false (and the message shown to `seller`) when more
// rows are selected than the list holds.
bool batch_edit_open_check(std::size_t selected_rows, const ItemStore& store, platform::SellerPort& seller);

struct BatchEditResult {
  bool applied = false;
  std::size_t records_changed = 0;
};

// Builds the changes from the form, starts the backup of the whole list into the
// before-batch-edit file (written on the backup worker while the edit goes on, and told
// as every backup is), then applies every change in order to each selected row (rows of
// the main list, from 0; the position of a row within the selection numbers serial
// codes). A refused form or selection shows its message, backs nothing up and changes
// nothing.
BatchEditResult batch_edit_apply(int kind, const BatchEditForm& form,
                                 const std::vector<std::size_t>& selected_rows, ItemStore& store,
                                 BackupService& backups, BatchEditObserver& observer);

}  // namespace tavrilo::items
