// Feeds item-add pages and property texts to the schema parsers and the property mapping:
// every parser must stay within the page, keep its limits, and the mapping must write
// exactly one well-formed JSON member per template entry, whatever the texts hold.
//
// Input: one byte of options (bit 0: every property shown, bit 1: editor mode), then the
// page and the property text, separated by a zero byte.

#include "market/category_file.h"
#include "market/category_schema.h"
#include "market/property_mapping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace tavrilo::market;

namespace {

// A JSON string at `p` (GBK characters inside); false when it is not one.
bool json_string_at(std::string_view text, std::size_t& p) {
  if (p >= text.size() || text[p] != '"') return false;
  for (++p; p < text.size();) {
    const auto c = static_cast<unsigned char>(text[p]);
    if (c == '"') {
      ++p;
      return true;
    }
    if (c < 0x20) return false;
    if (c == '\\') {
      if (p + 1 >= text.size()) return false;
      p += text[p + 1] == 'u' ? 6 : 2;
    } else {
      const bool pair = c >= 0x81 && c <= 0xFE && p + 1 < text.size();
      if (c >= 0x80 && !pair) return false;  // a byte that begins no GBK character
      p += pair ? 2 : 1;
    }
  }
  return false;
}

// Members "name":"value" or "name":{"v":"c",...} joined by ","; their count, or -1.
int member_count(std::string_view text) {
  int count = 0;
  std::size_t p = 0;
  while (p < text.size()) {
    if (count > 0 && text[p++] != ',') return -1;
    if (!json_string_at(text, p) || p >= text.size() || text[p++] != ':') return -1;
    if (p < text.size() && text[p] == '{') {
      ++p;
      for (bool first = true;; first = false) {
        if (!first && (p >= text.size() || text[p++] != ',')) return -1;
        if (!json_string_at(text, p) || p >= text.size() || text[p++] != ':' || !json_string_at(text, p)) return -1;
        if (p < text.size() && text[p] == '}') {
          ++p;
          break;
        }
      }
    } else if (!json_string_at(text, p)) {
      return -1;
    }
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int options = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto zero = rest.find('\0');
  const std::string_view page = rest.substr(0, zero);
  const std::string_view properties = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);

  CategorySchema schema;
  category_detail_groups_parse(page, schema);
  category_sku_dimensions_parse(page, schema);
  if (schema.detail_group_count() > 4 || schema.detail_group_key_count() > 4 || schema.sku_dimension_count() > 2) {
    std::abort();
  }
  const int count = category_properties_parse(page, (options & 1) != 0, schema.property_template);
  if (count != schema.property_template_count()) std::abort();
  tavrilo::platform::Random random(size);
  category_brand_pick(page, random);

  std::string members;
  std::vector<PropertySelection> selections;
  attribute_template_map(properties, (options & 2) != 0 ? AttributeMapEditor : AttributeMapRecord, members,
                         schema.property_template, count, random, &selections);
  if (member_count(members) != count) std::abort();
  // The editor's selections: at most one per entry, in order; each an offered value of its
  // entry, or (value -1) the item's own text for an entry that takes text.
  const bool editor = (options & 2) != 0;
  if (!editor && !selections.empty()) std::abort();
  int previous = -1;
  for (const auto& selection : selections) {
    if (selection.entry <= previous || selection.entry >= count) std::abort();
    previous = selection.entry;
    const AttributeTemplateParts entry = attribute_template_split(schema.property_template[selection.entry]);
    if (selection.value == -1) {
      if (selection.typed.empty() || !attribute_entry_takes_text(entry.codes)) std::abort();
    } else if (selection.value < 0 || static_cast<std::size_t>(selection.value) >= entry.values.size() ||
               !selection.typed.empty()) {
      std::abort();
    }
  }
  category_line_decipher(page);
  category_entry_fields(page);
  return 0;
}
