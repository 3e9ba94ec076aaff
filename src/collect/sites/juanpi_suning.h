#pragma once
// 卷皮 (colours, sizes and colour pictures from the SKU service of the site's mobile host)
// and 苏宁 (the price from the site's price service). Pages are UTF-8, cut as GBK;
// non-ASCII bytes of the .cpp are escapes (fuzz build).

#include <string>
#include <string_view>

#include "collect/page_cuts.h"

namespace tavrilo::collect {

const SiteCuts& juanpi_page_cuts();
const SiteCuts& suning_page_cuts();

// 卷皮's address repair: a protocol-relative address at the start of a quoted value
// (after a double quote, a single quote or "(") gets "http:"; "//" anywhere else, and
// addresses that already name http or https, stay as they are.
std::string juanpi_address_repair(std::string text);
// The goods id the SKU service is asked for: empty unless all digits.
std::string juanpi_goods_id(std::string_view page);
// The cells of the last row of the 参数规格 table.
TextList juanpi_properties(std::string_view page);
struct JuanpiSku {
  TextList colours;
  TextList sizes;
  TextList colour_pictures;
};
JuanpiSku juanpi_sku_values(std::string_view answer);

// 苏宁's product type and vendor code (for the price query): empty unless letters,
// digits, "-" and "_".
std::string suning_product_type(std::string_view page);
std::string suning_vendor_code(std::string_view page);
// The price answer's net price (as price text) and promotion price (as written).
struct SuningPrice {
  std::string price;
  std::string promotion;
};
SuningPrice suning_price_values(std::string_view answer);
// The SKU blocks: one gives colours, two colours and sizes; any other count nothing.
struct SuningChoice {
  TextList colours;
  TextList sizes;
  TextList colour_pictures;
};
SuningChoice suning_choice(std::string_view page);
// Name and value pairs of the procon-param table; none when the counts differ.
TextList suning_properties(std::string_view page);

}  // namespace tavrilo::collect
