#pragma once
// The rules of the editor's property controls: where the grid of labels and combo boxes
// places property s, which value a freshly filled box shows, the property JSON the editor
// saves from the boxes, and the limit on checked entries of a check list.

#include "platform/clock.h"
#include "platform/seller_port.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

// A control's place inside 分组框_商品属性.
struct ControlPlace {
  int left = 0;
  int top = 0;
  int width = 0;
};

// 标签_属性1 and 组合框_商品属性1 as the form places them; every copy has their size.
inline constexpr ControlPlace kFirstPropertyLabel{10, 26, 56};
inline constexpr ControlPlace kFirstPropertyCombo{70, 25, 126};
inline constexpr int kPropertiesPerRow = 5;
inline constexpr int kPropertyRowPitch = 35;
// Gaps after the previous label and combo box of the same row.
inline constexpr int kPropertyLabelGap = 139;
inline constexpr int kPropertyComboGap = 69;

struct PropertyPlacement {
  ControlPlace label;
  ControlPlace combo;
};

// Property s (from 1): five a row, rows 35 apart; the first of a row at the form's
// places, the others after the previous property of the row.
PropertyPlacement property_control_placement(int s);

// The entry a freshly filled combo box shows: one of the values, each equally likely;
// -1 without values.
int category_property_combo_pick(std::size_t value_count, platform::Random& random);

// A property box of the editor as the save reads it.
struct PropertyBoxValue {
  std::string caption;   // its label's caption, the property's name
  std::string selected;  // the text of the selected entry; empty when none is selected
  std::string typed;     // the text typed into the box
};

inline constexpr std::string_view kPropertyOtherValue = "其他";

// The selected entry's text; when blank the typed text; when that is blank too "其他".
std::string item_property_value_text(const PropertyBoxValue& box);

// A value typed into a property box that the property cannot take.
struct PropertyValueRefused {
  std::string name;   // the property's caption
  std::string value;  // the text typed
};

// One JSON member per property box, as long as the template has entries: the property's
// name with the chosen value ("name":"value" when its code is "00000", else
// "name":{"value":"code"}). A value the seller typed that the template does not offer is
// sent as typed ("name":"value") when the property takes a value without a code; when it
// does not, the property gets no member and goes to `refused`, so that the caller tells the
// seller instead of sending something else. Only an empty box gets a value drawn at random
// from the offered ones.
std::string item_property_json(const std::vector<PropertyBoxValue>& boxes,
                               const std::vector<std::string>& property_template, platform::Random& random,
                               std::vector<PropertyValueRefused>* refused = nullptr);

// What the seller reads when typed values cannot be sent: the lead and one line a property,
// its name and the value typed.
inline constexpr std::string_view kPropertyValuesRefusedLead =
    "以下属性只能在下拉框中选择，不能发布自己输入的属性值，请重新选择：";
std::string item_property_refused_message(const std::vector<PropertyValueRefused>& refused);

// The limit message: "最多允许选中" + limit + "个哦！".
std::string checklist_limit_message(int limit);

// After an entry of a check list was checked: true when more than `limit` entries are
// checked, in which case the limit message has been shown to `seller` and the window undoes
// the check of the current entry.
bool checklist_limit_enforce(const std::vector<bool>& checked, int limit, platform::SellerPort& seller);

// The limits of the editor's check lists.
inline constexpr int kHotTagsLimit = 7;
// 选择列表框_属性元素 and 选择列表框_商品款式 never receive entries; nothing configures their
// limits.
inline constexpr int kPropertyElementsLimit = 0;
inline constexpr int kStylesLimit = 0;

}  // namespace tavrilo::market
