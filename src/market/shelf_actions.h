#pragma once
// The shop's existing items: the shelf action (put one item on sale, take it off sale,
// delete it), the paged goods list of the seller back-end, and the batch run of shelf
// actions behind the shop windows. Whether the shop already holds an item (the look before
// publishing) is the shop look's (shop_look.h), which reads the goods list through here.
//
// Everything runs on the caller's thread and blocks it while the request routines wait.
// Paging reports its page lines through a ShopLog and stops at a stop request after the
// page in progress: the items of that page are kept, so a stop never costs the seller
// what was already fetched.

#include "market/market_session.h"
#include "platform/seller_port.h"
#include "web/text_routines.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

// Shelf operations as the callers pass them; any text but the first two deletes.
inline constexpr std::string_view kShelfOnSale = "1";
inline constexpr std::string_view kShelfOffSale = "2";
inline constexpr std::string_view kShelfDelete = "3";
// What market_item_shelf gives when the back-end reports success.
inline constexpr std::string_view kShelfSucceeded = "成功";

// Goods list types: items on sale, items in the warehouse, and every item (the duplicate
// check's type).
inline constexpr std::string_view kGoodsOnSale = "1";
inline constexpr std::string_view kGoodsWarehouse = "2";
inline constexpr std::string_view kGoodsAll = "0";

// The shelf action speaks to the back-end as its own item manager page does, not with the
// session's usual agent.
inline constexpr std::string_view kShelfAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:47.0) Gecko/20100101 Firefox/47.0";
inline constexpr std::string_view kShelfAccept = "application/json, text/javascript, */*; q=0.01";

// items_loading: set while a goods list or an activity's item list pages. The shop
// windows' stop buttons and close guards read it, possibly from another thread.
struct ItemsLoading {
  std::atomic<bool> items_loading{false};
};

// Sets items_loading for its lifetime, or until set(false); does nothing without a flag.
class ItemsLoadingScope {
 public:
  explicit ItemsLoadingScope(ItemsLoading* loading) : loading_(loading) { set(true); }
  ~ItemsLoadingScope() { set(false); }
  ItemsLoadingScope(const ItemsLoadingScope&) = delete;
  ItemsLoadingScope& operator=(const ItemsLoadingScope&) = delete;
  void set(bool value) {
    if (loading_ != nullptr) loading_->items_loading = value;
  }

 private:
  ItemsLoading* loading_;
};

// Where page lines and batch results go: a window's log box. Each text is one line
// without its CR LF.
class ShopLog {
 public:
  virtual ~ShopLog() = default;
  virtual void log_line(const std::string& gbk_text) = 0;
};

// The goods list: item ids, titles, picture addresses and item codes (货号) in the
// back-end's order. The lists are appended to, never cleared here. Each item object of a
// page is read as a whole, so entry k of every list belongs to the same item: an item
// without a title or picture keeps an empty entry, an item whose object shows no code
// keeps no code (an empty code is a code), an object without an item id gives no entry at
// all.
struct GoodsListPage {
  web::TextArray item_ids;
  web::TextArray titles;
  web::TextArray pictures;
  std::vector<std::optional<std::string>> codes;
};

// Appends the items of one goods list answer, as it came over the wire (UTF-8, escapes
// still in it; goods_list_answer.h reads it), to `lists`: the objects of its "goodsList"
// array one by one, each read whole, its own "itemId", "title", "image" and "goodsCode"
// members in whatever order they stand; gives the number of items appended. `whole`, when
// given, says whether the answer was whole JSON holding its list: a cut answer gives the
// items that came whole before the cut.
std::size_t goods_list_items_read(std::string_view answer, GoodsListPage& lists, bool* whole = nullptr);

// One shelf action on one item: "成功" when the back-end reports success (its answer whole
// JSON whose status frame says 正常, no member of it saying failure: answer_json.h), else its
// message, or what its answer's reading found (its first message of failure, or why it says
// nothing: cut short, no JSON); empty when the request got no answer.
std::string market_item_shelf(const MarketBackend& backend, std::string_view item_id, std::string_view operation);

// Reads pages start_page..end_page of the goods list of `type` into `lists`. A start page
// of 0 or less is 1; an end page below the start page reads the start page alone. Paging
// also ends on the back-end's empty list, or after the page in progress once `stop` is
// requested. Each page is announced on `log` when one is given.
void market_goods_list_page(const MarketBackend& backend, std::string_view type, GoodsListPage& lists,
                            ShopLog* log = nullptr, int start_page = 0, int end_page = 0,
                            ItemsLoading* loading = nullptr, std::stop_token stop = {});

// What the goods list is asked for beyond its type: the back-end's own filters, an item id,
// a title (a text the titles are searched for) and an item code (货号), left empty for every
// item.
struct GoodsListFilter {
  std::string item_id;
  std::string title;       // GBK
  std::string goods_code;  // GBK
};

// One page of the goods list of `type`, as the back-end request pattern gives it (a second
// request when the first lacks "goodsList"): `raw` as it came (UTF-8), `text` unescaped.
BackendAnswer goods_list_page_request(const MarketBackend& backend, std::string_view type, int page,
                                      std::stop_token stop = {}, const GoodsListFilter& filter = {});
// The same page as it came over the wire: not converted, not unescaped (`text` empty), for
// a reader that takes only what it keeps of it (goods_list_answer_read).
BackendAnswer goods_list_page_answer(const MarketBackend& backend, std::string_view type, int page,
                                     std::stop_token stop = {}, const GoodsListFilter& filter = {});

// ---- the shop host and the share page ----------------------------------------------------

// True when the shop host's seller pages show a logged-in seller (their log-out link).
// The session cookie takes up the cookies of the answer: merged into it when it held
// one, else they become the session cookie (the request then carries the cookie store's).
bool market_shop_login_check(MarketBackend& backend);

// Deletes items through the shop host (the cookie store's cookies speak for the seller);
// gives the shop host's message without its "<br/>" breaks, empty when none.
std::string market_item_delete(const MarketBackend& backend, std::string_view item_ids);
// The same deletion giving the shop host's whole answer, unescaped, for a caller that must
// know whether it was done; and the message market_item_delete reads from such an answer.
std::string market_item_delete_answer(const MarketBackend& backend, std::string_view item_ids);
std::string shop_delete_message(std::string_view answer);

// What an item's public share page shows for its sales and likes; empty when the page
// lacks them.
struct SalesLikes {
  std::string sales;
  std::string likes;
};
SalesLikes market_item_sales_likes_get(const MarketBackend& backend, std::string_view item_id);

// ---- batch runs ---------------------------------------------------------------------------

enum class ShelfBatchAction { list, unlist, remove };

struct ShelfOutcome {
  bool ok = false;
  std::string message;  // the back-end's message when it refused; may be empty
};

// One item of a batch: list it, unlist it, or take it off sale and, a millisecond later,
// delete it (the back-end deletes only what is off sale). The outcome of a delete is the
// delete's; the off-sale step fails harmlessly for an item already in the warehouse.
ShelfOutcome shelf_action_apply(const MarketBackend& backend, std::string_view item_id, ShelfBatchAction action);

// The log line of one item: "商品：" + id + "已上架" (已下架, 已删除) when the back-end
// did it; otherwise the failure with the back-end's message, so that a refused action is
// never logged as done.
std::string shelf_log_line(std::string_view item_id, ShelfBatchAction action, const ShelfOutcome& outcome);

// Where a batch tells each action the back-end carried out (the publish record, through
// shelf_record_news.h): a refused one changed nothing to tell.
class ShelfNews {
 public:
  virtual ~ShelfNews() = default;
  virtual void action_done(std::string_view item_id, ShelfBatchAction action) = 0;
};

class BatchObserver : public ShopLog {
 public:
  // The item at `index` of the batch has been handled (the window unticks its cell).
  virtual void item_done(std::size_t /*index*/, bool /*ok*/) {}
  // Pumped between items, so a batch run on the windows' thread keeps them alive.
  virtual platform::SellerPort& seller() { return platform::quiet_port(); }
};

// Runs the action on every item in order, logging each real outcome and telling each one
// carried out to `news` when given; ends early when `stop` is requested between items.
// Gives the number of items handled.
std::size_t shelf_batch_apply(const MarketBackend& backend, const std::vector<std::string>& item_ids,
                              ShelfBatchAction action, BatchObserver& observer, std::stop_token stop = {},
                              ShelfNews* news = nullptr);

}  // namespace tavrilo::market
