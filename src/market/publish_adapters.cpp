/*
 * Adapts the seller back-end and the shared discount activity choice to the shelf and discount
 * interfaces publishing calls, then gathers PublishServices. The adapters only forward, to the
 * namespace's free functions or to DiscountActivities, and services() hands out references to
 * adapters this object owns.
 */
#include "market/publish_adapters.h"

#include "market/shelf_actions.h"

#include <utility>

namespace tavrilo::market {

std::string BackendShelfActions::market_item_shelf(std::string_view item_id, std::string_view operation) {
  // Qualified so it reaches the free function of the same name rather than calling this member
  // again.
  return tavrilo::market::market_item_shelf(backend_, item_id, operation);
}

std::string ChosenDiscountActions::discount_activity_id() { return activities_.activity_id(); }

std::string ChosenDiscountActions::discount_activity_discount() { return activities_.discount(); }

std::string ChosenDiscountActions::market_discount_items_change(std::string_view activity_id,
                                                                std::string_view item_ids, std::string_view action,
                                                                std::string_view discount) {
  return tavrilo::market::market_discount_items_change(backend_, activity_id, item_ids, action, discount);
}

MarketPublishing::MarketPublishing(MarketBackend& backend, CategoryChoice& choice,
                                   const DiscountActivities& activities, const platform::Hosts& hosts,
                                   PublishObserver& observer, const platform::Clock& clock, platform::Random& random,
                                   PublishWait wait)
    : backend_(backend),
      categories_(backend, choice),
      shelf_(backend),
      discount_(backend, activities),
      observer_(observer),
      clock_(clock),
      random_(random),
      wait_(std::move(wait)),
      colour_picture_fallback_(hosts.get(platform::host_role::kMarketColourPictureFallback)) {}

PublishServices MarketPublishing::services() {
  PublishServices services{backend_, categories_, shelf_, discount_, observer_, clock_, random_, wait_};
  // An empty hosts entry keeps the struct's built-in fallback picture; only a non-empty one
  // replaces it.
  if (!colour_picture_fallback_.empty()) services.colour_picture_fallback = colour_picture_fallback_;
  return services;
}

}  // namespace tavrilo::market
