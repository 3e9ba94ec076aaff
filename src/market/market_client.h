#pragma once
// The marketplace client as the main window uses it: the session, the category list and
// the chosen category, the freight templates, the discount activity choice, the record
// builders' market side and the category search, made together and wired to each other.
// The application makes one for the program's run; tests make their own.

#include "market/category_list.h"
#include "market/category_schema.h"
#include "market/category_search.h"
#include "market/discount_activities.h"
#include "market/freight_templates.h"
#include "market/market_category_mapper.h"
#include "market/market_config.h"
#include "market/market_session.h"
#include "platform/clock.h"
#include "platform/hosts.h"
#include "web/request_routines.h"

#include <filesystem>
#include <string>

namespace tavrilo::market {

struct MarketClientOptions {
  std::filesystem::path program_folder;
  CategoryFileSource category_source;  // items 3, 4 and 23 of the maker's configuration
};

class MarketClient {
 public:
  // `random` must outlive the client.
  MarketClient(web::RequestServices services, const platform::Hosts& hosts, MarketClientOptions options,
               platform::Random& random);
  MarketClient(const MarketClient&) = delete;
  MarketClient& operator=(const MarketClient&) = delete;

  MarketBackend& backend() { return backend_; }
  MarketConfig& config() { return config_; }
  CategoryList& categories() { return categories_; }
  CategoryChoice& choice() { return choice_; }
  FreightTemplates& freight() { return freight_; }
  DiscountActivities& discounts() { return discounts_; }
  MarketCategoryMapper& mapper() { return mapper_; }
  CategorySearch& search() { return search_; }
  platform::Random& random() { return random_; }

  // "http://" + the marketplace's public item-page host (打开商品).
  const std::string& item_page_address() const { return item_page_address_; }

 private:
  platform::Random& random_;
  IniMarketConfig config_;
  MarketBackend backend_;
  CategoryList categories_;
  CategoryChoice choice_;
  FreightTemplates freight_;
  DiscountActivities discounts_;
  MarketCategoryMapper mapper_;
  CategorySearch search_;
  std::string item_page_address_;
};

}  // namespace tavrilo::market
