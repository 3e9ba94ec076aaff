#include "items/batch_edit.h"

#include "items/backup.h"
#include "items/field_rules.h"
#include "items/field_update.h"
#include "items/item_record.h"
#include "web/message_box.h"
#include "web/text_routines.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace tavrilo::items {

namespace {

constexpr std::string_view kMessageTitle = "提示";
constexpr int kStyleExclamation = 4144;  // system-modal, exclamation, OK

// Rows edited between two turns of the window's event processing, so that a long batch
// keeps the windows alive without taking the store's lock for every record.
constexpr std::size_t kRowsPerTurn = 256;

struct FieldLimit {
  int field;
  int limit;
};

// Fields of the text kinds 0 to 2 and the number kinds 3, 4 and 6.
FieldLimit text_kind_field(int kind) {
  switch (kind) {
    case kBatchTitle:
      return {3, kTitleLimit};
    case kBatchSubtitle:
      return {4, kSubtitleLimit};
    default:
      return {5, kDescriptionLimit};
  }
}

int number_kind_field(int kind) {
  switch (kind) {
    case kBatchPrice:
      return 7;
    case kBatchStock:
      return 8;
    default:
      return 9;
  }
}

// A typed text as a record field holds it: trimmed, without "|", "&" and "@@@", so that
// no typed text can break the record or stand for an empty field. Empty when nothing is
// left.
std::string typed_value(std::string_view text) {
  std::string encoded = item_field_encode(text);
  return encoded == kEmptyField ? std::string() : encoded;
}

std::string trimmed(std::string_view text) { return web::text_trim(text); }

std::string_view operator_prefix(int selected) {
  switch (selected) {
    case 0:
      return "+";
    case 1:
      return "-";
    case 2:
      return "*";
    default:
      return "/";
  }
}

BatchEditOps refuse(std::string_view message) {
  BatchEditOps result;
  result.message = std::string(message);
  return result;
}

BatchEditOps text_kind_ops(int kind, const BatchEditForm& form) {
  const FieldLimit target = text_kind_field(kind);
  BatchEditOp op;
  op.field = target.field;
  op.limit = target.limit;
  if (form.单选框_增加) {
    op.mode = kFieldPrefixSuffix;
    if (!form.选择框_前缀 && !form.选择框_后缀) return refuse("请选择增加前缀、后缀");
    if (form.选择框_前缀) {
      op.value = typed_value(form.编辑框_前缀);
      if (op.value.empty()) return refuse("请填写前缀内容");
    }
    if (form.选择框_后缀) {
      op.second = typed_value(form.编辑框_后缀);
      if (op.second.empty()) return refuse("请填写后缀内容");
    }
  } else if (form.单选框_替换) {
    op.mode = kFieldReplace;
    op.value = trimmed(form.编辑框_查找内容);
    op.second = typed_value(form.编辑框_替换内容);
    if (op.value.empty()) return refuse("请填写查找内容");
  } else {
    op.mode = kFieldSet;
    op.value = typed_value(form.编辑框_全部替换内容);
    if (op.value.empty()) return refuse("请填写全部替换内容");
  }
  return BatchEditOps{{op}, {}};
}

BatchEditOps number_kind_ops(int kind, const BatchEditForm& form) {
  BatchEditOp op;
  op.field = number_kind_field(kind);
  op.limit = 0;
  const bool item_code = kind == kBatchItemCode;
  if (form.单选框_新的价格) {
    op.mode = kFieldSet;
    // The item code is an encoded field; a price or stock is only trimmed, and the field
    // update itself keeps a "|" out of it.
    op.value = item_code ? typed_value(form.编辑框_新价格) : trimmed(form.编辑框_新价格);
    if (op.value.empty()) return refuse("请填写新的价格");
    return BatchEditOps{{op}, {}};
  }
  const std::string value = trimmed(form.编辑框_加价值);
  if (item_code) {
    op.mode = kFieldSerialNumber;
    op.second = typed_value(form.编辑框_初始值);
    if (op.second.empty()) return refuse("请填写初始货号");
  } else {
    op.mode = kFieldArithmetic;
    op.second = trimmed(form.编辑框_初始值);
  }
  if (value.empty()) return refuse("请填写加减数值");
  // Item codes only count up: their operator box offers 加 alone.
  op.value = std::string(item_code ? "+" : operator_prefix(form.组合框_加减)) + value;
  return BatchEditOps{{op}, {}};
}

BatchEditOp set_op(int field, std::string value) {
  BatchEditOp op;
  op.field = field;
  op.value = std::move(value);
  op.mode = kFieldSet;
  op.limit = 0;
  return op;
}

BatchEditOps other_kind_ops(const BatchOtherFields& other) {
  BatchEditOps result;
  auto& ops = result.ops;
  if (other.选择框_商品分类) {
    if (other.current_category.size() < 3) return refuse("请选择商品分类");
    ops.push_back(set_op(20, trimmed(other.current_category[2])));
    ops.push_back(set_op(12, trimmed(other.current_category[1])));
  }
  if (other.选择框_商品货号) {
    std::string value = typed_value(other.编辑框_商品货号);
    if (value.empty()) return refuse("请填写货号");
    ops.push_back(set_op(9, std::move(value)));
  }
  if (other.选择框_商品标签) {
    const std::string typed = trimmed(other.编辑框_商品标签);
    // Tags are checked before they are normalised: normalising an empty text would make
    // the three default tags.
    if (typed_value(typed).empty()) return refuse("请填写商品标签");
    ops.push_back(set_op(6, typed_value(item_tags_normalise(typed))));
  }
  if (other.选择框_尺码说明) {
    std::string value = typed_value(other.编辑框_尺码说明);
    if (value.empty()) return refuse("请填写尺码说明");
    ops.push_back(set_op(28, std::move(value)));
  }
  if (other.选择框_产品介绍) {
    std::string value = typed_value(other.编辑框_产品介绍);
    if (value.empty()) return refuse("请填写产品介绍");
    ops.push_back(set_op(27, std::move(value)));
  }
  // The next boxes give no change when their value is empty.
  auto optional_op = [&ops](bool ticked, int field, std::string value) {
    if (ticked && !value.empty()) ops.push_back(set_op(field, std::move(value)));
  };
  optional_op(other.选择框_店铺分类, 21, typed_value(other.shop_categories_text));
  optional_op(other.选择框_商品款式, 22, typed_value(other.styles_text));
  // A typed property value that cannot be sent stops the edit instead of being left out.
  if (other.选择框_商品属性 && !other.property_refusal.empty()) return refuse(other.property_refusal);
  optional_op(other.选择框_商品属性, 13, typed_value(other.property_text));
  auto list_value = [](std::string_view box) {
    const std::string normalised = item_comma_list_normalise(trimmed(box));
    return normalised.empty() ? std::string() : typed_value(item_list_field_limit(normalised));
  };
  optional_op(other.选择框_商品尺码, 11, list_value(other.编辑框_商品尺码));
  optional_op(other.选择框_商品颜色, 10, list_value(other.编辑框_商品颜色));
  if (other.选择框_运费模板) {
    std::string id = typed_value(other.freight_template_id);
    ops.push_back(set_op(26, id.empty() ? std::string("174") : std::move(id)));
  }
  return result;
}

void show_message(platform::SellerPort& seller, std::string_view text) {
  web::message_box_owned(seller, text, kStyleExclamation, kMessageTitle);
}

}  // namespace

void PriceRoundingBoxes::jiao_clicked(bool ticked) {
  jiao_ = ticked;
  if (ticked) {
    yuan_ = false;
    value_ = kRoundOneDecimal;
  } else {
    value_ = kRoundTwoDecimals;
  }
}

void PriceRoundingBoxes::yuan_clicked(bool ticked) {
  yuan_ = ticked;
  if (ticked) {
    jiao_ = false;
    value_ = kRoundWholeYuan;
  } else {
    value_ = kRoundTwoDecimals;
  }
}

BatchEditOps batch_edit_ops(int kind, const BatchEditForm& form) {
  switch (kind) {
    case kBatchTitle:
    case kBatchSubtitle:
    case kBatchDescription:
      return text_kind_ops(kind, form);
    case kBatchPrice:
    case kBatchStock:
    case kBatchItemCode:
      return number_kind_ops(kind, form);
    case kBatchOther:
      return other_kind_ops(form.other);
    default:
      return {};
  }
}

bool batch_edit_open_check(std::size_t selected_rows, const ItemStore& store, platform::SellerPort& seller) {
  if (selected_rows > store.count(StoreList::Items)) {
    show_message(seller, kSelectionWrong);
    return false;
  }
  return true;
}

BatchEditResult batch_edit_apply(int kind, const BatchEditForm& form,
                                 const std::vector<std::size_t>& selected_rows, ItemStore& store,
                                 BackupService& backups, BatchEditObserver& observer) {
  BatchEditResult result;
  platform::SellerPort& seller = observer.seller();
  const BatchEditOps built = batch_edit_ops(kind, form);
  if (!built.message.empty()) {
    show_message(seller, built.message);
    return result;
  }
  if (selected_rows.size() > store.count(StoreList::Items)) {
    show_message(seller, kSelectionWrong);
    return result;
  }
  if (selected_rows.empty()) {
    show_message(seller, kSelectionEmpty);
    return result;
  }

  // The list as it stands before the first row changes goes to the backup worker, and the
  // edit goes on meanwhile: a list of 100,000 items is some 300 MB to write, seconds in
  // which the windows would not answer. The store's snapshot shares the records, so the
  // edit copies none of them and the backup holds the list as it was.
  // From here to the last turn the list is half edited: an end of the program asked for
  // between two turns waits for the last one, and so do the automatic backups a save or a
  // collection asks for meanwhile.
  std::optional<ItemStore::EditInSteps> editing(store.edit_in_steps());
  observer.button_caption(std::string(kCaptionBackingUp));
  backups.backup_start(BackupKind::BeforeBatchEdit);
  observer.button_caption(std::string(kCaptionEditing));

  // The list hands its selection over in order and each row once already: a million rows
  // are neither sorted again in the click's event nor copied (8 MB more for the batch).
  std::vector<std::size_t> ordered;
  const bool in_order =
      std::adjacent_find(selected_rows.begin(), selected_rows.end(), std::greater_equal<>()) == selected_rows.end();
  if (!in_order) {
    ordered = selected_rows;
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
  }
  const std::vector<std::size_t>& rows = in_order ? selected_rows : ordered;

  // Prices follow the rounding boxes; a stock is a count whatever they say.
  const int rounding = kind == kBatchStock ? static_cast<int>(kRoundStockDown) : form.price_rounding;
  for (std::size_t begin = 0; begin < rows.size(); begin += kRowsPerTurn) {
    const std::size_t end = std::min(rows.size(), begin + kRowsPerTurn);
    const std::vector<std::size_t> turn(rows.begin() + static_cast<std::ptrdiff_t>(begin),
                                        rows.begin() + static_cast<std::ptrdiff_t>(end));
    // The position of a row counts within the selection, not the row's number.
    const std::int64_t offset = static_cast<std::int64_t>(begin);
    result.records_changed += store.update_rows(
        StoreList::Items, turn,
        [&built, rounding, offset](std::size_t position,
                                   const std::string& record) -> std::optional<std::string> {
          std::string changed = record;
          for (const BatchEditOp& op : built.ops) {
            changed = item_field_set(changed, op.field, op.value, op.second, op.mode, op.limit,
                                     offset + static_cast<std::int64_t>(position), rounding);
          }
          if (changed == record) return std::nullopt;
          return changed;
        });
    seller.pump();
  }
  result.applied = true;
  editing.reset();
  // The edited list goes into the automatic backups at once, as after a save: the
  // before-edit backup set the timer back, and a seller editing faster than the timer
  // would otherwise find the edits in no backup. (An end of the program that waited for
  // this edit runs from the window's events, after this.)
  backups.backup_start_auto();
  return result;
}

}  // namespace tavrilo::items
