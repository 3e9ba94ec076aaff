/*
 * Adapts the chosen marketplace category, freight template, discount activity and shop categories
 * to the record builders' CategoryMapper interface. market_choices copies the schema fields from
 * one snapshot of the choice and fills in the freight id, the discount and the shop categories
 * beside them. map_properties and placeholder_properties_fill both pass collected property text
 * through attribute_template_map. The first maps against the chosen schema's property template,
 * the second against the placeholder template. Placeholder members are filled only once, while the
 * choice still holds none.
 */
#include "market/market_category_mapper.h"

#include "market/market_texts.h"
#include "market/property_mapping.h"

namespace tavrilo::market {

MarketCategoryMapper::MarketCategoryMapper(CategoryChoice& choice, FreightTemplates& freight, DiscountChoice discount)
    : choice_(choice), freight_(freight), discount_(std::move(discount)) {}

items::MarketChoices MarketCategoryMapper::market_choices() {
  // Every schema field below comes from this one snapshot, not from separate calls on the choice.
  const CategoryChoiceSnapshot snapshot = choice_.snapshot();
  items::MarketChoices choices;
  choices.current_category = snapshot.current_category;
  choices.sku_dimension_count = snapshot.schema.sku_dimension_count();
  choices.sku_colour_label = snapshot.schema.sku_dimension1_name;
  choices.sku_size_label = snapshot.schema.sku_dimension2_name;
  choices.size_table_entries = snapshot.schema.size_entries;
  choices.detail_group_names = snapshot.schema.detail_group_names;
  choices.detail_group_count = snapshot.schema.detail_group_count();
  // Before the first category load or template choice no id is chosen yet; a record then
  // takes the id an unusable choice gives.
  const std::string freight_id = freight_.freight_template_id();
  choices.freight_template_id = freight_id.empty() ? std::string(kDefaultFreightId) : freight_id;
  // Without a discount function, the discount activity id and discount keep the values
  // MarketChoices gives them.
  if (discount_) std::tie(choices.discount_activity_id, choices.discount_activity_discount) = discount_();
  // The shop categories come from the choice's list, not from the snapshot.
  choices.shop_category_ids = choice_.list().shop_category_ids();
  choices.shop_category_names = choice_.list().shop_category_names();
  return choices;
}

std::string MarketCategoryMapper::map_properties(const std::string& property_text) {
  const CategorySchema schema = choice_.schema();
  std::string members;
  // The mapped members are written into `members`, which starts empty, using the choice's random
  // source.
  attribute_template_map(property_text, AttributeMapRecord, members, schema.property_template,
                         schema.property_template_count(), choice_.random());
  return members;
}

void MarketCategoryMapper::placeholder_properties_fill(const std::string& property_text) {
  // Once placeholder members exist, later calls keep them, whatever property text they carry.
  if (!choice_.placeholder_properties().empty()) return;
  const std::vector<std::string> placeholder = choice_.placeholder_template();
  std::string members;
  attribute_template_map(property_text, AttributeMapRecord, members, placeholder,
                         static_cast<int>(placeholder.size()), choice_.random());
  choice_.placeholder_properties_fill(std::move(members));
}

}  // namespace tavrilo::market
