/*
 * Builds the collection-settings tab and keeps its controls tied to the settings keys. Most
 * controls are listed in two tables, each entry joining a key, a widget and the way the loaded
 * settings show in that widget. A tick, an edit or a folder choice writes its key at once and then
 * calls collect_settings_load. That load reads every key back, keeps the result under the lock as
 * the settings in force, rewrites each control from it and finally calls `loaded`. The program's
 * own setChecked and setText calls emit no clicked or textEdited signal, so a reload never stores
 * a value again.
 */
#include "gui/collect/collect_settings_window.h"

#include "gui/file_dialogs.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrilo::gui {
namespace {

namespace keys = app::keys;

QCheckBox* make_check(QWidget* parent, const char16_t* name, const char16_t* caption) {
  auto* box = new QCheckBox(QString::fromUtf16(caption), parent);
  box->setObjectName(QString::fromUtf16(name));
  return box;
}

QLineEdit* make_box(QWidget* parent, const char16_t* name, int width) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromUtf16(name));
  box->setFixedWidth(width);
  return box;
}

QLabel* make_label(QWidget* parent, const char16_t* text) { return new QLabel(QString::fromUtf16(text), parent); }

// Puts the widgets left to right with 4-pixel gaps; the trailing stretch keeps them packed at the
// left instead of spreading them over the width.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
  auto* line = new QHBoxLayout;
  line->setSpacing(4);
  for (QWidget* w : widgets) line->addWidget(w);
  line->addStretch(1);
  return line;
}

}  // namespace

CollectSettingsPanel::CollectSettingsPanel(app::Settings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setObjectName(QStringLiteral("画板_采集设置"));
  // The dialog opens in the folder in force.
  choose_folder = [this] {
    return folder_dialog_run(this, QStringLiteral("请选择图片保存文件夹"), folder_box_->text());
  };

  auto* filter = make_check(this, u"选择框_过滤杂图", u"过滤杂图 宽\\高度<");
  auto* filter_size = make_box(this, u"编辑框_过滤杂图_pic宽高", 48);
  auto* split = make_check(this, u"选择框_大长图自动分离", u"大长图自动分离为小图，分离");
  auto* split_height = make_box(this, u"编辑框_大长图高度", 48);
  auto* item_number = make_check(this, u"选择框_自动读货号", u"如有货号自动读取");
  auto* size_table = make_check(this, u"选择框_自动生成尺码表", u"如有尺码表自动读取");
  auto* discount = make_check(this, u"选择框_采集折扣价", u"采集折扣价");
  auto* all_properties = make_check(this, u"选择框_显示全部属性", u"显示全部商品属性(不勾只显示必选)");
  auto* transparent = make_check(this, u"选择框_迷你窗口透明化", u"迷你采集窗口透明化");
  auto* stock = make_box(this, u"编辑框_默认商品库存", 56);
  auto* interval = make_box(this, u"编辑框_图片上传间隔", 40);
  auto* cover_cut = make_box(this, u"编辑框_主图切掉", 40);
  folder_box_ = new QLineEdit(this);
  folder_box_->setObjectName(QStringLiteral("编辑框_图片_保存目录"));
  folder_box_->setReadOnly(true);
  folder_button_ = make_button(this, u"按钮_图片_保存目录", u"..");

  // The design-time texts; the first load replaces them.
  filter_size->setText(QStringLiteral("350"));
  split_height->setText(QStringLiteral("960"));
  stock->setText(QStringLiteral("200"));
  interval->setText(QStringLiteral("0"));
  cover_cut->setText(QStringLiteral("1"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(2);
  layout->addLayout(row({filter, filter_size, make_label(this, u"像素"), item_number}));
  layout->addLayout(row({split, split_height, make_label(this, u"像素高以上的拼图")}));
  layout->addLayout(row({make_label(this, u"默认库存"), stock, make_label(this, u"图片上传间隔"), interval,
                         make_label(this, u"秒"), make_label(this, u"主图边缘切掉"), cover_cut,
                         make_label(this, u"像素(防止白边)")}));
  layout->addLayout(row({size_table, discount, transparent}));
  layout->addLayout(row({all_properties}));
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(make_label(this, u"图片保存目录:"));
  folder_row->addWidget(folder_box_, 1);
  folder_row->addWidget(folder_button_);
  layout->addLayout(folder_row);

  using S = app::CollectSettings;
  // Turns a pointer to an int member into a function that shows that member as decimal text; for
  // example, a cover_edge_cut of 1 shows as "1".
  const auto number = [](int S::*member) {
    return [member](const S& s) { return QString::number(s.*member); };
  };
  // Each entry links a key, its checkbox and the bool member the loader ticks the box from.
  flags_ = {{&keys::kAutoReadItemNumber, item_number, &S::auto_read_item_number},
            {&keys::kSmallPictureFilter, filter, &S::small_picture_filter},
            {&keys::kLongPictureSplit, split, &S::long_picture_split},
            {&keys::kShowAllProperties, all_properties, &S::show_all_properties},
            {&keys::kCollectSizeTable, size_table, &S::collect_size_table_on},
            {&keys::kCollectDiscountPrice, discount, &S::collect_discount_price_on},
            {&keys::kCollectWindowTransparent, transparent, &S::collect_window_transparent}};
  // The third field is every_change: only the upload interval stores at each edit, and the other
  // boxes store when they lose focus. Default stock is shown from a GBK text member rather than a
  // number.
  numbers_ = {{&keys::kPictureUploadInterval, interval, true, number(&S::picture_upload_interval)},
              {&keys::kSmallPictureLimit, filter_size, false, number(&S::small_picture_limit)},
              {&keys::kLongPictureHeight, split_height, false, number(&S::long_picture_height)},
              {&keys::kDefaultStock, stock, false, [](const S& s) { return from_gbk(s.default_stock_text); }},
              {&keys::kCoverEdgeCut, cover_cut, false, number(&S::cover_edge_cut)}};

  // Each lambda captures its own copy of the entry, so it does not depend on the vector's storage.
  for (const FlagControl& control : flags_) {
    // `clicked` comes from the seller only, so the loader's own ticks do not store again.
    connect(control.box, &QCheckBox::clicked, this, [this, control](bool ticked) {
      settings_.set_flag(*control.key, ticked);
      collect_settings_load();
    });
  }
  for (const NumberControl& control : numbers_) {
    if (control.every_change) {
      // `textEdited` too comes from the seller only: the loader writing the value in force
      // into the box does not store it again.
      connect(control.box, &QLineEdit::textEdited, this, [this, control] { number_box_store(control); });
    } else {
      // Focus-out of this box now reaches this panel's eventFilter, which stores it.
      control.box->installEventFilter(this);
    }
  }
  connect(folder_button_, &QPushButton::clicked, this, &CollectSettingsPanel::picture_folder_choose);
}

// After a FocusOut store, the event still goes through the base filter, which lets it through, so
// the box itself also handles the focus loss.
bool CollectSettingsPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    for (const NumberControl& control : numbers_) {
      if (control.box == watched && !control.every_change) number_box_store(control);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CollectSettingsPanel::number_box_store(const NumberControl& control) {
  // Stores the text as typed, converted to GBK; the reload that follows puts back whatever value
  // read_collect derives from it.
  settings_.set_number_text(*control.key, to_gbk(control.box->text()));
  collect_settings_load();
}

void CollectSettingsPanel::show_text(QLineEdit* box, const QString& text) {
  // An unchanged text is left alone, so the caret stays where the seller types.
  if (box->text() != text) box->setText(text);
}

// The lock is held only while the copy is made, so in_force on another thread gets either the
// whole old set or the whole new one; the controls are written outside the lock.
app::CollectSettings CollectSettingsPanel::collect_settings_load() {
  const app::CollectSettings s = settings_.read_collect();
  {
    std::lock_guard guard(lock_);
    in_force_ = s;
  }
  for (const FlagControl& control : flags_) control.box->setChecked(s.*control.in_force);
  // show_text skips boxes whose text already matches, so the box being typed in keeps its caret.
  for (const NumberControl& control : numbers_) show_text(control.box, control.in_force(s));
  show_text(folder_box_, from_gbk(s.picture_save_folder));
  // `loaded` may be unset; the returned copy is the same one kept as in force.
  if (loaded) loaded(s);
  return s;
}

app::CollectSettings CollectSettingsPanel::in_force() const {
  std::lock_guard guard(lock_);
  return in_force_;
}

void CollectSettingsPanel::picture_folder_choose() {
  // An unset chooser counts as a cancel, and so does a blank or whitespace-only answer: both leave
  // the box and the settings unchanged.
  const QString chosen = choose_folder ? choose_folder() : QString();
  if (chosen.trimmed().isEmpty()) return;
  QString shown = chosen;
  // Every stored folder ends in a separator: "D:\pics" becomes "D:\pics/", while "/home/pics/"
  // stays as it is.
  if (!shown.endsWith(u'/') && !shown.endsWith(u'\\')) shown += u'/';
  folder_box_->setText(shown);
  settings_.set_picture_save_folder(to_gbk(shown));
  collect_settings_load();
}

}  // namespace tavrilo::gui
