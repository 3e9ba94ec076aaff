#include "market/shop_look.h"

#include "market/json_text.h"
#include "web/encoding.h"
#include "web/text_routines.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

namespace tavrilo::market {
namespace {

bool contains(std::string_view text, std::string_view sought) { return web::text_find(text, sought) > 0; }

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

// The total the answer gives for its list: the "total" member of the object that holds the
// "goodsList" array (the answer itself or an object in it); nothing when it gives none.
std::optional<long long> goods_list_total(std::string_view answer) {
  std::vector<std::string_view> objects{answer};
  for (int depth = 0; depth < 3 && !objects.empty(); ++depth) {
    std::vector<std::string_view> inner;
    for (const std::string_view object : objects) {
      const std::optional<std::vector<JsonMember>> members = json_object_members(object);
      if (!members) continue;
      bool holds_list = false;
      std::optional<long long> total;
      for (const JsonMember& member : *members) {
        if (member.name == "goodsList") holds_list = true;
        if (member.name == "total" && !total) total = json_whole_number(member.value);
        if (!member.value.empty() && member.value.front() == '{') inner.push_back(member.value);
      }
      if (holds_list) return total;
    }
    objects = std::move(inner);
  }
  return std::nullopt;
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

// Reads one goods list from its first page to its end: its empty list, or a page whose
// listings were all read before (a back-end answering past its last page with the last
// again, or coming round to the first). `visit` sees the listings each page gives anew and
// gives true to leave the list there. A read that met a listing it had read before on a
// page that also gave new ones, or that ended with fewer listings than the answers' own
// total, saw the list shift under it: `restart` forgets what it gave, and the list is read
// again, at most `most_reads` times. A page that did not answer or was cut, a list that
// shifted on every reading, a stop or a bound make the look incomplete and say where.
template <typename Visit, typename Restart>
PagingEnd read_list(const MarketBackend& backend, std::string_view type, const GoodsListFilter& filter,
                    std::stop_token stop, const ShopLookBounds& bounds, const LookPace& pace, ShopLook& look,
                    ShopLog* log, Visit visit, Restart restart) {
  const auto cut = [&](int page, std::string why) {
    look.complete = false;
    look.where = page_place(type, page);
    look.request_failure = std::move(why);
    return PagingEnd::incomplete;
  };
  for (int reading = 1;; ++reading) {
    if (reading > 1) restart();
    std::unordered_set<std::string> seen;
    std::optional<long long> total;
    std::string shifted;  // why this reading cannot be believed
    int page = 1;
    for (;; ++page) {
      if (stop.stop_requested()) return cut(page, std::string(kShopLookStopped));
      if (pace.overdue(bounds)) {
        return cut(page, "读取超过" + std::to_string(bounds.most_time.count() / 60000) + "分钟");
      }
      if (log != nullptr) log->log_line("正在读取店铺商品：" + page_place(type, page) + "，请等待...");
      const BackendAnswer answer = goods_list_page_request(backend, type, page, stop, filter);
      if (!contains(answer.text, "goodsList")) {
        // A page that did not answer hides whatever it and the pages after it hold.
        if (stop.stop_requested()) return cut(page, std::string(kShopLookStopped));
        return cut(page, answer.request_failure.empty() ? std::string(kShopLookNoList) : answer.request_failure);
      }
      GoodsListPage goods;
      bool whole = false;
      // Read as it came: undoing the escapes first would let a quote inside a title end it.
      goods_list_items_read(answer.raw, goods, &whole);
      // Cut inside its list, a page gives fewer listings than it holds: a short page or an
      // empty one would pass for the list's end.
      if (!whole) return cut(page, std::string(kShopLookCut));
      if (const auto given = goods_list_total(answer.raw); given && (!total || *given > *total)) total = given;
      if (goods.item_ids.empty()) break;
      GoodsListPage fresh;
      for (std::size_t k = 0; k < goods.item_ids.size(); ++k) {
        if (!seen.insert(goods.item_ids[k]).second) continue;
        fresh.item_ids.push_back(goods.item_ids[k]);
        fresh.titles.push_back(k < goods.titles.size() ? goods.titles[k] : std::string());
        fresh.pictures.push_back(k < goods.pictures.size() ? goods.pictures[k] : std::string());
        fresh.codes.push_back(k < goods.codes.size() ? goods.codes[k] : std::nullopt);
      }
      if (fresh.item_ids.empty()) break;
      if (visit(fresh)) return PagingEnd::left;
      if (fresh.item_ids.size() < goods.item_ids.size()) {
        shifted = std::string(kShopLookShifting);
        break;
      }
      const std::size_t read = seen.size();
      const auto page_size = static_cast<std::size_t>(goods.item_ids.size());
      if (read > bounds.most_listings ||
          (total && *total >= 0 && read > 2 * static_cast<std::size_t>(*total) + page_size)) {
        return cut(page, "商品列表没有尽头（已读" + std::to_string(read) + "件）");
      }
    }
    if (shifted.empty() && total && seen.size() < static_cast<std::size_t>(std::max<long long>(*total, 0))) {
      shifted = "只读到" + std::to_string(seen.size()) + "件，少于列表所说的" + std::to_string(*total) + "件";
    }
    if (shifted.empty()) return PagingEnd::end;
    if (reading >= bounds.most_reads) return cut(page, std::move(shifted));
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

// Both lists through the goods list's filters; `judge` tells each listing given anew.
template <typename Judge>
void look_lists(const MarketBackend& backend, const GoodsListFilter& filter, std::stop_token stop,
                const ShopLookBounds& bounds, const LookPace& pace, ShopLook& look, const ShopListingPassed& passed,
                Judge judge) {
  for (const std::string_view type : {kGoodsOnSale, kGoodsWarehouse}) {
    bool unknown = false;
    const PagingEnd end = read_list(
        backend, type, filter, stop, bounds, pace, look, nullptr,
        [&](const GoodsListPage& goods) {
          for (std::size_t k = 0; k < goods.item_ids.size(); ++k) {
            const Listing listing = judge(goods, k);
            if (listing == Listing::ignored) look.filter_ignored = true;
            if (listing == Listing::unknown) unknown = true;
            if (listing == Listing::same) take_match(look, goods.item_ids[k], passed);
          }
          return look.filter_ignored || unknown || !look.found.empty();
        },
        [] {});
    if (end == PagingEnd::incomplete) return;
    if (!look.found.empty()) {
      // Found is found, whatever else the page held.
      look.filter_ignored = false;
      return;
    }
    if (look.filter_ignored || unknown) return;
  }
}

std::string code_text(std::string_view code) { return web::text_trim(code); }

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
  const auto judge = [&](const GoodsListPage& goods, std::size_t k) {
    if (!filter.item_id.empty()) return goods.item_ids[k] == filter.item_id ? Listing::same : Listing::ignored;
    const std::string key = shop_title_key(k < goods.titles.size() ? goods.titles[k] : std::string());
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
    if (!look.complete || look.filter_ignored || !look.found.empty()) break;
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
  look_lists(backend, filter, stop, bounds, pace, look, passed, [&](const GoodsListPage& goods, std::size_t k) {
    const std::optional<std::string>& shown = goods.codes[k];
    if (!shown) return Listing::unknown;
    const std::string text = code_text(*shown);
    if (text == filter.goods_code) return Listing::same;
    return text.find(filter.goods_code) != std::string::npos ? Listing::besides : Listing::ignored;
  });
  return look;
}

ShopLook ShopGoodsIndex::read(const MarketBackend& backend, ShopLog* log, std::stop_token stop,
                              const ShopLookBounds& bounds) {
  invalidate();
  ShopLook look;
  const LookPace pace(bounds);
  ShopGoodsIndex whole;
  for (const std::string_view type : {kGoodsOnSale, kGoodsWarehouse}) {
    // What one reading of the list gave; a list that shifted is read again from nothing.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> listed;
    const PagingEnd end = read_list(
        backend, type, {}, stop, bounds, pace, look, log,
        [&](const GoodsListPage& goods) {
          for (std::size_t k = 0; k < goods.item_ids.size(); ++k) {
            listed.push_back({goods.item_ids[k],
                              {k < goods.titles.size() ? goods.titles[k] : std::string(),
                               goods.codes[k].value_or(std::string())}});
          }
          return false;
        },
        [&] { listed.clear(); });
    if (end == PagingEnd::incomplete) return look;
    for (const auto& [id, title_code] : listed) whole.add(id, title_code.first, title_code.second);
  }
  *this = std::move(whole);
  ready_ = true;
  return look;
}

void ShopGoodsIndex::invalidate() {
  ready_ = false;
  titles_.clear();
  by_title_.clear();
  by_code_.clear();
}

void ShopGoodsIndex::add(const std::string& item_id, std::string_view title, std::string_view code) {
  if (item_id.empty()) return;
  std::string key = shop_title_key(title);
  if (!titles_.try_emplace(item_id, key).second) return;
  by_title_.emplace(std::move(key), item_id);
  if (std::string text = code_text(code); !text.empty()) by_code_.emplace(std::move(text), item_id);
}

ShopLook ShopGoodsIndex::look_up(std::string_view item_id, std::string_view title,
                                 const ShopListingPassed& passed) const {
  ShopLook look;
  const std::string id = web::text_trim(item_id);
  if (!id.empty()) {
    if (titles_.contains(id)) look.found.push_back(id);
    return look;
  }
  const SoughtTitle sought(web::text_trim(title));
  if (sought.empty()) return look;
  for (const std::string* text : {&sought.key, &sought.folded}) {
    if (text == &sought.folded && sought.folded == sought.key) break;
    const auto [first, last] = by_title_.equal_range(*text);
    for (auto it = first; it != last; ++it) take_match(look, it->second, passed);
  }
  std::sort(look.found.begin(), look.found.end());
  std::sort(look.passed.begin(), look.passed.end());
  return look;
}

ShopLook ShopGoodsIndex::look_up_code(std::string_view code, const ShopListingPassed& passed) const {
  ShopLook look;
  const std::string text = code_text(code);
  if (text.empty()) return look;
  const auto [first, last] = by_code_.equal_range(text);
  for (auto it = first; it != last; ++it) take_match(look, it->second, passed);
  std::sort(look.found.begin(), look.found.end());
  std::sort(look.passed.begin(), look.passed.end());
  return look;
}

}  // namespace tavrilo::market
