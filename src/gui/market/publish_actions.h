#pragma once
// The shop actions publishing calls after a save, over the back-end client: the shelf
// action of an item and the chosen discount activity with its add request. Plain C++;
// the publishing window hands them to the publishing worker.

#include "market/category_schema.h"
#include "market/discount_activities.h"
#include "market/market_session.h"
#include "market/publish_context.h"

#include <string>
#include <string_view>

namespace tavrilo::gui {

class BackendShelfActions final : public market::ShelfActions {
 public:
  explicit BackendShelfActions(const market::MarketBackend& backend) : backend_(backend) {}
  std::string market_item_shelf(std::string_view item_id, std::string_view operation) override;

 private:
  const market::MarketBackend& backend_;
};

// The program's one activity choice (shared with the main window and the batch discount
// window), read afresh for every item.
class ActivityDiscountActions final : public market::DiscountActions {
 public:
  ActivityDiscountActions(const market::MarketBackend& backend, const market::DiscountActivities& activities)
      : backend_(backend), activities_(activities) {}
  std::string discount_activity_id() override;
  std::string discount_activity_discount() override;
  std::string market_discount_items_change(std::string_view activity_id, std::string_view item_ids,
                                           std::string_view action, std::string_view discount) override;

 private:
  const market::MarketBackend& backend_;
  const market::DiscountActivities& activities_;
};

// What publishing needs of the program's market objects beyond the session: the schema of
// the chosen category (and of any other category a record names), the shelf action and
// the discount activity choice. The program makes one beside its publishing window host.
struct PublishBackendParts {
  PublishBackendParts(market::MarketBackend& backend, market::CategoryChoice& choice,
                      const market::DiscountActivities& activities)
      : categories(backend, choice), shelf(backend), discount(backend, activities) {}

  market::ChosenCategoryPublishing categories;
  BackendShelfActions shelf;
  ActivityDiscountActions discount;
};

}  // namespace tavrilo::gui
