/*
 * Builds the editor's property grid and keeps it laid out. A build hides the previous grid and
 * splits each template entry into a name and its values. Property 1 reuses the fixed first label
 * and box, and every further property gets newly made copies. Each box is filled and given a start
 * index by the schema's pick using the shared random source. Placement comes from the schema's
 * per-column positions, shifted down by rows, and a resize of the group reflows the grid. A
 * "seller_set" property, set by the seller's click or typing and by seller_values_restore, lets
 * the seller's own values survive a rebuild.
 */
#include "gui/market/property_controls.h"

#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "market/category_schema.h"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tavrilo::gui {
namespace {

constexpr int kControlHeight = 22;
constexpr int kGroupBottomMargin = 12;

// Every label and box has the same fixed height; only left, top and width come from the schema.
void place(QWidget* widget, const market::ControlPlace& at) {
  widget->setGeometry(at.left, at.top, at.width, kControlHeight);
}

// The room right of the last combo box of a row.
constexpr int kGroupRightMargin = 10;

// Property s placed `per_row` a row: the columns of the form's grid, as many rows as needed.
market::PropertyPlacement placement(int s, int per_row) {
  // For example, s = 7 with per_row = 5 gives row 1 and column 2, so property 7 takes property 2's
  // place one row pitch lower.
  const int row = (s - 1) / per_row;
  market::PropertyPlacement at = market::property_control_placement((s - 1) % per_row + 1);
  at.label.top += market::kPropertyRowPitch * row;
  at.combo.top += market::kPropertyRowPitch * row;
  return at;
}

// The group's width needed for `per_row` properties a row.
int row_width(int per_row) {
  // The width of every column is taken as that of the first combo box.
  return market::property_control_placement(per_row).combo.left + market::kFirstPropertyCombo.width +
         kGroupRightMargin;
}

// As many properties a row as the width holds, at least one and at most the form's five.
int properties_per_row(int width) {
  // This stops at one property a row even when a single column is wider than the group.
  int per_row = market::kPropertiesPerRow;
  while (per_row > 1 && row_width(per_row) > width) --per_row;
  return per_row;
}

QListWidget* check_list(const QString& name, QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

// The text of the selected entry: empty once the seller typed over it.
std::string selected_text(const QComboBox* combo) {
  // Index -1 gives empty. If "红色" is selected and the seller then types "红色系", the shown text no
  // longer equals the entry, so the result is empty.
  const int index = combo->currentIndex();
  if (index < 0) return {};
  const QString item = combo->itemText(index);
  return combo->currentText() == item ? to_gbk(item) : std::string();
}

// Set on a box whose value the seller chose or typed; the program's own selections and
// fills leave it alone or clear it.
constexpr char kSellerSet[] = "seller_set";

// Index -1 comes first so that the text belongs to no entry and selected_text reports it as typed
// over. The blocker keeps the box's own change signals quiet.
void show_typed(QComboBox* combo, const QString& text) {
  const QSignalBlocker quiet(combo);
  combo->setCurrentIndex(-1);
  combo->setEditText(text);
}

}  // namespace

// Only a fully checked entry counts as true.
std::vector<bool> check_states(const QListWidget* list) {
  std::vector<bool> states;
  states.reserve(static_cast<std::size_t>(list->count()));
  for (int i = 0; i < list->count(); ++i) states.push_back(list->item(i)->checkState() == Qt::Checked);
  return states;
}

// The first label and box exist from construction and stay hidden until a build uses them as
// property 1.
PropertyControls::PropertyControls(platform::Random& random, QWidget* parent) : QWidget(parent), random_(random) {
  setObjectName(QStringLiteral("property_controls"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  group_ = new QGroupBox(QStringLiteral("商品属性"), this);
  group_->setObjectName(QStringLiteral("分组框_商品属性"));
  layout->addWidget(group_);

  first_label_ = new QLabel(QStringLiteral("属性1"), group_);
  first_label_->setObjectName(QStringLiteral("标签_属性1"));
  first_combo_ = new QComboBox(group_);
  first_combo_->setObjectName(QStringLiteral("组合框_商品属性1"));
  first_combo_->setEditable(true);
  first_combo_->setInsertPolicy(QComboBox::NoInsert);
  place(first_label_, market::kFirstPropertyLabel);
  place(first_combo_, market::kFirstPropertyCombo);
  first_label_->hide();
  first_combo_->hide();
  watch_seller(first_combo_);
  // Until a build, the group is tall enough for one row: the first box's top, its height and the
  // bottom margin.
  group_->setMinimumHeight(market::kFirstPropertyCombo.top + kControlHeight + kGroupBottomMargin);
  // One property a row at the least; the group's width decides how many share a row.
  group_->setMinimumWidth(row_width(1));
  // The group's resizes reach eventFilter, which recomputes how many properties share a row.
  group_->installEventFilter(this);

  auto* lists = new QHBoxLayout;
  layout->addLayout(lists);
  auto* elements_group = new QGroupBox(QStringLiteral("属性元素"), this);
  elements_group->setObjectName(QStringLiteral("分组框_商品属性1"));
  auto* elements_layout = new QVBoxLayout(elements_group);
  elements_ = check_list(QStringLiteral("选择列表框_属性元素"), elements_group);
  elements_->setMaximumHeight(48);
  elements_layout->addWidget(elements_);
  lists->addWidget(elements_group, 2);

  auto* styles_group = new QGroupBox(QStringLiteral("商品款式:"), this);
  auto* styles_layout = new QVBoxLayout(styles_group);
  styles_ = check_list(QStringLiteral("选择列表框_商品款式"), styles_group);
  styles_->setMaximumHeight(48);
  styles_layout->addWidget(styles_);
  lists->addWidget(styles_group, 1);

  // itemChanged also fires for the program's own checks, and enforce_limit sees those too.
  connect(elements_, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { enforce_limit(elements_, item, market::kPropertyElementsLimit); });
  connect(styles_, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { enforce_limit(styles_, item, market::kStylesLimit); });
}

// An uncheck always passes. For a check, the states including the new one go to
// checklist_limit_enforce. When it returns true, the item is unchecked again with the list's
// signals blocked, so this handler is not entered a second time.
void PropertyControls::enforce_limit(QListWidget* list, QListWidgetItem* item, int limit) {
  if (item->checkState() != Qt::Checked) return;
  if (!market::checklist_limit_enforce(check_states(list), limit, seller_port())) return;
  const QSignalBlocker quiet(list);
  item->setCheckState(Qt::Unchecked);
}

void PropertyControls::watch_seller(QComboBox* combo) {
  // `activated` and `textEdited` come from the seller only.
  connect(combo, &QComboBox::activated, combo, [combo] { combo->setProperty(kSellerSet, true); });
  // The box must already be editable here, since its line edit supplies the typing signal.
  connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [combo] { combo->setProperty(kSellerSet, true); });
}

void PropertyControls::category_property_combo_fill(QComboBox* combo, const std::vector<std::string>& values) {
  // The mark is cleared because the box's values now come from the template rather than from the
  // seller.
  combo->setProperty(kSellerSet, false);
  combo->clear();
  for (const auto& value : values) combo->addItem(from_gbk(value));
  combo->setCurrentIndex(market::category_property_combo_pick(values.size(), random_));
}

void PropertyControls::category_property_controls_build(const std::vector<std::string>& property_template) {
  // An empty template leaves the current grid as it is, without even clearing it.
  if (property_template.empty()) return;
  category_property_controls_clear();
  for (std::size_t i = 0; i < property_template.size(); ++i) {
    const int s = static_cast<int>(i) + 1;
    const market::AttributeTemplateParts parts = market::attribute_template_split(property_template[i]);
    QLabel* label = first_label_;
    QComboBox* combo = first_combo_;
    if (s > 1) {
      label = new QLabel(group_);
      label->setObjectName(QStringLiteral("标签_属性%1").arg(s));
      combo = new QComboBox(group_);
      combo->setObjectName(QStringLiteral("组合框_商品属性%1").arg(s));
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      watch_seller(combo);
      // Copies are listed so that the next clear can delete them; the first pair is never in this
      // list.
      copies_.push_back(label);
      copies_.push_back(combo);
    }
    label->setText(from_gbk(parts.name));
    // The label's width is fixed by place(), so the tip carries the whole name.
    label->setToolTip(label->text());
    category_property_combo_fill(combo, parts.values);
    label->show();
    combo->show();
    labels_.push_back(label);
    combos_.push_back(combo);
  }
  properties_flow();
  // The elements list is emptied with its signals blocked, so enforce_limit does not run for the
  // removal.
  const QSignalBlocker quiet(elements_);
  elements_->setFlow(QListView::LeftToRight);
  elements_->setWrapping(true);
  elements_->clear();
}

void PropertyControls::properties_flow() {
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    const market::PropertyPlacement at = placement(static_cast<int>(i) + 1, per_row_);
    place(labels_[i], at.label);
    place(combos_[i], at.combo);
  }
  // At least one row is kept, so an empty grid keeps one row's height. With 7 properties and 5 a
  // row, rows = 6 / 5 + 1 = 2, which adds one row pitch.
  const int count = std::max<int>(1, static_cast<int>(labels_.size()));
  const int rows = (count - 1) / per_row_ + 1;
  group_->setMinimumHeight(market::kFirstPropertyCombo.top + market::kPropertyRowPitch * (rows - 1) + kControlHeight +
                           kGroupBottomMargin);
}

bool PropertyControls::eventFilter(QObject* watched, QEvent* event) {
  if (watched == group_ && event->type() == QEvent::Resize) {
    // The grid is reflowed only when the count per row changes, not on every resize.
    const int per_row = properties_per_row(group_->width());
    if (per_row != per_row_) {
      per_row_ = per_row;
      properties_flow();
    }
  }
  // The event still goes on to the group, which handles its own resize.
  return QWidget::eventFilter(watched, event);
}

// The first pair is only hidden and stays for reuse. deleteLater defers the copies' deletion to
// the event loop, so a copy whose signal is being handled is not destroyed under it.
void PropertyControls::category_property_controls_clear() {
  for (QLabel* label : labels_) label->hide();
  for (QComboBox* combo : combos_) combo->hide();
  labels_.clear();
  combos_.clear();
  // Copies of earlier builds are not used again.
  for (QWidget* copy : copies_) copy->deleteLater();
  copies_.clear();
}

QLabel* PropertyControls::label(int property) const {
  // Property numbers start at 1; any number outside 1..property_count() gives nullptr.
  return property >= 1 && property <= property_count() ? labels_[static_cast<std::size_t>(property - 1)] : nullptr;
}

QComboBox* PropertyControls::combo(int property) const {
  return property >= 1 && property <= property_count() ? combos_[static_cast<std::size_t>(property - 1)] : nullptr;
}

std::vector<market::PropertyBoxValue> PropertyControls::values() const {
  std::vector<market::PropertyBoxValue> out;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    // Each value holds the caption, the selected entry's text (empty once typed over) and the text
    // shown.
    out.push_back({to_gbk(labels_[i]->text()), selected_text(combos_[i]), to_gbk(combos_[i]->currentText())});
  }
  return out;
}

void PropertyControls::select(const std::vector<market::PropertySelection>& selections) {
  for (const market::PropertySelection& selection : selections) {
    // selection.entry counts from 0 and combo() counts from 1. An entry with no box, a negative
    // value with no text, and a value past the box's entries all leave the box as it is.
    QComboBox* box = combo(selection.entry + 1);
    if (box == nullptr) continue;
    if (selection.value < 0) {
      if (!selection.typed.empty()) show_typed(box, from_gbk(selection.typed));
    } else if (selection.value < box->count()) {
      box->setCurrentIndex(selection.value);
    }
  }
}

std::vector<market::PropertyBoxValue> PropertyControls::seller_values() const {
  std::vector<market::PropertyBoxValue> out;
  for (std::size_t i = 0; i < combos_.size(); ++i) {
    // Only marked boxes are listed, and their selected-entry text is left empty.
    if (combos_[i]->property(kSellerSet).toBool()) {
      out.push_back({to_gbk(labels_[i]->text()), {}, to_gbk(combos_[i]->currentText())});
    }
  }
  return out;
}

void PropertyControls::seller_values_restore(const std::vector<market::PropertyBoxValue>& values) {
  for (const market::PropertyBoxValue& value : values) {
    const QString name = from_gbk(value.caption);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      // Values are matched by caption to the first box with the same label. A value whose caption
      // no longer appears in the grid is dropped.
      if (labels_[i]->text() != name) continue;
      QComboBox* box = combos_[i];
      const QString text = from_gbk(value.typed);
      const int offered = box->findText(text, Qt::MatchExactly);
      if (offered >= 0) {
        box->setCurrentIndex(offered);
      } else {
        show_typed(box, text);
      }
      box->setProperty(kSellerSet, true);
      break;
    }
  }
}

void PropertyControls::seller_values_forget() {
  // Every box loses its mark, but the values they show stay.
  for (QComboBox* box : combos_) box->setProperty(kSellerSet, false);
}

}  // namespace tavrilo::gui
