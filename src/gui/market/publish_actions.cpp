/*
 * Forwards the shelf request and the discount change to the market functions with the held
 * back-end client. It answers the activity id and the discount from the shared activity choice.
 */
#include "gui/market/publish_actions.h"

#include "market/shelf_actions.h"

namespace tavrilo::gui {

std::string BackendShelfActions::market_item_shelf(std::string_view item_id, std::string_view operation) {
  return market::market_item_shelf(backend_, item_id, operation);
}

std::string ActivityDiscountActions::discount_activity_id() { return activities_.activity_id(); }

std::string ActivityDiscountActions::discount_activity_discount() { return activities_.discount(); }

// All arguments pass through unchanged; the result is whatever market_discount_items_change
// returns.
std::string ActivityDiscountActions::market_discount_items_change(std::string_view activity_id,
                                                                  std::string_view item_ids, std::string_view action,
                                                                  std::string_view discount) {
  return market::market_discount_items_change(backend_, activity_id, item_ids, action, discount);
}

}  // namespace tavrilo::gui
