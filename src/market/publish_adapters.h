#pragma once
// Publishing joined to the rest of the marketplace client: the shelf action and the
// discount activity choice behind the two interfaces publishing calls after a save, and
// MarketPublishing, which builds every service publishing needs from the program's own
// pieces in one step (the application and the sandbox make one each).

#include "market/category_schema.h"
#include "market/discount_activities.h"
#include "market/market_session.h"
#include "market/publish_context.h"
#include "platform/clock.h"
#include "platform/hosts.h"

#include <string>
#include <string_view>

namespace tavrilo::market {

// The shelf action through the seller back-end.
class BackendShelfActions final : public ShelfActions {
 public:
  explicit BackendShelfActions(const MarketBackend& backend) : backend_(backend) {}
  std::string market_item_shelf(std::string_view item_id, std::string_view operation) override;

 private:
  const MarketBackend& backend_;
};

// The discount activity the seller chose (shared with the main window and the batch
// discount window) and the back-end request that adds an item to it.
class ChosenDiscountActions final : public DiscountActions {
 public:
  ChosenDiscountActions(const MarketBackend& backend, const DiscountActivities& activities)
      : backend_(backend), activities_(activities) {}
  std::string discount_activity_id() override;
  std::string discount_activity_discount() override;
  std::string market_discount_items_change(std::string_view activity_id, std::string_view item_ids,
                                           std::string_view action, std::string_view discount) override;

 private:
  const MarketBackend& backend_;
  const DiscountActivities& activities_;
};

// Everything publishing works with, built from the real pieces: the back-end client, the
// main window's category choice, the shared discount activities, the hosts file (for the
// stand-in colour picture), the publishing window's observer, the clock, the generator
// and the wait. It owns the adapters; the PublishServices it hands out refer to them and
// to the pieces, so it must outlive every worker that holds them.
class MarketPublishing {
 public:
  MarketPublishing(MarketBackend& backend, CategoryChoice& choice, const DiscountActivities& activities,
                   const platform::Hosts& hosts, PublishObserver& observer, const platform::Clock& clock,
                   platform::Random& random, PublishWait wait = publish_sleep_wait());
  MarketPublishing(const MarketPublishing&) = delete;
  MarketPublishing& operator=(const MarketPublishing&) = delete;

  PublishServices services();
  PublishCategories& categories() { return categories_; }

 private:
  MarketBackend& backend_;
  ChosenCategoryPublishing categories_;
  BackendShelfActions shelf_;
  ChosenDiscountActions discount_;
  PublishObserver& observer_;
  const platform::Clock& clock_;
  platform::Random& random_;
  PublishWait wait_;
  std::string colour_picture_fallback_;
};

}  // namespace tavrilo::market
