/*
 * Finds items of the shop's goods list that duplicate an earlier item, then reports them or
 * deletes one of each pair. duplicates_check builds a ShopItem for each listing of one goods-list
 * page and feeds the items in list order to a DuplicateFinder, which keeps the unmatched items
 * seen so far. For each pair found, it reads both items' counts, and with auto deletion on,
 * duplicate_auto_delete_choice picks the item to delete. A deleted earlier item is replaced in the
 * finder by its survivor. The menu's single-item actions turn the host's answers into log lines.
 */
#include "market/shop_duplicates.h"

#include "market/market_texts.h"
#include "web/text_routines.h"

#include <algorithm>
#include <charconv>

namespace tavrilo::market {
namespace {

bool contains(std::string_view text, std::string_view sought) { return web::text_find(text, sought) > 0; }

// A count the share page shows; nothing when it is missing or no whole number.
std::optional<long long> count_of(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, text that does not parse, trailing characters and negatives: "12" gives
  // 12, while "12件" and "-3" give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::string counts_text(const SalesLikes& counts) { return "销量：" + counts.sales + " 喜欢：" + counts.likes; }

}  // namespace

std::string picture_key(std::string_view picture_address) {
  // The end marker lets text_between take a key that runs to the address's end.
  const std::string marked = std::string(picture_address) + "@@@";
  return web::text_trim(web::text_between(marked, "/pic/_o/", "@@@"));
}

std::string_view duplicate_advice(const DuplicateMatch& match) {
  const bool title = match.title != TitleMatch::none;
  if (title && match.key) return kAdviceBoth;
  if (match.key) return kAdvicePicture;
  return kAdviceTitle;
}

void DuplicateFinder::clear() {
  earlier_.clear();
  seen_ids_.clear();
}

std::optional<DuplicateMatch> DuplicateFinder::compare(const ShopItem& item) {
  // An id already given returns nothing and is not recorded again, so a listing shown twice counts
  // as one item.
  if (std::find(seen_ids_.begin(), seen_ids_.end(), item.item_id) != seen_ids_.end()) return std::nullopt;
  seen_ids_.push_back(item.item_id);

  const auto title_match = [&](const ShopItem& earlier) {
    if (item.title.empty()) return TitleMatch::none;
    if (earlier.title == item.title) return TitleMatch::whole;
    return contains(earlier.title, item.title) ? TitleMatch::inside : TitleMatch::none;
  };
  const ShopItem* paired = nullptr;
  // The picture key is tried before the title, and within each test the first earlier item in list
  // order wins.
  if (!item.key.empty()) {
    const auto found = std::find_if(earlier_.begin(), earlier_.end(), [&](const ShopItem& e) { return e.key == item.key; });
    if (found != earlier_.end()) paired = &*found;
  }
  if (paired == nullptr) {
    const auto whole = std::find_if(earlier_.begin(), earlier_.end(),
                                    [&](const ShopItem& e) { return title_match(e) == TitleMatch::whole; });
    if (whole != earlier_.end()) paired = &*whole;
  }
  if (paired == nullptr) {
    const auto inside = std::find_if(earlier_.begin(), earlier_.end(),
                                     [&](const ShopItem& e) { return title_match(e) == TitleMatch::inside; });
    if (inside != earlier_.end()) paired = &*inside;
  }
  // Only unmatched items join earlier_, so a third copy pairs with the first item, not the second.
  if (paired == nullptr) {
    earlier_.push_back(item);
    return std::nullopt;
  }
  DuplicateMatch match;
  match.earlier_id = paired->item_id;
  // The title match is recomputed against the chosen item: an item paired by key may also share
  // the whole title, which gives the "both" advice.
  match.title = title_match(*paired);
  match.key = !item.key.empty() && paired->key == item.key;
  return match;
}

void DuplicateFinder::replace(std::string_view deleted_id, const ShopItem& survivor) {
  // compare refuses seen ids, so the ids in earlier_ are unique and at most one entry changes.
  for (auto& earlier : earlier_) {
    if (earlier.item_id == deleted_id) earlier = survivor;
  }
}

std::optional<int> duplicate_auto_delete_choice(const DuplicateMatch& match, const SalesLikes& first,
                                                const SalesLikes& second) {
  if (!match.proven()) return std::nullopt;
  const auto sales1 = count_of(first.sales);
  const auto likes1 = count_of(first.likes);
  const auto sales2 = count_of(second.sales);
  const auto likes2 = count_of(second.likes);
  if (!sales1 || !likes1 || !sales2 || !likes2) return std::nullopt;
  // Fewer likes loses, and a tie picks item 2: likes 3 vs 5 chooses 1, and 5 vs 5 chooses 2. If
  // the chosen item has sales, nothing is chosen; the other item is not taken instead.
  const int chosen = *likes1 < *likes2 ? 1 : 2;
  const long long chosen_sales = chosen == 1 ? *sales1 : *sales2;
  if (chosen_sales > 0) return std::nullopt;
  return chosen;
}

ShelfOutcome shop_delete_outcome(std::string_view answer) {
  // Done only when the shop host's message is the marketplace's word for success itself:
  // a refusal may hold the word inside its own ("删除不成功", "商品状态不正常").
  const std::string message = shop_delete_message(answer);
  if (message == kReplyOk) return {true, {}};
  return {false, message};
}

bool duplicates_check(const MarketBackend& backend, DuplicatesObserver& observer, std::stop_token stop) {
  GoodsListPage lists;
  market_goods_list_page(backend, kGoodsAll, lists);
  const std::size_t n = lists.item_ids.size();
  DuplicateFinder finder;
  for (std::size_t i = 0; i < n; ++i) {
    observer.progress(i + 1, n);
    // The titles and pictures are read at the same index as item_ids.
    const ShopItem item{lists.item_ids[i], lists.titles[i], picture_key(lists.pictures[i])};
    if (const auto match = finder.compare(item)) {
      const SalesLikes first = market_item_sales_likes_get(backend, match->earlier_id);
      const SalesLikes second = market_item_sales_likes_get(backend, item.item_id);
      DuplicateRow row{match->earlier_id, counts_text(first), item.item_id, counts_text(second),
                       std::string(duplicate_advice(*match))};
      if (observer.auto_delete()) {
        if (const auto chosen = duplicate_auto_delete_choice(*match, first, second)) {
          const std::string& doomed = *chosen == 1 ? match->earlier_id : item.item_id;
          const ShelfOutcome outcome = shop_delete_outcome(market_item_delete_answer(backend, doomed));
          // With auto deletion, the advice column shows the deletion's log line instead.
          row.advice = shelf_log_line(doomed, ShelfBatchAction::remove, outcome);
          // Deleting item 2 needs no change, because a paired item never joined the finder.
          if (outcome.ok && *chosen == 1) finder.replace(match->earlier_id, item);
        }
      }
      observer.row_found(row);
    }
    // Stop is checked after the item's work, so the item in progress still gets its row.
    if (stop.stop_requested()) {
      observer.log_line(std::string(kDuplicatesStopped));
      return false;
    }
    observer.seller().pump();
  }
  observer.log_line(std::string(kDuplicatesFinished));
  return true;
}

std::string duplicate_delete_item(const MarketBackend& backend, std::string_view item_id) {
  const ShelfOutcome outcome = shop_delete_outcome(market_item_delete_answer(backend, item_id));
  return shelf_log_line(item_id, ShelfBatchAction::remove, outcome);
}

std::string duplicate_unlist_item(const MarketBackend& backend, std::string_view item_id) {
  const std::string reply = market_item_shelf(backend, item_id, kShelfOffSale);
  // Only the exact success reply counts; any other reply becomes the failure message.
  ShelfOutcome outcome{reply == kShelfSucceeded, reply == kShelfSucceeded ? std::string() : reply};
  return shelf_log_line(item_id, ShelfBatchAction::unlist, outcome);
}

}  // namespace tavrilo::market
