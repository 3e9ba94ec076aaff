/*
 * Passes the shop items window's news to the publish record: listings a load shows are marked
 * sighted, and each batch action the back-end carried out becomes a move to the on-sale or
 * warehouse list, or a deletion. Without a record, every call does nothing.
 */
#include "market/shelf_record_news.h"

#include <utility>

namespace tavrilo::market {

// The clock is held by reference, so a clock passed in must outlive this object.
ShelfRecordNews::ShelfRecordNews(items::PublishRecord* record, std::string shop_id, const platform::Clock* clock,
                                 std::chrono::milliseconds lag)
    : record_(record),
      shop_id_(std::move(shop_id)),
      clock_(clock != nullptr ? *clock : platform::system_clock()),
      lag_(lag) {}

void ShelfRecordNews::listings_shown(const std::vector<std::string>& item_ids) const {
  if (record_ == nullptr) return;
  for (const std::string& item_id : item_ids) record_->listing_sighted(item_id, shop_id_, clock_);
}

void ShelfRecordNews::action_done(std::string_view item_id, ShelfBatchAction action) {
  if (record_ == nullptr) return;
  switch (action) {
    case ShelfBatchAction::list: record_->listing_moved(item_id, shop_id_, kGoodsOnSale, clock_, lag_); break;
    case ShelfBatchAction::unlist: record_->listing_moved(item_id, shop_id_, kGoodsWarehouse, clock_, lag_); break;
    // A deletion takes no clock or lag, unlike the two moves above.
    case ShelfBatchAction::remove: record_->listing_deleted(item_id, shop_id_); break;
  }
}

}  // namespace tavrilo::market
