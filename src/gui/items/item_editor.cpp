/*
 * Builds the main window's item area and connects it to editor_, which is given this panel as its
 * view: the list over ItemListModel, four tabs for fields, properties, pictures and a tutorial,
 * and the operation bar. Widget events go to editor_, and editor_ reads and fills the boxes
 * through the view methods. Every text crosses between Qt strings and GBK. field_boxes_ indexes
 * 0–8 follow the field order of editor_snapshot, so building, reading and showing records must
 * agree on it. Worker threads read the boxes through EditorSnapshotBridge, which queues the read
 * on the GUI thread and waits for it. QtBackupDialogs gives the backup service its import file and
 * export folder choices.
 */
#include "gui/items/item_editor.h"

#include "app/settings.h"
#include "gui/file_dialogs.h"
#include "gui/items/backup_import_dialog.h"
#include "gui/items/item_list_model.h"
#include "gui/items/item_list_view.h"
#include "gui/market/category_controls.h"
#include "gui/market/market_controls.h"
#include "gui/market/property_controls.h"
#include "gui/picture/picture_tab.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "items/batch_edit.h"
#include "market/category_schema.h"
#include "market/market_client.h"
#include "market/market_texts.h"
#include "market/property_controls.h"
#include "market/property_mapping.h"
#include "platform/paths.h"
#include "platform/ui_hooks.h"
#include "web/text_routines.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThread>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace tavrilo::gui {
namespace {

// A QLineEdit with an object name, so it can be found by name.
QLineEdit* line_box(const char16_t* name, QWidget* parent) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(from_utf16(name));
  return box;
}

// A text box that can grow to twice its starting height: 44 allows 44 to 88 px.
QPlainTextEdit* text_box(const char16_t* name, QWidget* parent, int height) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(from_utf16(name));
  box->setMinimumHeight(height);
  box->setMaximumHeight(height * 2);
  return box;
}

// Ticks live in each entry's check state, independent of the single selection.
QListWidget* check_list(const char16_t* name, QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setObjectName(from_utf16(name));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

// Every entry starts unticked and can be ticked by the user.
void add_check_entry(QListWidget* list, const QString& text) {
  auto* item = new QListWidgetItem(text, list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
}

// Each entry's GBK text and whether it is ticked, in list order.
std::vector<items::CheckListEntry> check_entries(const QListWidget* list) {
  std::vector<items::CheckListEntry> entries;
  for (int i = 0; i < list->count(); ++i) {
    entries.push_back({to_gbk(list->item(i)->text()), list->item(i)->checkState() == Qt::Checked});
  }
  return entries;
}

// A page's content in a scroll area, so that a small window still reaches every control.
QWidget* page_content(QWidget* page) {
  // Pages made by make_in have no layout yet, so one is made here.
  if (page->layout() == nullptr) new QVBoxLayout(page);
  page->layout()->setContentsMargins(2, 2, 2, 2);
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  page->layout()->addWidget(scroll);
  // The caller lays its controls out on the returned widget, inside the scroll area.
  return content;
}

// Returns the page at index, adding pages until it exists. With the four tabs make_in adds, the
// page already exists and the caption goes unused.
QWidget* tab_page(QTabWidget* tabs, int index, const char16_t* caption) {
  while (tabs->count() <= index) tabs->addTab(new QWidget(tabs), from_utf16(caption));
  return tabs->widget(index);
}

// Text turns red over its length limit and black otherwise.
constexpr QColor kLengthExceeded{255, 0, 0};
constexpr QColor kLengthFine{0, 0, 0};
// The operation bar is 475 wide while the colour and size picker shows, and 590 once it closes.
constexpr int kPickerOpenWidth = 475;
constexpr int kPickerClosedWidth = 590;
// The picker caption is 请选择 plus the SKU label, shortened. Example: 商品颜色: becomes 请选择颜色:.
constexpr std::string_view kColourCaptionLong = "商品颜色:";
constexpr std::string_view kColourCaptionShort = "颜色:";
constexpr std::string_view kSizeCaptionLong = "商品尺码:";
constexpr std::string_view kSizeCaptionShort = "尺码:";
constexpr std::string_view kPickerCaptionLead = "请选择";

}  // namespace

// Only line edits and plain text boxes have text here; any other widget gives an empty string.
QString box_text(const QWidget* box) {
  if (const auto* line = qobject_cast<const QLineEdit*>(box)) return line->text();
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(box)) return text->toPlainText();
  return {};
}

// Any widget that is neither kind is left unchanged.
void set_box_text(QWidget* box, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) line->setText(text);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) plain->setPlainText(text);
}

// ---- dialogs ---------------------------------------------------------------------------------------

std::optional<std::filesystem::path> QtBackupDialogs::choose_import_file(const std::filesystem::path& initial_folder,
                                                                        std::string_view filter) {
  // "文本文件（*.txt）|*.txt" in Qt's form: "文本文件（*.txt） (*.txt)".
  const QString windows_filter = from_gbk(filter);
  // Only a filter with exactly one | is converted. Any other form, for example one with several
  // file types, goes to Qt as it is.
  const QStringList parts = windows_filter.split(QLatin1Char('|'));
  const QString qt_filter = parts.size() == 2 ? parts[0] + QStringLiteral(" (") + parts[1] + QLatin1Char(')') : windows_filter;
  // Modal and owned by owner_. The dialog is gone when this call returns, and only the chosen path
  // is kept.
  BackupImportDialog dialog(initial_folder, qt_filter, owner_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // After accept the dialog has always set a path, by either of its two ways.
  return dialog.chosen_file();
}

platform::SellerPort& QtBackupDialogs::seller() { return seller_port(); }

// An empty answer from the folder dialog means cancel, and gives no folder.
std::optional<std::filesystem::path> QtBackupDialogs::choose_export_folder(std::string_view prompt) {
  const QString chosen = folder_dialog_run(owner_, from_gbk(prompt), QString());
  if (chosen.isEmpty()) return std::nullopt;
  // The folder's own name, as the file system spells it.
  const QByteArray name = QFile::encodeName(chosen);
  // The path is built from the bytes QFile::encodeName gives, so it names the folder the file
  // system knows.
  return std::filesystem::path(std::string(name.constData(), static_cast<std::size_t>(name.size())));
}

// ---- the editor's values for workers -----------------------------------------------------------

struct EditorSnapshotBridge::Shared {
  // Guards answering and every answer written by the GUI thread.
  std::mutex mutex;
  std::condition_variable answered;
  // True until the bridge goes. After that, a worker gets an empty snapshot at once instead of
  // waiting.
  bool answering = true;
};

namespace {
// How long a worker waits for the GUI thread before it goes on with an empty snapshot.
constexpr std::chrono::seconds kSnapshotWaitLimit{10};
}  // namespace

EditorSnapshotBridge::EditorSnapshotBridge(ItemEditorPanel& panel)
    : panel_(panel), shared_(std::make_shared<Shared>()) {}

// Wakes any worker still waiting, so it returns an empty snapshot instead of running out its wait
// limit. The workers' copies of shared_ keep the state alive.
EditorSnapshotBridge::~EditorSnapshotBridge() { set_answering(false); }

void EditorSnapshotBridge::set_answering(bool answering) {
  {
    std::lock_guard guard(shared_->mutex);
    shared_->answering = answering;
  }
  // Notified after the lock is released, so woken waiters can take it at once.
  shared_->answered.notify_all();
}

items::EditorSnapshot EditorSnapshotBridge::editor_snapshot() {
  // On the GUI thread the boxes are read directly: a queued call waited on from the same thread
  // could never run.
  if (QThread::currentThread() == panel_.thread()) return panel_.editor_snapshot();
  // A copy, so the mutex and the flag outlive the bridge while this worker waits.
  const std::shared_ptr<Shared> shared = shared_;
  // Shared with the queued call, which may still run after the worker has stopped waiting.
  auto answer = std::make_shared<std::optional<items::EditorSnapshot>>();
  {
    std::lock_guard guard(shared->mutex);
    // A bridge that no longer answers gets an empty snapshot without posting anything.
    if (!shared->answering) return {};
  }
  QMetaObject::invokeMethod(
      &panel_,
      [panel = QPointer<ItemEditorPanel>(&panel_), shared, answer] {
        // With the panel gone, nothing is written, and the worker waits until the limit or until
        // answering goes false.
        if (!panel) return;
        items::EditorSnapshot values = panel->editor_snapshot();
        {
          std::lock_guard guard(shared->mutex);
          *answer = std::move(values);
        }
        shared->answered.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(shared->mutex);
  // Wakes on an answer, on the bridge closing, or after 10 seconds, whichever comes first.
  shared->answered.wait_for(lock, kSnapshotWaitLimit, [&] { return answer->has_value() || !shared->answering; });
  // An empty snapshot when no answer came in time.
  return answer->has_value() ? std::move(**answer) : items::EditorSnapshot{};
}

// ---- regions ---------------------------------------------------------------------------------------

ItemEditorRegions ItemEditorRegions::make_in(QWidget* host) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(4, 4, 4, 4);
  ItemEditorRegions regions;
  regions.list_region = new QWidget(host);
  new QVBoxLayout(regions.list_region);
  regions.list_region->layout()->setContentsMargins(0, 0, 0, 0);
  // The list takes 3 parts and the tabs 4 parts of the height the operation bar leaves.
  layout->addWidget(regions.list_region, 3);
  regions.editor_tabs = new QTabWidget(host);
  regions.editor_tabs->setObjectName(QStringLiteral("选择夹_编辑框"));
  // Made in the order the panel's tab_page indexes expect: 0 edit, 1 properties, 2 pictures, 3
  // tutorial.
  for (const auto* caption : {u"商品编辑", u"商品属性", u"商品图片", u"使用教程"}) {
    regions.editor_tabs->addTab(new QWidget(regions.editor_tabs), from_utf16(caption));
  }
  layout->addWidget(regions.editor_tabs, 4);
  regions.operation_bar = new QWidget(host);
  regions.operation_bar->setObjectName(QStringLiteral("画板_操作"));
  layout->addWidget(regions.operation_bar);
  return regions;
}

// ---- the panel -------------------------------------------------------------------------------------

ItemEditorPanel::ItemEditorPanel(ItemEditorServices services, ItemEditorRegions regions, QWidget* owner)
    : QObject(owner),
      services_(services),
      owner_(owner),
      editor_(services.store, *this,
              {services.market.item_page_address(), services.market.backend().session().base_url()}),
      qt_dialogs_(owner),
      snapshot_bridge_(std::make_unique<EditorSnapshotBridge>(*this)) {
  // The list comes first: connect_handlers and the view methods rely on view_ and model_.
  build_list(regions.list_region);

  tabs_ = regions.editor_tabs;
  build_edit_page(page_content(tab_page(tabs_, 0, u"商品编辑")));
  build_property_page(page_content(tab_page(tabs_, 1, u"商品属性")));
  // The picture and tutorial pages get no scroll area; their list and text box scroll by
  // themselves.
  build_picture_page(tab_page(tabs_, 2, u"商品图片"));
  build_tutorial_page(tab_page(tabs_, 3, u"使用教程"));
  operation_bar_ = regions.operation_bar;
  build_operation_bar(operation_bar_);
  // Only after every widget exists: it looks the operation buttons up by name and connects the
  // boxes.
  connect_handlers();
  // The panel receives the schema's captions, detail groups and property grid through the
  // CategorySchemaObserver methods.
  services_.market.choice().set_observer(this);
  // A selection made during a load is taken up once the load's own waiting is over.
  services_.market.choice().add_load_listener([self = QPointer<ItemEditorPanel>(this)] {
    if (!self) return;
    // Cleared at once. The editor is told through a queued call, so it runs after the code that
    // fired the listener has finished.
    self->schema_loading_ = false;
    QMetaObject::invokeMethod(
        self.data(), [self] { if (self) self->editor_.category_schema_load_finished(); }, Qt::QueuedConnection);
  });
}

// Unregistered so that the choice no longer calls a panel being destroyed. The load listener
// stays, guarded by its QPointer.
ItemEditorPanel::~ItemEditorPanel() { services_.market.choice().set_observer(nullptr); }

void ItemEditorPanel::build_list(QWidget* region) {
  // The model lives as long as the view that shows it.
  model_ = new ItemListModel(services_.store);
  model_->set_publish_record(services_.publish_record);
  view_ = new ItemListView(*model_, region);
  model_->setParent(view_);
  if (region->layout() == nullptr) new QVBoxLayout(region);
  region->layout()->addWidget(view_);
}

void ItemEditorPanel::build_edit_page(QWidget* page) {
  // The session and category row, the widest, runs over the whole page; the colour and
  // size picker takes its room beside the boxes below it, so that the page never needs
  // more than the main window's width.
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(3);
  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  column->addLayout(top);
  auto* outer = new QHBoxLayout;
  column->addLayout(outer, 1);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(3);
  outer->addLayout(grid, 1);

  session_ = new SessionControls(services_.market, page);
  category_ = new CategoryControls(services_.market, page);
  top->addWidget(session_);
  top->addWidget(category_, 1);

  int row = 0;

  // The indexes follow editor_snapshot's order (0 title, 1 subtitle, 2 description, 3 tags, 4
  // price, 5 stock, 6 item code, 7 colour, 8 size), and the boxes are created out of that order to
  // fit the rows.
  field_boxes_[0] = line_box(u"编辑框_商品标题", page);
  field_boxes_[1] = line_box(u"编辑框_商品副标题", page);
  // The grid has 8 columns: captions in 0, 2, 4, 6 and boxes in 1, 3, 5, 7. The title and the
  // subtitle each span three columns.
  grid->addWidget(new QLabel(QStringLiteral("商品标题:"), page), row, 0);
  grid->addWidget(field_boxes_[0], row, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("副标题:"), page), row, 4);
  grid->addWidget(field_boxes_[1], row, 5, 1, 3);
  ++row;

  field_boxes_[4] = line_box(u"编辑框_商品价格", page);
  field_boxes_[5] = line_box(u"编辑框_商品库存", page);
  field_boxes_[6] = line_box(u"编辑框_商品货号", page);
  field_boxes_[3] = line_box(u"编辑框_商品标签", page);
  grid->addWidget(new QLabel(QStringLiteral("价格:"), page), row, 0);
  grid->addWidget(field_boxes_[4], row, 1);
  grid->addWidget(new QLabel(QStringLiteral("库存:"), page), row, 2);
  grid->addWidget(field_boxes_[5], row, 3);
  grid->addWidget(new QLabel(QStringLiteral("货号:"), page), row, 4);
  grid->addWidget(field_boxes_[6], row, 5);
  grid->addWidget(new QLabel(QStringLiteral("标签:"), page), row, 6);
  grid->addWidget(field_boxes_[3], row, 7);
  ++row;

  // Long captions at first; sku_captions_shown replaces them with the category's own.
  sku1_label_ = new QLabel(from_gbk(kColourCaptionLong), page);
  sku1_label_->setObjectName(QStringLiteral("标签_商品属性_SKU1"));
  sku2_label_ = new QLabel(from_gbk(kSizeCaptionLong), page);
  sku2_label_->setObjectName(QStringLiteral("标签_商品属性_SKU2"));
  field_boxes_[7] = line_box(u"编辑框_商品颜色", page);
  field_boxes_[8] = line_box(u"编辑框_商品尺码", page);
  colour_button_ = make_button(page, u"按钮_选择商品颜色", u"选择");
  size_button_ = make_button(page, u"按钮_选择商品尺码", u"选择");
  colour_button_->setFixedWidth(60);
  size_button_->setFixedWidth(60);
  grid->addWidget(sku1_label_, row, 0);
  grid->addWidget(field_boxes_[7], row, 1, 1, 2);
  grid->addWidget(colour_button_, row, 3, Qt::AlignLeft);
  grid->addWidget(sku2_label_, row, 4);
  grid->addWidget(field_boxes_[8], row, 5, 1, 2);
  grid->addWidget(size_button_, row, 7, Qt::AlignLeft);
  ++row;

  freight_ = new FreightControls(services_.market, page);
  activity_ = new ActivityControls(services_.market, page);
  grid->addWidget(freight_, row, 0, 1, 4);
  grid->addWidget(activity_, row, 4, 1, 4);
  ++row;

  // The description is the only multi-line field box, 44 to 88 px tall.
  field_boxes_[2] = text_box(u"编辑框_商品描述", page, 44);
  grid->addWidget(new QLabel(QStringLiteral("商品描述:"), page), row, 0, Qt::AlignTop);
  grid->addWidget(field_boxes_[2], row, 1, 1, 5, Qt::AlignTop);
  auto* tags_column = new QVBoxLayout;
  tags_column->setSpacing(2);
  auto* no_tags = new QLabel(QStringLiteral("无热门标签"), page);
  no_tags->setObjectName(QStringLiteral("标签_无热门标签"));
  hot_tags_ = check_list(u"选择列表框_热门标签", page);
  hot_tags_->setMaximumHeight(44);
  tags_column->addWidget(no_tags);
  tags_column->addWidget(hot_tags_);
  tags_column->addStretch(1);
  grid->addLayout(tags_column, row, 6, 1, 2);
  // The description row takes the spare height, and the box columns 1, 5 and 7 take the spare
  // width.
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(5, 1);
  grid->setColumnStretch(7, 1);

  // The colour and size picker beside the boxes.
  picker_panel_ = new QWidget(page);
  picker_panel_->setObjectName(QStringLiteral("画板_选择颜色和尺码"));
  // A fixed 220 px beside the boxes. It stays hidden until a 选择 button opens it.
  picker_panel_->setFixedWidth(220);
  auto* picker = new QVBoxLayout(picker_panel_);
  picker->setContentsMargins(2, 0, 0, 0);
  auto* picker_top = new QHBoxLayout;
  picker_caption_ = new QLabel(picker_panel_);
  picker_caption_->setObjectName(QStringLiteral("标签_商品颜色和尺码"));
  auto* close_x = new QToolButton(picker_panel_);
  close_x->setObjectName(QStringLiteral("超级按钮_关闭选择颜色和尺码"));
  close_x->setText(QStringLiteral("×"));
  picker_top->addWidget(picker_caption_, 1);
  picker_top->addWidget(close_x);
  picker->addLayout(picker_top);
  picker_list_ = check_list(u"选择列表框_商品颜色和尺码", picker_panel_);
  // The values flow left to right and wrap, so many short values fit in the narrow panel.
  picker_list_->setFlow(QListView::LeftToRight);
  picker_list_->setWrapping(true);
  picker->addWidget(picker_list_, 1);
  auto* picker_buttons = new QHBoxLayout;
  auto* add = make_button(picker_panel_, u"按钮_加入颜色和尺码", u"加入");
  auto* clear = make_button(picker_panel_, u"按钮_清空颜色和尺码", u"清空");
  auto* close = make_button(picker_panel_, u"按钮_关闭颜色和尺码", u"关闭");
  for (auto* b : {add, clear, close}) picker_buttons->addWidget(b);
  picker->addLayout(picker_buttons);
  picker_panel_->hide();
  outer->addWidget(picker_panel_);

  connect(colour_button_, &QPushButton::clicked, this, &ItemEditorPanel::colour_picker_open);
  connect(size_button_, &QPushButton::clicked, this, &ItemEditorPanel::size_picker_open);
  connect(add, &QPushButton::clicked, this, &ItemEditorPanel::sku_picker_add);
  connect(clear, &QPushButton::clicked, this, &ItemEditorPanel::sku_picker_clear);
  connect(close, &QPushButton::clicked, this, &ItemEditorPanel::sku_picker_close);
  // The × button and 关闭 both close the picker the same way.
  connect(close_x, &QToolButton::clicked, this, &ItemEditorPanel::sku_picker_close);
  connect(activity_->create_button(), &QPushButton::clicked, this, [this] { editor_.discount_page_open(); });
  // itemChanged also fires for changes made by code; hot_tags_pick only acts when an entry is
  // ticked.
  connect(hot_tags_, &QListWidget::itemChanged, this, &ItemEditorPanel::hot_tags_pick);
}

void ItemEditorPanel::build_property_page(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);

  // Hidden by its × button, which also records the choice in the settings. set_property_tip_shown
  // sets it when loading.
  property_tip_ = new QWidget(page);
  property_tip_->setObjectName(QStringLiteral("画板_自定义属性提示"));
  auto* tip = new QHBoxLayout(property_tip_);
  tip->setContentsMargins(2, 0, 2, 0);
  tip->addWidget(
      new QLabel(QStringLiteral("小提示：属性值可以在下拉框中选择，也可以直接输入自己的属性值"), property_tip_), 1);
  auto* tip_close = new QToolButton(property_tip_);
  tip_close->setObjectName(QStringLiteral("超级按钮_关闭自定义属性提示"));
  tip_close->setText(QStringLiteral("×"));
  tip->addWidget(tip_close);
  layout->addWidget(property_tip_);
  connect(tip_close, &QToolButton::clicked, this, &ItemEditorPanel::property_tip_close);

  properties_ = new PropertyControls(services_.market.random(), page);
  layout->addWidget(properties_);

  auto* lower = new QHBoxLayout;
  layout->addLayout(lower, 1);
  auto* shop_column = new QVBoxLayout;
  shop_column->addWidget(new QLabel(QStringLiteral("店铺分类:"), page));
  shop_categories_ = check_list(u"选择列表框_店铺分类", page);
  shop_column->addWidget(shop_categories_, 1);
  lower->addLayout(shop_column, 1);

  auto* descriptions = new QGridLayout;
  // Six boxes in three columns, each caption on the line above its box. Example: i 4 puts its
  // caption at row 2, column 1 and its box at row 3, column 1.
  const std::pair<const char16_t*, const char16_t*> boxes[] = {
      {u"编辑框_产品介绍", u"产品介绍:"}, {u"编辑框_尺码说明", u"尺码说明:"}, {u"编辑框_店铺介绍", u"服务说明:"},
      {u"编辑框_细节描述", u"细节描述:"}, {u"编辑框_实拍描述", u"实拍描述:"}, {u"编辑框_资质介绍", u"品牌介绍"}};
  for (int i = 0; i < 6; ++i) {
    auto* box = text_box(boxes[i].first, page, 40);
    // description_boxes_ keep this order; editor_snapshot reads indexes 0, 1, 3, 4 and 5.
    description_boxes_[static_cast<std::size_t>(i)] = box;
    descriptions->addWidget(new QLabel(from_utf16(boxes[i].second), page), (i / 3) * 2, i % 3);
    descriptions->addWidget(box, (i / 3) * 2 + 1, i % 3);
  }
  // The descriptions take four times the width of the shop category list.
  lower->addLayout(descriptions, 4);
}

void ItemEditorPanel::build_picture_page(QWidget* page) {
  if (page->layout() == nullptr) new QVBoxLayout(page);
  pictures_ = new QTreeWidget(page);
  pictures_->setObjectName(QStringLiteral("超级列表框_商品详情图列表"));
  pictures_->setColumnCount(4);
  QStringList headings;
  for (const auto heading : items::kPictureListHeadings) headings.push_back(from_gbk(heading));
  pictures_->setHeaderLabels(headings);
  for (int column = 0; column < 4; ++column) {
    // Column headings and widths come from the items constants, so the picture list matches the
    // rows the core builds.
    pictures_->setColumnWidth(column, items::kPictureListWidths[static_cast<std::size_t>(column)]);
  }
  pictures_->setRootIsDecorated(false);
  pictures_->setUniformRowHeights(true);
  pictures_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  page->layout()->addWidget(pictures_);
  // The tab's buttons, selectors and previews; the item's first cover picture shows in
  // 图片框_主图预览 whenever an item is loaded.
  picture_tab_ = new PictureTab(page, pictures_, services_.settings);
  // cover_preview_start goes through this, so it does nothing until the picture page is built.
  cover_preview_ = [this](const std::string& path) { picture_tab_->picture_preview_start(1, path); };
}

void ItemEditorPanel::build_tutorial_page(QWidget* page) {
  if (page->layout() == nullptr) new QVBoxLayout(page);
  tutorial_ = new QPlainTextEdit(page);
  tutorial_->setObjectName(QStringLiteral("编辑框_更新日志"));
  // Read-only: its text is set and read only through set_tutorial_text and tutorial_text.
  tutorial_->setReadOnly(true);
  page->layout()->addWidget(tutorial_);
}

void ItemEditorPanel::build_operation_bar(QWidget* bar) {
  if (bar->layout() == nullptr) {
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  const std::pair<const char16_t*, const char16_t*> buttons[] = {{u"按钮_新建商品", u"新建商品"},
                                                                 {u"按钮_保存商品", u"保存"},
                                                                 {u"按钮_保存并发布商品", u"保存发布"},
                                                                 {u"按钮_清空商品信息", u"清空信息"}};
  for (const auto& [name, caption] : buttons) {
    // A button already on the bar under that name is kept and not made twice.
    if (bar->findChild<QPushButton*>(from_utf16(name)) != nullptr) continue;
    auto* made = make_button(bar, name, caption);
    // A box layout adds the button in a row; any other layout only takes the widget.
    if (auto* row = qobject_cast<QBoxLayout*>(bar->layout())) {
      row->addWidget(made);
    } else {
      bar->layout()->addWidget(made);
    }
  }
}

void ItemEditorPanel::connect_handlers() {
  const auto on_click = [this](const char16_t* name, auto handler) {
    // A button missing from the bar stays unconnected, with no error.
    if (auto* b = operation_bar_->findChild<QPushButton*>(from_utf16(name))) connect(b, &QPushButton::clicked, this, handler);
  };
  on_click(u"按钮_新建商品", [this] { editor_.item_list_new_blank(); });
  on_click(u"按钮_保存商品", [this] { editor_.item_editor_save(); });
  on_click(u"按钮_保存并发布商品", [this] { editor_.item_editor_save_and_publish(); });
  on_click(u"按钮_清空商品信息", [this] { editor_.item_editor_clear(); });

  // The editor takes a new current row up once the list has done with the key or click that
  // moved it: taking it up waits while the window runs its events, and a key taken in then
  // would run inside the list's handling of the one before, whose end would put back the
  // selection as that one left it (a held shift+Down kept only its first row). A selection
  // already waiting is told at once: it only notes that the row moved on.
  connect(view_, &ItemListView::current_row_changed, this, [this] {
    if (editor_.selecting()) {
      editor_.item_list_on_select();
      return;
    }
    // Several row changes before the queued call runs make only one item_list_on_select, and it
    // reads the latest row.
    if (select_posted_) return;
    select_posted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          select_posted_ = false;
          editor_.item_list_on_select();
        },
        Qt::QueuedConnection);
  });
  connect(view_, &ItemListView::right_clicked, this, [this] {
    const auto row = view_->current_row();
    // Passes the current row's status text in GBK, or nothing when no row is current.
    editor_.item_list_on_right_click(row ? std::optional<std::string>(to_gbk(model_->row_status(static_cast<int>(*row))))
                                         : std::nullopt);
  });
  connect(view_, &ItemListView::delete_selected_requested, this,
          [this] { editor_.item_list_delete_selected(view_->selected_rows()); });
  connect(view_, &ItemListView::delete_all_requested, this, [this] { editor_.item_list_delete_all(); });
  connect(view_, &ItemListView::import_requested, this, [this] { services_.backups.backup_import(*dialogs_); });
  connect(view_, &ItemListView::export_requested, this, [this] { services_.backups.backup_export(*dialogs_); });
  connect(view_, &ItemListView::batch_edit_requested, this, &ItemEditorPanel::batch_edit_open);
  connect(view_, &ItemListView::open_item_requested, this, [this] { editor_.item_open_detail_page(); });
  connect(view_, &ItemListView::open_edit_page_requested, this, [this] { editor_.item_open_edit_page(); });
  // Rows removed or emptied under the editor: its index no longer names its record.
  connect(model_, &ItemListModel::rows_reset, this, [this] { editor_.forget_current_item(); });
  // A rewritten row (a batch edit) is shown anew in the editor when it holds that row; a
  // change of the status column alone changes no record.
  connect(model_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& top_left, const QModelIndex& bottom_right) {
            // Changes limited to columns 0 and 1 are ignored. Example: a change over columns 0 to
            // 5 and rows 3 to 4 calls item_list_row_changed for rows 3 and 4.
            if (bottom_right.column() < 2) return;
            for (int row = top_left.row(); row <= bottom_right.row(); ++row) {
              editor_.item_list_row_changed(static_cast<std::size_t>(row));
            }
          });

  connect(category_, &CategoryControls::shop_category_names_shown, this, [this](const QStringList& names) {
    // The list is refilled, all unticked, each time the category shows its shop category names.
    shop_categories_->clear();
    for (const QString& name : names) add_check_entry(shop_categories_, name);
  });

  // Index and limit of each field box checked for length: title, subtitle, description and tags.
  const std::pair<int, int> checked[] = {{0, items::kTitleBoxLimit},
                                         {1, items::kSubtitleBoxLimit},
                                         {2, items::kDescriptionBoxLimit},
                                         {3, items::kTagsBoxLimit}};
  for (const auto& [index, limit] : checked) {
    QWidget* box = field_boxes_[static_cast<std::size_t>(index)];
    const int l = limit;
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
      // Checked on every text change, whether it comes from typing or from a loaded record.
      connect(line, &QLineEdit::textChanged, this, [this, box, l] { length_check(box, l); });
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(box)) {
      connect(text, &QPlainTextEdit::textChanged, this, [this, box, l] { length_check(box, l); });
    }
  }
}

void ItemEditorPanel::set_login_window_opener(std::function<void()> opener) {
  // Passed on to the session controls.
  session_->set_login_window_opener(std::move(opener));
}

// ---- the load step's parts ---------------------------------------------------------------------------

std::string ItemEditorPanel::tutorial_text() const { return to_gbk(tutorial_->toPlainText()); }

// The tutorial text is kept in GBK on the core's side.
void ItemEditorPanel::set_tutorial_text(const std::string& text) { tutorial_->setPlainText(from_gbk(text)); }

void ItemEditorPanel::set_property_tip_shown(bool shown) { property_tip_->setVisible(shown); }

// Passed on to the list view.
void ItemEditorPanel::set_list_row_height(int pixels) { view_->set_row_height(pixels); }

// ---- handlers ----------------------------------------------------------------------------------------

void ItemEditorPanel::length_check(QWidget* box, int limit) {
  // The text is trimmed and converted to GBK before text_length_exceeded measures it against the
  // limit.
  QPalette palette = box->palette();
  const QColor colour = items::text_length_exceeded(web::text_trim(to_gbk(box_text(box))), limit) ? kLengthExceeded
                                                                                                   : kLengthFine;
  // The palette is replaced only when the colour changes, not on every keystroke.
  if (palette.color(QPalette::Text) == colour) return;
  palette.setColor(QPalette::Text, colour);
  box->setPalette(palette);
}

void ItemEditorPanel::hot_tags_pick(QListWidgetItem* item) {
  // Only a new tick matters: unticking leaves the tags box as it is.
  if (item == nullptr || item->checkState() != Qt::Checked) return;
  // When checklist_limit_enforce reports the tick as too many, it is undone with the list's
  // signals blocked, so this handler does not run again for the undo.
  if (market::checklist_limit_enforce(check_states(hot_tags_), market::kHotTagsLimit, seller_port())) {
    const QSignalBlocker quiet(hot_tags_);
    item->setCheckState(Qt::Unchecked);
  }
  QWidget* tags = field_boxes_[3];
  // Rewrites the tags box from all ticked entries and its current text, also after a tick was
  // undone.
  set_box_text(tags, from_gbk(items::check_list_append_to_box(check_entries(hot_tags_), to_gbk(box_text(tags)))));
}

void ItemEditorPanel::operation_panel_width_set(int width) { operation_bar_->setFixedWidth(width); }

void ItemEditorPanel::colour_picker_open() {
  // Needs at least one SKU dimension in the schema, otherwise nothing opens. The size picker needs
  // two.
  if (services_.market.choice().schema().sku_dimensions.empty()) return;
  operation_panel_width_set(kPickerOpenWidth);
  picker_panel_->show();
  picker_caption_->setText(from_gbk(std::string(kPickerCaptionLead) +
                                    web::text_replace(to_gbk(sku1_label_->text()), kColourCaptionLong,
                                                      kColourCaptionShort)));
  // Target 0 means the colour box (index 7) and target 1 the size box (index 8), for adding and
  // clearing.
  sku_picker_target_ = 0;
  sku_picker_fill(0);
}

void ItemEditorPanel::size_picker_open() {
  if (services_.market.choice().schema().sku_dimensions.size() < 2) return;
  operation_panel_width_set(kPickerOpenWidth);
  picker_panel_->show();
  picker_caption_->setText(from_gbk(std::string(kPickerCaptionLead) +
                                    web::text_replace(to_gbk(sku2_label_->text()), kSizeCaptionLong, kSizeCaptionShort)));
  sku_picker_target_ = 1;
  sku_picker_fill(1);
}

void ItemEditorPanel::sku_picker_fill(int dimension) {
  picker_list_->clear();
  // A copy of the schema's dimensions. An index outside them leaves the list empty.
  const std::vector<std::string> dimensions = services_.market.choice().schema().sku_dimensions;
  if (dimension < 0 || static_cast<std::size_t>(dimension) >= dimensions.size()) return;
  // Each value of the dimension's template becomes an unticked entry.
  for (const std::string& value : market::attribute_template_split(dimensions[static_cast<std::size_t>(dimension)]).values) {
    add_check_entry(picker_list_, from_gbk(value));
  }
}

void ItemEditorPanel::sku_picker_add() {
  QWidget* target = field_boxes_[sku_picker_target_ == 1 ? 8 : 7];
  // Adds the ticked values to what the target box already holds, through check_list_append_to_box.
  set_box_text(target, from_gbk(items::check_list_append_to_box(check_entries(picker_list_), to_gbk(box_text(target)))));
}

// Empties only the target box; the ticks in the picker stay.
void ItemEditorPanel::sku_picker_clear() { set_box_text(field_boxes_[sku_picker_target_ == 1 ? 8 : 7], QString()); }

void ItemEditorPanel::sku_picker_close() {
  picker_panel_->hide();
  // Gives the operation bar its closed width back.
  operation_panel_width_set(kPickerClosedWidth);
}

void ItemEditorPanel::property_tip_close() {
  property_tip_->hide();
  // Recorded in the settings as well as hidden.
  services_.settings.close_property_tip();
}

void ItemEditorPanel::batch_edit_open(int kind) {
  // 其他 takes its values from the editor, which starts empty for it.
  if (kind == 5) editor_.item_editor_clear();
  std::vector<std::size_t> rows = view_->selected_rows();
  // When the check fails, no window opens.
  if (!items::batch_edit_open_check(rows.size(), services_.store, seller_port())) return;
  // Nothing happens until an opener has been set; batch_edit_window_attach sets it.
  if (open_batch_edit_) open_batch_edit_(kind, std::move(rows));
}

// ---- items::ItemEditorView ----------------------------------------------------------------------------

bool ItemEditorPanel::market_session_check() { return market::market_session_check(services_.market.backend(), false); }

// A category string shorter than three characters counts as empty.
bool ItemEditorPanel::current_category_empty() { return services_.market.categories().current_category().size() < 3; }

void ItemEditorPanel::category_schema_load() { services_.market.choice().category_schema_load(); }

bool ItemEditorPanel::category_schema_loaded() {
  return services_.market.choice().category_load_state() == market::CategoryLoaded;
}

std::optional<std::size_t> ItemEditorPanel::current_row() { return view_->current_row(); }

std::vector<std::size_t> ItemEditorPanel::selected_rows() { return view_->selected_rows(); }

void ItemEditorPanel::set_current_row(std::size_t row) { view_->set_current_row(row); }

items::EditorSnapshot ItemEditorPanel::editor_snapshot() {
  items::EditorSnapshot s;
  std::string* fields[] = {&s.编辑框_商品标题, &s.编辑框_商品副标题, &s.编辑框_商品描述,
                           &s.编辑框_商品标签, &s.编辑框_商品价格,   &s.编辑框_商品库存,
                           &s.编辑框_商品货号, &s.编辑框_商品颜色,   &s.编辑框_商品尺码};
  // field_boxes_ and this array share the order the boxes were built in, one entry per box.
  for (std::size_t i = 0; i < field_boxes_.size(); ++i) *fields[i] = to_gbk(box_text(field_boxes_[i]));
  s.编辑框_产品介绍 = to_gbk(description_boxes_[0]->toPlainText());
  s.编辑框_尺码说明 = to_gbk(description_boxes_[1]->toPlainText());
  s.编辑框_细节描述 = to_gbk(description_boxes_[3]->toPlainText());
  s.编辑框_实拍描述 = to_gbk(description_boxes_[4]->toPlainText());
  s.编辑框_资质介绍 = to_gbk(description_boxes_[5]->toPlainText());
  // One entry per picture row, with its four columns in order.
  for (int i = 0; i < pictures_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = pictures_->topLevelItem(i);
    s.超级列表框_商品详情图列表.push_back(
        {to_gbk(item->text(0)), to_gbk(item->text(1)), to_gbk(item->text(2)), to_gbk(item->text(3))});
  }
  s.选择列表框_店铺分类 = check_entries(shop_categories_);
  s.选择列表框_属性元素 = check_entries(properties_->property_elements());
  return s;
}

items::MarketChoices ItemEditorPanel::market_choices() { return services_.market.mapper().market_choices(); }

std::string ItemEditorPanel::item_property_json() {
  return market::item_property_json(properties_->values(), services_.market.choice().schema().property_template,
                                    services_.market.random());
}

std::string ItemEditorPanel::item_property_refusal() {
  std::vector<market::PropertyValueRefused> refused;
  market::item_property_json(properties_->values(), services_.market.choice().schema().property_template,
                             services_.market.random(), &refused);
  // The same mapping run with a list of refused values. The message is built only when something
  // was refused, and an empty string means nothing was.
  return refused.empty() ? std::string() : market::item_property_refused_message(refused);
}

std::array<std::string, 5> ItemEditorPanel::detail_selector_captions() {
  const market::CategorySchema schema = services_.market.choice().schema();
  return items::detail_selector_captions(schema.detail_group_names, schema.detail_group_count());
}

std::string ItemEditorPanel::show_record(const items::EditorLoad& load) {
  // load.boxes is taken in the same index order as field_boxes_.
  for (std::size_t i = 0; i < field_boxes_.size(); ++i) set_box_text(field_boxes_[i], from_gbk(load.boxes[i]));

  // The boxes now show this item; what the seller did in them belonged to the one before.
  properties_->seller_values_forget();
  seller_properties_.clear();
  // The properties are shown before the pictures, and their mapped text is what the call returns.
  const std::string mapped = properties_show(load.property_text, services_.market.choice().schema().property_template);

  // The old rows go first; the new rows are added in one call.
  clear_pictures();
  QList<QTreeWidgetItem*> rows;
  for (const items::PictureListRow& row : load.pictures) {
    rows.push_back(new QTreeWidgetItem(
        QStringList{from_gbk(row.number), from_gbk(row.group), from_gbk(row.path), from_gbk(row.source)}));
  }
  pictures_->addTopLevelItems(rows);
  return mapped;
}

std::string ItemEditorPanel::properties_show(const std::string& property_text,
                                             const std::vector<std::string>& property_template) {
  std::string mapped;
  std::vector<market::PropertySelection> selections;
  // Editor mode fills both the mapped text and the selections, and the grid then selects them.
  market::attribute_template_map(property_text, market::AttributeMapEditor, mapped, property_template,
                                 properties_->property_count(), services_.market.random(), &selections);
  properties_->select(selections);
  return mapped;
}

void ItemEditorPanel::cover_preview_start(const std::string& path) {
  // Does nothing until the picture page has set the callback.
  if (cover_preview_) cover_preview_(path);
}

void ItemEditorPanel::clear_fields() {
  // The field boxes and description boxes only; pictures are cleared by clear_pictures.
  for (QWidget* box : field_boxes_) set_box_text(box, QString());
  for (QPlainTextEdit* box : description_boxes_) box->clear();
}

void ItemEditorPanel::clear_pictures() { pictures_->clear(); }

void ItemEditorPanel::hint(const std::string& text) {
  // The schema loader says so when it starts.
  if (text == market::kHintSchemaLoading) schema_loading_ = true;
  // The last hint is kept; the hint_ callback is called only when one is set.
  last_hint_ = from_gbk(text);
  if (hint_) hint_(last_hint_);
}

void ItemEditorPanel::message(std::string_view text) {
  // Shown with the items message title and style.
  platform::ui_hooks().message_box(
      {std::string(text), std::string(items::kMessageTitle), items::kMessageStyle});
}

void ItemEditorPanel::backup_start_auto() { services_.backups.backup_start_auto(); }

void ItemEditorPanel::open_publish_window() {
  if (open_publish_) open_publish_();
}

void ItemEditorPanel::open_address(const std::string& address) { platform::ui_hooks().open_address(address); }

platform::SellerPort& ItemEditorPanel::seller() { return seller_port(); }

// ---- market::CategorySchemaObserver -----------------------------------------------------------------

void ItemEditorPanel::detail_groups_shown(const std::vector<std::string>& names) {
  detail_group_names_ = names;
  // Kept here and passed on to the picture tab.
  picture_tab_->set_detail_group_names(names);
}

void ItemEditorPanel::sku_captions_shown(const std::string& sku1_caption, const std::string& sku2_caption,
                                         bool size_button_enabled) {
  // An empty first caption keeps the label as it was. The second caption is always set, even when
  // empty.
  if (!sku1_caption.empty()) sku1_label_->setText(from_gbk(sku1_caption));
  sku2_label_->setText(from_gbk(sku2_caption));
  size_button_->setEnabled(size_button_enabled);
}

void ItemEditorPanel::property_controls_build(const std::vector<std::string>& property_template) {
  properties_->category_property_controls_build(property_template);
  // A fresh grid shows values drawn at random; over an open item it shows the item's own
  // properties, as loading its row does, and then what the seller had chosen or typed.
  if (const std::optional<std::string> own = editor_.open_item_property_text()) properties_show(*own, property_template);
  properties_->seller_values_restore(seller_properties_);
  // Cleared after the restore, so the kept values are put back once.
  seller_properties_.clear();
}

void ItemEditorPanel::property_controls_clear() {
  // A grid already removed (a failed load) has nothing to give: the values kept before stay.
  if (properties_->property_count() > 0) seller_properties_ = properties_->seller_values();
  properties_->category_property_controls_clear();
}

}  // namespace tavrilo::gui
