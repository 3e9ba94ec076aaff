#include "market/shop_look.h"

#include "market/goods_list_answer.h"
#include "market/goods_pages_ahead.h"
#include "market/market_texts.h"
#include "web/encoding.h"
#include "web/text_routines.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

namespace tavrilo::market {
namespace {

// The code point an HTML entity's name (between "&" and ";") stands for.
std::optional<std::uint32_t> entity_code(std::string_view name) {
  static constexpr std::pair<std::string_view, std::uint32_t> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
  for (const auto& [named, code] : kNamed) {
    if (name == named) return code;
  }
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 7) return std::nullopt;
  std::uint32_t code = 0;
  for (const char c : digits) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (value < 0) return std::nullopt;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
  }
  if (code == 0 || code > 0x10FFFF) return std::nullopt;
  return code;
}

bool blank_code(std::uint32_t code) {
  return code == ' ' || code == '\t' || code == '\r' || code == '\n' || code == 0xA0 || code == 0x3000;
}

// One code point as GBK text.
std::string gbk_of_code(std::uint32_t code) {
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  std::string utf8;
  const auto continuation = [&](int shift) { utf8 += static_cast<char>(0x80 | ((code >> shift) & 0x3F)); };
  if (code < 0x800) {
    utf8 += static_cast<char>(0xC0 | (code >> 6));
  } else if (code < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (code >> 12));
    continuation(6);
  } else {
    utf8 += static_cast<char>(0xF0 | (code >> 18));
    continuation(12);
    continuation(6);
  }
  continuation(0);
  return web::gbk_from_utf8(utf8);
}

std::string page_place(std::string_view type, int page) {
  return std::string(type == kGoodsOnSale ? kGoodsOnSaleName : kGoodsWarehouseName) + "第" + std::to_string(page) +
         "页";
}

// Why a page whose answer does not say success cannot count toward absence.
std::string not_normal_text(const GoodsAnswer& answer) {
  if (!answer.message.empty()) return std::string(kShopLookRefused) + "：" + answer.message;
  if (!answer.code.empty()) return std::string(kShopLookNotNormal) + "（代码：" + answer.code + "）";
  return std::string(kShopLookNotNormal);
}

enum class PagingEnd { end, left, incomplete };

// Where a look stands: the moment it began, for its time bound.
struct LookPace {
  const platform::Clock& clock;
  std::chrono::steady_clock::time_point started;
  explicit LookPace(const ShopLookBounds& bounds)
      : clock(bounds.clock != nullptr ? *bounds.clock : platform::system_clock()), started(clock.steady_now()) {}
  bool overdue(const ShopLookBounds& bounds) const { return clock.steady_now() - started > bounds.most_time; }
};

// An order-bound digest of the listings one reading gave: two readings that give the same
// listings in the same order give the same digest.
struct ReadingDigest {
  std::uint64_t hash = 14695981039346656037ull;
  std::size_t count = 0;
  void add(std::string_view id) {
    for (const char c : id) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    hash = (hash ^ 0xFFu) * 1099511628211ull;
    ++count;
  }
  bool operator==(const ReadingDigest&) const = default;
};

// The listings one reading of a list has seen, by their ids.
class SeenIds {
 public:
  void restart() { ids_ = {}; }
  bool first(const GoodsListing& listing) { return ids_.insert(listing.item_id).second; }
  std::size_t count() const { return ids_.size(); }
  void expect(std::size_t listings) { ids_.reserve(listings); }

 private:
  std::unordered_set<std::string> ids_;
};

// Reads one goods list from its first page to its end, which something must confirm: an
// empty page; or a page of listings all read before where the total says every listing
// was read, or where the page is the last page again or the first (a back-end answering
// past its end with its last page, or coming round to its first). `visit` sees the
// listings each page gives anew, and whether that page counts toward absence: a page that
// did not say success still shows what is there. On a page that counts, it gives true to
// leave the list there: a listing found is found, whatever the rest of the reading shows.
//
// A reading is unsteady, and the list is read again (at most `most_reads` times, `restart`
// forgetting what it gave), where the list moved under it: a page holding listings read
// before beside new ones, or new listings after a page that looked like the end; and where
// its page size changed: a page longer than the first, new listings after a shorter one, or
// an answer whose own page size differs from an earlier one's (pages cut at another size
// skip listings or repeat them). A reading with fewer listings than the largest total any
// of its pages gave is read again too (a listing that left while the list was read lowers
// the later totals, and its place hides another); where two such readings give the same
// listings in the same order, reading again shows no more: the shop counts listings it does
// not show, and the look cannot show what it lacks. A page that did not answer, was cut or
// did not say success, a list unsteady or short on every reading, a stop or a bound make
// the look incomplete and say where.
//
// `seen` keeps which listings the reading has seen (as SeenIds does): `restart()` as a
// reading begins, `first(listing)` whether the listing is new to it, `count()` how many it
// has seen, `expect(n)` room for the n listings a page says the list counts.
template <typename Seen, typename Visit, typename Restart>
PagingEnd read_list(const MarketBackend& backend, std::string_view type, const GoodsListFilter& filter,
                    std::stop_token stop, const ShopLookBounds& bounds, const LookPace& pace, ShopLook& look,
                    ShopLog* log, Seen& seen, Visit visit, Restart restart) {
  // A look that reads on past a list it could not finish tells the first place and reason,
  // and names every other place it could not finish after it.
  const auto cut = [&](int page, std::string why, bool short_of_total = false) {
    if (look.complete) {
      look.where = page_place(type, page);
      look.request_failure = std::move(why);
      look.short_of_total = short_of_total;
    } else {
      std::string also = page_place(type, page) + "：" + why;
      if (also != look.where + "：" + look.request_failure &&
          std::find(look.also.begin(), look.also.end(), also) == look.also.end()) {
        look.also.push_back(std::move(also));
      }
      // What ends the wait of a list short of its total does not end that of a list that failed.
      look.short_of_total = look.short_of_total && short_of_total;
    }
    look.complete = false;
    return PagingEnd::incomplete;
  };
  std::optional<ReadingDigest> short_before;  // the last steady reading short of its total
  for (int reading = 1;; ++reading) {
    if (reading > 1) restart();
    seen.restart();
    ReadingDigest digest;
    std::optional<long long> total;
    std::optional<long long> page_size;  // the answers' own, where they give one
    std::size_t page_length = 0;  // the first page's: every page but the last holds as many
    std::size_t given = 0;        // listings the pages gave, repeats among them
    std::vector<std::string> first_page, last_page;  // their item ids
    std::string_view ended_maybe;  // why a page looked like the list's end: no new listing may follow
    std::string unsteady;          // why this reading cannot be believed
    bool short_of_total = false;   // ... it stayed below its total
    int page = 1;
    // A long reading has its pages asked ahead (goods_pages_ahead.h); what is on its way
    // when the reading ends is given up.
    std::optional<GoodsPagesAhead> ahead;
    for (;; ++page) {
      if (stop.stop_requested()) return cut(page, std::string(kShopLookStopped));
      const auto out_of_time = [&] {
        return cut(page, "读取超过" + std::to_string(bounds.most_time.count() / 60000) + "分钟");
      };
      // Pages asked ahead are held to the time as each is asked.
      if (!ahead && pace.overdue(bounds)) return out_of_time();
      if (log != nullptr) log->log_line("正在读取店铺商品：" + page_place(type, page) + "，请等待...");
      const std::optional<BackendAnswer> asked =
          ahead ? ahead->take(page) : goods_list_page_answer(backend, type, page, stop, filter);
      if (!asked) return out_of_time();
      const BackendAnswer& answer = *asked;
      // Read as it came, by the parser: what is kept of it (ids, titles, codes, a message) is
      // made into GBK text, the page is neither converted nor unescaped whole.
      GoodsAnswer goods = goods_list_answer_read(answer.raw);
      // Why the page cannot count toward absence. Cut inside its list, a page gives fewer
      // listings than it holds; a throttled or refusing back-end may carry an empty list:
      // either would pass for the list's end.
      std::string unreadable;
      if (!goods.names_list) {
        // A page that did not answer hides whatever it and the pages after it hold.
        if (stop.stop_requested()) {
          unreadable = kShopLookStopped;
        } else if (!goods.message.empty() || answer.request_failure.empty()) {
          unreadable = !goods.message.empty() ? not_normal_text(goods)
                       : goods.whole || web::text_trim(answer.raw).empty() ? std::string(kShopLookNoList)
                                                                           : goods.unreadable;
        } else {
          unreadable = answer.request_failure;
        }
      } else if (!goods.whole) {
        // Cut short, or no JSON: it says nothing, whatever it holds.
        unreadable = goods.unreadable;
      } else if (!goods.holds_list) {
        unreadable = kShopLookNoList;
      } else if (!goods.says_success) {
        unreadable = not_normal_text(goods);
      }
      const std::size_t length = goods.listings.size();
      std::vector<std::string> ids;  // the page's, repeats among them
      ids.reserve(length);
      std::vector<GoodsListing> fresh;
      fresh.reserve(length);
      for (GoodsListing& listing : goods.listings) {
        ids.push_back(listing.item_id);
        if (!seen.first(listing)) continue;
        digest.add(listing.item_id);
        fresh.push_back(std::move(listing));
      }
      if (!unreadable.empty()) {
        if (!fresh.empty()) visit(fresh, false);
        return cut(page, std::move(unreadable));
      }
      if (goods.total && (!total || *goods.total > *total)) {
        total = goods.total;
        // Room for the listings the list counts (a count read is input: within what a shop holds).
        seen.expect(static_cast<std::size_t>(std::clamp<long long>(*total, 0, 400'000)));
      }
      const bool size_changed = goods.page_size && page_size && *goods.page_size != *page_size;
      if (!page_size) page_size = goods.page_size;
      if (length == 0) {
        if (size_changed) unsteady = std::string(kShopLookPageSize);
        break;
      }
      given += length;
      if (page_length == 0) page_length = length;
      const std::size_t fresh_count = fresh.size();
      if (fresh_count > 0 && visit(fresh, true)) return PagingEnd::left;
      if (size_changed || length > page_length) {
        unsteady = std::string(kShopLookPageSize);
        break;
      }
      if (fresh_count > 0 && fresh_count < length) {
        unsteady = std::string(kShopLookShifting);
        break;
      }
      if (fresh_count > 0 && !ended_maybe.empty()) {
        unsteady = std::string(ended_maybe);
        break;
      }
      if (fresh_count == 0) {
        if ((total && static_cast<long long>(seen.count()) >= *total) || ids == last_page || ids == first_page) {
          break;
        }
      }
      // A shorter page is the last one, or pages are cut at another size from here on.
      if (length < page_length) {
        ended_maybe = kShopLookPageSize;
      } else if (fresh_count == 0 && ended_maybe.empty()) {
        ended_maybe = kShopLookShifting;
      }
      if (page == 1) first_page = ids;
      last_page = std::move(ids);
      // A list that gave more than twice its total, or more than twice what it holds in
      // pages of listings read before, goes round without end.
      if (given > bounds.most_listings || given > 2 * seen.count() + page_length ||
          (total && *total >= 0 && given > 2 * static_cast<std::size_t>(*total) + page_length)) {
        return cut(page, "商品列表没有尽头（已读" + std::to_string(given) + "件）");
      }
      // The pages its total gives and the one past them, which ends the reading, within the
      // listings it may read: asked ahead once the reading is past its first page and two
      // more are to come.
      if (total && page_length > 0) {
        const auto length_ll = static_cast<long long>(page_length);
        // (A total read is input: within what a shop holds.)
        const long long by_total = (std::clamp<long long>(*total, 0, 1LL << 40) + length_ll - 1) / length_ll + 1;
        const long long by_bound = static_cast<long long>(bounds.most_listings / page_length) + 1;
        const auto pages =
            static_cast<int>(std::min({by_total, by_bound, static_cast<long long>(std::numeric_limits<int>::max())}));
        if (ahead) {
          ahead->allow_to(pages);
        } else if (bounds.pages_ahead && page >= 2 && pages - page >= 2) {
          ahead.emplace(
              [&backend, type, &filter](int next, std::stop_token asked_stop) {
                return goods_list_page_answer(backend, type, next, std::move(asked_stop), filter);
              },
              page + 1, pages, stop, [&pace, &bounds] { return !pace.overdue(bounds); });
        }
      }
    }
    if (unsteady.empty() && total && static_cast<long long>(seen.count()) < *total) {
      unsteady = "只读到" + std::to_string(seen.count()) + "件，少于列表所说的" + std::to_string(*total) + "件";
      short_of_total = true;
      if (short_before == digest) return cut(page, std::move(unsteady), true);
      short_before = digest;
    }
    if (unsteady.empty()) return PagingEnd::end;
    if (reading >= bounds.most_reads) return cut(page, std::move(unsteady), short_of_total);
  }
}

std::string title_text(std::string_view title, bool decode) {
  std::string out;
  out.reserve(title.size());
  bool blank = false;
  const auto put = [&](std::string_view bytes) {
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += bytes;
  };
  std::size_t i = 0;
  while (i < title.size()) {
    const auto c = static_cast<unsigned char>(title[i]);
    if (c == '&' && decode) {
      const std::size_t semicolon = title.find(';', i + 1);
      if (semicolon != std::string_view::npos && semicolon - i <= 10) {
        if (const auto code = entity_code(title.substr(i + 1, semicolon - i - 1))) {
          if (blank_code(*code)) {
            blank = true;
          } else {
            put(gbk_of_code(*code));
          }
          i = semicolon + 1;
          continue;
        }
      }
      put("&");
      ++i;
      continue;
    }
    if (c >= 0x81 && i + 1 < title.size()) {
      // A character of two bytes, or of four in GB18030 (a digit second).
      const auto second = static_cast<unsigned char>(title[i + 1]);
      const std::size_t length = second >= 0x30 && second <= 0x39 && i + 3 < title.size() ? 4 : 2;
      const std::string_view character = title.substr(i, length);
      if (character == "\xA1\xA1" || character == "\x81\x30\x84\x36") {
        blank = true;  // the full-width space, the no-break space
      } else {
        put(character);
      }
      i += length;
      continue;
    }
    if (blank_code(c)) {
      blank = true;
    } else {
      put(title.substr(i, 1));
    }
    ++i;
  }
  return out;
}

// The texts a listing's title may show for `title`: decoded, and as it stands (folded).
struct SoughtTitle {
  std::string key;
  std::string folded;
  explicit SoughtTitle(std::string_view title) : key(shop_title_key(title)), folded(shop_title_folded(title)) {}
  bool empty() const { return key.empty() && folded.empty(); }
  bool same(const std::string& shown) const { return shown == key || shown == folded; }
  bool inside(const std::string& shown) const {
    return shown.find(key) != std::string::npos || shown.find(folded) != std::string::npos;
  }
};

// What a listing the filtered list gave is to the look: the one sought, one the filter may
// have given besides (a longer title holding the one sought), one it cannot have given (the
// back-end ignored the filter), or one the look cannot judge (a list that shows no codes).
enum class Listing { same, besides, ignored, unknown };

// Adds `item_id` to `ids` once.
void add_once(std::vector<std::string>& ids, const std::string& item_id) {
  if (std::find(ids.begin(), ids.end(), item_id) == ids.end()) ids.push_back(item_id);
}

// A listing the look matched: found, or passed over when `passed` says so.
void take_match(ShopLook& look, const std::string& item_id, const ShopListingPassed& passed) {
  add_once(passed && passed(item_id) ? look.passed : look.found, item_id);
}

// Both lists through the goods list's filters; `judge` tells each listing given anew. A list
// that could not be finished leaves the look incomplete, and the other list is read all the
// same: a listing it shows settles what the first could not (a stop or the time bound ends
// the other list before its first request).
template <typename Judge>
void look_lists(const MarketBackend& backend, const GoodsListFilter& filter, std::stop_token stop,
                const ShopLookBounds& bounds, const LookPace& pace, ShopLook& look, const ShopListingPassed& passed,
                Judge judge) {
  for (const std::string_view type : {kGoodsOnSale, kGoodsWarehouse}) {
    bool unknown = false;
    SeenIds seen;
    read_list(
        backend, type, filter, stop, bounds, pace, look, nullptr, seen,
        [&](const std::vector<GoodsListing>& listings, bool believed) {
          for (const GoodsListing& one : listings) {
            const Listing listing = judge(one);
            if (listing == Listing::same) take_match(look, one.item_id, passed);
            // What a page that failed holds besides tells nothing of the filter.
            if (listing == Listing::ignored && believed) look.filter_ignored = true;
            if (listing == Listing::unknown) unknown = true;
          }
          return look.filter_ignored || unknown || !look.found.empty();
        },
        [] {});
    if (!look.found.empty()) {
      // Found is found, whatever else the page held and the reading could not finish.
      look.filter_ignored = false;
      return;
    }
    if (look.filter_ignored || unknown) return;
  }
}

std::string code_text(std::string_view code) { return web::text_trim(code); }

// One listing a page of the whole shop showed, with its list (kGoodsOnSale or
// kGoodsWarehouse).
struct ShownListing {
  std::string item_id;
  std::string title;
  std::string code;
  std::string_view type;
};

// Reads both lists of the whole shop, each to its end; a list it could not finish does not
// keep it from the other (as in look_lists). `seen` keeps what each reading of a list has
// seen (read_list); `sighted` sees every listing a page gives anew, on a page that failed
// and in a reading begun again too, with whether its page counts (`believed`), and gives
// true to leave the reading there; `restarted` hears that a list (its type) is read again
// from nothing, what its pages gave before forgotten.
template <typename Seen, typename Sighted, typename Restarted>
PagingEnd read_shop(const MarketBackend& backend, ShopLog* log, std::stop_token stop, const ShopLookBounds& bounds,
                    ShopLook& look, Seen& seen, Sighted sighted, Restarted restarted) {
  const LookPace pace(bounds);
  PagingEnd reading = PagingEnd::end;
  bool leave = false;  // `sighted` has seen what it was read for, on a page that failed too
  for (const std::string_view type : {kGoodsOnSale, kGoodsWarehouse}) {
    const PagingEnd end = read_list(
        backend, type, {}, stop, bounds, pace, look, log, seen,
        [&](std::vector<GoodsListing>& listings, bool believed) {
          for (GoodsListing& listing : listings) {
            const ShownListing one{std::move(listing.item_id), std::move(listing.title),
                                   std::move(listing.code).value_or(std::string()), type};
            leave = sighted(one, believed) || leave;
          }
          return leave;
        },
        [&] { restarted(type); });
    if (end == PagingEnd::left) return end;
    if (end == PagingEnd::incomplete) {
      reading = end;
      if (leave) return end;
    }
  }
  return reading;
}

// What a reading anew is read for (ShopSought), and which of it a reading has seen so far.
class SoughtListings {
 public:
  explicit SoughtListings(const ShopSought& sought) : passed_(sought.passed) {
    for (const std::string& id : sought.item_ids) {
      if (std::string text = web::text_trim(id); !text.empty()) ids_.push_back({std::move(text), false});
    }
    for (const std::string& title : sought.titles) {
      if (SoughtTitle text(web::text_trim(title)); !text.empty()) titles_.push_back({std::move(text), false});
    }
    for (const std::string& code : sought.codes) {
      if (std::string text = code_text(code); !text.empty()) codes_.push_back({std::move(text), false});
    }
  }

  // A listing a page showed: found where it is one sought (by id, or by title or code where
  // it is not passed over).
  void see(const ShownListing& one, ShopLook& look) {
    for (auto& [id, seen] : ids_) {
      if (id != one.item_id) continue;
      seen = true;
      add_once(look.found, one.item_id);
    }
    const auto match = [&](bool& seen) {
      if (passed_ && passed_(one.item_id)) {
        add_once(look.passed, one.item_id);
        return;
      }
      seen = true;
      add_once(look.found, one.item_id);
    };
    if (!titles_.empty()) {
      const std::string key = shop_title_key(one.title);
      for (auto& [title, seen] : titles_) {
        if (title.same(key)) match(seen);
      }
    }
    if (codes_.empty()) return;
    const std::string code = code_text(one.code);
    for (auto& [sought, seen] : codes_) {
      if (!code.empty() && sought == code) match(seen);
    }
  }

  // Something is sought, and a listing of every id, title and code of it was seen.
  bool all_seen() const {
    const auto seen = [](const auto& entry) { return entry.second; };
    return !(ids_.empty() && titles_.empty() && codes_.empty()) && std::all_of(ids_.begin(), ids_.end(), seen) &&
           std::all_of(titles_.begin(), titles_.end(), seen) && std::all_of(codes_.begin(), codes_.end(), seen);
  }

  bool names(std::string_view item_id) const {
    return std::any_of(ids_.begin(), ids_.end(), [&](const auto& entry) { return entry.first == item_id; });
  }

 private:
  ShopListingPassed passed_;
  std::vector<std::pair<std::string, bool>> ids_;
  std::vector<std::pair<SoughtTitle, bool>> titles_;
  std::vector<std::pair<std::string, bool>> codes_;
};

std::string_view list_name(std::string_view type) { return type == kGoodsOnSale ? kGoodsOnSaleName : kGoodsWarehouseName; }


}  // namespace

std::string shop_title_key(std::string_view title) { return title_text(title, true); }

std::string shop_title_folded(std::string_view title) { return title_text(title, false); }

ShopLook shop_look_up(const MarketBackend& backend, std::string_view item_id, std::string_view title,
                      std::stop_token stop, const ShopLookBounds& bounds, const ShopListingPassed& passed) {
  ShopLook look;
  const LookPace pace(bounds);
  GoodsListFilter filter;
  filter.item_id = web::text_trim(item_id);
  // The title is asked for as it was sent, which is what the shop holds; what comes back
  // is compared as the shop shows it.
  if (filter.item_id.empty()) filter.title = web::text_trim(title);
  const SoughtTitle sought(filter.title);
  if (filter.item_id.empty() && sought.empty()) return look;
  const auto judge = [&](const GoodsListing& listing) {
    if (!filter.item_id.empty()) return listing.item_id == filter.item_id ? Listing::same : Listing::ignored;
    const std::string key = shop_title_key(listing.title);
    if (sought.same(key)) return Listing::same;
    // A title search gives titles that hold the one sought; any other was not searched.
    return sought.inside(key) ? Listing::besides : Listing::ignored;
  };
  // A shop that keeps titles otherwise than they were sent (blank runs folded, entities
  // decoded) may not find the title as it was sent: in doubt, it is asked for again in
  // those spellings.
  std::vector<std::string> spellings{filter.title};
  if (filter.item_id.empty()) {
    for (const std::string* other : {&sought.folded, &sought.key}) {
      if (std::find(spellings.begin(), spellings.end(), *other) == spellings.end()) spellings.push_back(*other);
    }
  }
  for (const std::string& spelling : spellings) {
    if (filter.item_id.empty()) filter.title = spelling;
    // A listing sought by its id is never passed over.
    look_lists(backend, filter, stop, bounds, pace, look, filter.item_id.empty() ? passed : ShopListingPassed(), judge);
    // A spelling whose lists could not be finished leaves the others to show the listing.
    if (look.filter_ignored || !look.found.empty()) break;
  }
  return look;
}

ShopLook shop_look_up_code(const MarketBackend& backend, std::string_view code, std::stop_token stop,
                           const ShopLookBounds& bounds, const ShopListingPassed& passed) {
  ShopLook look;
  GoodsListFilter filter;
  filter.goods_code = code_text(code);
  if (filter.goods_code.empty()) return look;
  const LookPace pace(bounds);
  look_lists(backend, filter, stop, bounds, pace, look, passed, [&](const GoodsListing& listing) {
    const std::optional<std::string>& shown = listing.code;
    if (!shown) return Listing::unknown;
    const std::string text = code_text(*shown);
    if (text == filter.goods_code) return Listing::same;
    return text.find(filter.goods_code) != std::string::npos ? Listing::besides : Listing::ignored;
  });
  return look;
}

// What one reading of a list has seen, marked in the index's own listings: each listing a
// page shows is noted as it is seen, and its mark tells it seen before in the reading. A
// set of the reading's own would be a second table as large as the shop, each listing
// looked up in both.
class ShopGoodsIndex::ReadingMarks {
 public:
  explicit ReadingMarks(ShopGoodsIndex& index) : index_(index) {}
  void restart() {
    mark_ = ++index_.list_readings_;
    count_ = 0;
  }
  bool first(const GoodsListing& listing) {
    const std::string_view code = listing.code ? std::string_view(*listing.code) : std::string_view();
    Noted& noted = index_.note(listing.item_id, listing.title, code).second;
    if (noted.seen_in == mark_) return false;
    noted.seen_in = mark_;
    ++count_;
    return true;
  }
  std::size_t count() const { return count_; }
  // Room for the listings a list counts. A table already roomier is left as it is: asked
  // for less room than it has, it would be made anew, smaller.
  void expect(std::size_t listings) {
    std::unordered_map<std::string, Noted>& table = index_.listings_;
    if (static_cast<float>(listings) > static_cast<float>(table.bucket_count()) * table.max_load_factor()) {
      table.reserve(listings);
    }
  }

 private:
  ShopGoodsIndex& index_;
  std::uint64_t mark_ = 0;
  std::size_t count_ = 0;
};

ShopLook ShopGoodsIndex::read(const MarketBackend& backend, ShopLog* log, std::stop_token stop,
                              const ShopLookBounds& bounds) {
  invalidate();
  ShopLook look;
  std::deque<Shown> listed;  // what the last reading of each list gave on pages that count
  // Whatever its end, what the reading's pages showed is there: a listing a page that failed
  // or a list read again showed is found, though only a whole reading tells what is not.
  ReadingMarks seen(*this);
  const PagingEnd end = read_shop(
      backend, log, stop, bounds, look, seen,
      [&](const ShownListing& one, bool believed) {
        if (believed) listed.push_back({&seen_entry(one.item_id), one.type});
        return false;
      },
      [&](std::string_view type) { forget_list(listed, type); });
  if (end != PagingEnd::end) return look;
  for (const Shown& one : listed) shown_in(one.entry->second, one.type);
  ready_ = true;
  readings_ = 1;
  return look;
}

ShopLook ShopGoodsIndex::read_again(const MarketBackend& backend, const ShopSought& sought, ShopLog* log,
                                    std::stop_token stop, const ShopLookBounds& bounds) {
  if (!ready_) return read(backend, log, stop, bounds);
  ShopLook look;
  SoughtListings seeking(sought);
  // What this reading's pages showed, each with its list: noted at once (a listing shown is
  // there, whatever the reading's end), and kept aside from what the readings before showed
  // until this one is compared with them.
  std::deque<Shown> sighted;
  std::deque<Shown> listed;  // ... and of it, what the last reading of each list gave on pages that count
  ReadingMarks seen(*this);
  const PagingEnd end = read_shop(
      backend, log, stop, bounds, look, seen,
      [&](const ShownListing& one, bool believed) {
        Entry& entry = seen_entry(one.item_id);
        sighted.push_back({&entry, one.type});
        if (believed) listed.push_back({&entry, one.type});
        seeking.see(one, look);
        return seeking.all_seen();
      },
      [&](std::string_view type) { forget_list(listed, type); });
  if (end == PagingEnd::end) {
    // The reading confirms only where it shows what the readings before showed, listing for
    // listing: one gone or one come shows a shop that changed while it was paged, and a
    // listing that moved onto a page already read is missed by this reading as well.
    const std::uint64_t now = ++readings_anew_;
    for (const Shown& one : listed) one.entry->second.listed = now;
    // The listings sought (found, or passed over) and the caller's own are not the others.
    const auto listed_in = [&](const std::vector<std::string>& ids, std::string_view item_id) {
      return std::find(ids.begin(), ids.end(), item_id) != ids.end();
    };
    const auto aside = [&](std::string_view item_id, const Noted& noted) {
      return noted.added || seeking.names(item_id) || listed_in(look.found, item_id) || listed_in(look.passed, item_id);
    };
    std::size_t fewer = 0, more = 0;
    bool differs[2] = {false, false};  // on sale, in the warehouse
    for (const auto& [item_id, noted] : listings_) {
      if (noted.shown.empty() || noted.listed == now || aside(item_id, noted)) continue;
      ++fewer;
      differs[noted.shown == kGoodsOnSale ? 0 : 1] = true;
    }
    for (const Shown& one : listed) {
      auto& [item_id, noted] = *one.entry;
      // Each listing once, in the first list that listed it.
      if (!noted.shown.empty() || noted.listed != now || aside(item_id, noted)) continue;
      noted.listed = 0;
      ++more;
      differs[one.type == kGoodsOnSale ? 0 : 1] = true;
    }
    if (fewer + more > 0) {
      look.complete = false;
      look.where = differs[0] && differs[1] ? std::string(kGoodsOnSaleName) + "、" + std::string(kGoodsWarehouseName)
                                            : std::string(list_name(differs[0] ? kGoodsOnSale : kGoodsWarehouse));
      std::string counts;
      if (fewer > 0) counts = "少了" + std::to_string(fewer) + "件";
      if (more > 0) counts += (counts.empty() ? "" : "，") + ("多了" + std::to_string(more) + "件");
      look.request_failure = std::string(kShopLookReadingsDiffer) + "（" + counts + "）";
    } else {
      ++readings_;
    }
  }
  // Whatever its end, what the reading's pages showed is there.
  for (const Shown& one : sighted) shown_in(one.entry->second, one.type);
  return look;
}

ShopGoodsIndex::Entry& ShopGoodsIndex::seen_entry(const std::string& item_id) { return *listings_.find(item_id); }

void ShopGoodsIndex::shown_in(Noted& noted, std::string_view type) {
  if (noted.shown.empty()) noted.shown = type;
}

void ShopGoodsIndex::index_texts() const {
  by_title_.reserve(by_title_.size() + unindexed_.size());
  for (const Entry* entry : unindexed_) {
    const auto& [item_id, noted] = *entry;
    by_title_.emplace(noted.title_key, &item_id);
    if (!noted.code.empty()) by_code_.emplace(noted.code, &item_id);
  }
  unindexed_.clear();
}

void ShopGoodsIndex::forget_list(std::deque<Shown>& listed, std::string_view type) {
  // The lists are read one after the other: the list read again is the last one listed.
  while (!listed.empty() && listed.back().type == type) listed.pop_back();
}

void ShopGoodsIndex::invalidate() {
  ready_ = false;
  readings_ = 0;
  by_title_.clear();
  by_code_.clear();
  unindexed_.clear();
  other_keys_.clear();
  listings_.clear();
}

ShopGoodsIndex::Entry& ShopGoodsIndex::note(const std::string& item_id, std::string_view title, std::string_view code) {
  const auto [known, fresh] = listings_.try_emplace(item_id);
  if (fresh) {
    Noted& noted = known->second;
    noted.title_key = shop_title_key(title);
    if (noted.title_key != title) noted.title = title;
    noted.code = code_text(code);
    unindexed_.push_back(&*known);
    return *known;
  }
  // A listing shown again under another title or code is found by each of them (its first
  // title's key and code are neither, whether made into the look-ups yet or not).
  const Noted& noted = known->second;
  const std::string* id = &known->first;
  const auto also = [&](View& map, std::string text) {
    const auto [first, last] = map.equal_range(text);
    if (std::any_of(first, last, [&](const auto& entry) { return entry.second == id; })) return;
    other_keys_.push_back(std::move(text));
    map.emplace(other_keys_.back(), id);
  };
  if (title != (noted.title.empty() ? noted.title_key : noted.title)) {
    if (std::string key = shop_title_key(title); key != noted.title_key) also(by_title_, std::move(key));
  }
  if (!code.empty() && code != noted.code) {
    if (std::string text = code_text(code); !text.empty() && text != noted.code) also(by_code_, std::move(text));
  }
  return *known;
}

void ShopGoodsIndex::add(const std::string& item_id, std::string_view title, std::string_view code) {
  if (item_id.empty()) return;
  note(item_id, title, code).second.added = true;
}

ShopLook ShopGoodsIndex::look_up(std::string_view item_id, std::string_view title,
                                 const ShopListingPassed& passed) const {
  ShopLook look;
  const std::string id = web::text_trim(item_id);
  if (!id.empty()) {
    if (listings_.contains(id)) look.found.push_back(id);
    return look;
  }
  const SoughtTitle sought(web::text_trim(title));
  if (sought.empty()) return look;
  index_texts();
  for (const std::string* text : {&sought.key, &sought.folded}) {
    if (text == &sought.folded && sought.folded == sought.key) break;
    const auto [first, last] = by_title_.equal_range(*text);
    for (auto it = first; it != last; ++it) take_match(look, *it->second, passed);
  }
  std::sort(look.found.begin(), look.found.end());
  std::sort(look.passed.begin(), look.passed.end());
  return look;
}

ShopLook ShopGoodsIndex::look_up_code(std::string_view code, const ShopListingPassed& passed) const {
  ShopLook look;
  const std::string text = code_text(code);
  if (text.empty()) return look;
  index_texts();
  const auto [first, last] = by_code_.equal_range(text);
  for (auto it = first; it != last; ++it) take_match(look, *it->second, passed);
  std::sort(look.found.begin(), look.found.end());
  std::sort(look.passed.begin(), look.passed.end());
  return look;
}

}  // namespace tavrilo::market
