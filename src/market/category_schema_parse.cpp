// The parsers of a category's item-add page: pure functions of the unescaped page.

#include "market/category_schema.h"

#include "market/category_file.h"
#include "market/json_text.h"
#include "market/market_texts.h"
#include "web/text_routines.h"

namespace tavrilo::market {
namespace {

// Each of the two lists keeps at most four entries, counted after the size-table entries are
// dropped.
constexpr std::size_t kDetailGroupLimit = 4;

// The contains tests of the schema respect letter case.
bool contains(std::string_view text, std::string_view sought) { return web::text_find(text, sought) > 0; }

// Puts the separator only between parts: no parts gives an empty text, one part gives it
// unchanged.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The names and ids of the offered values of a SKU group's section, as one record.
std::string sku_record(std::string_view name, std::string_view section) {
  // Each candidate runs from an id marker to the next "selected"; the before option keeps the id
  // marker at its front, which the id cut below needs.
  web::TextArray candidates;
  web::BetweenAllOptions options;
  options.before = "{\"id\":\"";
  web::text_between_all(section, "{\"id\":\"", "selected", candidates, options);
  std::vector<std::string> names;
  std::vector<std::string> ids;
  for (const std::string& candidate : candidates) {
    names.push_back(web::text_between(candidate, "\"name\":\"", "\""));
    ids.push_back(web::text_between(candidate, "{\"id\":\"", "\""));
  }
  // Builds an AttributeTemplateEntry-shaped record whose names and ids pair by position, because
  // both come from the same candidate: names A and B with ids 1 and 2 give "<name>|A,B|1,2".
  return std::string(name) + "|" + join(names, ",") + "|" + join(ids, ",");
}

// Trims each part and strips its line breaks, then joins them in order with ",".
std::string cleaned_join(const web::TextArray& parts) {
  std::vector<std::string> cleaned;
  cleaned.reserve(parts.size());
  for (const std::string& part : parts) cleaned.push_back(web::text_remove_line_breaks(web::text_trim(part)));
  return join(cleaned, ",");
}

}  // namespace

// Both lists are emptied first, so a page without a detail module leaves them empty.
void category_detail_groups_parse(std::string_view page, CategorySchema& schema) {
  schema.detail_group_names.clear();
  schema.detail_group_keys.clear();
  web::BetweenOptions wrap;
  wrap.before = "\"id\":\"detail\"";
  wrap.after = "}],";
  // The wrap options keep both markers in the module, so the closing "}]," is still there as the
  // end of the children cut below.
  const std::string module = web::text_between(page, "\"id\":\"detail\"", "}],", wrap);
  const std::string children = web::text_between(module, "\"children\"", "}],");
  web::TextArray names;
  web::TextArray keys;
  // Names and keys are gathered and filtered independently, each list capped on its own.
  web::text_between_all(children, "\"name\":\"", "\"", names);
  web::text_between_all(children, "\"field\":\"", "\"", keys);
  // The size-table group is filled from the size table, not from pictures.
  for (const std::string& name : names) {
    // The test comes before the push, so the fourth kept entry ends the scan.
    if (schema.detail_group_names.size() == kDetailGroupLimit) break;
    if (!contains(name, "尺码")) schema.detail_group_names.push_back(name);
  }
  for (const std::string& key : keys) {
    if (schema.detail_group_keys.size() == kDetailGroupLimit) break;
    if (!contains(key, "size_info")) schema.detail_group_keys.push_back(key);
  }
}

// The colour record is pushed first, so it is at index 0 when present; without colours the size
// record, if any, takes index 0.
void category_sku_dimensions_parse(std::string_view page, CategorySchema& schema) {
  schema.sku_dimensions.clear();
  schema.size_entries.clear();
  if (contains(page, "\"颜色\"")) {
    schema.sku_dimension1_name = std::string(kDimensionColour);
    const std::string section = web::text_between(page, "\"showName\":\"颜色\"", "\"group\"");
    schema.sku_dimensions.push_back(sku_record(kDimensionColour, section));
  }
  // sku_dimension2_name is set on every call: the size name with a size group, otherwise the spec
  // name, with size_entries then left empty.
  if (contains(page, "\"showName\":\"尺码\"")) {
    schema.sku_dimension2_name = std::string(kDimensionSize);
    web::BetweenOptions wrap;
    wrap.after = "},{\"id\":";
    // The after option keeps "},{"id":" at the end of the section, which
    // category_group_extra_values uses as its own end marker.
    const std::string section = web::text_between(page, "\"showName\":\"尺码\"", "},{\"id\":", wrap);
    schema.sku_dimensions.push_back(sku_record(kDimensionSize, section));
    schema.size_entries = category_group_extra_values(section);
  } else {
    schema.sku_dimension2_name = std::string(kDimensionSpec);
  }
}

std::vector<std::string> category_group_extra_values(std::string_view size_section) {
  // The group part runs from "group" to the next "},{"id":"; its quoted "extra" value is split at
  // commas.
  const std::string group = web::text_between(size_section, "\"group\"", "},{\"id\":");
  const std::string extra = web::text_between(group, "\"extra\":\"", "\"");
  return web::text_split(extra, ",");
}

int category_properties_parse(std::string_view page, bool show_all_properties, std::vector<std::string>& template_out) {
  // A page without the property module gives 0 and an empty template.
  template_out.clear();
  if (!contains(page, "\"商品类目属性\"")) return 0;
  const std::string section = web::text_between(page, "\"商品类目属性\"", "\"order\":");
  web::BetweenOptions from_name;
  from_name.before = "\"showName\":\"";
  // Each chunk holds one property, split at the start of the next one's object.
  for (const std::string& chunk : web::text_split(section, "},{\"id\":")) {
    // The property from its display name to the end of its chunk.
    std::string text = web::text_between(chunk + "@@@@@", "\"showName\":\"", "@@@@@", from_name);
    // Unless all properties are asked for, only those marked required are kept.
    if (!show_all_properties && !contains(text, "\"required\":true")) continue;
    // A value that ends in a comma keeps it as a marker; publishing turns it back.
    text = web::text_replace(text, ",\",\"", std::string(kValueCommaMarker) + "\",\"");
    web::TextArray ids;
    web::TextArray names;
    web::text_between_all_extend(text, "{\"id\":\"", "\"", ids);
    web::text_between_all_extend(text, "\"name\":\"", "\"", names);
    // A property whose id count and name count differ is left out altogether rather than
    // mispaired.
    if (ids.size() != names.size()) continue;
    std::string values = cleaned_join(names);
    std::string codes = cleaned_join(ids);
    // A property without offered values gets "0" when its text says it takes numbers only,
    // otherwise kDefaultValue; a property without codes gets kNoCode.
    if (values.empty()) values = contains(text, "只支持数字") ? "0" : std::string(kDefaultValue);
    if (codes.empty()) codes = std::string(kNoCode);
    template_out.push_back(web::text_between(text, "\"showName\":\"", "\"") + "|" + values + "|" + codes);
  }
  return static_cast<int>(template_out.size());
}

// Without a brand group on the page the result is empty, which leaves the item JSON without a
// brand member.
std::string category_brand_pick(std::string_view page, platform::Random& random) {
  if (!contains(page, "\"name\":\"品牌\"")) return {};
  const std::string section = web::text_between(page, "\"name\":\"品牌\"", "\"group\"");
  web::TextArray candidates;
  web::BetweenAllOptions options;
  options.before = "{\"id\":\"";
  web::text_between_all(section, "{\"id\":\"", "\"selected\"", candidates, options);
  if (candidates.empty()) return {};
  // Draws an index over the candidates from the caller's Random, so the same Random sequence picks
  // the same brand.
  const auto drawn = static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(candidates.size()) - 1));
  const std::string& candidate = candidates[drawn];
  const std::string name = web::text_between(candidate, "\"name\":\"", "\"");
  const std::string id = web::text_between(candidate, "{\"id\":\"", "\"");
  // Name and id are escaped with json_escape_gbk; a name N with id 7 gives "brandId":{"N":"7"},
  // including the trailing comma.
  return "\"brandId\":{\"" + json_escape_gbk(name) + "\":\"" + json_escape_gbk(id) + "\"},";
}

AttributeTemplateParts attribute_template_split(std::string_view entry) {
  const std::vector<std::string> fields = split_fields(entry, "|");
  AttributeTemplateParts parts;
  parts.name = fields[0];
  // Missing value or code fields leave those lists empty.
  if (fields.size() > 1) parts.values = web::text_split(fields[1], ",");
  if (fields.size() > 2) parts.codes = web::text_split(fields[2], ",");
  return parts;
}

}  // namespace tavrilo::market
