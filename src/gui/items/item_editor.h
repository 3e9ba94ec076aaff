#pragma once
// The item list and the item editor of 窗口_主界面: the list view over the item store, the
// editor's boxes on the tabs of 选择夹_编辑框 ("商品编辑", "商品属性", "商品图片", "使用教程"),
// the marketplace controls beside them (category, properties, freight template, discount
// activity, shop login), the colour and size picker, the hot tags and the buttons of
// 画板_操作. The panel fills the main window's regions; the rules it follows are
// items::ItemEditor's, which it serves as the window.

#include "items/backup.h"
#include "items/item_editor.h"
#include "items/publish_record.h"
#include "market/category_schema.h"
#include "market/property_controls.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace tavrilo::app {
class Settings;
}
namespace tavrilo::market {
class MarketClient;
}

namespace tavrilo::gui {

class ActivityControls;
class CategoryControls;
class FreightControls;
class ItemListModel;
class ItemListView;
class PictureTab;
class PropertyControls;
class SessionControls;

struct ItemEditorServices {
  items::ItemStore& store;
  items::BackupService& backups;
  market::MarketClient& market;
  app::Settings& settings;
  // What the list's status column knows of earlier saves; nullptr: this run's statuses only.
  const items::PublishRecord* publish_record = nullptr;
};

// Where the panel puts its controls.
struct ItemEditorRegions {
  QWidget* list_region = nullptr;     // the list view joins its layout
  QTabWidget* editor_tabs = nullptr;  // 选择夹_编辑框 with its four pages
  QWidget* operation_bar = nullptr;   // 画板_操作: its four buttons are found by name, or made
  // Builds the three regions one above the other inside `host`, for a window of its own.
  static ItemEditorRegions make_in(QWidget* host);
};

// The dialogs of the import and export menus.
class QtBackupDialogs final : public items::BackupDialogs {
 public:
  explicit QtBackupDialogs(QWidget* owner) : owner_(owner) {}
  std::optional<std::filesystem::path> choose_import_file(const std::filesystem::path& initial_folder,
                                                          std::string_view filter) override;
  std::optional<std::filesystem::path> choose_export_folder(std::string_view prompt) override;
  platform::SellerPort& seller() override;

 private:
  QWidget* owner_;
};

class ItemEditorPanel;

// The editor's values for collection workers (item delivery reads them for every item).
// On the GUI thread it reads the controls; a worker's call is handed to the GUI thread and
// waited for, unless answering was switched off (the GUI thread is about to wait for the
// workers) or the GUI thread does not answer within a few seconds: the worker then gets
// an empty snapshot instead of waiting for a thread that waits for it.
class EditorSnapshotBridge final : public items::EditorSnapshotSource {
 public:
  explicit EditorSnapshotBridge(ItemEditorPanel& panel);
  ~EditorSnapshotBridge() override;
  items::EditorSnapshot editor_snapshot() override;
  void set_answering(bool answering);

  struct Shared;

 private:
  ItemEditorPanel& panel_;
  std::shared_ptr<Shared> shared_;
};

class ItemEditorPanel final : public QObject, public items::ItemEditorView, private market::CategorySchemaObserver {
  Q_OBJECT

 public:
  ItemEditorPanel(ItemEditorServices services, ItemEditorRegions regions, QWidget* owner);
  ~ItemEditorPanel() override;

  // ---- what the main window lends ----
  // hint_label_show.
  void set_hint(std::function<void(const QString&)> hint) { hint_ = std::move(hint); }
  // 窗口_发布商品, modal over the main window.
  void set_publish_window_opener(std::function<void()> opener) { open_publish_ = std::move(opener); }
  // The batch edit window of a kind for the selected rows (checked against the store).
  void set_batch_edit_opener(std::function<void(int kind, std::vector<std::size_t> rows)> opener) {
    open_batch_edit_ = std::move(opener);
  }
  // The dialogs of 导入数据 and 导出数据 (the Qt dialogs unless given).
  void set_backup_dialogs(items::BackupDialogs* dialogs) { dialogs_ = dialogs; }
  void set_login_window_opener(std::function<void()> opener);
  void set_cover_preview(std::function<void(const std::string&)> preview) { cover_preview_ = std::move(preview); }

  // ---- parts ----
  items::ItemEditor& editor() { return editor_; }
  ItemListModel& list_model() { return *model_; }
  ItemListView& list_view() { return *view_; }
  CategoryControls& category_controls() { return *category_; }
  PropertyControls& property_controls() { return *properties_; }
  QTreeWidget* picture_list() const { return pictures_; }
  PictureTab& picture_tab() { return *picture_tab_; }
  QWidget* operation_bar() const { return operation_bar_; }
  EditorSnapshotBridge& snapshot_source() { return *snapshot_bridge_; }

  // ---- the load step's parts ----
  std::string tutorial_text() const;
  void set_tutorial_text(const std::string& text);
  void set_property_tip_shown(bool shown);
  void set_list_row_height(int pixels);

  // ---- handlers ----
  void colour_picker_open();
  void size_picker_open();
  void sku_picker_fill(int dimension);
  void sku_picker_add();
  void sku_picker_clear();
  void sku_picker_close();
  void operation_panel_width_set(int width);
  void property_tip_close();
  void batch_edit_open(int kind);

  // ---- items::ItemEditorView ----
  bool market_session_check() override;
  bool current_category_empty() override;
  void category_schema_load() override;
  bool category_schema_loading() override { return schema_loading_; }
  bool category_schema_loaded() override;
  std::optional<std::size_t> current_row() override;
  std::vector<std::size_t> selected_rows() override;
  void set_current_row(std::size_t row) override;
  items::EditorSnapshot editor_snapshot() override;
  items::MarketChoices market_choices() override;
  std::string item_property_json() override;
  std::string item_property_refusal() override;
  std::array<std::string, 5> detail_selector_captions() override;
  std::string show_record(const items::EditorLoad& load) override;
  void cover_preview_start(const std::string& path) override;
  void clear_fields() override;
  void clear_pictures() override;
  void hint(const std::string& text) override;
  void message(std::string_view text) override;
  void backup_start_auto() override;
  void open_publish_window() override;
  void open_address(const std::string& address) override;
  // The seller of both the view and the category schema.
  platform::SellerPort& seller() override;

  const QString& last_hint() const { return last_hint_; }

 private:
  // market::CategorySchemaObserver (its hint is the view's)
  void detail_groups_shown(const std::vector<std::string>& names) override;
  void sku_captions_shown(const std::string& sku1_caption, const std::string& sku2_caption,
                          bool size_button_enabled) override;
  void property_controls_build(const std::vector<std::string>& property_template) override;
  void property_controls_clear() override;

  // attribute_template_map in the editor mode of a property text onto the grid built from
  // `property_template`: the matched values selected; the mapped members.
  std::string properties_show(const std::string& property_text, const std::vector<std::string>& property_template);

  void build_list(QWidget* region);
  void build_edit_page(QWidget* page);
  void build_property_page(QWidget* page);
  void build_picture_page(QWidget* page);
  void build_tutorial_page(QWidget* page);
  void build_operation_bar(QWidget* bar);
  void connect_handlers();
  void hot_tags_pick(QListWidgetItem* item);
  void length_check(QWidget* box, int limit);
  QWidget* box(int field) const;

  ItemEditorServices services_;
  QWidget* owner_;
  items::ItemEditor editor_;
  QtBackupDialogs qt_dialogs_;
  items::BackupDialogs* dialogs_ = &qt_dialogs_;

  std::function<void(const QString&)> hint_;
  std::function<void()> open_publish_;
  std::function<void(int, std::vector<std::size_t>)> open_batch_edit_;
  std::function<void(const std::string&)> cover_preview_;
  QString last_hint_;
  // From the loader's "正在加载分类属性" to the end of the load.
  bool schema_loading_ = false;
  // A move of the list's current row waits for the window's next pass of events.
  bool select_posted_ = false;

  std::unique_ptr<EditorSnapshotBridge> snapshot_bridge_;
  ItemListModel* model_ = nullptr;  // owned by the view
  ItemListView* view_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QWidget* operation_bar_ = nullptr;

  // The nine boxes of fields 3 to 11 in field order.
  std::array<QWidget*, 9> field_boxes_{};
  // 编辑框_产品介绍, 尺码说明, 店铺介绍, 细节描述, 实拍描述, 资质介绍.
  std::array<QPlainTextEdit*, 6> description_boxes_{};

  CategoryControls* category_ = nullptr;
  PropertyControls* properties_ = nullptr;
  SessionControls* session_ = nullptr;
  FreightControls* freight_ = nullptr;
  ActivityControls* activity_ = nullptr;

  QListWidget* shop_categories_ = nullptr;
  QListWidget* hot_tags_ = nullptr;
  QLabel* sku1_label_ = nullptr;
  QLabel* sku2_label_ = nullptr;
  QPushButton* colour_button_ = nullptr;
  QPushButton* size_button_ = nullptr;
  QWidget* picker_panel_ = nullptr;
  QLabel* picker_caption_ = nullptr;
  QListWidget* picker_list_ = nullptr;
  int sku_picker_target_ = 0;
  QWidget* property_tip_ = nullptr;
  QTreeWidget* pictures_ = nullptr;
  PictureTab* picture_tab_ = nullptr;
  QPlainTextEdit* tutorial_ = nullptr;
  std::vector<std::string> detail_group_names_;
  // The property values the seller chose or typed, kept from the grid a category load
  // removes for the grid it builds.
  std::vector<market::PropertyBoxValue> seller_properties_;
};

// The text of an edit box of the editor (a line or a text box), and its change.
QString box_text(const QWidget* box);
void set_box_text(QWidget* box, const QString& text);

}  // namespace tavrilo::gui
