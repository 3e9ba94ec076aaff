/*
 * Builds every part of the marketplace client in the order the members are declared, each part
 * holding references to parts made before it: the Config.ini store first, then the back-end, the
 * category list, the choice, freight, mapper and search. The random source is held by reference,
 * so the caller's object must stay alive.
 */
#include "market/market_client.h"

#include "platform/paths.h"

namespace tavrilo::market {

// The mapper's callback reads the discount activity id and the discount from discounts_ each time
// it is called. discounts_ is declared before mapper_, so it is already built.
MarketClient::MarketClient(web::RequestServices services, const platform::Hosts& hosts, MarketClientOptions options,
                           platform::Random& random)
    : random_(random),
      config_(platform::gbk_name(options.program_folder / "Config.ini")),
      backend_(services, MarketHosts::from(hosts), config_),
      categories_(backend_, options.program_folder, std::move(options.category_source)),
      choice_(backend_, categories_, random_),
      freight_(backend_, choice_),
      mapper_(choice_, freight_,
              [this] { return std::pair<std::string, std::string>(discounts_.activity_id(), discounts_.discount()); }),
      search_(categories_, choice_),
      item_page_address_("http://" + hosts.get(platform::host_role::kMarketItemPage)) {
  backend_.session().set_base_url("http://" + backend_.hosts().backend);
}

}  // namespace tavrilo::market
