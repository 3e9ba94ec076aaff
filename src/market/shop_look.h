#pragma once
// The shop look: whether the shop of the current login already holds a listing of an item,
// asked before publishing sends the item (again). The shop counts two listings of one title
// as duplicates, and an item whose save went unanswered may stand in the shop all the same,
// so the look is asked by the item's id, by the titles its saves sent and by its code (货号).
//
// Needs: the goods list of the seller back-end (goods_list_page_answer, shelf_actions.h),
// its answers' reader (goods_list_answer.h), a clock to bound a read, and for a long
// reading its pages asked ahead of it (goods_pages_ahead.h). Offers: titles made comparable as the shop shows them (shop_title_key,
// shop_title_folded); one look through the goods list's own filters (shop_look_up,
// shop_look_up_code); and the whole shop read into an index (ShopGoodsIndex), for a
// back-end that ignores the filters, kept current by its caller with what it puts into the
// shop.
//
// Presence needs one sighting; absence needs proof. A listing a page shows is there, whatever
// the page says around it. A page counts toward "the shop lacks it" only when it says what
// success looks like, read by the JSON parser (goods_list_answer.h): the answer is one whole,
// valid JSON value, the back-end's status frame ({"status":{"code":..,"msg":..}}) names its
// word for success (正常), and no member anywhere in the answer says failure (one rule for
// every object of it, arrays included: answer_json.h). Any other answer (a failure said
// anywhere, a frame without its word, no frame at all, an answer cut short, no JSON or
// without its list) is unreadable, and the look says so with the back-end's message where it
// gives one, or why the answer says nothing. A member that says nothing of failure (a
// "code":0 beside the frame, "msg":"ok", however written) changes nothing.
//
// A look that could not finish one list reads on to the other (while no stop came and its
// time lasts): a listing seen there settles what the list that came up short could not, and
// where neither shows one, the look names each place it could not finish.
//
// A reading proves absence only when it is whole and steady: it reached the largest total its
// pages gave (where they give one), every page before the last was as long as the first,
// the answer's own page size (`pageSize`, where given) never changed, and no page held
// listings read before beside new ones or came after one that looked like the end. A list
// ends at its empty page, or at a page of listings all read before where the total or a
// repeat of the last or first page (a back-end answering past its end, or coming round)
// confirms it. A reading that is not steady is read again a few times; readings that stay
// below their total (a shop counting a listing it does not show) show what they hold and
// never what the shop lacks: the look then says the count read and the shop's. A read is
// bounded by what it has read (listings, time), never by a page count a real shop reaches.
// A look that gives up says which list and page, and why (the first place it gave up at).

#include "market/answer_json.h"
#include "market/market_session.h"
#include "market/shelf_actions.h"
#include "platform/clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavrilo::market {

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

// Why a look gave up, after the list and page (shown to the seller in the held row).
inline constexpr std::string_view kShopLookCut = kAnswerCut;  // "应答不完整"
inline constexpr std::string_view kShopLookShifting = "商品列表在读取中变动";
inline constexpr std::string_view kShopLookStopped = "已停止";
inline constexpr std::string_view kShopLookNoList = "应答中没有商品列表";
inline constexpr std::string_view kShopLookRefused = "应答表示失败";  // then "：" and the back-end's message
inline constexpr std::string_view kShopLookNotNormal = kAnswerNotSuccess;  // no message: the status code, if any
inline constexpr std::string_view kShopLookPageSize = "每页件数在读取中变动";
inline constexpr std::string_view kShopLookReadingsDiffer = "与之前的读取不一致";

// What bounds one look or one reading of the whole shop. A list is given up once it has
// given more listings than `most_listings` (five times the largest shop the windows serve)
// or than twice its own total and a page besides: such a list never ends. The time bounds
// the whole look. A list that shifted is read at most `most_reads` times.
struct ShopLookBounds {
  std::size_t most_listings = 1'000'000;
  std::chrono::milliseconds most_time = std::chrono::hours(1);
  int most_reads = 3;
  const platform::Clock* clock = nullptr;  // the system clock when none
  // A long reading asks for its next pages while it reads one (goods_pages_ahead.h); off,
  // each page is asked for when the reading comes to it, as answers played back in the
  // order they are asked for need.
  bool pages_ahead = true;
};

// The shop's listings of one item, sought through the goods list's filters in both lists
// (on sale and in the warehouse): by its id when one is given, else by its title. What the
// back-end answers is compared, since its title search may also give titles that only hold
// the one sought: an id equal, a title equal as the shop shows it (shop_title_key). A
// title that the shop may keep in another spelling (its blank runs folded, its entities
// decoded) and that is not found as it was sent is asked for in those spellings too. The
// look ends as soon as the listing is found. A page holding listings the filter cannot
// have given (another id, a title without the one sought) shows that the back-end ignored
// it: the look then ends with `filter_ignored`, and only a reading of the whole shop can
// answer. `complete` is false when a page did not answer, was cut or did not say success,
// a reading stayed below its total, a list shifted on every reading, a stop came first or a
// bound was reached: a listing missing from such a look may still be in the shop, and
// `where` says which list and page (with `request_failure`, why; `also`, any other). `found` holds what the
// pages showed all the same: a listing seen on a page that failed is there.
struct ShopLook {
  bool complete = true;  // the look may be taken as proof that the shop lacks what it did not find
  bool filter_ignored = false;
  std::vector<std::string> found;  // the listings' item ids, each once (also when not complete)
  // The listings the look matched and passed over (ShopListingPassed), each once.
  std::vector<std::string> passed;
  std::string request_failure;     // why the look could not finish
  std::string where;               // the list and page a look that could not finish stopped at
  // Every further list and page it could not finish, each with why ("仓库中的商品第1页：HTTP 500").
  std::vector<std::string> also;
  // It could not finish because a list stayed below the total it gave on every reading: the
  // shop counts a listing it does not show (one under review), and only the list showing as
  // many as it counts, or the listing sought, ends that.
  bool short_of_total = false;
};
// Which listings a look by title or code passes over, by their item ids: listings known to
// be another item's. A listing passed over is no listing of the one sought: the look goes on
// reading past it (to the lists' ends, when it finds no other), so that a listing it finds
// is never hidden behind one that is not the item's.
using ShopListingPassed = std::function<bool(const std::string& item_id)>;
ShopLook shop_look_up(const MarketBackend& backend, std::string_view item_id, std::string_view title,
                      std::stop_token stop = {}, const ShopLookBounds& bounds = {},
                      const ShopListingPassed& passed = {});
// The listings of an item code (货号), through the goods list's code filter: a listing
// counts when it shows that code. A goods list that shows no codes cannot tell, and the
// look then finds nothing (the item's titles are looked for all the same); one whose
// listings show other codes ignored the filter.
ShopLook shop_look_up_code(const MarketBackend& backend, std::string_view code, std::stop_token stop = {},
                           const ShopLookBounds& bounds = {}, const ShopListingPassed& passed = {});

// What a reading anew of the whole shop is read for: the listings of these item ids, titles
// (as shop_title_key compares them) and codes (货号), a title's or code's listing counting
// only where `passed` does not pass it over. Nothing sought: the whole shop.
struct ShopSought {
  std::vector<std::string> item_ids;
  std::vector<std::string> titles;
  std::vector<std::string> codes;
  ShopListingPassed passed;
};

// The whole shop read into a look-up of its listings' ids, titles and codes (both lists),
// for a back-end whose goods list ignores its filters: read once, then kept current by the
// caller with what it puts into the shop.
//
// Needs: the goods list (as shop_look_up), the caller's own additions (add). Offers: looks
// by id, title and code answered from what the readings showed (look_up, look_up_code), and
// a confirming reading anew (read_again) with the count of the whole readings that agree
// (readings).
//
// One reading that ended whole can still have missed a listing: one that moved onto a page
// already read while the list was paged (a listing before it taken off sale, another put on
// sale at the end) leaves no trace in the ids or the total. A second reading, begun after
// the first ended, shows such a listing absent too only when it agrees with what the index
// was shown in every other listing; the index keeps what every reading showed, since a
// listing found is found.
class ShopGoodsIndex {
 public:
  ShopGoodsIndex() = default;
  // Its look-ups view the listings it holds: it is moved, never copied.
  ShopGoodsIndex(const ShopGoodsIndex&) = delete;
  ShopGoodsIndex& operator=(const ShopGoodsIndex&) = delete;
  ShopGoodsIndex(ShopGoodsIndex&&) = default;
  ShopGoodsIndex& operator=(ShopGoodsIndex&&) = default;

  // Reads both lists to their ends, each page announced on `log` when one is given.
  // Incomplete as shop_look_up is; the index then stays unread (not ready), but look_up
  // finds every listing its pages showed, as it does for a whole reading: a listing shown
  // is there, whatever else the reading could not finish.
  ShopLook read(const MarketBackend& backend, ShopLog* log = nullptr, std::stop_token stop = {},
                const ShopLookBounds& bounds = {});
  // Reads the whole shop once more, for the listings `sought` names, and adds everything its
  // pages show to the index (also when it does not finish). It ends as soon as it has seen a
  // listing of every id, title and code sought: `found` names them, and nothing is confirmed.
  // Read to its end, it confirms what the index lacks (readings() grows) only where it shows
  // every listing the readings before showed and none they did not, the listings sought and
  // those the caller added aside; else, or where a page fails, it is incomplete and says
  // why. An index not read yet is read().
  ShopLook read_again(const MarketBackend& backend, const ShopSought& sought, ShopLog* log = nullptr,
                      std::stop_token stop = {}, const ShopLookBounds& bounds = {});
  bool ready() const { return ready_; }
  // The whole readings that agree, whose listings the index holds (0 when it is not ready): from
  // 2 on, what the index lacks the shop lacks.
  int readings() const { return readings_; }
  // Forgets what was read: the next look needs the shop read again.
  void invalidate();
  // A listing the caller made (or learnt of) since the reading: found from now on, and no
  // disagreement of a reading anew, whether that shows it or not.
  void add(const std::string& item_id, std::string_view title, std::string_view code = {});
  // The listings of an item id, else of a title, as shop_look_up would find them.
  ShopLook look_up(std::string_view item_id, std::string_view title, const ShopListingPassed& passed = {}) const;
  // The listings showing an item code, as shop_look_up_code would find them.
  ShopLook look_up_code(std::string_view code, const ShopListingPassed& passed = {}) const;
  std::size_t size() const { return listings_.size(); }

 private:
  struct Noted {
    std::string title_key;
    // The title as first shown, where it differs from its key (the same title shown again
    // needs no key made anew).
    std::string title;
    std::string code;
    // The list a reading's page showed it in (kGoodsOnSale or kGoodsWarehouse; empty: none):
    // what a reading anew is compared with.
    std::string_view shown;
    // The reading anew that listed it on a page that counts, while it is compared.
    std::uint64_t listed = 0;
    // The last reading of a list that saw it (ReadingMarks).
    std::uint64_t seen_in = 0;
    bool added = false;  // the caller's own
  };
  // A listing as noted: its item id and what is known of it.
  using Entry = std::pair<const std::string, Noted>;
  // A listing a reading's page showed, in list `type`: what the reading keeps of its pages
  // until it ends, pointing at the listing's entry (which stays where it is made) rather
  // than looking its id up again. Kept in a deque: its small blocks come from memory freed
  // before, where one array as large as the shop is new memory, handed out page by page.
  struct Shown {
    Entry* entry;
    std::string_view type;
  };

  // What one reading of a list has seen.
  class ReadingMarks;

  // Puts a listing (its id never empty) into the look-ups; one shown again under another
  // title or code is found by each.
  Entry& note(const std::string& item_id, std::string_view title, std::string_view code);
  // A listing the reading under way has seen: noted as it was seen.
  Entry& seen_entry(const std::string& item_id);
  // A reading's page showed the listing in list `type`: what readings anew compare with.
  static void shown_in(Noted& noted, std::string_view type);
  // A list read again from nothing: what the reading kept of its pages is forgotten.
  static void forget_list(std::deque<Shown>& listed, std::string_view type);
  // Puts the listings noted since into the look-ups by title and code.
  void index_texts() const;

  bool ready_ = false;
  int readings_ = 0;
  // Item id → as first noted. Its nodes stay where they are made, so the look-ups below view
  // their texts instead of copying each listing's id, title key and code again.
  std::unordered_map<std::string, Noted> listings_;
  // The look-ups by title and code, brought up to date when a look asks for them (index_texts):
  // made at once with room for every listing rather than grown listing by listing while the
  // pages come, and never made for a run that looks only for the ids its record knows.
  using View = std::unordered_multimap<std::string_view, const std::string*>;
  mutable View by_title_;  // title key → item id (a key of listings_)
  mutable View by_code_;   // code → item id
  // Noted since, in neither look-up yet under its first title and code (a deque, as Shown).
  mutable std::deque<const Entry*> unindexed_;
  // The titles' keys and codes a listing was shown under besides its first, which the look-ups
  // view (a deque keeps each where it is made).
  std::deque<std::string> other_keys_;
  std::uint64_t readings_anew_ = 0;
  std::uint64_t list_readings_ = 0;  // the readings of a list begun (ReadingMarks)
};

}  // namespace tavrilo::market
