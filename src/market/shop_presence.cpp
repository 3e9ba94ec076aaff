#include "market/shop_presence.h"

#include "items/item_record.h"
#include "items/publish_record.h"
#include "market/item_save_json.h"
#include "market/listing_owners.h"
#include "market/publish_loop.h"
#include "market/publish_options.h"
#include "market/publish_texts.h"
#include "web/text_routines.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <vector>

namespace tavrilo::market {
namespace {

std::string with_item_id(std::string_view status, std::string_view item_id) {
  return std::string(status) + std::string(items::kStatusIdLead) + std::string(item_id);
}


// Where a look could not finish, and why: "仓库中的商品第3页：应答不完整".
std::string shop_unread_why(const ShopLook& look) {
  std::string why = look.where;
  if (!look.request_failure.empty()) why += (why.empty() ? "" : "：") + look.request_failure;
  // Every list that could not be finished is named: one short of its total beside another
  // that failed needs both to end the wait.
  for (const std::string& also : look.also) why += (why.empty() ? "" : "；") + also;
  return why;
}

// A row held because a look could not finish and showed no listing of the item: what ends
// the hold, then which list and page, and why.
std::string shop_unread_status(const ShopLook& look) {
  return std::string(look.short_of_total ? kPublishShopCountsMore : kPublishShopUnread) +
         web::failure_suffix(shop_unread_why(look));
}

// What a row says of the listings a look by title or code found, by whose they are: the
// item's own, the item's sent from this folder by another record of it, or listings the
// record does not know (`maybe_own`: a save of the item without a known id may have made
// them; else listings of the title the item goes with). Nothing when none of them may be
// the item; listings the record knows as other items' are never named here.
std::optional<std::string> listings_status(const OwnedListings& found, bool maybe_own) {
  if (!found.own.empty()) return with_item_id(kPublishInShop, found.own.front());
  if (!found.same_item.empty()) return with_item_id(kPublishSentFromFolder, found.same_item.front());
  if (found.unknown.empty()) return std::nullopt;
  if (maybe_own) return std::string(kPublishMaybeOwnLead) + publish_id_list(found.unknown) + std::string(kPublishMaybeOwnTail);
  return std::string(kPublishSameTitleLead) + publish_id_list(found.unknown) + std::string(kPublishSameTitleTail);
}

// The listings a look found or passed over that the record knows as other items'.
std::vector<std::string> other_items_listings(const ShopLook& look, const OwnedListings& found) {
  std::vector<std::string> others = found.other_item;
  others.insert(others.end(), look.passed.begin(), look.passed.end());
  return others;
}

// The item code (货号) a save sends for a record whose field 9 is `field`.
std::string code_of_field(std::string_view field) {
  return web::text_trim(web::text_replace(item_field_clean(field), kPublishCommaMarker, ","));
}

// The same for a record.
std::string record_code(const std::string& record) {
  std::array<std::string_view, 9> fields;
  if (items::item_record_fields_view(record, fields) < 9) return {};
  return code_of_field(fields[8]);
}

// The page lines of a reading of the whole shop, into the publishing log.
class ObserverShopLog final : public ShopLog {
 public:
  explicit ObserverShopLog(PublishObserver& observer) : observer_(observer) {}
  void log_line(const std::string& gbk_text) override { observer_.log_line(gbk_text); }

 private:
  PublishObserver& observer_;
};


// The verdict of a row held with `status`.
ShopVerdict held_by(std::optional<std::string> status) {
  ShopVerdict verdict;
  verdict.held = std::move(status);
  return verdict;
}

// The status of a row whose listing a look found, known by its id: the item's own, one left
// in the placeholder category, the item before an edit, or the item sent by another record
// of it (in place of the item's own for a row marked published that the record did not
// learn of: an edit whose line was lost).
std::string found_status(const items::PublishMemory& entry, bool own, bool in_place_of_own,
                         const items::PublishItemKeys& item) {
  if (entry.state == items::PublishMemory::State::placeholder) return with_item_id(kPublishInShopUnfinished, entry.item_id);
  if (own) {
    const bool edited = !entry.sent_key.empty() && entry.sent_key != item.version_text();
    return with_item_id(edited ? kPublishInShopEdited : kPublishInShop, entry.item_id);
  }
  return with_item_id(in_place_of_own ? kPublishInShopEdited : kPublishSentFromFolder, entry.item_id);
}

}  // namespace

std::string publish_id_list(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += "、";
    out += id;
  }
  return out;
}

ShopPresence::ShopPresence(const PublishServices& services) : services_(services) {}

std::string ShopPresence::shop_id() const { return services_.backend.session().values().market_shop_id; }

void ShopPresence::run_begins() {
  filters_ignored_ = false;
  shop_index_.invalidate();
  made_here_.clear();
  shop_unread_.reset();
  shop_again_unread_.reset();
}

items::PublishRecord::Known ShopPresence::known_of(const items::PublishItemKeys& item) const {
  if (services_.publish_record == nullptr) return {};
  return services_.publish_record->known(item, shop_id());
}

ShopVerdict ShopPresence::look(std::string_view row_status, const items::PublishItemKeys& item,
                               std::stop_token stop) {
  // What the record knows of the item, asked once for the look.
  const items::PublishRecord::Known known = known_of(item);
  ShopVerdict verdict =
      absence_confirmed(row_status, item, known, look_in_shop(row_status, item, known, stop), stop);
  if (stop.stop_requested()) return verdict;
  if (!verdict.held) verdict.held = earlier_save_arriving(known);
  return verdict;
}

void ShopPresence::save_went(const PublishOutcome& outcome, const std::string& record) {
  if (!outcome.item_id.empty()) {
    shop_index_.add(outcome.item_id, items::publish_sent_title(record), record_code(record));
    made_here_.insert(outcome.item_id);
  } else if (outcome.kind == PublishOutcome::Kind::sent && !outcome.status_override.empty() && !shop_unread_) {
    // A reading that could not be finished shows no absence anyway, and what it showed stays
    // there.
    shop_index_.invalidate();
  }
}

ShopLook ShopPresence::shop_find(std::string_view item_id, std::string_view title, std::stop_token stop,
                                 std::string_view code, const ShopListingPassed& passed) {
  ShopLookBounds bounds;
  bounds.clock = &services_.clock;
  if (!filters_ignored_) {
    ShopLook look = code.empty() ? shop_look_up(services_.backend, item_id, title, stop, bounds, passed)
                                 : shop_look_up_code(services_.backend, code, stop, bounds, passed);
    if (!look.filter_ignored) return look;
    filters_ignored_ = true;
    services_.observer.log_line(std::string(kPublishShopFilterIgnored));
  }
  // A reading that could not be finished is not begun again for every row it holds: each
  // would cost the whole shop's pages. The next run reads the shop anew.
  if (!shop_unread_ && !shop_index_.ready()) {
    ObserverShopLog log(services_.observer);
    if (services_.publish_record != nullptr) learnt_mark_ = reading_mark_ = services_.publish_record->learnt_mark();
    const ShopLook read = shop_index_.read(services_.backend, &log, stop, bounds);
    made_here_.clear();
    if (!read.complete) {
      if (stop.stop_requested()) return read;
      shop_unread_ = read;
      services_.observer.log_line(shop_unread_status(read));
    } else {
      services_.observer.log_line(std::string(kPublishShopReadLead) + std::to_string(shop_index_.size()) +
                                  std::string(kPublishShopReadTail));
    }
  }
  if (!shop_unread_) join_listings_learnt();
  ShopLook look = code.empty() ? shop_index_.look_up(item_id, title, passed) : shop_index_.look_up_code(code, passed);
  if (shop_unread_) {
    // What the reading showed is there; what it did not show may stand where it could not read.
    look.complete = false;
    look.where = shop_unread_->where;
    look.request_failure = shop_unread_->request_failure;
    look.also = shop_unread_->also;
    look.short_of_total = shop_unread_->short_of_total;
  }
  return look;
}

void ShopPresence::seen(const std::string& item_id) {
  // The run's reading of the whole shop holds what the run's saves and other copies' lines
  // put into it besides what it read: those were never shown by a reading.
  if (services_.publish_record == nullptr || (filters_ignored_ && made_here_.contains(item_id))) return;
  services_.publish_record->listing_sighted(item_id, shop_id(), services_.clock);
}

items::PublishRecord::ListingLeft ShopPresence::left(const std::string& item_id, bool missed) const {
  if (services_.publish_record == nullptr) return {};
  return services_.publish_record->listing_left(item_id, shop_id(), services_.clock, missed,
                                                listing_lag(services_.backend.config()));
}

std::optional<std::chrono::system_clock::time_point> ShopPresence::left_until(
    const items::PublishRecord::ListingLeft& left) const {
  // The lag the wait keeps from its beginning (read as input: never past the most a setting
  // allows), so that a lower setting since moves no end a row named.
  const auto lag = std::min<std::chrono::milliseconds>(left.lag, kListingLagMost);
  if (left.ago >= lag) return std::nullopt;
  return services_.clock.now() + (lag - left.ago);
}

bool ShopPresence::known_deleted(const std::string& item_id) const {
  return left(item_id, false).how == items::PublishRecord::ListingLeaving::deleted;
}

std::optional<std::chrono::system_clock::time_point> ShopPresence::hold_until(const items::PublishMemory& entry,
                                                                              std::chrono::milliseconds span) const {
  items::PublishRecord* const record = services_.publish_record;
  if (record == nullptr || entry.number == 0) return std::nullopt;
  return earlier_save_until(entry, span, services_.clock,
                            [&] { return record->held_since(entry.number, services_.clock); });
}

std::optional<std::chrono::system_clock::time_point> ShopPresence::lag_until(const items::PublishMemory& entry) const {
  // A save whose moment the record does not keep went out before it kept moments: long ago.
  if (entry.sent_at <= 0 && entry.sent_boot_id.empty()) return std::nullopt;
  return lagged_until(entry, services_.save_timeout);
}

std::optional<std::chrono::system_clock::time_point> ShopPresence::lagged_until(
    const items::PublishMemory& entry, std::chrono::milliseconds base) const {
  using std::chrono::milliseconds;
  // The lag the hold keeps from its beginning (read as input: never past the most a setting
  // allows), else the setting now, which the hold keeps once it holds: a lower setting
  // later would end it before the moment its row named.
  const milliseconds in_force = listing_lag(services_.backend.config());
  const bool kept = entry.hold_lag_ms > 0;
  const milliseconds lag =
      kept ? std::min<milliseconds>(milliseconds(entry.hold_lag_ms), kListingLagMost) : in_force;
  const auto until = hold_until(entry, base + lag);
  if (!until || kept || services_.publish_record == nullptr) return until;
  // Another window may have begun the hold a moment ago with another setting: its lag stands.
  const milliseconds held = services_.publish_record->hold_lag(entry.number, lag);
  return held == lag ? until : hold_until(entry, base + held);
}

ShopPresence::KnownListings ShopPresence::look_known_listings(const std::vector<items::PublishMemory>& own,
                                                              const std::vector<items::PublishMemory>& same_item,
                                                              bool in_place_of_own, const items::PublishItemKeys& item,
                                                              std::stop_token stop) {
  KnownListings out;
  std::vector<std::string> looked;
  // The listings a whole look lacks that hold the row until an end of their own: one no
  // reading has shown yet (the lag after its save), one the shop items window moved (the lag
  // after the move), one shown before and gone since otherwise (the lag after the first
  // whole look that missed it). The row names the latest end, and the listings of its kind.
  struct Waiting {
    std::string item_id;
    std::string shop_id;
    Waited kind;
    std::string list;
    std::chrono::system_clock::time_point end;
  };
  std::vector<Waiting> waiting;
  // The first look that could not be finished: it holds the row only where no look shows
  // a listing of the item.
  std::optional<ShopLook> unread;
  using Leaving = items::PublishRecord::ListingLeaving;
  const auto look_at = [&](const items::PublishMemory& entry, bool own_entry) {
    if (entry.item_id.empty() || std::find(looked.begin(), looked.end(), entry.item_id) != looked.end()) return true;
    looked.push_back(entry.item_id);
    out.known = true;
    out.kin_known = out.kin_known || !own_entry;
    const items::PublishRecord::ListingLeft gone = left(entry.item_id, false);
    if (gone.how == Leaving::deleted) {
      // The shop items window deleted it: gone, whatever a list that lags still shows.
      out.removed.push_back(entry.item_id);
      return true;
    }
    out.missing.push_back(entry.item_id);
    const ShopLook look = shop_find(entry.item_id, {}, stop);
    // A sighting shows the listing there, whatever else the look could not read.
    if (!look.found.empty()) {
      seen(entry.item_id);
      out.held = found_status(entry, own_entry, in_place_of_own, item);
      return false;
    }
    if (!look.complete) {
      if (!unread) unread = look;
      return !stop.stop_requested();
    }
    const auto wait = [&](Waited kind, std::optional<std::chrono::system_clock::time_point> end) {
      if (end) {
        waiting.push_back({entry.item_id, entry.shop_id, kind, gone.list, *end});
      } else {
        // Missing past its wait: the seller took it away.
        out.deleted.push_back(entry.item_id);
      }
    };
    if (gone.how == Leaving::moved) {
      wait(Waited::moved, left_until(gone));
    } else if (entry.seen) {
      // Shown once and missing from a whole look since: moved to a list that shows it only
      // a while later, or taken away; the first look that missed it begins the wait.
      wait(Waited::vanished, left_until(left(entry.item_id, true)));
    } else if (const auto until = lag_until(entry)) {
      waiting.push_back({entry.item_id, entry.shop_id, Waited::fresh, {}, *until});
    } else {
      out.gone = true;
    }
    return true;
  };
  const auto looked_all = [&] {
    for (const items::PublishMemory& entry : own) {
      if (!look_at(entry, true)) return false;
    }
    for (const items::PublishMemory& entry : same_item) {
      if (!look_at(entry, false)) return false;
    }
    return true;
  };
  if (!looked_all() && out.held) return out;
  if (unread) {
    // No listing of the item was seen, and one of them may stand where a look could not read.
    out.held = shop_unread_status(*unread);
    return out;
  }
  if (waiting.empty()) return out;
  // The row names a whole second no earlier than the latest end: pressed from then on, a
  // look that still lacks every listing sends the item.
  const auto latest = std::max_element(waiting.begin(), waiting.end(),
                                       [](const Waiting& a, const Waiting& b) { return a.end < b.end; });
  const std::string end = publish_hold_end_text(latest->end, services_.clock);
  // Where the login names no shop, every shop's listings count here: made each in a shop
  // the record names, they may stand in another shop than this one, whose lists never show
  // them. The row says so, and what ends the wait: its end, or a login whose answer names
  // the shop.
  const bool elsewhere = shop_id().empty() && std::none_of(waiting.begin(), waiting.end(), [](const Waiting& w) {
    return w.shop_id.empty();
  });
  std::vector<std::string> ids, shops;
  for (const Waiting& w : waiting) {
    if (!elsewhere && w.kind != latest->kind) continue;
    ids.push_back(w.item_id);
    if (std::find(shops.begin(), shops.end(), w.shop_id) == shops.end()) shops.push_back(w.shop_id);
  }
  if (elsewhere) {
    out.held = std::string(kPublishShopUntoldLead) + publish_id_list(shops) + std::string(kPublishShopUntoldItems) +
               publish_id_list(ids) + std::string(kPublishShopUntoldMiddle) + end + std::string(kPublishShopUntoldTail);
    return out;
  }
  switch (latest->kind) {
    case Waited::fresh:
      out.held = std::string(kPublishListingLagLead) + publish_id_list(ids) + std::string(kPublishListingLagMiddle) +
                 end + std::string(kPublishListingLagTail);
      break;
    case Waited::moved: {
      const bool on_sale = latest->list == kGoodsOnSale;
      out.held = std::string(on_sale ? kPublishListingListedLead : kPublishListingUnlistedLead) + publish_id_list(ids) +
                 std::string(kPublishListingMovedMiddle) + std::string(on_sale ? kGoodsOnSaleName : kGoodsWarehouseName) +
                 std::string(kPublishListingMovedWait) + end + std::string(kPublishListingLagTail);
      break;
    }
    case Waited::vanished:
      out.held = std::string(kPublishListingVanishedLead) + publish_id_list(ids) +
                 std::string(kPublishListingVanishedMiddle) + end + std::string(kPublishListingLagTail);
      break;
  }
  return out;
}

void ShopPresence::join_listings_learnt() {
  if (services_.publish_record == nullptr || !shop_index_.ready()) return;
  const std::string shop_id = this->shop_id();
  for (const items::PublishMemory& listing : services_.publish_record->listings_learnt(learnt_mark_, shop_id)) {
    shop_index_.add(listing.item_id, listing.title);
    made_here_.insert(listing.item_id);
  }
}

bool ShopPresence::learnt_since_reading(const items::PublishRecord::Known& known) const {
  const auto since = [&](const items::PublishMemory& entry) { return entry.learnt > reading_mark_; };
  return std::any_of(known.entries.begin(), known.entries.end(), since) ||
         std::any_of(known.titled.begin(), known.titled.end(), since);
}

ShopLook ShopPresence::confirming_reading(const std::vector<std::string>& sought, std::stop_token stop) {
  ShopLookBounds bounds;
  bounds.clock = &services_.clock;
  ObserverShopLog log(services_.observer);
  // Read for the item's listings the first reading lacked (`sought`): a reading that shows
  // them ends there, and one that differs from the first elsewhere confirms no absence.
  ShopSought wanted;
  wanted.item_ids = sought;
  return shop_index_.read_again(services_.backend, wanted, &log, stop, bounds);
}

ShopVerdict ShopPresence::absence_confirmed(std::string_view row_status, const items::PublishItemKeys& item,
                                            const items::PublishRecord::Known& known, ShopVerdict look,
                                            std::stop_token stop) {
  if (look.held || !look.looked || !filters_ignored_ || !shop_index_.ready()) return look;
  // A listing the shop items window deleted needs no reading to be gone: where it is all the
  // item's known listings lack, nothing is read anew for it.
  const bool known_gone = !look.removed.empty() && look.missing.empty();
  const bool unconfirmed = look.lacking && shop_index_.readings() < 2 && !known_gone;
  if (!unconfirmed && !learnt_since_reading(known)) return look;
  // A row an earlier save holds anyway needs no reading to say so.
  if (earlier_save_arriving(known)) return look;
  if (!shop_again_unread_) {
    services_.observer.log_line(std::string(kPublishShopReadAgain));
    const std::uint64_t mark = services_.publish_record != nullptr ? services_.publish_record->learnt_mark() : 0;
    const int whole_readings = shop_index_.readings();
    const ShopLook read = confirming_reading(look.missing, stop);
    if (read.complete) {
      // A reading that ended at what it sought is no whole reading to look from.
      if (shop_index_.readings() > whole_readings) reading_mark_ = mark;
      services_.observer.log_line(std::string(kPublishShopReadLead) + std::to_string(shop_index_.size()) +
                                  std::string(kPublishShopReadTail));
    } else {
      if (stop.stop_requested()) return held_by(std::string(kPublishShopUnread));
      shop_again_unread_ = read;
      services_.observer.log_line(shop_unread_status(read));
    }
  }
  // The look again, asking the record anew: other copies may have written since.
  const items::PublishRecord::Known again = known_of(item);
  if (shop_again_unread_) {
    // A listing found is found, whatever the reading anew could not show.
    ShopVerdict found = look_in_shop(row_status, item, again, stop);
    return found.held ? found : held_by(shop_unread_status(*shop_again_unread_));
  }
  return look_in_shop(row_status, item, again, stop);
}

ShopVerdict ShopPresence::look_in_shop(std::string_view row_status, const items::PublishItemKeys& item,
                                       const items::PublishRecord::Known& record_knows, std::stop_token stop) {
  const std::string shop_id = this->shop_id();
  items::PublishRecord* const known = services_.publish_record;
  const std::vector<items::PublishMemory>& own = record_knows.entries;
  const std::vector<items::PublishMemory>& same_item = record_knows.same_item;
  const std::string& title = item.title;
  // Listings the record knows as other items' are passed over: never named as this item,
  // and a look goes on reading past them.
  const ListingOwners owners(known, item, shop_id);
  // A listing the shop items window deleted is read past as well, and then left out: a list
  // that lags may show it a while longer, and it is no listing of the title any more.
  const ShopListingPassed passed = [&owners, this](const std::string& item_id) {
    return owners.another_items(item_id) || known_deleted(item_id);
  };
  const auto without_deleted = [this](ShopLook look) {
    const auto deleted = [this](const std::string& item_id) { return known_deleted(item_id); };
    std::erase_if(look.found, deleted);
    std::erase_if(look.passed, deleted);
    return look;
  };

  // Whether a save of the item is known here: an entry that records only that a row carried
  // the published mark (an edit of a row marked so by a run that kept no entry) tells of no
  // save.
  const bool placed = std::any_of(own.begin(), own.end(), [](const items::PublishMemory& e) {
    return !e.item_id.empty() || e.state != items::PublishMemory::State::published || e.sent_at > 0 ||
           !e.sent_boot_id.empty();
  });
  // The published mark is the list's, the record the shop's: a mark the record explains by
  // the item's listing in another shop (the list published there, this login another shop)
  // says nothing of this one. A login whose shop is not known is no other shop: the record
  // counts every entry there.
  const bool marked = item.published && !(known != nullptr && same_item.empty() && record_knows.elsewhere_only);

  // Every listing the record knows for the item, by its id: its own saves' and those of
  // other records of it (collected again, by another copy, moved again). A row marked
  // published that no save of its own places (an edit whose line an earlier end could not
  // write) stands in the place of the item such a listing is.
  const KnownListings listings = look_known_listings(own, same_item, marked && !placed, item, stop);
  if (listings.held) return held_by(listings.held);
  const bool lacking = listings.gone || !listings.deleted.empty() || !listings.removed.empty();
  // A row marked published that the record cannot place is never sent on a look by its
  // title alone: its title may be an edit's that the shop never saw. An edit that keeps the
  // mark (a batch edit) changes nothing of that; the editor's save, which clears it, is the
  // seller's word that the shop lacks the item.
  const bool unplaced = known != nullptr && marked && !placed && !listings.known;

  // The titles to look for: every title a save of the item sent without learning the
  // item's id (the shop may hold the item under it, as the record cannot tell), and the
  // title the item goes with now, which the shop counts as a duplicate of any listing of
  // it. A listing of a title of the first kind may be the item itself: the seller is told
  // to look and delete it, never to change the title, which would list the item twice.
  struct Sought {
    std::string title;
    bool maybe_own = false;
  };
  std::vector<Sought> sought;
  const auto add = [&](const std::string& t, bool maybe_own) {
    if (t.empty()) return;
    const std::string key = shop_title_key(t);
    for (Sought& s : sought) {
      if (shop_title_key(s.title) == key) {
        s.maybe_own = s.maybe_own || maybe_own;
        return;
      }
    }
    sought.push_back({t, maybe_own});
  };
  for (const items::PublishMemory& e : own) {
    if (e.item_id.empty()) add(e.title, true);
  }
  const bool row_saved = publish_status_saved_maybe(row_status);
  const bool saved_before = !own.empty() || marked || row_saved;
  // A save sent the title into the shop: of the item's own entries, or of another record's.
  if (saved_before || !record_knows.titled.empty()) {
    // Without an entry, a row marked published or showing an unsettled save is the item's
    // only trace: a listing of its title may be its own.
    add(title, own.empty() && (marked || row_saved));
  }
  // What a look by title or code says of the listings it found; the item's own listing
  // found so was seen.
  const auto found_held = [&](const ShopLook& look, bool maybe_own, OwnedListings& found) {
    found = owners.sort(look.found);
    if (!found.own.empty()) seen(found.own.front());
    return listings_status(found, maybe_own);
  };
  // Other items' listings of the title the item goes with: the item waits for another title
  // (once no look finds a listing that may be the item, which that title would list twice).
  const std::string title_key = shop_title_key(title);
  std::vector<std::string> title_taken;
  // Every listing the look of that title showed or passed over.
  std::vector<std::string> title_shown;
  bool title_looked = false;
  bool maybe_own = false;
  for (const Sought& s : sought) {
    maybe_own = maybe_own || s.maybe_own;
    const ShopLook look = without_deleted(shop_find({}, s.title, stop, {}, passed));
    OwnedListings found;
    if (auto held = found_held(look, s.maybe_own, found)) return held_by(std::move(held));
    if (!look.complete) return held_by(shop_unread_status(look));
    if (shop_title_key(s.title) == title_key) {
      title_looked = true;
      title_taken = other_items_listings(look, found);
      title_shown = look.found;
      title_shown.insert(title_shown.end(), look.passed.begin(), look.passed.end());
    }
  }
  // A save whose item's id is not known may have made a listing the seller renamed in the
  // shop since: its code (货号), which the save sent too, still finds it. A code that other
  // items share (a batch edit's 统一货号) finds their listings too: the record's are passed
  // over, and the look reads on past them.
  if (const std::string code = code_of_field(item.code); maybe_own && !code.empty()) {
    const ShopLook look = without_deleted(shop_find({}, {}, stop, code, passed));
    OwnedListings found;
    if (auto held = found_held(look, true, found)) return held_by(std::move(held));
    if (!look.complete) return held_by(shop_unread_status(look));
  }
  if (unplaced) return held_by(std::string(kPublishMarkedUnknown));
  if (!title_taken.empty()) {
    return held_by(std::string(kPublishSameTitleOtherLead) + publish_id_list(title_taken) + std::string(kPublishSameTitleOtherTail));
  }
  if (title_looked) {
    if (auto held = title_lagging(record_knows, title_shown, listings.missing)) return held_by(std::move(held));
  }
  ShopVerdict verdict;
  verdict.lacking = lacking || saved_before;
  verdict.looked = lacking || listings.known || !sought.empty();
  verdict.deleted = listings.deleted;
  verdict.removed = listings.removed;
  verdict.missing = listings.missing;
  return verdict;
}

std::optional<std::string> ShopPresence::title_lagging(const items::PublishRecord::Known& known,
                                                       const std::vector<std::string>& shown,
                                                       const std::vector<std::string>& looked) const {
  if (services_.publish_record == nullptr) return std::nullopt;
  const auto in = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  std::vector<std::string> lagging;
  std::optional<std::chrono::system_clock::time_point> end;
  bool end_shown = false;  // the latest end is that of a listing a reading showed before
  for (const items::PublishMemory& other : known.titled) {
    // One looked up by its id (the item's own, sent by another record of it) said what it
    // shows already.
    if (other.item_id.empty() || in(shown, other.item_id) || in(looked, other.item_id) || in(lagging, other.item_id)) {
      continue;
    }
    // A listing the shop items window deleted is gone. One shown once and missing now waits
    // as the item's own would: the listing lag from its move, or from the first look that
    // missed it; past that it was taken away.
    const items::PublishRecord::ListingLeft gone = left(other.item_id, false);
    if (gone.how == items::PublishRecord::ListingLeaving::deleted) continue;
    const bool was_shown = gone.how == items::PublishRecord::ListingLeaving::moved || other.seen;
    const auto until = gone.how == items::PublishRecord::ListingLeaving::moved ? left_until(gone)
                       : other.seen                                          ? left_until(left(other.item_id, true))
                                                                             : lag_until(other);
    if (!until) continue;
    lagging.push_back(other.item_id);
    if (!end || *until > *end) {
      end = until;
      end_shown = was_shown;
    }
  }
  if (!end) return std::nullopt;
  return std::string(kPublishSameTitleOtherLead) + publish_id_list(lagging) +
         std::string(end_shown ? kPublishSameTitleVanishedMiddle : kPublishSameTitleLagMiddle) +
         publish_hold_end_text(*end, services_.clock) + std::string(kPublishSameTitleLagTail);
}

std::optional<std::string> ShopPresence::earlier_save_arriving(const items::PublishRecord::Known& known) const {
  if (services_.publish_record == nullptr) return std::nullopt;
  // The back-end may answer a save (and make the item) until the save's time-out has
  // passed since the request left; a margin covers the clocks of two copies; and the item it
  // made shows in the goods list only the listing lag after that (whatever the entry keeps
  // of the save's moment: one it cannot tell holds from the hold's first look).
  const auto span = services_.save_timeout + kEarlierSaveMargin;
  // Every save that holds the row: every unanswered one of the item's own, and another
  // record's of its title (another copy's collection of the item), whose save went before
  // this look: the look in the shop cannot see such a save until it is answered, and the
  // claim counts only what came after the look. The longest wait holds the row.
  std::optional<std::chrono::system_clock::time_point> until;
  bool own = false;
  bool all_left = true;
  std::string named;
  const auto hold = [&](const items::PublishMemory& save, bool own_save) {
    if (save.state != items::PublishMemory::State::unsettled) return;
    const auto settled = lagged_until(save, span);
    if (!settled) return;
    own = own || own_save;
    // A save that has not left may leave at any moment and hold the row from then on: the
    // end it names is the earliest, which it keeps if it never leaves.
    all_left = all_left && items::publish_save_left(save);
    if (!until || *settled > *until) {
      until = settled;
      if (!own_save) named = publish_save_named(save, services_.clock);
    }
  };
  for (const items::PublishMemory& earlier : known.entries) hold(earlier, true);
  for (const items::PublishMemory& other : known.titled) hold(other, false);
  if (!until) return std::nullopt;
  // A save that has not left names the earliest end: the one it has if it never leaves.
  const std::string tail = std::string(all_left ? "" : kPublishSaveNotLeftLead) +
                           publish_hold_end_text(*until, services_.clock) + std::string(kPublishEarlierSaveTail);
  if (own) return std::string(kPublishEarlierSaveLead) + tail;
  return std::string(kPublishTitleSaveLead) + named + std::string(kPublishTitleSaveMiddle) + tail;
}

}  // namespace tavrilo::market
