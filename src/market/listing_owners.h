#pragma once
// Whose a listing of the shop is, as the publish record knows it, for the look of one item
// in the shop: its own (a save of the item made it), the item's all the same (a save of
// another record of the item made it: the item collected again, by another copy on the
// folder or in another row, or moved again; its source and its title both agree), another
// item's (a save of another item made it, also one of the item's pictures under another
// title), or not known.
//
// A status names a listing as what may be the item only where the record does not know it
// as another item's, and tells the seller to delete a listing only where that listing is
// not another item's; it tells the seller to give the item another title only where the
// shop's listing of the title is not the item itself, which the new title would list twice.
//
// Needs: the publish record (publish_record.h). Offers: ListingOwners, asked listing by
// listing, and the listings of a look sorted by whose they are.

#include "items/publish_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

enum class ListingOwner {
  own,         // the item's own save made it
  same_item,   // a save of another record of the item made it
  other_item,  // a save of another item made it
  unknown,     // no save the record knows made it
};

// A look's listings by whose they are, each list in the look's order.
struct OwnedListings {
  std::vector<std::string> own;
  std::vector<std::string> same_item;
  std::vector<std::string> other_item;
  std::vector<std::string> unknown;
};

class ListingOwners {
 public:
  // What `record` knows of listings in shop `shop_id`, for the item of `item` (its record's
  // keys); without a record every listing is not known.
  ListingOwners(const items::PublishRecord* record, const items::PublishItemKeys& item, std::string shop_id);

  ListingOwner of(const std::string& item_id) const;
  // Whether a look passes the listing over: it is known as another item's.
  bool another_items(const std::string& item_id) const { return of(item_id) == ListingOwner::other_item; }
  OwnedListings sort(const std::vector<std::string>& item_ids) const;

 private:
  const items::PublishRecord* record_;
  std::string key_;     // the item's version
  std::string source_;  // the item's source; empty: not known
  std::string title_;   // the title the item goes with
  std::string shop_id_;
};

}  // namespace tavrilo::market
