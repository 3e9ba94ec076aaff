#include "market/shelf_actions.h"

#include "market/json_text.h"
#include "web/encoding.h"
#include "web/waits.h"
#include "web/wininet_request.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace tavrilo::market {
namespace {

// Answers are tested with letter case respected; the character walk keeps a marker from
// matching across the two bytes of a GBK character.
bool contains(std::string_view text, std::string_view sought) { return web::text_find(text, sought) > 0; }

// The goods list's array and the members of its item objects.
constexpr std::string_view kGoodsListMember = "goodsList";
constexpr std::string_view kGoodsIdMember = "itemId";
constexpr std::string_view kGoodsTitleMember = "title";
constexpr std::string_view kGoodsImageMember = "image";

std::string_view shelf_path(std::string_view operation) {
  if (operation == kShelfOnSale) return "onShelf";
  if (operation == kShelfOffSale) return "offShelf";
  return "delete";
}

struct BatchWords {
  std::string_view done;    // "已上架"
  std::string_view failed;  // "上架失败"
};

BatchWords batch_words(ShelfBatchAction action) {
  switch (action) {
    case ShelfBatchAction::list: return {"已上架", "上架失败"};
    case ShelfBatchAction::unlist: return {"已下架", "下架失败"};
    case ShelfBatchAction::remove: break;
  }
  return {"已删除", "删除失败"};
}

}  // namespace

std::string market_item_shelf(const MarketBackend& backend, std::string_view item_id, std::string_view operation) {
  const std::string base = backend.session().base_url();
  BackendRequest request;
  request.method = 1;
  request.url = base + "/pcx/item/" + std::string(shelf_path(operation));
  request.body = "itemId=" + std::string(item_id);
  // The item manager page's own header block; the session's extra line is not sent. The
  // Referer is the on-sale list for all three operations, as the page sends it.
  request.header_text = "Host: " + backend.hosts().backend + "\r\n" + "User-Agent: " + std::string(kShelfAgent) +
                        "\r\n" + "Accept: " + std::string(kShelfAccept) + "\r\n" +
                        "X-Requested-With: XMLHttpRequest\r\n" + "Referer: " + base +
                        "/pc/itemmanager/item/list?type=1\r\n";
  request.second_try = SecondTry::when_key_missing;
  request.expected_key = "msg";
  const BackendAnswer answer = backend.request(request);
  if (reply_ok(answer.text)) return std::string(kShelfSucceeded);
  return reply_message(answer.text);
}

std::size_t goods_list_items_read(std::string_view answer, GoodsListPage& lists) {
  // Each item object is read whole and its own members taken, whatever their order: an
  // item's id, title and picture can never be another item's, and an "itemId" of an
  // object nested in the item (a SKU, a picture) is not the item's.
  std::size_t appended = 0;
  for (const std::string_view element : json_array_elements(answer, kGoodsListMember)) {
    const std::optional<std::vector<JsonMember>> members = json_object_members(element);
    if (!members) continue;
    std::optional<std::string> id, title, picture;
    for (const JsonMember& member : *members) {
      std::optional<std::string>* slot = member.name == kGoodsIdMember      ? &id
                                         : member.name == kGoodsTitleMember ? &title
                                         : member.name == kGoodsImageMember ? &picture
                                                                            : nullptr;
      // The first member of a name counts, as a search from the object's start finds it.
      if (slot != nullptr && !slot->has_value()) *slot = json_string_text(member.value).value_or(std::string());
    }
    std::string item_id = web::text_trim(id.value_or(std::string()));
    if (item_id.empty()) continue;
    lists.item_ids.push_back(std::move(item_id));
    lists.titles.push_back(web::text_trim(title.value_or(std::string())));
    lists.pictures.push_back(web::text_trim(picture.value_or(std::string())));
    ++appended;
  }
  return appended;
}

BackendAnswer goods_list_page_request(const MarketBackend& backend, std::string_view type, int page,
                                      std::stop_token stop, const GoodsListFilter& filter) {
  const std::string type_text(type);
  BackendRequest request;
  // The filters speak UTF-8, as the item manager page's own search box sends them.
  request.url = backend.session().base_url() + "/pcx/item/list?goodsName=" + web::url_encode(filter.title, true, true) +
                "&goodsCode=&_ajax=1&type=" + type_text + "&page=" + std::to_string(page) +
                "&itemId=" + web::url_encode(filter.item_id, true) + "&lastUpdateStart=&lastUpdateEnd=&searchStatus=";
  request.header_text = backend.referer_headers("/pcx/itemmanager/item/list?type=" + type_text);
  request.second_try = SecondTry::when_key_missing;
  request.expected_key = std::string(kGoodsListMember);
  return backend.request(request, stop);
}

void market_goods_list_page(const MarketBackend& backend, std::string_view type, GoodsListPage& lists, ShopLog* log,
                            int start_page, int end_page, ItemsLoading* loading, std::stop_token stop) {
  ItemsLoadingScope scope(loading);
  for (int page = start_page > 0 ? start_page : 1;; ++page) {
    if (log != nullptr) log->log_line("正在加载第" + std::to_string(page) + "页商品，请等待...");
    // The page in progress is finished even when a stop comes meanwhile: its items count.
    const BackendAnswer answer = goods_list_page_request(backend, type, page);

    // Read as it came: undoing the escapes first would let a quote inside a title end it.
    goods_list_items_read(answer.raw, lists);

    // A failed page adds nothing but does not end the paging; the end page bounds it.
    if (stop.stop_requested() || page >= end_page) break;
    if (contains(answer.text, "goodsList\":[]")) break;
  }
}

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

enum class PagingEnd { end, left, incomplete };

// Pages one goods list from its first page to its end: its empty list, or a page that
// repeats the one before (a back-end answering past its last page with the last again).
// `visit` sees every new page and gives true to leave the list there. A page that did not
// answer, a stop or too many pages make the look incomplete and say where.
template <typename Visit>
PagingEnd page_to_end(const MarketBackend& backend, std::string_view type, const GoodsListFilter& filter,
                      std::stop_token stop, int most_pages, ShopLook& look, ShopLog* log, Visit visit) {
  const auto cut = [&](int page, std::string why) {
    look.complete = false;
    look.where = page_place(type, page);
    look.request_failure = std::move(why);
    return PagingEnd::incomplete;
  };
  std::vector<std::string> previous;
  for (int page = 1;; ++page) {
    if (stop.stop_requested()) return cut(page, "已停止");
    if (page > most_pages) return cut(page, "超过" + std::to_string(most_pages) + "页");
    if (log != nullptr) log->log_line("正在读取店铺商品：" + page_place(type, page) + "，请等待...");
    const BackendAnswer answer = goods_list_page_request(backend, type, page, stop, filter);
    if (!contains(answer.text, kGoodsListMember)) {
      // A page that did not answer hides whatever it and the pages after it hold.
      if (stop.stop_requested()) return cut(page, "已停止");
      return cut(page, answer.request_failure.empty() ? std::string("应答中没有商品列表") : answer.request_failure);
    }
    GoodsListPage goods;
    // Read as it came: undoing the escapes first would let a quote inside a title end it.
    goods_list_items_read(answer.raw, goods);
    if (goods.item_ids.empty() || contains(answer.text, "goodsList\":[]")) return PagingEnd::end;
    if (goods.item_ids == previous) return PagingEnd::end;
    if (visit(goods)) return PagingEnd::left;
    previous = std::move(goods.item_ids);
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

void look_lists(const MarketBackend& backend, const GoodsListFilter& filter, const SoughtTitle& sought,
                std::stop_token stop, int most_pages, ShopLook& look);

}  // namespace

std::string shop_title_key(std::string_view title) { return title_text(title, true); }

std::string shop_title_folded(std::string_view title) { return title_text(title, false); }

ShopLook shop_look_up(const MarketBackend& backend, std::string_view item_id, std::string_view title,
                      std::stop_token stop, int most_pages) {
  ShopLook look;
  GoodsListFilter filter;
  filter.item_id = web::text_trim(item_id);
  // The title is asked for as it was sent, which is what the shop holds; what comes back
  // is compared as the shop shows it.
  if (filter.item_id.empty()) filter.title = web::text_trim(title);
  const SoughtTitle sought(filter.title);
  if (filter.item_id.empty() && sought.empty()) return look;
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
    look_lists(backend, filter, sought, stop, most_pages, look);
    if (!look.complete || look.filter_ignored || !look.found.empty()) break;
  }
  return look;
}

namespace {

// Both lists through the goods list's filters, as shop_look_up asks them.
void look_lists(const MarketBackend& backend, const GoodsListFilter& filter, const SoughtTitle& sought,
                std::stop_token stop, int most_pages, ShopLook& look) {
  for (const std::string_view type : {kGoodsOnSale, kGoodsWarehouse}) {
    const PagingEnd end = page_to_end(backend, type, filter, stop, most_pages, look, nullptr, [&](const GoodsListPage& goods) {
      for (std::size_t k = 0; k < goods.item_ids.size(); ++k) {
        bool same = false;
        if (!filter.item_id.empty()) {
          same = goods.item_ids[k] == filter.item_id;
          if (!same) look.filter_ignored = true;
        } else {
          const std::string key = shop_title_key(k < goods.titles.size() ? goods.titles[k] : std::string());
          same = sought.same(key);
          // A title search gives titles that hold the one sought; any other was not searched.
          if (!same && !sought.inside(key)) look.filter_ignored = true;
        }
        if (same && std::find(look.found.begin(), look.found.end(), goods.item_ids[k]) == look.found.end()) {
          look.found.push_back(goods.item_ids[k]);
        }
      }
      return look.filter_ignored || !look.found.empty();
    });
    if (end == PagingEnd::incomplete) return;
    if (!look.found.empty()) {
      // Found is found, whatever else the page held.
      look.filter_ignored = false;
      return;
    }
    if (look.filter_ignored) return;
  }
}

}  // namespace

ShopLook ShopGoodsIndex::read(const MarketBackend& backend, ShopLog* log, std::stop_token stop, int most_pages) {
  invalidate();
  ShopLook look;
  std::unordered_map<std::string, std::string> titles;
  std::unordered_multimap<std::string, std::string> by_title;
  for (const std::string_view type : {kGoodsOnSale, kGoodsWarehouse}) {
    const PagingEnd end = page_to_end(backend, type, {}, stop, most_pages, look, log, [&](const GoodsListPage& goods) {
      for (std::size_t k = 0; k < goods.item_ids.size(); ++k) {
        std::string key = shop_title_key(k < goods.titles.size() ? goods.titles[k] : std::string());
        if (titles.try_emplace(goods.item_ids[k], key).second) by_title.emplace(std::move(key), goods.item_ids[k]);
      }
      return false;
    });
    if (end == PagingEnd::incomplete) return look;
  }
  titles_ = std::move(titles);
  by_title_ = std::move(by_title);
  ready_ = true;
  return look;
}

void ShopGoodsIndex::invalidate() {
  ready_ = false;
  titles_.clear();
  by_title_.clear();
}

void ShopGoodsIndex::add(const std::string& item_id, std::string_view title) {
  if (item_id.empty()) return;
  std::string key = shop_title_key(title);
  if (titles_.try_emplace(item_id, key).second) by_title_.emplace(std::move(key), item_id);
}

ShopLook ShopGoodsIndex::look_up(std::string_view item_id, std::string_view title) const {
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
    for (auto it = first; it != last; ++it) look.found.push_back(it->second);
  }
  std::sort(look.found.begin(), look.found.end());
  look.found.erase(std::unique(look.found.begin(), look.found.end()), look.found.end());
  return look;
}

// ---- the shop host and the share page ----------------------------------------------------

bool market_shop_login_check(MarketBackend& backend) {
  const std::string address = "https://" + backend.hosts().shop + "/goods/select_category/";
  const std::string headers = backend.session().extra_headers();
  std::string cookie = backend.session().cookie();
  std::string page;
  if (!cookie.empty()) {
    page = web::http_request_wininet(backend.services(), address, 0, {}, &cookie, nullptr, headers);
  } else {
    page = web::http_request_wininet(backend.services(), address, 0, {}, nullptr, &cookie, headers);
  }
  backend.session().set_cookie(cookie);
  // The log-out link of the seller pages; a bare "退出" elsewhere on a page proves nothing.
  return contains(page, "退出</a>");
}

std::string market_item_delete_answer(const MarketBackend& backend, std::string_view item_ids) {
  const std::string body = "twitter_ids=" + web::url_encode(item_ids, true, true) + "&status=3";
  const std::string answer =
      web::http_request_wininet(backend.services(), "https://" + backend.hosts().shop + "/data/onsale/group_updnrm", 1,
                                body, nullptr, nullptr, backend.session().extra_headers());
  return web::json_unescape(std::string_view(answer));
}

std::string shop_delete_message(std::string_view answer) {
  return web::text_replace(reply_message(answer), "<br/>", "");
}

std::string market_item_delete(const MarketBackend& backend, std::string_view item_ids) {
  return shop_delete_message(market_item_delete_answer(backend, item_ids));
}

SalesLikes market_item_sales_likes_get(const MarketBackend& backend, std::string_view item_id) {
  const std::string page =
      web::http_request_wininet(backend.services(), "http://" + backend.hosts().main + "/share/item/" + std::string(item_id),
                                0, {}, nullptr, nullptr, backend.session().extra_headers());
  return {web::text_trim(web::text_between(page, "销量 <span class=\"item-data-wrap\">", "件")),
          web::text_trim(web::text_between(page, "喜欢 <span class=\"item-data-wrap\">", "人"))};
}

// ---- batch runs ---------------------------------------------------------------------------

ShelfOutcome shelf_action_apply(const MarketBackend& backend, std::string_view item_id, ShelfBatchAction action) {
  std::string reply;
  switch (action) {
    case ShelfBatchAction::list: reply = market_item_shelf(backend, item_id, kShelfOnSale); break;
    case ShelfBatchAction::unlist: reply = market_item_shelf(backend, item_id, kShelfOffSale); break;
    case ShelfBatchAction::remove:
      market_item_shelf(backend, item_id, kShelfOffSale);
      web::delay_microseconds(web::seller_of(backend.services()), 1000);
      reply = market_item_shelf(backend, item_id, kShelfDelete);
      break;
  }
  if (reply == kShelfSucceeded) return {true, {}};
  return {false, reply};
}

std::string shelf_log_line(std::string_view item_id, ShelfBatchAction action, const ShelfOutcome& outcome) {
  const BatchWords words = batch_words(action);
  std::string line = "商品：" + std::string(item_id);
  if (outcome.ok) return line + std::string(words.done);
  line += words.failed;
  if (!outcome.message.empty()) line += "：" + outcome.message;
  return line;
}

std::size_t shelf_batch_apply(const MarketBackend& backend, const std::vector<std::string>& item_ids,
                              ShelfBatchAction action, BatchObserver& observer, std::stop_token stop) {
  std::size_t handled = 0;
  for (std::size_t i = 0; i < item_ids.size() && !stop.stop_requested(); ++i) {
    const ShelfOutcome outcome = shelf_action_apply(backend, item_ids[i], action);
    observer.log_line(shelf_log_line(item_ids[i], action, outcome));
    observer.item_done(i, outcome.ok);
    ++handled;
    observer.seller().pump();
  }
  return handled;
}

}  // namespace tavrilo::market
