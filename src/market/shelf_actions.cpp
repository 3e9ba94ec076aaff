#include "market/shelf_actions.h"

#include "market/answer_json.h"
#include "market/goods_list_answer.h"
#include "market/market_texts.h"
#include "web/encoding.h"
#include "web/request_routines.h"
#include "web/text_routines.h"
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

// The goods list's array.
constexpr std::string_view kGoodsListMember = "goodsList";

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
  // Read as it came: the parser reads the UTF-8 it was sent in.
  request.conversion = web::kConvertNone;
  request.unescaped_text = false;
  const BackendAnswer answer = backend.request(request);
  // Done only when the answer is whole JSON, its frame says 正常 and nothing in it says
  // failure: the batch tells the publish record that a listing went only on that word. An
  // answer cut short or that is no JSON leaves the action not known to be done.
  const AnswerVerdict verdict = answer_verdict(answer.raw);
  if (verdict.succeeded()) return std::string(kShelfSucceeded);
  // The back-end's message, cut out of its text as ever; where that is none, or its word of
  // success beside a failure, what the reading of the answer found: its first message of
  // failure, or why it says nothing at all. A request that got no answer says nothing.
  const std::string gbk = answer.timed_out ? answer.raw : web::gbk_from_utf8(answer.raw);
  const std::string message = reply_message(web::json_unescape(std::string_view(gbk)));
  if (answer.timed_out || web::text_trim(answer.raw).empty()) return message;
  if (message.empty() || message == kReplyOk) return verdict.why_not();
  return message;
}

std::size_t goods_list_items_read(std::string_view answer, GoodsListPage& lists, bool* whole) {
  // Each item object is read whole and its own members taken, whatever their order: an
  // item's id, title and picture can never be another item's, and an "itemId" of an
  // object nested in the item (a SKU, a picture) is not the item's.
  GoodsAnswer read = goods_list_answer_read(answer, true);
  if (whole != nullptr) *whole = read.whole && read.holds_list;
  for (GoodsListing& listing : read.listings) {
    lists.item_ids.push_back(std::move(listing.item_id));
    lists.titles.push_back(std::move(listing.title));
    lists.pictures.push_back(std::move(listing.picture));
    lists.codes.push_back(std::move(listing.code));
  }
  return read.listings.size();
}

namespace {

BackendRequest goods_list_request(const MarketBackend& backend, std::string_view type, int page,
                                  const GoodsListFilter& filter) {
  const std::string type_text(type);
  BackendRequest request;
  // The filters speak UTF-8, as the item manager page's own search box sends them.
  request.url = backend.session().base_url() + "/pcx/item/list?goodsName=" + web::url_encode(filter.title, true, true) +
                "&goodsCode=" + web::url_encode(filter.goods_code, true, true) + "&_ajax=1&type=" + type_text + "&page=" + std::to_string(page) +
                "&itemId=" + web::url_encode(filter.item_id, true) + "&lastUpdateStart=&lastUpdateEnd=&searchStatus=";
  request.header_text = backend.referer_headers("/pcx/itemmanager/item/list?type=" + type_text);
  request.second_try = SecondTry::when_key_missing;
  request.expected_key = std::string(kGoodsListMember);
  return request;
}

}  // namespace

BackendAnswer goods_list_page_request(const MarketBackend& backend, std::string_view type, int page,
                                      std::stop_token stop, const GoodsListFilter& filter) {
  BackendRequest request = goods_list_request(backend, type, page, filter);
  // The bytes as they came (UTF-8), for the parser; the text unescaped from them.
  request.conversion = web::kConvertNone;
  return backend.request(request, stop);
}

BackendAnswer goods_list_page_answer(const MarketBackend& backend, std::string_view type, int page,
                                     std::stop_token stop, const GoodsListFilter& filter) {
  BackendRequest request = goods_list_request(backend, type, page, filter);
  request.conversion = web::kConvertNone;
  request.unescaped_text = false;
  return backend.request(request, stop);
}

void market_goods_list_page(const MarketBackend& backend, std::string_view type, GoodsListPage& lists, ShopLog* log,
                            int start_page, int end_page, ItemsLoading* loading, std::stop_token stop) {
  ItemsLoadingScope scope(loading);
  for (int page = start_page > 0 ? start_page : 1;; ++page) {
    if (log != nullptr) log->log_line("正在加载第" + std::to_string(page) + "页商品，请等待...");
    // The page in progress is finished even when a stop comes meanwhile: its items count.
    const BackendAnswer answer = goods_list_page_request(backend, type, page);

    // Read as it came, by the parser: undoing the escapes first would let a quote inside a
    // title end it.
    goods_list_items_read(answer.raw, lists);

    // A failed page adds nothing but does not end the paging; the end page bounds it.
    if (stop.stop_requested() || page >= end_page) break;
    if (contains(answer.text, "goodsList\":[]")) break;
  }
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
                              ShelfBatchAction action, BatchObserver& observer, std::stop_token stop,
                              ShelfNews* news) {
  std::size_t handled = 0;
  for (std::size_t i = 0; i < item_ids.size() && !stop.stop_requested(); ++i) {
    const ShelfOutcome outcome = shelf_action_apply(backend, item_ids[i], action);
    if (news != nullptr && outcome.ok) news->action_done(item_ids[i], action);
    observer.log_line(shelf_log_line(item_ids[i], action, outcome));
    observer.item_done(i, outcome.ok);
    ++handled;
    observer.seller().pump();
  }
  return handled;
}

}  // namespace tavrilo::market
