#pragma once
// The item list and the item editor of the main window: which record the editor holds,
// what a list row shows, how a record fills the editor and how the editor is written back,
// and the list's deletions. The window implements ItemEditorView with its controls; the
// rules live here so that they run the same under a test.

#include "items/backup.h"
#include "items/category_mapper.h"
#include "items/editor_snapshot.h"
#include "items/item_record.h"
#include "items/item_store.h"
#include "platform/seller_port.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

// ---- the list's rows ------------------------------------------------------------------------

inline constexpr int kItemListColumnCount = 12;
inline constexpr int kItemListRowHeight = 15;

struct ItemListColumn {
  std::string_view heading;
  int width;
};
// Column 0 the row number, 1 the publish status, 2 to 11 record fields 3 to 12; the two
// columns without heading (fields 4 and 6) are 0 wide.
inline constexpr std::array<ItemListColumn, kItemListColumnCount> kItemListColumns = {{
    {"序号", 40},
    // Wide enough for "发布成功！商品ID：" and its id; longer statuses show whole as the tip.
    {"发布状态", 220},
    {"标题", 210},
    {"", 0},
    {"商品描述", 135},
    {"", 0},
    {"价格", 50},
    {"库存", 50},
    {"货号", 90},
    {"颜色", 115},
    {"尺码", 115},
    {"商品分类", 80},
}};

// Publish statuses written into column 1 by publishing.
inline constexpr std::string_view kStatusPublishing = "正在发布";
inline constexpr std::string_view kStatusPublishedLead = "发布成功！商品ID：";
// Column 1 of a record marked published for which this run wrote no status (a restart, an
// imported backup): without it the seller could not tell the row from an unpublished one.
inline constexpr std::string_view kStatusPublishedBefore = "此前已发布";
inline constexpr std::string_view kItemIdMarker = "商品ID：";

// The text of column `column` (2 to 11) of a record split at "|": field column + 1 with
// every "@@@" removed; empty for a field the record lacks or any other column.
std::string item_list_cell_text(const std::vector<std::string>& fields, int column);
// The same of one field: the field with every "@@@" removed.
std::string item_list_cell_text(std::string_view field);
// Whether a field shows as it is stored, without "@@@" to remove.
inline bool item_list_cell_as_stored(std::string_view field) { return field.find(kEmptyField) == std::string_view::npos; }

// The marketplace item id in a row's publish status: what follows "商品ID：" (found
// ignoring case) to the end; empty when the status lacks it.
std::string current_item_id_from_status(std::string_view status);

// ---- the editor's picture list (超级列表框_商品详情图列表) --------------------------------------

inline constexpr std::array<std::string_view, 4> kPictureListHeadings = {
    "序号", "图片组", "图片名 [Shift+鼠标左键可连选、Ctrl+鼠标左键可跳选]", "图来源"};
inline constexpr std::array<int, 4> kPictureListWidths = {45, 80, 399, 50};
inline constexpr std::string_view kPictureSourceWeb = "网络";
inline constexpr std::string_view kPictureSourceLocal = "本地";

// The captions of 单选框_详情图1 to 单选框_详情图5 when no category names them; the first
// `detail_group_count` show the category's detail group names instead.
inline constexpr std::array<std::string_view, 5> kDetailSelectorCaptions = {"产品介绍", "穿着效果", "整体款式",
                                                                            "细节做工", "尺码说明"};
std::array<std::string, 5> detail_selector_captions(const std::vector<std::string>& detail_group_names,
                                                    int detail_group_count);

// Appends one row per picture of a field (nothing for "@@@"): column 0 the list's row
// count + 1, the caption, the picture, "本地" unless it holds "http://".
void picture_list_add_group(std::vector<PictureListRow>& rows, std::string_view field, std::string_view caption);

// The first picture of a cover field becomes the preview path; "@@@" or an empty field
// leaves it as it was.
void item_editor_remember_cover(std::string_view field, std::string& cover_preview_path);

// ---- field texts -----------------------------------------------------------------------------

// Trimmed, without line breaks, "|" and "@@@".
std::string item_field_clean(std::string_view text);

// The check list's ticked entries appended to a box's comma list, commas unified and
// duplicates dropped.
std::string check_list_append_to_box(const std::vector<CheckListEntry>& check_list, std::string_view box_text);

// The length checks of the editor's boxes: red once the trimmed text is wider than this.
inline constexpr int kTitleBoxLimit = 60;
inline constexpr int kSubtitleBoxLimit = 60;
inline constexpr int kDescriptionBoxLimit = 512;
inline constexpr int kTagsBoxLimit = 104;
bool text_length_exceeded(std::string_view text, int limit);

// ---- loading a record -------------------------------------------------------------------------

// What the editor shows of a record.
struct EditorLoad {
  // Fields 3 to 11 through item_field_clean, in the order 编辑框_商品标题, 副标题, 描述,
  // 标签, 价格, 库存, 货号, 颜色, 尺码.
  std::array<std::string, 9> boxes;
  std::string property_text;  // field 13, for the mapping onto the property boxes
  std::vector<PictureListRow> pictures;
};

// The record's fields split at "|", made 35 long: a line of fewer fields (an import of an
// older file) reads "@@@" for what it lacks, so no reader runs past its end.
std::vector<std::string> item_editor_fields(std::string_view record);

// The boxes and picture rows of a record; `detail_captions` are the captions of
// 单选框_详情图1 to 单选框_详情图5.
EditorLoad item_editor_load_values(const std::vector<std::string>& fields,
                                   const std::array<std::string, 5>& detail_captions);

// ---- messages and hints ----------------------------------------------------------------------

inline constexpr std::string_view kSelectItemToSave = "请选择要保存的商品";
inline constexpr std::string_view kSelectItemToSaveAndPublish = "请选择要保存并发布的商品";
inline constexpr std::string_view kSelectionBroken = "选择的商品数据有误，请重新打开软件再试";
inline constexpr std::string_view kHintSaved = "商品已保存";
// A save found the row changed since the editor loaded it: the new values are shown instead.
inline constexpr std::string_view kRecordChangedReloaded = "该商品已被修改，已重新载入修改后的内容，请确认后再保存";
inline constexpr std::string_view kHintBlankCreated = "空白商品已创建";
inline constexpr std::string_view kHintCleared = "信息已清空";
inline constexpr int kMessageStyle = 4144;
inline constexpr std::string_view kMessageTitle = "提示";

inline constexpr std::string_view kItemPagePath = "/detail/";
inline constexpr std::string_view kItemEditPagePath = "/goods/publish/edit?itemId=";
inline constexpr std::string_view kDiscountListPath = "/pc/shopadmin/promotion/discount/list";

// ---- the window's side -------------------------------------------------------------------------

// What the editor's rules need of the main window and the marketplace client. Every call
// comes on the GUI thread.
class ItemEditorView {
 public:
  virtual ~ItemEditorView() = default;

  // market_session_check, not quiet.
  virtual bool market_session_check() = 0;
  // current_category holds fewer than three items.
  virtual bool current_category_empty() = 0;
  virtual void category_schema_load() = 0;
  // A schema load is under way (it processes window events while it waits for the
  // back-end).
  virtual bool category_schema_loading() { return false; }
  // category_schema_state is 1.
  virtual bool category_schema_loaded() = 0;

  // The list view's current row, and its selected rows in the view's order.
  virtual std::optional<std::size_t> current_row() = 0;
  virtual std::vector<std::size_t> selected_rows() = 0;
  // Makes `row` the current row (selected, the others keep their selection).
  virtual void set_current_row(std::size_t row) = 0;

  // The editor's controls as the record builders read them.
  virtual EditorSnapshot editor_snapshot() = 0;
  virtual MarketChoices market_choices() = 0;
  // item_property_json of the property boxes.
  virtual std::string item_property_json() = 0;
  // Why the property boxes cannot be saved as they stand (a typed value the property
  // cannot take), for the seller to read; empty when they can.
  virtual std::string item_property_refusal() { return {}; }
  // Captions of 单选框_详情图1 to 单选框_详情图5.
  virtual std::array<std::string, 5> detail_selector_captions() = 0;

  // Shows a loaded record; the property text is mapped onto the property boxes in editor
  // mode, selecting the matched values, and the mapped members come back.
  virtual std::string show_record(const EditorLoad& load) = 0;
  // The preview of the cover picture (the picture tab's worker).
  virtual void cover_preview_start(const std::string& /*path*/) {}
  // item_editor_clear_fields and the removal of every picture row.
  virtual void clear_fields() = 0;
  virtual void clear_pictures() = 0;

  virtual void hint(const std::string& text) = 0;
  // A message box of style 4144 titled "提示".
  virtual void message(std::string_view text) = 0;
  virtual void backup_start_auto() = 0;
  // 窗口_发布商品, modal over the main window.
  virtual void open_publish_window() = 0;
  virtual void open_address(const std::string& address) = 0;
  // Whose windows keep running while a selection waits for its category.
  virtual platform::SellerPort& seller() = 0;
};

// The editor's state and its handlers.
class ItemEditor {
 public:
  // While a selection waits for the category, or for the current row to stand still, it
  // checks again every 100 ms; after this many checks it fills the editor anyway, so that
  // a category that never loads, or a key held down for good, cannot hold it forever.
  static constexpr int kSelectWaitSteps = 50;

  struct Hosts {
    std::string item_page_address;  // "http://" + the marketplace's public item page host
    std::string market_base_url;    // "http://" + the back-end host
  };

  ItemEditor(ItemStore& store, ItemEditorView& view, Hosts hosts);

  // ---- state ----
  int current_item_index() const { return current_item_index_; }
  const std::vector<std::string>& current_item_fields() const { return current_item_fields_; }
  const std::string& current_item_id() const { return current_item_id_; }
  const std::string& cover_preview_path() const { return cover_preview_path_; }
  const std::string& editor_property_text() const { return editor_property_text_; }
  // The rows of the list went away under the editor (removed or cleared): the index no
  // longer names the record it was loaded from.
  void forget_current_item() {
    current_item_index_ = 0;
    loaded_record_.clear();
  }
  // Field 13 of the item the editor holds, as loaded or last saved; nothing while it holds
  // none.
  std::optional<std::string> open_item_property_text() const;
  // A row of the item list was rewritten (a batch edit, any other writer): the editor shows
  // the new values when it is the row it holds.
  void item_list_row_changed(std::size_t row);

  // ---- handlers ----
  // The list's current row changed.
  void item_list_on_select();
  // A selection is waiting to load its row: item_list_on_select only notes a newer one.
  bool selecting() const { return selecting_; }
  // A schema load ended: a selection made while it ran is taken up now.
  void category_schema_load_finished();
  void item_editor_load_record(int index);
  std::string item_record_from_editor();
  void item_editor_save();
  void item_editor_save_and_publish();
  void item_list_new_blank();
  void item_editor_clear();
  // The selected rows (from 0) of 删除选中.
  void item_list_delete_selected(const std::vector<std::size_t>& selected_rows);
  void item_list_delete_all();
  // The right button on the list, with the current row's publish status (none without a
  // current row).
  void item_list_on_right_click(const std::optional<std::string>& current_status);
  void item_open_detail_page();
  void item_open_edit_page();
  void discount_page_open();

  int select_wait_steps() const { return select_wait_steps_; }
  void set_select_wait_steps(int steps) { select_wait_steps_ = steps; }

 private:
  // Steps 1 to 4 of both saves; false when nothing was saved.
  bool save_steps(std::string_view nothing_loaded_message);
  // item_editor_load_record; `preview_cover` false starts the cover's preview only when the
  // record's cover differs from the one shown.
  void load_record(int index, bool preview_cover);
  void select_once();

  ItemStore& store_;
  ItemEditorView& view_;
  Hosts hosts_;
  int select_wait_steps_ = kSelectWaitSteps;

  int current_item_index_ = 0;
  std::vector<std::string> current_item_fields_;
  std::string current_item_id_;
  std::string cover_preview_path_;
  std::string editor_property_text_;
  // The record as the editor loaded or last saved it: a save checks that the row still
  // holds it, so that it never writes over a change the seller has not seen.
  std::string loaded_record_;

  // A selection waits while the window processes its events; a selection arriving then
  // does not start a second wait inside the first, it is taken up when the first ends.
  bool selecting_ = false;
  bool select_again_ = false;
  // A selection made while a schema load ran waits for the load's end instead of waiting
  // inside it.
  bool select_after_load_ = false;
};

}  // namespace tavrilo::items
