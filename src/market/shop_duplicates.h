#pragma once
// Duplicate items of the shop: two items count as duplicates when they share a title or a
// main picture. The run reads the first page of the goods list, compares every item with
// the items before it, reads both items' sales and likes from their share pages for every
// pair found, and either advises the seller or deletes one item of the pair by the rule
// the duplicates window states.
//
// Items are compared as whole objects (id, title, picture key read together from one
// item of the goods list): titles compare whole, keys exactly, and an item listed twice is
// one item. A title that only occurs inside a longer earlier title is shown to the seller
// as a possible pair but never deleted on its own.

#include "market/market_session.h"
#include "market/shelf_actions.h"

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

inline constexpr std::string_view kDuplicatesChecking = "正在检查重复商品，请等待...";
inline constexpr std::string_view kDuplicatesFinished = "已完成";
inline constexpr std::string_view kDuplicatesStopped = "已停止";
inline constexpr std::string_view kAdviceTitle = "修改标题或删除其中一个";
inline constexpr std::string_view kAdvicePicture = "更换图片或删除其中一个";
inline constexpr std::string_view kAdviceBoth = "修改标题并更换图片或删除其中一个";

// The text after the picture address's "/pic/_o/" up to its end, trimmed; empty when the
// address holds none.
std::string picture_key(std::string_view picture_address);

struct ShopItem {
  std::string item_id;
  std::string title;
  std::string key;  // picture_key of its picture
};

// How an item matches the earlier item it is paired with.
enum class TitleMatch {
  none,
  whole,   // the same title
  inside,  // its title occurs inside the earlier, longer title: shown, never auto-deleted
};

struct DuplicateMatch {
  std::string earlier_id;
  TitleMatch title = TitleMatch::none;
  bool key = false;  // the same picture key
  // Proven by the same title or the same picture: the pair may be auto-deleted.
  bool proven() const { return key || title == TitleMatch::whole; }
};

// The advice shown for a pair: by title, by picture, or both.
std::string_view duplicate_advice(const DuplicateMatch& match);

// The items seen so far that matched no earlier item, in list order.
class DuplicateFinder {
 public:
  void clear();
  // Compares an item with the earlier ones. A match by picture key pairs it with the first
  // earlier item of that key; else a match by the whole title with the first earlier item
  // of that title; else an earlier title that holds it. No match: the item joins the
  // earlier ones. An item whose id was seen already, or whose title and key are both empty,
  // gives nothing.
  std::optional<DuplicateMatch> compare(const ShopItem& item);
  // An earlier item was deleted: its place among the earlier items goes to `survivor`, so
  // that later items are compared with an item the shop still holds.
  void replace(std::string_view deleted_id, const ShopItem& survivor);

 private:
  std::vector<ShopItem> earlier_;
  std::vector<std::string> seen_ids_;
};

// Which item of a pair the automatic deletion removes, by the rule its check box states:
// the one with fewer likes, item 2 when the likes are equal, and never an item that has
// sales. Nothing is chosen when the pair is not proven, or when a share page could not be
// read (its sales are then unknown). Gives 1 or 2, or nothing.
std::optional<int> duplicate_auto_delete_choice(const DuplicateMatch& match, const SalesLikes& first,
                                                const SalesLikes& second);

// The shop host's deletion answer (unescaped): done when its message is "正常", the
// marketplace's word for success; else failed with that message.
ShelfOutcome shop_delete_outcome(std::string_view answer);

// One row of the duplicates list.
struct DuplicateRow {
  std::string first_id;
  std::string first_counts;  // "销量：" + sales + " 喜欢：" + likes
  std::string second_id;
  std::string second_counts;
  std::string advice;  // the 提示 column
};

class DuplicatesObserver : public ShopLog {
 public:
  // Item i (1 based) of n is being checked.
  virtual void progress(std::size_t i, std::size_t n) = 0;
  virtual void row_found(const DuplicateRow& row) = 0;
  // Whether automatic deletion is on at this moment (the seller may switch it mid-run).
  virtual bool auto_delete() = 0;
  // Pumped between items, so a run on the windows' thread keeps them alive.
  virtual platform::SellerPort& seller() { return platform::quiet_port(); }
};

// duplicates_check after its login test: reads page 1 of the goods list, compares every
// item and reports each pair found; ends with "已完成", or "已停止" once `stop` is
// requested (after the item in progress). Gives true when it ran to the end.
bool duplicates_check(const MarketBackend& backend, DuplicatesObserver& observer, std::stop_token stop = {});

// The menu's deletion of one item through the shop host, and its log line: "商品：" + id +
// "已删除", or the failure with the shop host's message.
std::string duplicate_delete_item(const MarketBackend& backend, std::string_view item_id);
// The menu's off-sale action and its log line: "商品：" + id + "已下架", or the failure.
std::string duplicate_unlist_item(const MarketBackend& backend, std::string_view item_id);

}  // namespace tavrilo::market
