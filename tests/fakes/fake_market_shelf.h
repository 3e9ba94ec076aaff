#pragma once
// The shop's goods and its discount activities on the fake marketplace: shelf actions
// (on sale, off sale, delete), the goods list pages of the seller back-end, the shop
// host's seller page and delete, the main host's share page of an item, the discount
// activity list, the items of an activity page by page, and adding and cancelling items.
//
// The state lives in FakeShelfState, a part of the FakeMarket (market.with_part<
// FakeShelfState>(...)); it starts with sample goods and activities. install_shelf_routes
// puts the routes on a market; other route groups that create items (the item save) can
// hand them to the shop's goods with fake_goods_add.

#include "fakes/fake_market.h"
#include "platform/clock.h"

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::fakes {

struct FakeGoods {
  enum class Place { on_sale, warehouse, deleted };
  std::string item_id;
  std::string title;  // GBK
  std::string image;  // picture address
  Place place = Place::warehouse;
  int sales = 0;  // what the public share page shows
  int likes = 0;
};

struct FakeDiscountActivity {
  std::string id;
  std::string name;      // GBK
  std::string discount;  // as the back-end writes it: "8.50", "9"
  std::string start;     // display start and end times
  std::string end;
  int status = 2;  // 1 not yet started, 2 running, 3 ended
  std::set<std::string> items;  // item ids taking part
};

// How the activity items' pages end: the back-end's own end ("docs":[] on the page after
// the last), or the faults the client must survive.
enum class FakeItemPagesEnd {
  docs_empty,        // the page after the last item has an empty list and "docs":[]
  no_end_marker,     // pages after the last have an empty list but never say "docs":[]
  endless,           // every page has items and none says "docs":[] (an answer stuck in a loop)
};

// How the goods list treats its filters (an item id, a text of the title, an item code): the item
// manager's search box matches a title by a part of it; a back-end may also want the whole
// title, or pay the filters no heed at all and list every item.
enum class FakeGoodsFilter { substring, exact, ignored };

// The shapes in which an answer of the goods list fails while HTTP says 200 and a list
// comes all the same: "success":false with its message (a throttled back-end), a "code"
// member with a message and no status frame, the back-end's status frame without a
// message, no status at all, or the status frame of success (正常) beside a "code" member
// and a message of failure (a gateway that wraps a failed answer in the usual frame).
enum class FakeFailedAnswer { success_false, code_member, status_without_message, no_status, failure_beside_normal };

// How the goods list spells the titles it gives back: as they were saved, HTML-escaped
// (&amp; &lt; &gt; &quot; &#39;, every space &nbsp;), padded with blanks (the full-width
// space too), or with every run of blanks folded to one space (as the back-end keeps the
// title: its title filter sees it folded too).
enum class FakeTitleSpelling { as_saved, entities, padded, blanks_folded };

struct FakeShelfState {
  FakeShelfState();

  std::vector<FakeGoods> goods;  // in the order the goods list shows them
  std::size_t goods_page_size = 3;
  // Items the goods list shows twice, the second time right after the first (a back-end
  // that lists an item again when it changed while the list was read).
  std::set<std::string> listed_twice;
  FakeGoodsFilter goods_filter = FakeGoodsFilter::substring;
  FakeTitleSpelling title_spelling = FakeTitleSpelling::as_saved;
  // A page past the last gives the last page again (a back-end that clamps the page
  // number) instead of an empty list.
  bool pages_clamped = false;
  // A page past the last gives the pages from the first again, round and round (a list
  // that never ends).
  bool pages_wrap = false;
  // The next answers of the goods list that are cut inside the "goodsList" array, after
  // the first item of the page and its comma (a dropped connection, a proxy's limit).
  int answers_cut = 0;
  // The next answers of the goods list that see the list in another order (a live shop
  // whose listings are changed while the list is read): each such answer rotates it by
  // another stretch before the page is cut out of it.
  int answers_reordered = 0;
  // Added to the total every answer gives (a count that disagrees with what the pages
  // hold).
  int total_off = 0;
  // The items' codes (货号, GBK) by item id, as the item save set them; the goods list
  // shows each ("goodsCode", empty for none) when `codes_shown`, and takes them as a filter.
  std::map<std::string, std::string> codes;
  bool codes_shown = true;
  std::size_t reorderings = 0;  // answers that saw the list in another order so far
  // A goods list whose search lags behind the item saves: an item put into the shop's goods
  // by fake_goods_add_locked is left out of every answer until `listing_lag` has passed on
  // `lag_clock` (the test's clock) since. Kept by item id: the moment it is shown from.
  std::chrono::milliseconds listing_lag{0};
  const platform::Clock* lag_clock = nullptr;
  std::map<std::string, std::chrono::steady_clock::time_point> shown_from;
  // The lists show a listing moved between them (a shelf action on sale or off sale) only
  // `listing_lag` after the move, in neither list before (as they show a new listing).
  bool moves_lag = false;
  // Listings that move while the list is paged (a live shop): when page `at_page` of list
  // `type` ("1" on sale, "2" the warehouse) is asked for, `leaving` goes to the other list
  // and `joining` joins this one at its end. Every listing after `leaving` moves a place
  // up, the first of each page onto the page before, already read, while the list's total
  // stays (a `joining` without an id joins nothing). Each move happens once: the `asked`-th time that page is asked for (a move in
  // the first reading, another in the second).
  struct ListingMove {
    std::string type = "1";
    int at_page = 2;
    std::string leaving;
    FakeGoods joining;
    int asked = 1;
  };
  std::vector<ListingMove> listing_moves;
  // Items whose shelf actions, shop-host deletion and discount changes the back-end
  // refuses, with its message.
  std::map<std::string, std::string> refusals;
  // Items whose share page cannot be read (error status).
  std::set<std::string> share_page_missing;
  // ---- answers the shop look must not believe (the page reading's own faults) ----
  // The next answers of the goods list that fail in the shape `failed_shape` gives, with a
  // list all the same (empty, counted 0; the page's own listings when `failed_with_page`).
  int answers_failed = 0;
  FakeFailedAnswer failed_shape = FakeFailedAnswer::success_false;
  bool failed_with_page = false;
  // Members the goods list's answers of success carry besides the back-end's own (each
  // "name":value, joined by ","), as many live services add them: in the answer's own
  // object, in its status frame, and beside the list.
  std::string members_top;
  std::string members_status;
  std::string members_result;
  // The answers write the list's name with an escape ("\u0067oodsList"), which JSON reads
  // as the name itself.
  bool list_name_escaped = false;
  // The number of listings page n holds, when set: a back-end whose page size changes
  // between pages cuts page n at (n - 1) times that page's own size. goods_page_size
  // otherwise (which pages_clamped and pages_wrap count the pages by in any case).
  std::function<std::size_t(int page)> page_size_at;
  // Whether the answers give their total at all (then off by total_off), and their own
  // page size ("pageSize", the size the page was cut at).
  bool total_shown = true;
  bool page_size_shown = false;
  // Listings the goods list counts in its total, where the filters would give them, but
  // never shows (a listing under review).
  std::set<std::string> counted_not_shown;
  // Called with the page number of every goods list request, and with the item id of
  // every share page request, before it is answered (with the market's lock held).
  std::function<void(int page)> goods_page_seen;
  // Pages of the goods list that never answer: the connection is held without a byte until
  // the fake stops (a back-end stalled on a page the client may give up).
  std::set<int> pages_held;
  std::function<void(const std::string& item_id)> share_page_seen;

  std::vector<FakeDiscountActivity> activities;
  bool discount_denied = false;  // the account may not see promotions: "无权限"
  std::size_t discount_page_size = 2;
  FakeItemPagesEnd item_pages_end = FakeItemPagesEnd::docs_empty;
  // Called with the page number of every activity items request before it is answered
  // (with the market's lock held): lets a test act in the middle of a paging.
  std::function<void(int page)> items_page_seen;

  FakeGoods* find_goods(std::string_view item_id);
  std::string code_of(const std::string& item_id) const;
  FakeDiscountActivity* find_activity(std::string_view id);
  std::vector<const FakeGoods*> goods_of(std::string_view type) const;  // "1", "2", else all
};

// A title as the goods list spells it (FakeTitleSpelling).
std::string fake_title_spelled(std::string_view gbk_title, FakeTitleSpelling spelling);

// The sample item n (1 based): id 100000 + n, title "样品商品" + n, picture key
// 100000 + n, n x 3 sold, n x 10 likes.
FakeGoods fake_sample_goods(int n, FakeGoods::Place place);

// Adds an item (on sale or in the warehouse) to the shop's goods of the market; for route
// groups, which hold the market's lock already.
void fake_goods_add_locked(FakeMarket& market, FakeGoods goods);

// The cookie the shop host's seller pages set for a logged-in seller.
inline constexpr std::string_view kShopPageCookieName = "shop_token";

// Puts the shelf, goods list, shop host, share page and discount routes on the market.
// Share pages are routed for every item the state holds at the time of the request.
void install_shelf_routes(FakeMarket& market);

}  // namespace tavrilo::fakes
