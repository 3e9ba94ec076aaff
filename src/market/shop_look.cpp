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

// What an answer's own members say of it, as a back-end that refuses writes them: a
// success flag that is false, an error code or message that is set, or the back-end's
// status frame whose message is not its word for success.
enum class Says { failed_unless_true, failed_when_set, failed_unless_normal };
struct StatusMember {
  std::string_view name;
  Says says;
};
constexpr StatusMember kStatusMembers[] = {
    {"success", Says::failed_unless_true},      {"isSuccess", Says::failed_unless_true},
    {"errorCode", Says::failed_when_set},       {"error_code", Says::failed_when_set},
    {"errCode", Says::failed_when_set},         {"errcode", Says::failed_when_set},
    {"errorMsg", Says::failed_when_set},        {"error_msg", Says::failed_when_set},
    {"errMsg", Says::failed_when_set},          {"errmsg", Says::failed_when_set},
    {"errorMessage", Says::failed_when_set},    {"error", Says::failed_when_set},
    {"status", Says::failed_unless_normal},
};
// The members whose text a refusal is told with, first found first.
constexpr std::string_view kMessageMembers[] = {"errorMsg", "error_msg", "errMsg",  "errmsg",
                                                "errorMessage", "message", "msg", "error"};

// A member value as text: a string's text, or the value as it stands (a number, a word).
std::string value_text(std::string_view value) {
  if (std::optional<std::string> text = json_string_text(value)) return web::text_trim(*text);
  return std::string(value);
}

bool value_set(std::string_view value) {
  const std::string text = value_text(value);
  for (const std::string_view unset : {"", "0", "null", "false", "{}", "[]"}) {
    if (text == unset) return false;
  }
  return true;
}

// The back-end's message among the members of one object; empty when it gives none.
std::string object_message(const std::vector<JsonMember>& members) {
  for (const std::string_view name : kMessageMembers) {
    for (const JsonMember& member : members) {
      if (member.name == name && value_set(member.value) && !member.value.starts_with('{')) {
        return value_text(member.value);
      }
    }
  }
  return {};
}

// Whether one object's own members say the answer failed, and with which message.
std::optional<std::string> object_refusal(const std::vector<JsonMember>& members) {
  for (const StatusMember& status : kStatusMembers) {
    for (const JsonMember& member : members) {
      if (member.name != status.name) continue;
      switch (status.says) {
        case Says::failed_unless_true: {
          const std::string text = value_text(member.value);
          if (text != "true" && text != "1") return object_message(members);
          break;
        }
        case Says::failed_when_set:
          if (value_set(member.value)) return object_message(members);
          break;
        case Says::failed_unless_normal: {
          // The frame {"code":..,"msg":..}: its message names success when there is one.
          const std::optional<std::vector<JsonMember>> frame = json_object_members(member.value);
          if (!frame) break;
          const std::string message = object_message(*frame);
          if (!message.empty() && !reply_ok(message)) return message;
          break;
        }
      }
    }
  }
  return std::nullopt;
}

// What a goods list answer says around its list: the "total" member of the object that
// holds the "goodsList" array (nothing when it gives none), and whether the answer says it
// failed (the answer's object or one holding the list, with the back-end's message), which
// no list it carries can outweigh: a throttled back-end answers with an empty one.
struct ListFrame {
  std::optional<long long> total;
  std::optional<std::string> refused;
};
ListFrame goods_list_frame(std::string_view answer) {
  ListFrame frame;
  std::vector<std::string_view> objects{answer};
  for (int depth = 0; depth < 3 && !objects.empty(); ++depth) {
    std::vector<std::string_view> inner;
    bool holds_list = false;
    for (const std::string_view object : objects) {
      const std::optional<std::vector<JsonMember>> members = json_object_members(object);
      if (!members) continue;
      if (!frame.refused) frame.refused = object_refusal(*members);
      bool holds = false;
      std::optional<long long> total;
      for (const JsonMember& member : *members) {
        if (member.name == "goodsList") holds = true;
        if (member.name == "total" && !total) total = json_whole_number(member.value);
        if (!member.value.empty() && member.value.front() == '{') inner.push_back(member.value);
      }
      if (holds && !holds_list) frame.total = total;
      holds_list = holds_list || holds;
    }
    if (holds_list) break;
    objects = std::move(inner);
  }
  return frame;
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

// Reads one goods list from its first page to its end, which something must confirm: an
// empty page; or a page of listings all read before where the total says every listing
// was read, or where the page is the last page again or the first (a back-end answering
// past its end with its last page, or coming round to its first). `visit` sees the
// listings each page gives anew and gives true to leave the list there: a listing found
// is found, whatever the rest of the reading shows.
//
// A reading is unsteady, and the list is read again (at most `most_reads` times, `restart`
// forgetting what it gave), where the list moved under it: a page holding listings read
// before beside new ones, or new listings after a page that looked like the end; and where
// its page size changed: a page longer than the first, or new listings after a shorter one
// (pages cut at another size skip listings or repeat them). A steady reading with fewer
// listings than the largest total any of its pages gave (a listing that left while the
// list was read lowers the later totals, and its place hides another) is read again too;
// two such readings that give the same listings in the same order are believed (a shop
// counting a listing it does not show), and the difference is told in `total_differs`. A
// page that did not answer, was cut or says it failed, a list unsteady on every reading,
// a stop or a bound make the look incomplete and say where.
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
  std::optional<ReadingDigest> short_before;  // the last steady reading short of its total
  for (int reading = 1;; ++reading) {
    if (reading > 1) restart();
    std::unordered_set<std::string> seen;
    ReadingDigest digest;
    std::optional<long long> total;
    std::size_t page_length = 0;  // the first page's: every page but the last holds as many
    std::size_t given = 0;        // listings the pages gave, repeats among them
    web::TextArray first_page, last_page;
    std::string_view ended_maybe;  // why a page looked like the list's end: no new listing may follow
    std::string unsteady;          // why this reading cannot be believed
    int page = 1;
    for (;; ++page) {
      if (stop.stop_requested()) return cut(page, std::string(kShopLookStopped));
      if (pace.overdue(bounds)) {
        return cut(page, "读取超过" + std::to_string(bounds.most_time.count() / 60000) + "分钟");
      }
      if (log != nullptr) log->log_line("正在读取店铺商品：" + page_place(type, page) + "，请等待...");
      const BackendAnswer answer = goods_list_page_request(backend, type, page, stop, filter);
      const ListFrame frame = goods_list_frame(answer.raw);
      if (frame.refused) {
        // A throttled or refusing back-end may carry an empty list: never the list's end.
        return cut(page, frame.refused->empty() ? std::string(kShopLookRefused)
                                                : std::string(kShopLookRefused) + "：" + *frame.refused);
      }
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
      if (frame.total && (!total || *frame.total > *total)) total = frame.total;
      const std::size_t length = goods.item_ids.size();
      if (length == 0) break;
      given += length;
      if (page_length == 0) page_length = length;
      GoodsListPage fresh;
      for (std::size_t k = 0; k < length; ++k) {
        if (!seen.insert(goods.item_ids[k]).second) continue;
        digest.add(goods.item_ids[k]);
        fresh.item_ids.push_back(goods.item_ids[k]);
        fresh.titles.push_back(k < goods.titles.size() ? goods.titles[k] : std::string());
        fresh.pictures.push_back(k < goods.pictures.size() ? goods.pictures[k] : std::string());
        fresh.codes.push_back(k < goods.codes.size() ? goods.codes[k] : std::nullopt);
      }
      if (!fresh.item_ids.empty() && visit(fresh)) return PagingEnd::left;
      if (length > page_length) {
        unsteady = std::string(kShopLookPageSize);
        break;
      }
      if (!fresh.item_ids.empty() && fresh.item_ids.size() < length) {
        unsteady = std::string(kShopLookShifting);
        break;
      }
      if (!fresh.item_ids.empty() && !ended_maybe.empty()) {
        unsteady = std::string(ended_maybe);
        break;
      }
      if (fresh.item_ids.empty()) {
        if ((total && static_cast<long long>(seen.size()) >= *total) || goods.item_ids == last_page ||
            goods.item_ids == first_page) {
          break;
        }
      }
      // A shorter page is the last one, or pages are cut at another size from here on.
      if (length < page_length) {
        ended_maybe = kShopLookPageSize;
      } else if (fresh.item_ids.empty() && ended_maybe.empty()) {
        ended_maybe = kShopLookShifting;
      }
      if (page == 1) first_page = goods.item_ids;
      last_page = std::move(goods.item_ids);
      // A list that gave more than twice its total, or more than twice what it holds in
      // pages of listings read before, goes round without end.
      if (given > bounds.most_listings || given > 2 * seen.size() + page_length ||
          (total && *total >= 0 && given > 2 * static_cast<std::size_t>(*total) + page_length)) {
        return cut(page, "商品列表没有尽头（已读" + std::to_string(given) + "件）");
      }
    }
    if (unsteady.empty() && total && static_cast<long long>(seen.size()) < *total) {
      const std::string counted = "只读到" + std::to_string(seen.size()) + "件，少于列表所说的" + std::to_string(*total) + "件";
      if (short_before == digest) {
        if (!look.total_differs.empty()) look.total_differs += "；";
        look.total_differs +=
            std::string(type == kGoodsOnSale ? kGoodsOnSaleName : kGoodsWarehouseName) + "：" + counted + "，两次读取一致";
        return PagingEnd::end;
      }
      short_before = digest;
      unsteady = counted;
    }
    if (unsteady.empty()) return PagingEnd::end;
    if (reading >= bounds.most_reads) return cut(page, std::move(unsteady));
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
  readings_ = 1;
  return look;
}

ShopLook ShopGoodsIndex::read_again(const MarketBackend& backend, ShopLog* log, std::stop_token stop,
                                    const ShopLookBounds& bounds) {
  ShopGoodsIndex earlier = std::move(*this);
  const ShopLook look = read(backend, log, stop, bounds);
  if (!look.complete) {
    *this = std::move(earlier);
    return look;
  }
  // What the earlier readings (and the caller) put in stays: its title keys as they are,
  // its codes with the ids this reading did not show.
  std::unordered_set<std::string> taken;
  for (const auto& [id, key] : earlier.titles_) {
    if (!titles_.try_emplace(id, key).second) continue;
    by_title_.emplace(key, id);
    taken.insert(id);
  }
  for (const auto& [code, id] : earlier.by_code_) {
    if (taken.contains(id)) by_code_.emplace(code, id);
  }
  readings_ = earlier.readings_ + 1;
  return look;
}

void ShopGoodsIndex::invalidate() {
  ready_ = false;
  readings_ = 0;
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
