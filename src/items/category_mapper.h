#pragma once
// What the record builders take from the marketplace side: the chosen category with its
// publish schema, the freight template and discount activity chosen on the main window,
// the shop categories, and the mapping of collected properties onto the category.

#include <string>
#include <vector>

namespace tavrilo::items {

// The marketplace choices as they stand when a record is built.
struct MarketChoices {
  std::vector<std::string> current_category;     // path, name, id; fewer items until chosen
  int sku_dimension_count = 0;                   // 1 colour only, 2 colour and size
  std::string sku_colour_label;
  std::string sku_size_label;
  std::vector<std::string> size_table_entries;   // the category's size-table entry names
  std::vector<std::string> detail_group_names;   // up to 4, in schema order
  int detail_group_count = 0;
  std::string freight_template_id = "174";
  std::string discount_activity_id;
  std::string discount_activity_discount;
  std::vector<std::string> shop_category_ids;    // the seller's shop categories, in the
  std::vector<std::string> shop_category_names;  // order of 选择列表框_店铺分类
};

class CategoryMapper {
 public:
  virtual ~CategoryMapper() = default;

  virtual MarketChoices market_choices() = 0;

  // attribute_template_map of the property text in list mode onto the chosen category's
  // property template: the mapped JSON members joined by ",".
  virtual std::string map_properties(const std::string& property_text) = 0;

  // While placeholder_properties is empty, maps the property text onto the placeholder
  // category's template into it; afterwards does nothing. Collection workers call this
  // concurrently, so the test and the fill are one step.
  virtual void placeholder_properties_fill(const std::string& property_text) = 0;
};

}  // namespace tavrilo::items
