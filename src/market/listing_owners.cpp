#include "market/listing_owners.h"

#include <algorithm>
#include <utility>

namespace tavrilo::market {

ListingOwners::ListingOwners(const items::PublishRecord* record, const items::PublishItemKeys& item,
                             std::string shop_id)
    : record_(record),
      key_(item.version_text()),
      source_(item.source_text()),
      title_(item.title),
      shop_id_(std::move(shop_id)) {}

ListingOwner ListingOwners::of(const std::string& item_id) const {
  if (record_ == nullptr || item_id.empty()) return ListingOwner::unknown;
  const std::vector<items::PublishMemory> saves = record_->listed_as(item_id, shop_id_);
  if (saves.empty()) return ListingOwner::unknown;
  // The item's own save outweighs another record's of it, which outweighs another item's:
  // a listing two records claim (an item id given twice) is never taken for another item's.
  ListingOwner owner = ListingOwner::other_item;
  for (const items::PublishMemory& save : saves) {
    if (std::find(save.keys.begin(), save.keys.end(), key_) != save.keys.end()) return ListingOwner::own;
    if (!source_.empty() && save.source == source_ && save.title == title_) owner = ListingOwner::same_item;
  }
  return owner;
}

OwnedListings ListingOwners::sort(const std::vector<std::string>& item_ids) const {
  OwnedListings sorted;
  // In the order of ListingOwner.
  std::vector<std::string>* const lists[] = {&sorted.own, &sorted.same_item, &sorted.other_item, &sorted.unknown};
  for (const std::string& id : item_ids) lists[static_cast<std::size_t>(of(id))]->push_back(id);
  return sorted;
}

}  // namespace tavrilo::market
