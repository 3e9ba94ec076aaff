/*
 * Turns the category property boxes of the publish form into data: where each box sits, which
 * value a box yields, the item's property JSON pieces built against the category's attribute
 * template, and the checklist limit warning. item_property_json takes each box's value from
 * item_property_value_text and matches it with the template entry at the same place.
 */
#include "market/property_controls.h"

#include "market/category_schema.h"
#include "market/json_text.h"
#include "market/market_texts.h"
#include "market/property_mapping.h"
#include "web/text_routines.h"

namespace tavrilo::market {
namespace {

// The Windows exclamation icon alone, without the system-modal flag that kBoxWarning adds.
constexpr int kStyleExclamation = 48;

bool blank(std::string_view text) { return web::text_trim(text).empty(); }

}  // namespace

PropertyPlacement property_control_placement(int s) {
  // Places count from 1, and smaller numbers are clamped to 1. With kPropertiesPerRow at 3, place
  // 5 is row 1, column 1: one row pitch down, and one control width plus its gap to the right of
  // the first.
  if (s < 1) s = 1;
  const int row = (s - 1) / kPropertiesPerRow;
  const int column = (s - 1) % kPropertiesPerRow;
  PropertyPlacement place{kFirstPropertyLabel, kFirstPropertyCombo};
  place.label.top += kPropertyRowPitch * row;
  place.combo.top += kPropertyRowPitch * row;
  place.label.left += column * (kFirstPropertyLabel.width + kPropertyLabelGap);
  place.combo.left += column * (kFirstPropertyCombo.width + kPropertyComboGap);
  return place;
}

int category_property_combo_pick(std::size_t value_count, platform::Random& random) {
  if (value_count == 0) return -1;
  return static_cast<int>(random.between(0, static_cast<std::int64_t>(value_count) - 1));
}

std::string item_property_value_text(const PropertyBoxValue& box) {
  // Untrimmed: a selection wins over typed text, and kPropertyOtherValue stands in when both are
  // blank.
  if (!blank(box.selected)) return box.selected;
  if (!blank(box.typed)) return box.typed;
  return std::string(kPropertyOtherValue);
}

std::string item_property_json(const std::vector<PropertyBoxValue>& boxes,
                               const std::vector<std::string>& property_template, platform::Random& random,
                               std::vector<PropertyValueRefused>* refused) {
  std::string out;
  // Boxes and template entries pair by position; extra entries on either side are ignored.
  for (std::size_t k = 0; k < boxes.size() && k < property_template.size(); ++k) {
    const AttributeTemplateParts entry = attribute_template_split(property_template[k]);
    const std::string& name = boxes[k].caption;
    const std::string chosen = web::text_trim(item_property_value_text(boxes[k]));
    // Text the seller typed, not an entry of the box and not the stand-in of an empty box.
    const bool typed = blank(boxes[k].selected) && !blank(boxes[k].typed);

    std::size_t found = entry.values.size();
    for (std::size_t v = 0; v < entry.values.size(); ++v) {
      // Matched exactly against the trimmed value. A match takes the template's value and its
      // code, or kNoCode when the codes list is shorter.
      if (entry.values[v] == chosen) {
        found = v;
        break;
      }
    }
    std::string value = chosen;
    std::string code(kNoCode);
    if (found < entry.values.size()) {
      value = entry.values[found];
      if (found < entry.codes.size()) code = entry.codes[found];
    } else if (typed) {
      // Never another value in its place: sent as typed where the marketplace takes text,
      // else left to the seller.
      if (!entry.values.empty() && !attribute_entry_takes_text(entry.codes)) {
        if (refused != nullptr) refused->push_back({name, chosen});
        // A refused box adds nothing to the output, not even a comma.
        continue;
      }
    } else if (!entry.values.empty()) {
      found = static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(entry.values.size()) - 1));
      value = entry.values[found];
      if (found < entry.codes.size()) code = entry.codes[found];
    }

    if (!out.empty()) out += ",";
    // kNoCode gives the form name:value; a coded value gives name:{value:code}.
    if (code == kNoCode) {
      out += json_string_gbk(name) + ":" + json_string_gbk(value);
    } else {
      out += json_string_gbk(name) + ":{" + json_string_gbk(value) + ":" + json_string_gbk(code) + "}";
    }
  }
  return out;
}

std::string item_property_refused_message(const std::vector<PropertyValueRefused>& refused) {
  std::string text(kPropertyValuesRefusedLead);
  for (const PropertyValueRefused& entry : refused) text += "\r\n" + entry.name + "：" + entry.value;
  return text;
}

std::string checklist_limit_message(int limit) { return "最多允许选中" + std::to_string(limit) + "个哦！"; }

bool checklist_limit_enforce(const std::vector<bool>& checked, int limit, platform::SellerPort& seller) {
  int count = 0;
  for (const bool on : checked) {
    // Stops at the first checked entry past the limit, such as the fourth with a limit of 3, shows
    // one box and returns true. With a limit of 0 or less, any checked entry passes it.
    if (on && ++count > limit) {
      seller.message_box({checklist_limit_message(limit), std::string(kBoxTitle), kStyleExclamation});
      return true;
    }
  }
  return false;
}

}  // namespace tavrilo::market
