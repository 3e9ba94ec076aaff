/*
 * Edits the rows selected in the main list, in one of three layouts picked by the batch kind:
 * title kinds, number kinds (price, stock, item code) or other fields. build() makes all three
 * group boxes at the same spot and hides them, and batch_edit_layout shows the one kind_layout
 * names, sizes the window to it and moves the buttons below it. On 按钮_批量编辑, form() reads every box
 * into an items::BatchEditForm and items::batch_edit_apply runs on the GUI thread, with
 * ButtonCaption writing the core's captions onto the button. BatchEditWindowHost tracks the latest
 * window, and batch_edit_window_attach fills the services from the main window's parts.
 */
#include "gui/items/batch_edit_window.h"

#include "app/application.h"
#include "gui/app/tray_icon.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_view.h"
#include "gui/main_window.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/window_placement.h"
#include "items/record_builders.h"
#include "market/market_client.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include <utility>

namespace tavrilo::gui {
namespace {

// Fixed pixel geometry: each group box starts at x 5 and is 616 wide inside the 627-wide window
// the constructor sets, and the three buttons are 120 by 56.
constexpr int kGroupLeft = 5;
constexpr int kGroupWidth = 616;
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 56;

// The boxes of 分组框_其他 in the order the edit takes them.
constexpr const char16_t* kOtherBoxes[][2] = {
    {u"选择框_商品分类", u"商品分类"}, {u"选择框_商品货号", u"商品货号"}, {u"选择框_商品标签", u"商品标签"},
    {u"选择框_尺码说明", u"尺码说明"}, {u"选择框_产品介绍", u"产品介绍"}, {u"选择框_店铺分类", u"店铺分类"},
    {u"选择框_商品款式", u"商品款式"}, {u"选择框_商品属性", u"商品属性"}, {u"选择框_商品尺码", u"商品尺码"},
    {u"选择框_商品颜色", u"商品颜色"}, {u"选择框_运费模板", u"运费模板"},
};

// Names the widget and places it. A positive width gives it that exact geometry; a width of 0
// keeps its natural size (labels, check boxes, radio buttons) at the point. The widget is returned
// so that making, naming and storing it fit in one statement.
template <class W>
W* named(W* widget, const char16_t* name, int x, int y, int width = 0, int height = 0) {
  widget->setObjectName(from_utf16(name));
  if (width > 0) {
    widget->setGeometry(x, y, width, height);
  } else {
    widget->move(x, y);
    widget->adjustSize();
  }
  return widget;
}

// The core takes GBK strings, so every line edit's text is converted when the form is read.
std::string box_gbk(const QLineEdit* box) { return to_gbk(box->text()); }

// The kind's group box and name.
struct KindLayout {
  int group;  // 0 title kinds, 1 number kinds, 2 other
  const char16_t* name;
};
// Maps a batch kind to its group and caption. Any kind not listed here, kBatchOther included, gets
// group 2 and 其他. Example: kBatchStock gives {1, 库存}, so the price group is shown and retitled 库存.
KindLayout kind_layout(int kind) {
  switch (kind) {
    case items::kBatchTitle: return {0, u"标题"};
    case items::kBatchSubtitle: return {0, u"副标题"};
    case items::kBatchDescription: return {0, u"商品描述"};
    case items::kBatchPrice: return {1, u"价格"};
    case items::kBatchStock: return {1, u"库存"};
    case items::kBatchItemCode: return {1, u"货号"};
    default: return {2, u"其他"};
  }
}

// The caption of 按钮_批量编辑 while the core works.
class ButtonCaption final : public items::BatchEditObserver {
 public:
  // Holds the button by QPointer: closing the window during a batch deletes it (WA_DeleteOnClose),
  // and the captions sent after that are dropped instead of touching a destroyed widget.
  explicit ButtonCaption(QPushButton* button) : button_(button) {}
  void button_caption(const std::string& caption) override {
    if (button_) button_->setText(from_gbk(caption));
  }
  platform::SellerPort& seller() override { return seller_port(); }

 private:
  QPointer<QPushButton> button_;
};

}  // namespace

BatchEditWindow::BatchEditWindow(BatchEditWindowServices services, int kind, QWidget* main_window)
    : QDialog(main_window), services_(std::move(services)), kind_(kind), main_window_(main_window) {
  setObjectName(QStringLiteral("窗口_批量编辑商品"));
  setWindowTitle(QStringLiteral("批量编辑商品"));
  // Closing this window never counts toward ending the application, even when it is the last
  // visible one.
  setAttribute(Qt::WA_QuitOnClose, false);
  // Gone when closed; a batch running at that moment finishes without it.
  setAttribute(Qt::WA_DeleteOnClose);
  // Not modal, so the main window and its list stay usable while the window is open.
  setModal(false);
  // Only a starting size: batch_edit_layout sets the height again from the group box it shows.
  resize(627, 436);
  // The widgets must exist before batch_edit_layout and the rounding state are set up.
  build();

  // Window created.
  if (services_.collect_window) collect_window_hide_while_open(this, services_.collect_window());
  // The rounding state starts from its default; the two rounding boxes are only synced with it
  // after a click, in rounding_clicked.
  rounding_ = items::PriceRoundingBoxes{};
  batch_edit_layout(kind_);
}

void BatchEditWindow::build() {
  // 分组框_标题类
  title_group_ = named(new QGroupBox(QStringLiteral("标题、副标题、商品描述"), this), u"分组框_标题类", kGroupLeft, 8,
                       kGroupWidth, 138);
  // The three radio buttons share title_group_ as their parent, so Qt keeps only one of them on at
  // a time.
  add_ = named(new QRadioButton(QStringLiteral("增加"), title_group_), u"单选框_增加", 10, 24);
  prefix_box_ = named(new QCheckBox(QStringLiteral("前缀"), title_group_), u"选择框_前缀", 110, 24);
  prefix_ = named(new QLineEdit(title_group_), u"编辑框_前缀", 170, 22, 170, 22);
  suffix_box_ = named(new QCheckBox(QStringLiteral("后缀"), title_group_), u"选择框_后缀", 360, 24);
  suffix_ = named(new QLineEdit(title_group_), u"编辑框_后缀", 420, 22, 170, 22);
  replace_ = named(new QRadioButton(QStringLiteral("查找并替换"), title_group_), u"单选框_替换", 10, 62);
  named(new QLabel(QStringLiteral("查找:"), title_group_), u"标签_查找", 120, 64);
  find_ = named(new QLineEdit(title_group_), u"编辑框_查找内容", 170, 60, 170, 22);
  named(new QLabel(QStringLiteral("替换为:"), title_group_), u"标签_替换为", 360, 64);
  replacement_ = named(new QLineEdit(title_group_), u"编辑框_替换内容", 420, 60, 170, 22);
  replace_all_ = named(new QRadioButton(QStringLiteral("全部替换为"), title_group_), u"单选框_全部替换", 10, 100);
  replace_all_text_ = named(new QLineEdit(title_group_), u"编辑框_全部替换内容", 120, 98, 470, 22);
  // form() reports only 单选框_增加 and 单选框_替换. With both off, 单选框_全部替换 is the one set.
  add_->setChecked(true);

  // 分组框_价格类
  price_group_ = named(new QGroupBox(QStringLiteral("价格"), this), u"分组框_价格类", kGroupLeft, 8, kGroupWidth, 92);
  new_value_ = named(new QRadioButton(QStringLiteral("新的数值"), price_group_), u"单选框_新的价格", 10, 24);
  new_price_ = named(new QLineEdit(price_group_), u"编辑框_新价格", 110, 22, 120, 22);
  formula_ = named(new QRadioButton(QStringLiteral("新的公式"), price_group_), u"单选框_新的公式", 10, 58);
  operator_ = named(new QComboBox(price_group_), u"组合框_加减", 110, 56, 60, 22);
  operator_->addItems({QStringLiteral("加"), QStringLiteral("减"), QStringLiteral("乘"), QStringLiteral("除")});
  operator_->setCurrentIndex(0);
  operand_ = named(new QLineEdit(price_group_), u"编辑框_加价值", 180, 56, 100, 22);
  // The start code label and box are shown only for the item code kind, by batch_edit_layout.
  start_code_label_ = named(new QLabel(QStringLiteral("初始货号"), price_group_), u"标签_初始值", 300, 60);
  start_code_ = named(new QLineEdit(price_group_), u"编辑框_初始值", 370, 56, 160, 22);
  start_code_label_->hide();
  start_code_->hide();
  rounding_panel_ = named(new QWidget(price_group_), u"画板_价格四舍五入", 300, 18, 300, 30);
  jiao_ = named(new QCheckBox(QStringLiteral("四舍五入到角"), rounding_panel_), u"选择框_批量编辑价格_四舍五入到角", 0, 4);
  yuan_ = named(new QCheckBox(QStringLiteral("四舍五入到元"), rounding_panel_), u"选择框_批量编辑价格_四舍五入到元", 140, 4);
  // rounding_ decides both ticks from the click, and rounding_clicked writes its state back to
  // both boxes. The boxes therefore show whatever rule PriceRoundingBoxes keeps between jiao and
  // yuan.
  connect(jiao_, &QCheckBox::clicked, this, [this](bool ticked) {
    rounding_.jiao_clicked(ticked);
    rounding_clicked();
  });
  connect(yuan_, &QCheckBox::clicked, this, [this](bool ticked) {
    rounding_.yuan_clicked(ticked);
    rounding_clicked();
  });
  new_value_->setChecked(true);

  // 分组框_其他
  other_group_ = named(new QGroupBox(QStringLiteral("其他"), this), u"分组框_其他", kGroupLeft, 8, kGroupWidth, 77);
  for (std::size_t i = 0; i < std::size(kOtherBoxes); ++i) {
    const int column = static_cast<int>(i % 6);
    const int line = static_cast<int>(i / 6);
    other_boxes_.push_back(
        named(new QCheckBox(from_utf16(kOtherBoxes[i][1]), other_group_), kOtherBoxes[i][0], 10 + column * 100, 22 + line * 26));
  }

  // All three groups start hidden; batch_edit_layout shows one.
  for (QGroupBox* group : {title_group_, price_group_, other_group_}) group->hide();

  // The buttons start at y 0; batch_edit_layout moves them under the group that is shown.
  apply_ = named(new QPushButton(from_gbk(items::kCaptionIdle), this), u"按钮_批量编辑", 40, 0, kButtonWidth, kButtonHeight);
  clear_ = named(new QPushButton(QStringLiteral("清空重选"), this), u"按钮_清空重选", 253, 0, kButtonWidth, kButtonHeight);
  show_main_ =
      named(new QPushButton(QStringLiteral("显示主界面"), this), u"按钮_显示主界面", 466, 0, kButtonWidth, kButtonHeight);
  connect(apply_, &QPushButton::clicked, this, &BatchEditWindow::batch_edit_apply);
  connect(clear_, &QPushButton::clicked, this, &BatchEditWindow::clear_and_reselect);
  connect(show_main_, &QPushButton::clicked, this, &BatchEditWindow::show_main_window);
}

void BatchEditWindow::batch_edit_layout(int kind) {
  const KindLayout layout = kind_layout(kind);
  QGroupBox* group = layout.group == 0 ? title_group_ : layout.group == 1 ? price_group_ : other_group_;
  // Item code: the radio buttons are relabelled, the operator box is cut down to its first entry,
  // rounding is hidden and the start code is shown.
  if (kind == items::kBatchItemCode) {
    new_value_->setText(QStringLiteral("统一货号"));
    formula_->setText(QStringLiteral("货号递增"));
    new_value_->adjustSize();
    formula_->adjustSize();
    while (operator_->count() > 1) operator_->removeItem(operator_->count() - 1);
    rounding_panel_->hide();
    start_code_label_->show();
    start_code_->show();
  } else if (layout.group == 1) {
    // A price or a stock is a number.
    new_price_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), new_price_));
  }
  const QString name = from_utf16(layout.name);
  // Example: the price kind gives the title 批量编辑商品-价格.
  setWindowTitle(windowTitle() + QLatin1Char('-') + name);
  const int group_height = group->height();
  // The window height is the group's height plus the button height plus 56. Example: the price
  // group (92) gives 204, and the title group (138) gives 250.
  resize(width(), group_height + kButtonHeight + 56);
  group->setTitle(name);
  group->move(kGroupLeft, 8);
  group->show();
  // The buttons go 18 px below the group. For the price group they land at y 110, and their bottom
  // at 166 leaves 38 px to the window's edge.
  for (QPushButton* button : {apply_, clear_, show_main_}) button->move(button->x(), group_height + 18);
}

// Reads every box, whatever the kind; the core uses the fields that belong to kind_.
items::BatchEditForm BatchEditWindow::form() const {
  items::BatchEditForm f;
  f.单选框_增加 = add_->isChecked();
  f.单选框_替换 = replace_->isChecked();
  f.选择框_前缀 = prefix_box_->isChecked();
  f.选择框_后缀 = suffix_box_->isChecked();
  f.编辑框_前缀 = box_gbk(prefix_);
  f.编辑框_后缀 = box_gbk(suffix_);
  f.编辑框_查找内容 = box_gbk(find_);
  f.编辑框_替换内容 = box_gbk(replacement_);
  f.编辑框_全部替换内容 = box_gbk(replace_all_text_);
  f.单选框_新的价格 = new_value_->isChecked();
  f.编辑框_新价格 = box_gbk(new_price_);
  f.编辑框_加价值 = box_gbk(operand_);
  f.编辑框_初始值 = box_gbk(start_code_);
  f.组合框_加减 = operator_->currentIndex();
  // rounding_.value() gives 0 for two decimals, 1 for whole yuan and 2 for one decimal.
  f.price_rounding = rounding_.value();
  if (kind_ == items::kBatchOther) {
    items::BatchOtherFields& o = f.other;
    // Same order as kOtherBoxes and other_boxes_: index i of both names the same field.
    bool* ticks[] = {&o.选择框_商品分类, &o.选择框_商品货号, &o.选择框_商品标签, &o.选择框_尺码说明,
                     &o.选择框_产品介绍, &o.选择框_店铺分类, &o.选择框_商品款式, &o.选择框_商品属性,
                     &o.选择框_商品尺码, &o.选择框_商品颜色, &o.选择框_运费模板};
    for (std::size_t i = 0; i < other_boxes_.size(); ++i) *ticks[i] = other_boxes_[i]->isChecked();
    // Fills the values of the ticked fields from the main window's editor. When 选择框_运费模板 is
    // ticked, this runs the freight template choice first.
    if (services_.editor_values) services_.editor_values(o);
  }
  return f;
}

void BatchEditWindow::batch_edit_apply() {
  // Events are processed while a long batch runs; the disabled button keeps a second one out.
  if (!apply_->isEnabled()) return;
  // The form and the rows are read before the run starts. Without selected_rows, the core gets an
  // empty list of rows.
  const items::BatchEditForm edit = form();
  const std::vector<std::size_t> rows = services_.selected_rows ? services_.selected_rows() : std::vector<std::size_t>{};
  // The window may be closed or replaced while the batch processes events: what the run
  // needs afterwards is held here, and the window is touched only while it still exists.
  const QPointer<BatchEditWindow> self(this);
  // A copy, because the run may outlive this window and its members.
  const BatchEditWindowServices services = services_;
  apply_->setEnabled(false);
  ButtonCaption caption(apply_);
  const items::BatchEditResult result =
      items::batch_edit_apply(kind_, edit, rows, services.store, services.backups, caption);
  // Done through the copied services, so it also runs when the window is gone.
  if (result.applied && services.list_redraw) services.list_redraw();
  if (!self) return;
  // Restores the idle caption, since the core's captions may have replaced it.
  apply_->setText(from_gbk(items::kCaptionIdle));
  apply_->setEnabled(true);
}

// Empties the text boxes and the prefix and suffix ticks. Radio buttons, the operator box and
// rounding keep their state.
void BatchEditWindow::clear_and_reselect() {
  for (QLineEdit* box : {prefix_, suffix_, find_, replacement_, replace_all_text_, new_price_, operand_, start_code_}) {
    box->clear();
  }
  for (QCheckBox* box : {prefix_box_, suffix_box_}) box->setChecked(false);
  // Every box of 分组框_其他 but the freight template.
  for (QCheckBox* box : other_boxes_) {
    // The freight template box is matched by object name and stays as it was.
    if (box->objectName() != QStringLiteral("选择框_运费模板")) box->setChecked(false);
  }
}

void BatchEditWindow::show_main_window() {
  if (main_window_) {
    // Brings the main window back from a minimized state, centres it and keeps it on top.
    main_window_->showNormal();
    centre_on_screen(main_window_);
    set_always_on_top(main_window_, true);
  }
  // This window is set on top too, even when there is no main window.
  set_always_on_top(this, true);
}

void BatchEditWindow::rounding_clicked() {
  // setChecked never emits clicked. The blockers also keep toggled and stateChanged quiet while
  // the boxes are synced.
  const QSignalBlocker quiet_jiao(jiao_);
  const QSignalBlocker quiet_yuan(yuan_);
  jiao_->setChecked(rounding_.jiao_ticked());
  yuan_->setChecked(rounding_.yuan_ticked());
}

// ---- the host -----------------------------------------------------------------------------

BatchEditWindowHost::BatchEditWindowHost(BatchEditWindowServices services, QWidget* main_window)
    : services_(std::move(services)), main_window_(main_window) {}

// Deletes the current window if it still exists. The QPointer is null once the window has deleted
// itself on close, and deleting nullptr does nothing.
BatchEditWindowHost::~BatchEditWindowHost() { delete window_.data(); }

void BatchEditWindowHost::open(int kind) {
  if (window_) {
    // Later, not now: a batch of the old window may be processing events right here.
    window_->hide();
    window_->deleteLater();
    // Every open builds a new window, so no state or layout of an earlier kind is carried over.
    window_ = nullptr;
  }
  // Parented to the main window; a null QPointer gives a window without a parent.
  auto* window = new BatchEditWindow(services_, kind, main_window_);
  window_ = window;
  window->show();
}

std::unique_ptr<BatchEditWindowHost> batch_edit_window_attach(MainWindow& main_window) {
  market::MarketClient* market = main_window.market();
  ItemEditorPanel* editor = main_window.item_editor();
  // Without a marketplace client or an item editor there is no host, and the editor gets no batch
  // edit opener.
  if (market == nullptr || editor == nullptr) return nullptr;
  app::Application& app = main_window.application();
  // The store and backups are bound by reference. The four functions start empty and are filled
  // next.
  BatchEditWindowServices services{app.item_store(), app.backups(), {}, {}, {}, {}};
  // The lambdas hold the editor by raw pointer, so they must not run after the main window's parts
  // are gone.
  services.selected_rows = [editor] { return editor->list_view().selected_rows(); };
  services.editor_values = [editor, market](items::BatchOtherFields& fields) {
    // The freight template choice runs before the snapshot, so the template id read at the end
    // follows it.
    if (fields.选择框_运费模板) market->freight().freight_template_select();
    const items::EditorSnapshot snapshot = editor->editor_snapshot();
    const items::MarketChoices choices = editor->market_choices();
    fields.current_category = choices.current_category;
    fields.编辑框_商品货号 = snapshot.编辑框_商品货号;
    fields.编辑框_商品标签 = snapshot.编辑框_商品标签;
    fields.编辑框_尺码说明 = snapshot.编辑框_尺码说明;
    fields.编辑框_产品介绍 = snapshot.编辑框_产品介绍;
    fields.编辑框_商品尺码 = snapshot.编辑框_商品尺码;
    fields.编辑框_商品颜色 = snapshot.编辑框_商品颜色;
    // Built from the shop category entries ticked in the editor and the marketplace's ids and
    // names.
    fields.shop_categories_text = items::item_shop_categories_text(
        snapshot.选择列表框_店铺分类, choices.shop_category_ids, choices.shop_category_names);
    fields.styles_text = items::item_styles_text();
    // The property JSON followed by the suffix built from the ticked property elements.
    fields.property_text =
        editor->item_property_json() + items::item_property_elements_suffix(snapshot.选择列表框_属性元素);
    fields.property_refusal = editor->item_property_refusal();
    fields.freight_template_id = market->freight().freight_template_id();
  };
  // The list follows the store by itself; what goes is the selection.
  services.list_redraw = [editor] { editor->list_view().clearSelection(); };
  services.collect_window = [main = &main_window] { return main->collect_window(); };
  auto host = std::make_unique<BatchEditWindowHost>(std::move(services), &main_window);
  // The rows the editor passes are dropped: the window asks selected_rows again when the edit is
  // applied, so a selection changed in the meantime is the one edited. The raw host pointer is
  // valid only while the returned host lives.
  editor->set_batch_edit_opener([opened = host.get()](int kind, std::vector<std::size_t>) { opened->open(kind); });
  return host;
}

}  // namespace tavrilo::gui
