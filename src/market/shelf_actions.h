#pragma once
// The shop's existing items: the shelf action (put one item on sale, take it off sale,
// delete it), the paged goods list of the seller back-end, and the batch run of shelf
// actions behind the shop windows.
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
#include <unordered_map>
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

// The goods list: item ids, titles and picture addresses in the back-end's order. The
// three lists are appended to, never cleared here. Each item object of a page is read as
// a whole, so entry k of every list belongs to the same item: an item without a title or
// picture keeps an empty entry, an object without an item id gives no entry at all.
struct GoodsListPage {
  web::TextArray item_ids;
  web::TextArray titles;
  web::TextArray pictures;
};

// Appends the items of one goods list answer, as it came (escapes still in it), to
// `lists`: the objects of its "goodsList" array one by one, each read whole, its own
// "itemId", "title" and "image" members in whatever order they stand; gives the number of
// items appended.
std::size_t goods_list_items_read(std::string_view answer, GoodsListPage& lists);

// One shelf action on one item: "成功" when the back-end reports success, else its
// message (empty when it gave none or the request failed).
std::string market_item_shelf(const MarketBackend& backend, std::string_view item_id, std::string_view operation);

// Reads pages start_page..end_page of the goods list of `type` into `lists`. A start page
// of 0 or less is 1; an end page below the start page reads the start page alone. Paging
// also ends on the back-end's empty list, or after the page in progress once `stop` is
// requested. Each page is announced on `log` when one is given.
void market_goods_list_page(const MarketBackend& backend, std::string_view type, GoodsListPage& lists,
                            ShopLog* log = nullptr, int start_page = 0, int end_page = 0,
                            ItemsLoading* loading = nullptr, std::stop_token stop = {});

// What the goods list is asked for beyond its type: the back-end's own filters, an item id
// and a title (a text the titles are searched for), left empty for every item.
struct GoodsListFilter {
  std::string item_id;
  std::string title;  // GBK
};

// One page of the goods list of `type`, as the back-end request pattern gives it (a second
// request when the first lacks "goodsList").
BackendAnswer goods_list_page_request(const MarketBackend& backend, std::string_view type, int page,
                                      std::stop_token stop = {}, const GoodsListFilter& filter = {});

// A title as the shop shows it, made comparable: the HTML entities the goods list may give
// back decoded (&amp; &lt; &gt; &quot; &#39; &apos; &nbsp; and numbered ones), every run of
// blanks (spaces, tabs, line breaks, the full-width space, the no-break space) folded to
// one space, and the ends trimmed. Two titles the shop holds as one listing's give the same
// text; the comparison is made on both sides.
std::string shop_title_key(std::string_view gbk_title);
// The same without decoding entities: a title whose own text holds an entity (a seller's
// "&amp;") is shown by a shop that escapes titles as that text. A listing whose title
// gives either text of the title sought counts as found: in doubt, the item is held.
std::string shop_title_folded(std::string_view gbk_title);

// The goods lists a look reads, named as the seller's item manager names them.
inline constexpr std::string_view kGoodsOnSaleName = "出售中的商品";
inline constexpr std::string_view kGoodsWarehouseName = "仓库中的商品";

// The shop's listings of one item, sought through the goods list's filters in both lists
// (on sale and in the warehouse): by its id when one is given, else by its title. What the
// back-end answers is compared, since its title search may also give titles that only hold
// the one sought: an id equal, a title equal as the shop shows it (shop_title_key). A
// title that the shop may keep in another spelling (its blank runs folded, its entities
// decoded) and that is not found as it was sent is asked for in those spellings too. A list
// is paged to its end (its empty list, or a page that repeats the one before, as a
// back-end does that answers past its last page with the last again), and the look ends as
// soon as the listing is found. A page holding listings the filter cannot have given
// (another id, a title without the one sought) shows that the back-end ignored it: the
// look then ends with `filter_ignored`, and only a reading of the whole shop can answer.
// `complete` is false when a page did not answer, a stop came first or a list went on past
// `most_pages` pages: a listing missing from such a look may still be in the shop, and
// `where` says which list and page (with `request_failure`, why).
struct ShopLook {
  bool complete = true;
  bool filter_ignored = false;
  std::vector<std::string> found;  // the listings' item ids, each once
  std::string request_failure;     // why the page that did not answer failed
  std::string where;               // the list and page a look that could not finish stopped at
};
inline constexpr int kShopLookMostPages = 5000;
ShopLook shop_look_up(const MarketBackend& backend, std::string_view item_id, std::string_view title,
                      std::stop_token stop = {}, int most_pages = kShopLookMostPages);

// The whole shop read into a look-up of its listings' ids and titles (both lists), for a
// back-end whose goods list ignores its filters: read once, then kept current by the
// caller with what it puts into the shop.
class ShopGoodsIndex {
 public:
  // Reads both lists to their ends, each page announced on `log` when one is given.
  // Incomplete as shop_look_up is (a page that did not answer, a stop, too many pages);
  // the index then stays unread.
  ShopLook read(const MarketBackend& backend, ShopLog* log = nullptr, std::stop_token stop = {},
                int most_pages = kShopLookMostPages);
  bool ready() const { return ready_; }
  // Forgets what was read: the next look needs the shop read again.
  void invalidate();
  // A listing the caller made (or found) since the reading.
  void add(const std::string& item_id, std::string_view title);
  // The listings of an item id, else of a title, as shop_look_up would find them.
  ShopLook look_up(std::string_view item_id, std::string_view title) const;
  std::size_t size() const { return titles_.size(); }

 private:
  bool ready_ = false;
  std::unordered_map<std::string, std::string> titles_;          // item id → title key
  std::unordered_multimap<std::string, std::string> by_title_;  // title key → item id
};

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

class BatchObserver : public ShopLog {
 public:
  // The item at `index` of the batch has been handled (the window unticks its cell).
  virtual void item_done(std::size_t /*index*/, bool /*ok*/) {}
  // Pumped between items, so a batch run on the windows' thread keeps them alive.
  virtual platform::SellerPort& seller() { return platform::quiet_port(); }
};

// Runs the action on every item in order, logging each real outcome; ends early when
// `stop` is requested between items. Gives the number of items handled.
std::size_t shelf_batch_apply(const MarketBackend& backend, const std::vector<std::string>& item_ids,
                              ShelfBatchAction action, BatchObserver& observer, std::stop_token stop = {});

}  // namespace tavrilo::market
