#pragma once
// The editor's property controls: inside 分组框_商品属性 one label and one editable combo
// box per property of the chosen category, five a row, rebuilt from every property
// template the schema loader parses and hidden before every load; and the two check lists
// 选择列表框_属性元素 and 选择列表框_商品款式 with their check limits.

#include "market/property_controls.h"
#include "market/property_mapping.h"

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

namespace tavrilo::gui {

class PropertyControls final : public QWidget {
  Q_OBJECT

 public:
  explicit PropertyControls(platform::Random& random, QWidget* parent = nullptr);

  // category_property_controls_build and category_property_controls_clear.
  void category_property_controls_build(const std::vector<std::string>& property_template);
  void category_property_controls_clear();

  // The properties shown, in order: property 1 first.
  int property_count() const { return static_cast<int>(labels_.size()); }
  QLabel* label(int property) const;     // from 1
  QComboBox* combo(int property) const;  // from 1
  // The boxes as the save reads them.
  std::vector<market::PropertyBoxValue> values() const;
  // Selects the values the editor-mode mapping matched, or shows an item's own text.
  void select(const std::vector<market::PropertySelection>& selections);

  // The boxes the seller chose or typed a value in since the grid was built or an item was
  // shown (name and the text shown), so that a rebuild of the grid keeps them.
  std::vector<market::PropertyBoxValue> seller_values() const;
  // Puts such values back into the boxes of the same name: an offered value is selected,
  // any other text is shown as typed. They count as the seller's again.
  void seller_values_restore(const std::vector<market::PropertyBoxValue>& values);
  // A new item is shown: what the seller did in the boxes belonged to the one before.
  void seller_values_forget();

  QListWidget* property_elements() const { return elements_; }
  QListWidget* styles() const { return styles_; }
  QGroupBox* group() const { return group_; }

 private:
  void category_property_combo_fill(QComboBox* combo, const std::vector<std::string>& values);
  // Marks a box's value as the seller's own choice (from their click or key only).
  void watch_seller(QComboBox* combo);
  void enforce_limit(QListWidget* list, QListWidgetItem* item, int limit);
  // Places the shown properties `per_row_` a row and makes the group tall enough for them.
  void properties_flow();
  bool eventFilter(QObject* watched, QEvent* event) override;

  platform::Random& random_;
  QGroupBox* group_ = nullptr;
  QLabel* first_label_ = nullptr;
  QComboBox* first_combo_ = nullptr;
  // Property s has labels_[s - 1] and combos_[s - 1].
  std::vector<QLabel*> labels_;
  std::vector<QComboBox*> combos_;
  std::vector<QWidget*> copies_;
  // Properties a row: the form's five while the group is wide enough, fewer in a narrower
  // window, so that the properties wrap instead of reaching past its right edge.
  int per_row_ = market::kPropertiesPerRow;
  QListWidget* elements_ = nullptr;
  QListWidget* styles_ = nullptr;
};

// The check states of a check list's entries, in list order.
std::vector<bool> check_states(const QListWidget* list);

}  // namespace tavrilo::gui
