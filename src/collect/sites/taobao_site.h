#pragma once
// The Taobao parser: the site's table for the parser engine, with its two hooks (the
// discount-price service and the description page's address).

#include "collect/site_parser.h"
#include "collect/sites/taobao.h"

#include <string>
#include <string_view>

namespace tavrilo::collect {

// The service address and the Referer line for an item id: https on the detail-skip host
// and the item host. Empty when the id is not all digits, since it comes from the page
// and would go into an address and a header line.
std::string taobao_discount_address(const platform::Hosts& hosts, std::string_view item_id);
std::string taobao_discount_referer_line(const platform::Hosts& hosts, std::string_view item_id);

// Asks the discount service for the item's price (the timed request first, the plain one
// when its answer is blank); empty when there is none above 0.0000001.
std::string collect_taobao_discount_price(const SiteRun& run, std::string_view item_id);

// The whole site: its table for the parser engine.
const SiteTable& taobao_site_table();

// The Taobao parser: (in/out line, mode). A login or password-confirmation page opens the
// source-login window for Taobao and hands nothing over.
CollectOutcome collect_site_taobao(std::string& line, CollectMode mode, ParserServices& services);

}  // namespace tavrilo::collect
