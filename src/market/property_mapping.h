#pragma once
// Mapping an item's properties onto a category's property template: for every template
// entry one JSON member with the offered value the item's own value names, or a value drawn
// at random where the item says nothing usable.
//
// Members: a text member "name":"value" when one value was chosen and its code is "00000";
// otherwise a coded member "name":{"value":"code",...}. An entry whose name contains 细节,
// 图案, 风格 or 元素 may take several values (at most 5) and is always coded.

#include "platform/clock.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

enum AttributeMapMode {
  AttributeMapEditor = 0,  // one value per entry; the matched value is selected in its box
  AttributeMapRecord = 1,  // the record builder and publishing
};

// A matched value to select in the editor: entry j (from 0; entry 0 is 组合框_商品属性1,
// entry j ≥ 1 the j-th of property_combo_controls) and the value's index in its box; or,
// for an entry that takes text of the seller's own, the item's value to show as typed
// (`value` -1).
struct PropertySelection {
  int entry = 0;
  int value = 0;
  std::string typed;
};

// The items (name ":" value) of a property text: a plain list joined by ",", the
// value-list JSON form ("name" and a values array) or the member JSON form this mapping
// and the editor write. Members are read as JSON, text and coded ones in any order, one
// item each, a coded member's values joined by ","; a member text that is no valid JSON
// is cut at its markers.
std::vector<std::string> attribute_text_normalise(std::string_view property_text);

// True for an entry that takes several values.
bool attribute_entry_multi_value(std::string_view entry_name);

// True for an entry that takes a value without a code (one of its offered values has the
// code "00000", a free text): the seller's own text can be sent for it.
bool attribute_entry_takes_text(const std::vector<std::string>& codes);

// Appends one member per template entry (the first `template_count`) to `output`, joined
// by ",". In the editor mode the matched values go to `selections` when given; there an
// offered value without a code matches only a value equal to it, and an entry that takes
// text keeps the item's own value (as typed) where none of its offered values matches, so
// that a value the seller typed and saved comes back as it was.
void attribute_template_map(std::string_view property_text, int mode, std::string& output,
                            const std::vector<std::string>& property_template, int template_count,
                            platform::Random& random, std::vector<PropertySelection>* selections = nullptr);

}  // namespace tavrilo::market
