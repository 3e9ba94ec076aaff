#pragma once
// What the shop items window (管理商品) tells the publish record, which a look before
// publishing asks: the listings a load shows are seen there; a listing whose deletion the
// back-end answered with success is gone (its item goes again at once); one whose move it
// answered with success is looked for in the list it went to, for the listing lag after the
// move (items/publish_record.h, "listings that left the goods lists").
//
// Needs: the publish record, the login's shop id, a clock and the listing-lag setting in
// force. Offers: the news of a load, and a ShelfNews for a batch (shelf_actions.h).

#include "items/publish_record.h"
#include "market/shelf_actions.h"
#include "platform/clock.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

class ShelfRecordNews final : public ShelfNews {
 public:
  // `record` none: nothing is told. `clock` none: the system clock.
  ShelfRecordNews(items::PublishRecord* record, std::string shop_id, const platform::Clock* clock,
                  std::chrono::milliseconds lag);
  // The listings a load of the goods list showed.
  void listings_shown(const std::vector<std::string>& item_ids) const;
  void action_done(std::string_view item_id, ShelfBatchAction action) override;

 private:
  items::PublishRecord* record_;
  std::string shop_id_;  // the login's shop; empty: not known
  const platform::Clock& clock_;
  std::chrono::milliseconds lag_;  // the listing-lag setting in force
};

}  // namespace tavrilo::market
