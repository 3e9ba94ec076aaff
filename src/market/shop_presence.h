#pragma once
// What the shop shows of an item, decided before publishing sends it (again): the shop of
// the current login holds it (its row is done), may still get it from an earlier save (its
// row waits), cannot be read well enough to tell (its row waits, saying where and why), or
// was found without it (it is sent).
//
// An item an earlier save may have put into the shop (its publish record says so, its
// record is marked published, or its row says the save went unanswered) is looked for in
// the shop's goods: every listing the record knows for it by its id (all of its own saves'
// and those of its other records: the same source and title, collected again, by another
// copy, moved again), then every title its saves sent and its code. A listing seen is
// there: the row is done. A sighting is the only proof of presence, and absence is proven
// only by a whole look: a listing no reading has shown yet may be one the goods list does
// not show yet (its search lags minutes behind the saves), which holds its item until a
// moment the row names (the save's time-out and the listing-lag setting after the save
// left, the setting as it was when the hold began, and never longer than that after the
// hold's first look: the record keeps both, so a setting changed since moves no end named).
// A listing gone from the lists is gone at once only where the program knows it: the shop
// items window deleted it. One that window moved to the other list waits the listing lag
// from the move, as the lists show a move only a while after it; one a reading showed once
// and a whole look lacks since otherwise waits the lag from the first look that missed it;
// past that wait it was taken away by the seller, and the item goes again. Where the whole
// shop is read, an item known there goes again only once a second reading lacks it too (a
// listing the shop items window deleted needs none), and a reading begun before another
// copy's line told of a save of the item shows nothing absent (the listings such lines name
// join it).
// An item whose title a save sent into the shop before is held while the shop holds a
// listing of that title, or may hold one a save of another item of the title made that no
// reading has shown yet (for as long as such a listing holds its own item): the shop would
// hold two of one title. The published mark is the
// list's and the record the shop's: a mark the record explains by another shop's listing
// says nothing of this shop.
//
// Needs: the publishing services (publish_context.h): the back-end's goods list through
// the shop look (shop_look.h), the session's shop id, the listing-lag setting, the publish
// record and whose its listings are (listing_owners.h), the clock, and the publishing log
// for the pages of a reading of the whole shop. Offers: ShopPresence, one per publishing
// worker, asked row by row; its reading of the whole shop lasts one run and follows what
// the run's saves put into the shop.

#include "market/earlier_save_hold.h"
#include "market/item_publish.h"
#include "market/publish_context.h"
#include "market/shop_look.h"
#include "items/publish_record.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tavrilo::market {

// What the shop shows of one row's item: `held` is the status of a row that is not to be
// sent (the shop holds it, an earlier save may still make it, or its goods could not be
// read); `lacking` says the shop was found without it.
struct ShopVerdict {
  std::optional<std::string> held;
  bool lacking = false;
  // The shop's goods were looked in for the item (its id, a title, its code) and showed
  // none of it.
  bool looked = false;
  // The item's listings that a reading showed before and a whole look lacks past their wait
  // (the listing lag from the first look that missed them, or from a move the shop items
  // window made): the seller took them away, and the item goes again.
  std::vector<std::string> deleted;
  // The item's listings the shop items window deleted: gone, and the item goes again at once.
  std::vector<std::string> removed;
  // Every listing the record knows for the item, by its id, that the look lacked (those
  // known deleted aside).
  std::vector<std::string> missing;
};

// The shop's item ids as a row names them: "880001、880002".
std::string publish_id_list(const std::vector<std::string>& ids);

class ShopPresence {
 public:
  // `services` outlive the part (the worker's own).
  explicit ShopPresence(const PublishServices& services);

  // A run begins: the shop is looked in afresh.
  void run_begins();
  // The verdict for the item whose record's keys are `item` (items::publish_item_keys, made
  // once for the look), whose row shows `row_status`.
  ShopVerdict look(std::string_view row_status, const items::PublishItemKeys& item, std::stop_token stop);
  // A save of `record` went out with `outcome`: the run's reading of the whole shop follows
  // what it put into the shop, and one that may have made an item whose id is not known
  // leaves the shop to be read again.
  void save_went(const PublishOutcome& outcome, const std::string& record);

 private:
  // What the record knows of the item, asked once for a look (nothing without a record).
  items::PublishRecord::Known known_of(const items::PublishItemKeys& item) const;
  // Every listing the record knows for the item by its id (its own saves', and those of
  // the same item's other records), then the titles its saves sent, then its code.
  ShopVerdict look_in_shop(std::string_view row_status, const items::PublishItemKeys& item,
                           const items::PublishRecord::Known& known, std::stop_token stop);
  // What the item's listings known by their ids show. `held`: the row's status where one
  // stands in the shop (or, none seen, a look could not be finished), or where one no reading has
  // shown yet may still appear (its save's time-out and the listing-lag setting from when
  // it left, bounded by the first look: the row names the latest end); `deleted`: those a
  // reading showed before, missing now; `gone`: those never shown, missing past their lag.
  struct KnownListings {
    std::optional<std::string> held;
    bool known = false;      // the record knows a listing of the item
    bool kin_known = false;  // ... one of another record of the item
    bool gone = false;
    std::vector<std::string> deleted;
    std::vector<std::string> removed;  // deleted by the shop items window
    std::vector<std::string> missing;
  };
  // Why a listing a whole look lacks may still appear: no reading has shown it yet, the shop
  // items window moved it to the other list, or it was shown and went otherwise.
  enum class Waited { fresh, moved, vanished };
  // What the record knows of the listing's leaving the lists (missed: a whole look lacks it
  // now, which begins its wait where nothing else is known), and when such a wait ends;
  // nothing once it has.
  items::PublishRecord::ListingLeft left(const std::string& item_id, bool missed) const;
  std::optional<std::chrono::system_clock::time_point> left_until(const items::PublishRecord::ListingLeft& left) const;
  // The shop items window deleted the listing: no list that lags shows it as the item's.
  bool known_deleted(const std::string& item_id) const;
  KnownListings look_known_listings(const std::vector<items::PublishMemory>& own,
                                    const std::vector<items::PublishMemory>& same_item, bool in_place_of_own,
                                    const items::PublishItemKeys& item, std::stop_token stop);
  // A listing of the title the item goes with that a save of another item made (another
  // record of the title: other pictures), which the record knows by its id and no reading
  // has shown yet, holds the row as a shown one does, for as long as a listing no reading
  // has shown yet holds its own item: the shop would hold two of one title. `shown`: the
  // listings the title's look showed or passed over; `looked`: those looked up by their ids.
  std::optional<std::string> title_lagging(const items::PublishRecord::Known& known,
                                           const std::vector<std::string>& shown,
                                           const std::vector<std::string>& looked) const;
  // A look that showed nothing of the item in the run's reading of the whole shop, made
  // again once the shop has been read anew where that reading cannot show the item absent:
  // the item was known there and only one reading lacks it (a listing that moved onto a
  // page already read is missing from the one reading that paged past it), or another
  // copy's line told the record of a save of the item after the latest reading began.
  // The look's verdict as it is where it needs no reading, or the row's earlier save holds
  // it anyway.
  ShopVerdict absence_confirmed(std::string_view row_status, const items::PublishItemKeys& item,
                                const items::PublishRecord::Known& known, ShopVerdict look, std::stop_token stop);
  // The whole shop read once more, for the listings `sought` the first reading lacked.
  ShopLook confirming_reading(const std::vector<std::string>& sought, std::stop_token stop);
  // Whether another copy's line told the record of a save of the item (or of its title)
  // after the latest reading of the whole shop began.
  bool learnt_since_reading(const items::PublishRecord::Known& known) const;
  // The listings other copies made since the run's reading of the whole shop began join it.
  void join_listings_learnt();
  // A reading showed the listing `item_id`: the record keeps it (not for a listing the
  // run's reading of the whole shop holds only because this run or another copy made it).
  void seen(const std::string& item_id);
  // When the hold of the save of `entry` ends, `span` after it left and no later than
  // `span` after a hold first looked at it (the record keeps that look); nothing once over.
  std::optional<std::chrono::system_clock::time_point> hold_until(const items::PublishMemory& entry,
                                                                  std::chrono::milliseconds span) const;
  // When the hold of the save of `entry` ends, `base` and the listing lag the hold keeps (the
  // setting as it was when the hold began; the record keeps it) after it left.
  std::optional<std::chrono::system_clock::time_point> lagged_until(const items::PublishMemory& entry,
                                                                    std::chrono::milliseconds base) const;
  // The same for a listing no reading has shown yet: the save's time-out and the listing lag.
  std::optional<std::chrono::system_clock::time_point> lag_until(const items::PublishMemory& entry) const;
  // The status of a row whose item's earlier save may still make it (an "unsettled" entry
  // younger than the save's time-out, a margin and the listing lag: the item it makes may
  // show in the goods list only that long after), or a save of its title by another record;
  // nothing once that time has passed. It names the end of the longest wait, after which
  // none of them holds it; while a save that holds it has not left, that end is the
  // earliest (the save's wait runs from the moment it leaves).
  std::optional<std::string> earlier_save_arriving(const items::PublishRecord::Known& known) const;
  // The listings of an item id, else of a title, else of an item code: through the goods
  // list's filters, or, once a page showed that the back-end ignores them, through the run's
  // reading of the whole shop. A look by title or code passes over the listings `passed`
  // names.
  ShopLook shop_find(std::string_view item_id, std::string_view title, std::stop_token stop,
                     std::string_view code = {}, const ShopListingPassed& passed = {});
  std::string shop_id() const;

  const PublishServices& services_;

  // For one run: whether the goods list was seen ignoring its filters, and the shop read
  // whole then, kept current with what the run's saves and other copies' put into it; or
  // why that reading could not be finished (the shop is read whole once a run, and anew
  // only where that reading cannot show an item absent).
  bool filters_ignored_ = false;
  ShopGoodsIndex shop_index_;
  std::optional<ShopLook> shop_unread_;
  // Where the publish record stood when the first reading began: the listings it learnt
  // from other copies since then join the index before each look in it. And where it stood
  // when the latest reading began.
  std::uint64_t learnt_mark_ = 0;
  std::uint64_t reading_mark_ = 0;
  // Why a reading anew that was to confirm an absence could not be finished: none is begun
  // again this run.
  std::optional<ShopLook> shop_again_unread_;
  // The listings the reading holds because this run's saves or other copies' lines put them
  // in, not because a reading showed them.
  std::unordered_set<std::string> made_here_;
};

}  // namespace tavrilo::market
