#include "market/property_mapping.h"

#include "market/category_file.h"
#include "market/category_schema.h"
#include "market/item_save_json.h"
#include "market/json_text.h"
#include "market/market_texts.h"
#include "web/text_routines.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace tavrilo::market {
namespace {

constexpr std::size_t kMultiValueLimit = 5;
constexpr std::array<std::string_view, 4> kMultiValueWords = {"细节", "图案", "风格", "元素"};
constexpr std::string_view kOtherName = "其他";

// Contains tests of the mapping respect letter case and never match inside a character.
bool contains(std::string_view text, std::string_view sought) { return web::text_find(text, sought) > 0; }

struct Item {
  std::string name;
  std::string value;
};

Item split_item(std::string_view text) {
  if (!contains(text, ":")) return {std::string(kOtherName), std::string(kDefaultValue)};
  const std::vector<std::string> parts = web::text_split(text, ":");
  if (parts.size() < 2) return {parts.empty() ? std::string() : parts[0], std::string(kDefaultValue)};
  return {parts[0], parts[1]};
}

std::string text_member(std::string_view name, std::string_view value) { return json_string_gbk(name) + ":" + json_string_gbk(value); }

std::string coded_member(std::string_view name, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out = json_string_gbk(name) + ":{";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += ",";
    out += json_string_gbk(pairs[i].first) + ":" + json_string_gbk(pairs[i].second);
  }
  return out + "}";
}

// The member form as JSON: text members ("name":"value") and coded members
// ("name":{"value":"code",...}) in any order, each one item; a coded member's values are
// joined by ",". Strings are read character by character, so a GBK trail byte equal to
// a backslash, "{" or "}" stays inside its character, and escapes are undone, so a saved value
// compares equal to the offered value it was written from. Nothing when the text is not
// such a list of members.
std::optional<std::vector<Item>> member_items(std::string_view text) {
  const std::optional<std::vector<JsonFragmentMember>> members = json_fragment_read(text);
  if (!members || members->empty()) return std::nullopt;
  std::vector<Item> items;
  for (const JsonFragmentMember& member : *members) {
    Item item{member.key, {}};
    if (!member.value.empty()) {
      const JsonFragmentValue& value = member.value.front();
      if (!value.is_object) {
        item.value = value.text;
      } else {
        for (const JsonFragmentMember& pair : value.members) {
          if (!item.value.empty()) item.value += ",";
          item.value += pair.key;
        }
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

// The items of a property text as the mapping reads them. A text the member reading
// refuses (a broken record field) is cut at the markers as before.
std::vector<std::string> marker_items(std::string_view property_text) {
  web::TextArray items;
  if (contains(property_text, "\":{\"")) {
    std::string text = web::text_replace(property_text, "\":{\"", ":");
    text = web::text_replace(text, "\",\"", ":");
    web::text_between_all(text, "\"", "\":\"", items);
  } else {
    items = web::text_split(property_text, ",");
  }
  return items;
}

bool value_list_form(std::string_view property_text) { return contains(property_text, "\",\"values\":[\""); }

std::vector<std::string> value_list_items(std::string_view property_text) {
  web::TextArray items;
  const std::string text = web::text_replace(property_text, "\",\"values\":[\"", ":");
  web::text_between_all(text, "\"name\":\"", "\"]}", items);
  return items;
}

std::vector<Item> property_items(std::string_view property_text) {
  std::vector<std::string> texts;
  if (value_list_form(property_text)) {
    texts = value_list_items(property_text);
  } else if (std::optional<std::vector<Item>> members = member_items(property_text)) {
    return std::move(*members);
  } else {
    texts = marker_items(property_text);
  }
  std::vector<Item> items;
  for (const std::string& text : texts) items.push_back(split_item(text));
  return items;
}

}  // namespace

std::vector<std::string> attribute_text_normalise(std::string_view property_text) {
  if (value_list_form(property_text)) return value_list_items(property_text);
  if (std::optional<std::vector<Item>> members = member_items(property_text)) {
    std::vector<std::string> items;
    for (const Item& item : *members) items.push_back(item.name + ":" + item.value);
    return items;
  }
  return marker_items(property_text);
}

bool attribute_entry_multi_value(std::string_view entry_name) {
  for (const std::string_view word : kMultiValueWords) {
    if (contains(entry_name, word)) return true;
  }
  return false;
}

bool attribute_entry_takes_text(const std::vector<std::string>& codes) {
  return std::find(codes.begin(), codes.end(), kNoCode) != codes.end();
}

void attribute_template_map(std::string_view property_text, int mode, std::string& output,
                            const std::vector<std::string>& property_template, int template_count,
                            platform::Random& random, std::vector<PropertySelection>* selections) {
  const std::vector<Item> items = property_items(property_text);

  const std::size_t count = std::min(property_template.size(), static_cast<std::size_t>(std::max(template_count, 0)));
  for (std::size_t j = 0; j < count; ++j) {
    const AttributeTemplateParts entry = attribute_template_split(property_template[j]);
    // A value beyond its code list has no code: it is written as text.
    auto code_of = [&](std::size_t k) { return k < entry.codes.size() ? entry.codes[k] : std::string(kNoCode); };
    const bool multi = attribute_entry_multi_value(entry.name);
    const std::string wanted = web::text_trim(entry.name);

    const Item* item = nullptr;
    for (const Item& candidate : items) {
      if (contains(web::text_trim(candidate.name), wanted)) {
        item = &candidate;
        break;
      }
    }

    std::string member;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t last_found = 0;
    std::string own_text;
    if (item != nullptr) {
      const std::string value = web::text_trim(item->value);
      for (std::size_t k = 0; k < entry.values.size(); ++k) {
        // In the editor an offered free-text value ("默认", "0") stands for any text: it
        // matches only itself, so that a saved "500" is not shown, and saved again, as "0".
        const bool matched = mode == AttributeMapEditor && code_of(k) == kNoCode ? value == entry.values[k]
                                                                                 : contains(value, entry.values[k]);
        if (!matched) continue;
        if (multi && mode == AttributeMapRecord && pairs.size() == kMultiValueLimit) break;
        pairs.emplace_back(entry.values[k], code_of(k));
        last_found = k;
        if (!multi || mode != AttributeMapRecord) break;
      }
      if (pairs.empty() && mode == AttributeMapEditor && !value.empty() && attribute_entry_takes_text(entry.codes)) {
        own_text = value;
      }
    }

    if (!own_text.empty()) {
      // The item's own text, as the editor saves a typed value.
      member = text_member(entry.name, own_text);
      if (selections != nullptr) selections->push_back({static_cast<int>(j), -1, own_text});
    } else if (!pairs.empty()) {
      if (!multi && pairs.front().second == kNoCode) {
        member = text_member(entry.name, pairs.front().first);
      } else {
        member = coded_member(entry.name, pairs);
      }
      if (mode == AttributeMapEditor && selections != nullptr) {
        selections->push_back({static_cast<int>(j), static_cast<int>(last_found), {}});
      }
    } else if (entry.values.empty()) {
      member = text_member(entry.name, kDefaultValue);
    } else {
      const auto r = static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(entry.values.size()) - 1));
      member = code_of(r) == kNoCode ? text_member(entry.name, entry.values[r])
                                     : coded_member(entry.name, {{entry.values[r], code_of(r)}});
    }
    if (!output.empty()) output += ",";
    output += member;
  }
}

}  // namespace tavrilo::market
