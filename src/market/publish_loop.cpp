#include "market/publish_loop.h"

#include "items/item_editor.h"
#include "items/item_record.h"
#include "items/publish_record.h"
#include "market/earlier_save_hold.h"
#include "market/item_publish.h"
#include "market/item_save_json.h"
#include "market/listing_owners.h"
#include "market/market_texts.h"
#include "market/publish_options.h"
#include "market/publish_results.h"
#include "platform/clock.h"
#include "platform/log_file.h"
#include "web/text_routines.h"
#include "web/time_text.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tavrilo::market {
namespace {

std::string record_title(const std::string& record) {
  const std::vector<std::string> fields = items::item_record_split(record);
  if (fields.size() < 3) return {};
  return web::text_replace(fields[2], items::kEmptyField, "");
}

std::string with_item_id(std::string_view status, std::string_view item_id) {
  return std::string(status) + std::string(items::kStatusIdLead) + std::string(item_id);
}

std::string id_list(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += "、";
    out += id;
  }
  return out;
}

// Where a look could not finish, and why: "仓库中的商品第3页：应答不完整".
std::string shop_unread_why(const ShopLook& look) {
  std::string why = look.where;
  if (!look.request_failure.empty()) why += (why.empty() ? "" : "：") + look.request_failure;
  return why;
}

// A row held because a look could not finish: which list and page, and why.
std::string shop_unread_status(const ShopLook& look) {
  return std::string(kPublishShopUnread) + web::failure_suffix(shop_unread_why(look));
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
  if (maybe_own) return std::string(kPublishMaybeOwnLead) + id_list(found.unknown) + std::string(kPublishMaybeOwnTail);
  return std::string(kPublishSameTitleLead) + id_list(found.unknown) + std::string(kPublishSameTitleTail);
}

// The listings a look found or passed over that the record knows as other items'.
std::vector<std::string> other_items_listings(const ShopLook& look, const OwnedListings& found) {
  std::vector<std::string> others = found.other_item;
  others.insert(others.end(), look.passed.begin(), look.passed.end());
  return others;
}

// The item code (货号) a save sends for a record.
std::string record_code(const std::string& record) {
  const std::vector<std::string> fields = items::item_record_split(record);
  if (fields.size() < 9) return {};
  return web::text_trim(web::text_replace(item_field_clean(fields[8]), kPublishCommaMarker, ","));
}

// The page lines of a reading of the whole shop, into the publishing log.
class ObserverShopLog final : public ShopLog {
 public:
  explicit ObserverShopLog(PublishObserver& observer) : observer_(observer) {}
  void log_line(const std::string& gbk_text) override { observer_.log_line(gbk_text); }

 private:
  PublishObserver& observer_;
};

}  // namespace

bool publish_row_done(std::string_view status) {
  if (status.find("成功") != std::string_view::npos) return true;
  for (const std::string_view held :
       {kPublishInShop, kPublishInShopEdited, kPublishInShopUnfinished, kPublishSentFromFolder}) {
    if (status.starts_with(held)) return true;
  }
  return false;
}

bool publish_status_saved_maybe(std::string_view status) {
  return publish_status_unsettled(status) || status.starts_with(kPublishNoItemId) ||
         status.starts_with(kPublishMaybeStrayInPlaceholder) ||
         status.find(kPublishStrayInPlaceholder) != std::string_view::npos;
}

bool publish_wait_seconds(const PublishWait& wait, int seconds, std::stop_token stop) {
  if (seconds < 10) return wait(std::chrono::seconds(std::max(seconds, 0)), stop);
  for (int i = 0; i < seconds / 10; ++i) {
    if (!wait(std::chrono::seconds(10), stop)) return false;
  }
  if (seconds % 10 == 0) return !stop.stop_requested();
  return wait(std::chrono::seconds(seconds % 10), stop);
}

PublishWorker::PublishWorker(PublishServices services, items::ItemStore& store)
    : services_(std::move(services)), store_(store) {}

PublishWorker::~PublishWorker() {
  std::lock_guard guard(worker_lock_);
  join_worker();
}

void PublishWorker::join_worker() {
  if (!worker_.joinable()) return;
  if (worker_.get_id() == std::this_thread::get_id()) {
    // Asked from the worker itself (an observer's call): it ends at its next check, and
    // whoever starts or destroys next joins it.
    worker_.request_stop();
    return;
  }
  worker_.request_stop();
  worker_.join();
}

// What an earlier save left: the publish record's word, else the published mark's; else the
// row waits. None of these holds "成功": the run looks in the shop before it passes a row.
PublishRow PublishWorker::list_row(const std::string& record) const {
  std::string status;
  if (services_.publish_record != nullptr) status = services_.publish_record->status_text(record);
  if (status.empty()) {
    status = std::string(items::item_record_published(record) ? items::kStatusPublishedBefore : kPublishWaiting);
  }
  return {record_title(record), std::move(status)};
}

void PublishWorker::publish_list_fill(bool move_mode, const std::function<std::string(std::size_t)>& main_status) {
  std::vector<PublishRow> rows;
  if (move_mode) {
    for (const std::string& record : store_.move_queue()) {
      services_.observer.log_clear();
      rows.push_back(list_row(record));
    }
  } else {
    const items::ItemRows items = store_.items();
    for (std::size_t m : store_.publish_selected_rows()) {
      const std::string* record = items.find(m);
      rows.push_back(record ? list_row(*record) : PublishRow{std::string(), std::string(kPublishWaiting)});
      if (record != nullptr && main_status && (services_.publish_record == nullptr ||
                                               services_.publish_record->status_text(*record).empty())) {
        std::string shown = main_status(m);
        if (publish_status_saved_maybe(shown)) rows.back().status = std::move(shown);
      }
    }
  }
  std::lock_guard guard(rows_lock_);
  rows_ = std::move(rows);
}

std::vector<PublishRow> PublishWorker::rows() const {
  std::lock_guard guard(rows_lock_);
  return rows_;
}

void PublishWorker::set_status(std::size_t row, const std::string& status) {
  {
    std::lock_guard guard(rows_lock_);
    if (row >= rows_.size()) rows_.resize(row + 1);
    rows_[row].status = status;
  }
}

std::string PublishWorker::status_of(std::size_t row) const {
  std::lock_guard guard(rows_lock_);
  return row < rows_.size() ? rows_[row].status : std::string();
}

std::string PublishWorker::title_of(std::size_t row, const std::string& record) const {
  {
    std::lock_guard guard(rows_lock_);
    if (row < rows_.size()) return rows_[row].title;
  }
  return record_title(record);
}

bool PublishWorker::publish_start(bool move_mode) {
  std::lock_guard guard(worker_lock_);
  if (running_) return false;
  if (worker_.joinable()) worker_.join();  // a run that ended by itself
  running_ = true;
  {
    std::lock_guard rows_guard(rows_lock_);
    in_progress_.reset();
  }
  services_.observer.start_button(std::string(kStartBusyCaption), false);
  worker_ = std::jthread([this, move_mode](std::stop_token stop) {
    publish_loop(move_mode, stop);
    running_ = false;
  });
  return true;
}

void PublishWorker::publish_stop() {
  std::optional<InProgress> broken_off;
  {
    std::lock_guard guard(worker_lock_);
    join_worker();
    // Only once the worker has ended (not when asked from the worker itself): it writes no
    // status after this one.
    if (!worker_.joinable()) {
      std::lock_guard rows_guard(rows_lock_);
      broken_off = std::exchange(in_progress_, std::nullopt);
    }
  }
  if (broken_off) {
    // Left at "正在发布", the row would claim a publication that is not going on.
    const std::string& status = broken_off->stopped_status;
    set_status(broken_off->row, status);
    services_.observer.row_status(broken_off->row, status);
    if (broken_off->main_row) services_.observer.main_row_status(*broken_off->main_row, status);
  }
  services_.observer.log_line(std::string(kPublishStopLine));
  services_.observer.start_button(std::string(kStartCaption), true);
}

bool PublishWorker::running() const { return running_; }

void PublishWorker::wait_until_idle() {
  std::lock_guard guard(worker_lock_);
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

ShopLook PublishWorker::shop_find(std::string_view item_id, std::string_view title, std::stop_token stop,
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
  if (shop_unread_) return *shop_unread_;
  if (!shop_index_.ready()) {
    ObserverShopLog log(services_.observer);
    if (services_.publish_record != nullptr) learnt_mark_ = reading_mark_ = services_.publish_record->learnt_mark();
    const ShopLook read = shop_index_.read(services_.backend, &log, stop, bounds);
    if (!read.complete) {
      if (stop.stop_requested()) return read;
      shop_unread_ = read;
      services_.observer.log_line(shop_unread_status(read));
      return read;
    }
    services_.observer.log_line(std::string(kPublishShopReadLead) + std::to_string(shop_index_.size()) +
                                std::string(kPublishShopReadTail));
  }
  join_listings_learnt();
  return code.empty() ? shop_index_.look_up(item_id, title, passed) : shop_index_.look_up_code(code, passed);
}

PublishWorker::SourceVerdict PublishWorker::look_by_source(const std::string& record, const std::string& shop_id,
                                                           std::stop_token stop) {
  SourceVerdict verdict;
  std::vector<std::string> looked;
  for (const items::PublishMemory& kin : services_.publish_record->same_source(record, shop_id)) {
    if (std::find(looked.begin(), looked.end(), kin.item_id) != looked.end()) continue;
    looked.push_back(kin.item_id);
    verdict.known = true;
    const ShopLook look = shop_find(kin.item_id, {}, stop);
    if (!look.complete) {
      verdict.held = shop_unread_status(look);
      return verdict;
    }
    if (!look.found.empty()) {
      // The item before the edit the record did not learn of, or unfinished as it was.
      const bool unfinished = kin.state == items::PublishMemory::State::placeholder;
      verdict.held = with_item_id(unfinished ? kPublishInShopUnfinished : kPublishInShopEdited, kin.item_id);
      return verdict;
    }
  }
  return verdict;
}

void PublishWorker::join_listings_learnt() {
  if (services_.publish_record == nullptr || !shop_index_.ready()) return;
  const std::string shop_id = services_.backend.session().values().market_shop_id;
  for (const items::PublishMemory& listing : services_.publish_record->listings_learnt(learnt_mark_, shop_id)) {
    shop_index_.add(listing.item_id, listing.title);
  }
}

bool PublishWorker::learnt_since_reading(const std::string& record) const {
  if (services_.publish_record == nullptr) return false;
  const std::string shop_id = services_.backend.session().values().market_shop_id;
  const auto since = [&](const items::PublishMemory& entry) { return entry.learnt > reading_mark_; };
  const auto entries = services_.publish_record->entries_of(record, shop_id);
  if (std::any_of(entries.begin(), entries.end(), since)) return true;
  const auto others =
      services_.publish_record->others_titled(record, items::publish_sent_title(record), shop_id);
  return std::any_of(others.begin(), others.end(), since);
}

PublishWorker::ShopVerdict PublishWorker::absence_confirmed(std::size_t row, const std::string& record,
                                                            ShopVerdict look, std::stop_token stop) {
  if (look.held || !look.looked || !filters_ignored_ || !shop_index_.ready()) return look;
  const bool unconfirmed = look.lacking && shop_index_.readings() < 2;
  if (!unconfirmed && !learnt_since_reading(record)) return look;
  // A row an earlier save holds anyway needs no reading to say so.
  if (earlier_save_arriving(record)) return look;
  if (!shop_again_unread_) {
    services_.observer.log_line(std::string(kPublishShopReadAgain));
    ShopLookBounds bounds;
    bounds.clock = &services_.clock;
    ObserverShopLog log(services_.observer);
    const std::uint64_t mark = services_.publish_record != nullptr ? services_.publish_record->learnt_mark() : 0;
    // Read for the listings the record knows the item by: it ends where it has found them.
    ShopSought sought;
    if (services_.publish_record != nullptr) {
      const std::string shop_id = services_.backend.session().values().market_shop_id;
      for (const items::PublishMemory& entry : services_.publish_record->entries_of(record, shop_id)) {
        sought.item_ids.push_back(entry.item_id);
      }
    }
    const int whole_readings = shop_index_.readings();
    const ShopLook read = shop_index_.read_again(services_.backend, sought, &log, stop, bounds);
    if (read.complete) {
      // A reading that ended at what it sought is no whole reading to look from.
      if (shop_index_.readings() > whole_readings) reading_mark_ = mark;
      services_.observer.log_line(std::string(kPublishShopReadLead) + std::to_string(shop_index_.size()) +
                                  std::string(kPublishShopReadTail));
    } else {
      if (stop.stop_requested()) return {std::string(kPublishShopUnread)};
      shop_again_unread_ = read;
      services_.observer.log_line(shop_unread_status(read));
    }
  }
  if (shop_again_unread_) {
    // A listing found is found, whatever the reading anew could not show.
    ShopVerdict seen = look_in_shop(row, record, stop);
    return seen.held ? seen : ShopVerdict{shop_unread_status(*shop_again_unread_)};
  }
  return look_in_shop(row, record, stop);
}

std::optional<std::string> PublishWorker::listing_lagging(const items::PublishMemory& earlier) const {
  // A save whose moment the record does not keep went out before it kept moments: long ago.
  if (earlier.sent_at <= 0 && earlier.sent_boot_id.empty()) return std::nullopt;
  const auto span = services_.save_timeout + listing_lag(services_.backend.config());
  const auto until = save_holds_.until(earlier, span, services_.clock);
  if (!until) return std::nullopt;
  // The row names a whole second no earlier than the hold's end: pressed from then on, the
  // look that lacks the listing sends the item.
  const std::chrono::system_clock::time_point shown = std::chrono::ceil<std::chrono::seconds>(*until);
  return std::string(kPublishListingLagLead) + earlier.item_id + std::string(kPublishListingLagMiddle) +
         publish_moment_text(shown, services_.clock) + std::string(kPublishEarlierSaveTail);
}

PublishWorker::ShopVerdict PublishWorker::look_in_shop(std::size_t row, const std::string& record, std::stop_token stop) {
  const std::string shop_id = services_.backend.session().values().market_shop_id;
  items::PublishRecord* const known = services_.publish_record;
  std::vector<items::PublishMemory> entries;
  if (known != nullptr) entries = known->entries_of(record, shop_id);
  const items::PublishMemory* const earlier = entries.empty() ? nullptr : &entries.front();
  const std::string title = items::publish_sent_title(record);
  // Listings the record knows as other items' are passed over: never named as this item,
  // and a look goes on reading past them.
  const ListingOwners owners(known, record, shop_id);
  const ShopListingPassed passed = [&owners](const std::string& item_id) { return owners.another_items(item_id); };

  // The listing the item's own save made, by its id.
  bool lacking = false;
  if (earlier != nullptr && !earlier->item_id.empty()) {
    const ShopLook look = shop_find(earlier->item_id, {}, stop);
    if (!look.complete) return {shop_unread_status(look)};
    if (!look.found.empty()) {
      if (earlier->state == items::PublishMemory::State::placeholder) {
        return {with_item_id(kPublishInShopUnfinished, earlier->item_id)};
      }
      const bool edited = !earlier->sent_key.empty() && earlier->sent_key != items::publish_item_key(record);
      return {with_item_id(edited ? kPublishInShopEdited : kPublishInShop, earlier->item_id)};
    }
    if (auto lagging = listing_lagging(*earlier)) return {std::move(lagging)};
    lacking = true;
  }

  // A row marked published that no entry knows is never sent on a look by its title alone:
  // its title may be an edit's that the shop never saw.
  const bool marked = items::item_record_published(record);
  bool unplaced = false;
  if (known != nullptr && entries.empty() && marked) {
    const SourceVerdict source = look_by_source(record, shop_id, stop);
    if (source.held) return {source.held};
    // Its source's listings are gone from the shop: the item is sent where no title holds it.
    lacking = lacking || source.known;
    unplaced = !source.known;
  }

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
  for (const items::PublishMemory& e : entries) {
    if (e.item_id.empty()) add(e.title, true);
  }
  const bool row_saved = publish_status_saved_maybe(status_of(row));
  const bool saved_before = earlier != nullptr || marked || row_saved;
  if (saved_before || (known != nullptr && known->title_sent(title, shop_id))) {
    // Without an entry, a row marked published or showing an unsettled save is the item's
    // only trace: a listing of its title may be its own.
    add(title, earlier == nullptr && (marked || row_saved));
  }
  // Other items' listings of the title the item goes with: the item waits for another title
  // (once no look finds a listing that may be the item, which that title would list twice).
  const std::string title_key = shop_title_key(title);
  std::vector<std::string> title_taken;
  bool maybe_own = false;
  for (const Sought& s : sought) {
    maybe_own = maybe_own || s.maybe_own;
    const ShopLook look = shop_find({}, s.title, stop, {}, passed);
    if (!look.complete) return {shop_unread_status(look)};
    const OwnedListings found = owners.sort(look.found);
    if (auto held = listings_status(found, s.maybe_own)) return {std::move(held)};
    if (shop_title_key(s.title) == title_key) title_taken = other_items_listings(look, found);
  }
  // A save whose item's id is not known may have made a listing the seller renamed in the
  // shop since: its code (货号), which the save sent too, still finds it. A code that other
  // items share (a batch edit's 统一货号) finds their listings too: the record's are passed
  // over, and the look reads on past them.
  if (const std::string code = record_code(record); maybe_own && !code.empty()) {
    const ShopLook look = shop_find({}, {}, stop, code, passed);
    if (!look.complete) return {shop_unread_status(look)};
    if (auto held = listings_status(owners.sort(look.found), true)) return {std::move(held)};
  }
  if (unplaced) return {std::string(kPublishMarkedUnknown)};
  if (!title_taken.empty()) {
    return {std::string(kPublishSameTitleOtherLead) + id_list(title_taken) + std::string(kPublishSameTitleOtherTail)};
  }
  return {std::nullopt, lacking || saved_before, lacking || !sought.empty()};
}

std::optional<std::string> PublishWorker::earlier_save_arriving(const std::string& record) const {
  if (services_.publish_record == nullptr) return std::nullopt;
  const std::string shop_id = services_.backend.session().values().market_shop_id;
  // The back-end may answer a save (and make the item) until the save's time-out has
  // passed since the request left; a margin covers the clocks of two copies.
  const auto span = services_.save_timeout + kEarlierSaveMargin;
  // Every save that holds the row: the item's own unanswered one, and another record's of
  // its title (another copy's collection of the item), whose save went before this look:
  // the look in the shop cannot see such a save until it is answered, and the claim counts
  // only what came after the look. The longest wait holds the row.
  std::optional<std::chrono::system_clock::time_point> until;
  bool own = false;
  bool all_left = true;
  std::string named;
  const auto hold = [&](const items::PublishMemory& save, bool own_save) {
    if (save.state != items::PublishMemory::State::unsettled) return;
    const auto settled = save_holds_.until(save, span, services_.clock);
    if (!settled) return;
    own = own || own_save;
    // A save that has not left may leave at any moment and hold the row from then on: no
    // end can be named that the hold would keep.
    all_left = all_left && items::publish_save_left(save);
    if (!until || *settled > *until) {
      until = settled;
      if (!own_save) named = publish_save_named(save, services_.clock);
    }
  };
  if (const auto earlier = services_.publish_record->find(record, shop_id)) hold(*earlier, true);
  for (const items::PublishMemory& other :
       services_.publish_record->others_titled(record, items::publish_sent_title(record), shop_id)) {
    hold(other, false);
  }
  if (!until) return std::nullopt;
  const std::string tail = all_left ? publish_moment_text(*until, services_.clock) + std::string(kPublishEarlierSaveTail)
                                    : std::string(kPublishSaveNotLeftTail);
  if (own) return std::string(kPublishEarlierSaveLead) + tail;
  return std::string(kPublishTitleSaveLead) + named + std::string(kPublishTitleSaveMiddle) + tail;
}

void PublishWorker::publish_loop(bool move_mode, std::stop_token stop) {
  PublishObserver& out = services_.observer;
  const bool activity_chosen = !services_.discount.discount_activity_id().empty();
  services_.categories.forget_fetched();
  // The shop is looked in afresh by every run.
  filters_ignored_ = false;
  shop_index_.invalidate();
  shop_unread_.reset();
  shop_again_unread_.reset();
  // A save went out earlier in the run: the interval is waited before the next one.
  bool interval_due = false;
  for (;;) {
    const std::vector<std::size_t> selected = store_.publish_selected_rows();
    const std::size_t count = move_mode ? store_.count(items::StoreList::MoveQueue) : selected.size();
    // A record a newer program wrote is never written here, so no save could be claimed:
    // none is tried, nor the shop looked in, and the rows say why.
    if (services_.publish_record != nullptr && services_.publish_record->newer_format()) {
      const std::string held(items::kStatusRecordNewer);
      out.log_line(held);
      for (std::size_t r = 0; r < count; ++r) {
        if (publish_row_done(status_of(r))) continue;
        set_status(r, held);
        out.row_status(r, held);
      }
      out.start_button(std::string(kStartCaption), true);
      return;
    }
    std::size_t attempted = 0;
    for (std::size_t r = 0; r < count; ++r) {
      if (stop.stop_requested()) return;
      std::optional<items::ItemStore::SerialRecord> stored;
      std::optional<std::size_t> main_row;
      if (move_mode) {
        stored = store_.serial_record(items::StoreList::MoveQueue, r);
      } else {
        main_row = selected[r];
        stored = store_.serial_record(items::StoreList::Items, *main_row);
      }
      if (!stored) continue;  // the row is gone
      const std::string* const record = &stored->text;
      if (publish_row_done(status_of(r))) continue;
      if (web::text_trim(title_of(r, *record)).empty()) continue;
      // What other copies of the program wrote is known before the look: the save goes only
      // when none of them wrote one of the item since (the record's claim before the save).
      if (services_.publish_record != nullptr) {
        // Another copy stopped while it holds the record's lock is waited for until the stop,
        // and the row says which copy; a stop gives the row back what it showed.
        const std::string shown = status_of(r);
        bool told = false;
        items::RecordWait wait{stop, [&](const std::string& status) {
                                 told = true;
                                 set_status(r, status);
                                 out.row_status(r, status);
                                 out.log_line(status);
                               }};
        services_.publish_record->look_begins(*record, wait);
        if (stop.stop_requested()) {
          if (told) {
            set_status(r, shown);
            out.row_status(r, shown);
          }
          return;
        }
      }
      ShopVerdict look = absence_confirmed(r, *record, look_in_shop(r, *record, stop), stop);
      if (stop.stop_requested()) return;
      if (!look.held) look.held = earlier_save_arriving(*record);
      if (look.held) {
        set_status(r, *look.held);
        out.row_status(r, *look.held);
        if (main_row) out.main_row_status(*main_row, *look.held);
        // The lists' columns show the start of a long status; the log shows it whole.
        out.held_row_line(r, std::string(kPublishHeldRowLead) + std::to_string(r + 1) +
                                 std::string(kPublishHeldRowTail) + *look.held);
        continue;
      }

      if (interval_due) {
        // Rows only looked at and held in between did not need it.
        const int interval =
            publish_settings_load(services_.backend.config(), activity_chosen).publish_interval_seconds;
        if (interval != 0 && !publish_wait_seconds(services_.wait, interval, stop)) return;
        interval_due = false;
      }
      out.log_clear();
      if (look.lacking) out.log_line(std::string(kPublishShopLacksItem));
      {
        std::lock_guard guard(rows_lock_);
        in_progress_ = InProgress{r, main_row};
      }
      if (main_row) out.main_row_status(*main_row, std::string(kPublishBusyMain));
      set_status(r, std::string(kPublishBusy));
      out.row_status(r, std::string(kPublishBusy));

      // The record after this one, as far as the list shows it now: only a hint for
      // fitting its first picture early.
      std::optional<std::string> next;
      if (r + 1 < count) {
        next = move_mode ? store_.record(items::StoreList::MoveQueue, r + 1)
                         : store_.record(items::StoreList::Items, selected[r + 1]);
      }
      // Whatever the seller does to this row from now on is done to the item this run sends.
      if (services_.publish_record != nullptr) services_.publish_record->follow_row(stored->serial);
      const PublishOutcome outcome = market_item_publish_run(services_, *record, stop, next.value_or(std::string()));
      if (outcome.kind == PublishOutcome::Kind::stopped) {
        if (outcome.save_sent) {
          std::lock_guard guard(rows_lock_);
          if (in_progress_) in_progress_->stopped_status = outcome.status_override;
        }
        return;
      }
      // The run's reading of the whole shop follows what the save put into it; a save that
      // may have made an item whose id is not known leaves it to be read again.
      if (!outcome.item_id.empty()) {
        shop_index_.add(outcome.item_id, items::publish_sent_title(*record), record_code(*record));
      } else if (outcome.kind == PublishOutcome::Kind::sent && !outcome.status_override.empty()) {
        shop_index_.invalidate();
      }
      if (outcome.kind == PublishOutcome::Kind::sent) interval_due = true;
      const PublishResult result =
          publish_result_handle(services_, store_, outcome, {r, move_mode, main_row}, *record);
      set_status(r, result.status);
      {
        std::lock_guard guard(rows_lock_);
        in_progress_.reset();
      }
      platform::log_line("\xB7\xA2\xB2\xBC\xA3\xBA" + std::to_string(r + 1) + "\xA3\xBA" + result.status);  // 发布：<row>：<status>

      if (stop.stop_requested()) {
        out.log_line(std::string(kPublishStoppedAfterItem));
        out.start_button(std::string(kStartCaption), true);
        return;
      }
      ++attempted;
      const int interval =
          publish_settings_load(services_.backend.config(), activity_chosen).publish_interval_seconds;
      // The wait itself comes before the next save, if one follows.
      if (interval != 0) out.log_line(std::to_string(interval) + std::string(kPublishIntervalLine));
    }

    const PublishOptions options = publish_settings_load(services_.backend.config(), activity_chosen);
    if (!options.republish_failed || attempted == 0) {
      out.log_line(std::string(kPublishFinished));
      // Once every row is done a later press of the start button finds nothing to publish;
      // rows held or failed stay for it, which tries them again.
      bool left = false;
      for (std::size_t r = 0; r < count && !left; ++r) {
        left = !publish_row_done(status_of(r)) && !web::text_trim(title_of(r, std::string())).empty();
      }
      if (!left) {
        store_.clear(items::StoreList::MoveQueue);
        store_.set_publish_selected_rows({});
      }
      out.start_button(std::string(kStartCaption), true);
      if (options.done_message) {
        out.message_box({std::string(kPublishDoneMessage), std::string(kBoxTitle), kBoxInformation});
      }
      return;
    }
    // Another pass over the rows that did not succeed; its first save waits the interval.
  }
}

}  // namespace tavrilo::market
