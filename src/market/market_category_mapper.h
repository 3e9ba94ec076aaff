#pragma once
// The marketplace side of the record builders: the chosen category with its schema, the
// freight template, the discount activity and the shop categories as they stand, and the
// mapping of collected properties onto the chosen and the placeholder category.

#include "items/category_mapper.h"
#include "market/category_schema.h"
#include "market/freight_templates.h"

#include <functional>
#include <string>
#include <utility>

namespace tavrilo::market {

class MarketCategoryMapper final : public items::CategoryMapper {
 public:
  // The chosen discount activity's id and discount; the activities' owner supplies it.
  using DiscountChoice = std::function<std::pair<std::string, std::string>()>;

  MarketCategoryMapper(CategoryChoice& choice, FreightTemplates& freight, DiscountChoice discount = {});

  items::MarketChoices market_choices() override;
  std::string map_properties(const std::string& property_text) override;
  void placeholder_properties_fill(const std::string& property_text) override;

 private:
  CategoryChoice& choice_;
  FreightTemplates& freight_;
  DiscountChoice discount_;
};

}  // namespace tavrilo::market
