// The shelf, goods list and discount routes of the fake marketplace. Answers are written as
// the seller back-end writes them: the status object first, then the result, every
// non-ASCII character and "/" escaped.

#include "fakes/fake_market_shelf.h"

#include "picture/picture_codec.h"
#include "web/encoding.h"

#include <algorithm>
#include <charconv>

namespace tavrilo::fakes {
namespace {

constexpr int kCodeOk = 1001;
constexpr int kCodeNotLoggedIn = 4001;
constexpr int kCodeDenied = 4003;
constexpr int kCodeRefused = 4004;

FakeAnswer ok_answer(std::string_view result = {}) { return json_answer(backend_json(kCodeOk, "正常", result)); }
FakeAnswer refused(std::string_view gbk_message) { return json_answer(backend_json(kCodeRefused, gbk_message)); }
FakeAnswer not_logged_in() { return json_answer(backend_json(kCodeNotLoggedIn, "未登录")); }

int page_number(const MarketCall& call) {
  const std::string text = call.query_value("page");
  int page = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
  return error == std::errc() && end == text.data() + text.size() && page > 0 ? page : 1;
}

// The members of one page of `count` entries; `first` is 0 based.
std::pair<std::size_t, std::size_t> page_span(int page, std::size_t page_size, std::size_t count) {
  const std::size_t size = std::max<std::size_t>(page_size, 1);
  const std::size_t first = std::min(count, static_cast<std::size_t>(page - 1) * size);
  return {first, std::min(count, first + size)};
}

std::vector<std::string> split_ids(std::string_view text) {
  std::vector<std::string> ids;
  while (!text.empty()) {
    const auto comma = text.find(',');
    if (const auto id = text.substr(0, comma); !id.empty()) ids.emplace_back(id);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ids;
}

// ---- shelf actions -------------------------------------------------------------------------

using Place = FakeGoods::Place;

FakeAnswer shelf_action(FakeMarket& market, const MarketCall& call, std::string_view action) {
  if (call.request.method != "POST") return error_answer(405);
  if (!call.logged_in()) return not_logged_in();
  auto& shelf = market.part<FakeShelfState>();
  FakeGoods* goods = shelf.find_goods(call.form_value("itemId"));
  if (goods == nullptr || goods->place == Place::deleted) return refused("商品不存在");
  if (const auto refusal = shelf.refusals.find(goods->item_id); refusal != shelf.refusals.end()) {
    return refused(refusal->second);
  }
  const auto moved = [&] {
    if (shelf.moves_lag && shelf.lag_clock != nullptr) {
      shelf.shown_from[goods->item_id] = shelf.lag_clock->steady_now() + shelf.listing_lag;
    }
  };
  if (action == "onShelf") {
    if (goods->place == Place::on_sale) return refused("商品已经在售");
    goods->place = Place::on_sale;
    moved();
  } else if (action == "offShelf") {
    if (goods->place != Place::on_sale) return refused("商品已经下架");
    goods->place = Place::warehouse;
    moved();
  } else {
    // The back-end deletes only what is off sale; the shop window takes items off first.
    if (goods->place == Place::on_sale) return refused("请先下架商品再删除");
    goods->place = Place::deleted;
  }
  return ok_answer("{\"itemId\":" + json_string(goods->item_id) + "}");
}

// ---- goods list -----------------------------------------------------------------------------

// One item of the goods list. JSON objects have no member order, and the back-end keeps
// none: the items of a page come in three orders, one with the item's SKUs (each naming
// its item) before the item's own id, so a reader that cuts items at "itemId" or takes
// the first "image" it finds gives one item another's values.
std::string goods_object(const FakeGoods& g, std::size_t position, const FakeShelfState& shelf) {
  const FakeTitleSpelling spelling = shelf.title_spelling;
  std::string id = "\"itemId\":" + json_string(g.item_id);
  if (shelf.codes_shown) id += ",\"goodsCode\":" + json_string(shelf.code_of(g.item_id));
  const std::string title = "\"title\":" + json_string(fake_title_spelled(g.title, spelling));
  const std::string image = "\"image\":" + json_string(g.image);
  const std::string rest = std::string("\"price\":\"99.00\",\"stock\":10,\"status\":") +
                           (g.place == Place::on_sale ? "1" : "2");
  switch (position % 3) {
    case 0: return "{" + id + "," + title + "," + image + "," + rest + "}";
    case 1: return "{" + image + "," + title + "," + rest + "," + id + "}";
    default: break;
  }
  const std::string skus = "\"skus\":[{\"skuId\":" + json_string(g.item_id + "01") + ",\"itemId\":" +
                           json_string(g.item_id) + ",\"stock\":10}]";
  return "{" + title + "," + skus + "," + rest + "," + image + "," + id + "}";
}

// ---- the page reading's faults ---------------------------------------------------------------

// The page size a back-end whose size changes between pages uses for `page`.
std::size_t goods_page_size_at(const FakeShelfState& shelf, int page) {
  return std::max<std::size_t>(shelf.page_size_at ? shelf.page_size_at(page) : shelf.goods_page_size, 1);
}

// The answer around the listings of a page: the back-end's frame with the page, its total
// and its size (each where the back-end gives it), or an answer that fails
// (FakeFailedAnswer) around a list counted 0.
std::string goods_list_answer(FakeShelfState& shelf, const std::string& list, int page, long long total) {
  if (shelf.answers_failed > 0) {
    --shelf.answers_failed;
    const std::string listed =
        "{\"goodsList\":[" + (shelf.failed_with_page ? list : std::string()) + "],\"total\":0}";
    switch (shelf.failed_shape) {
      case FakeFailedAnswer::success_false:
        return "{\"success\":false,\"errorMsg\":" + json_string("访问过于频繁，请稍后再试") + ",\"data\":" + listed + "}";
      case FakeFailedAnswer::code_member:
        return "{\"code\":500,\"message\":" + json_string("服务器繁忙") + ",\"result\":" + listed + "}";
      case FakeFailedAnswer::status_without_message: return "{\"status\":{\"code\":5000},\"result\":" + listed + "}";
      case FakeFailedAnswer::no_status: return "{\"result\":" + listed + "}";
      case FakeFailedAnswer::failure_beside_normal: {
        const std::string frame = backend_json(kCodeOk, "正常");
        return frame.substr(0, frame.size() - 1) + ",\"code\":500,\"message\":" + json_string("服务器繁忙") +
               ",\"result\":" + listed + "}";
      }
    }
  }
  std::string result = "{\"goodsList\":[" + list + "],\"page\":" + std::to_string(page);
  if (shelf.total_shown) result += ",\"total\":" + std::to_string(total);
  if (shelf.page_size_shown) result += ",\"pageSize\":" + std::to_string(goods_page_size_at(shelf, page));
  if (!shelf.members_result.empty()) result += "," + shelf.members_result;
  std::string answer = backend_json(kCodeOk, "正常", result + "}");
  // {"status":{"code":..,"msg":..},"result":..}: the frame's members after its brace, the
  // answer's own after the first.
  if (!shelf.members_status.empty()) answer.insert(answer.find('{', 1) + 1, shelf.members_status + ",");
  if (!shelf.members_top.empty()) answer.insert(1, shelf.members_top + ",");
  return answer;
}

// ---- a live shop -------------------------------------------------------------------------------

// Whether the goods list does not show `g` yet (FakeShelfState::listing_lag).
bool shown_later(const FakeShelfState& shelf, const FakeGoods& g) {
  if (shelf.lag_clock == nullptr) return false;
  const auto from = shelf.shown_from.find(g.item_id);
  return from != shelf.shown_from.end() && shelf.lag_clock->steady_now() < from->second;
}

// The moves due as page `page` of list `type` is asked for (FakeShelfState::listing_moves).
void listings_move(FakeShelfState& shelf, std::string_view type, int page) {
  const Place here = type == "2" ? Place::warehouse : Place::on_sale;
  for (auto move = shelf.listing_moves.begin(); move != shelf.listing_moves.end();) {
    if (move->type != type || move->at_page != page || --move->asked > 0) {
      ++move;
      continue;
    }
    if (FakeGoods* leaving = shelf.find_goods(move->leaving)) {
      leaving->place = here == Place::on_sale ? Place::warehouse : Place::on_sale;
    }
    FakeGoods joining = move->joining;
    joining.place = here;
    if (!joining.item_id.empty()) shelf.goods.push_back(std::move(joining));
    move = shelf.listing_moves.erase(move);
  }
}

FakeAnswer goods_list(FakeMarket& market, const MarketCall& call) {
  if (!call.logged_in()) return not_logged_in();
  auto& shelf = market.part<FakeShelfState>();
  // The item manager's filters: an item id (that item alone) and a text the titles are
  // searched for (sent in UTF-8; every title holding it).
  const std::string wanted_id = call.query_value("itemId");
  const std::string wanted_title = web::gbk_from_utf8_bytes(call.query_value("goodsName"));
  const std::string wanted_code = web::gbk_from_utf8_bytes(call.query_value("goodsCode"));
  std::vector<const FakeGoods*> goods;
  std::size_t hidden = 0;  // counted, never shown
  listings_move(shelf, call.query_value("type"), page_number(call));
  for (const FakeGoods* g : shelf.goods_of(call.query_value("type"))) {
    if (shown_later(shelf, *g)) continue;
    // A back-end that folds blanks keeps the title so: its search sees the folded one. (Made
    // only for a title search: a shop of 200,000 is listed page by page without it.)
    const std::string kept = wanted_title.empty()                                       ? std::string()
                             : shelf.title_spelling == FakeTitleSpelling::blanks_folded ? fake_title_spelled(g->title, FakeTitleSpelling::blanks_folded)
                                                                                        : g->title;
    switch (shelf.goods_filter) {
      case FakeGoodsFilter::substring:
        if (!wanted_id.empty() && g->item_id != wanted_id) continue;
        if (!wanted_title.empty() && kept.find(wanted_title) == std::string::npos) continue;
        if (!wanted_code.empty() && shelf.code_of(g->item_id).find(wanted_code) == std::string::npos) continue;
        break;
      case FakeGoodsFilter::exact:
        if (!wanted_id.empty() && g->item_id != wanted_id) continue;
        if (!wanted_title.empty() && kept != wanted_title) continue;
        if (!wanted_code.empty() && shelf.code_of(g->item_id) != wanted_code) continue;
        break;
      case FakeGoodsFilter::ignored: break;
    }
    if (shelf.counted_not_shown.count(g->item_id) > 0) {
      ++hidden;
      continue;
    }
    goods.push_back(g);
    if (shelf.listed_twice.count(g->item_id) > 0) goods.push_back(g);
  }
  int page = page_number(call);
  if (shelf.goods_page_seen) shelf.goods_page_seen(page);
  if (shelf.pages_held.count(page) > 0) {
    FakeAnswer held;
    held.never = true;
    return held;
  }
  const std::size_t page_size = std::max<std::size_t>(shelf.goods_page_size, 1);
  const int pages = static_cast<int>((goods.size() + page_size - 1) / page_size);
  if (shelf.pages_clamped && !goods.empty()) page = std::min(page, pages);
  if (shelf.pages_wrap && !goods.empty()) page = (page - 1) % pages + 1;
  if (shelf.answers_reordered > 0 && !goods.empty()) {
    // Each answer sees the list rotated by another stretch of a page and a third.
    ++shelf.reorderings;
    const std::size_t by = (shelf.reorderings * (page_size + page_size / 3 + 1)) % goods.size();
    std::rotate(goods.begin(), goods.begin() + static_cast<std::ptrdiff_t>(by), goods.end());
    --shelf.answers_reordered;
  }
  const auto [first, last] = page_span(page, goods_page_size_at(shelf, page), goods.size());
  std::string list;
  for (std::size_t i = first; i < last; ++i) {
    const FakeGoods& g = *goods[i];
    if (!list.empty()) list += ",";
    list += goods_object(g, i, shelf);
  }
  const long long total = static_cast<long long>(goods.size() + hidden) + shelf.total_off;
  std::string answer = goods_list_answer(shelf, list, page, total);
  if (shelf.answers_cut > 0) {
    --shelf.answers_cut;
    // Cut after the first item and its comma, or right inside the empty list.
    const std::size_t open = answer.find("\"goodsList\":[") + 13;
    const std::size_t comma = last > first ? answer.find("},", open) : std::string::npos;
    answer.resize(comma == std::string::npos ? open : comma + 2);
  }
  if (shelf.list_name_escaped) {
    const std::size_t name = answer.find("\"goodsList\"");
    if (name != std::string::npos) answer.replace(name + 1, 1, "\\u0067");
  }
  return json_answer(std::move(answer));
}

// ---- the shop host and the share page ------------------------------------------------------

// An HTML page written in GBK here and sent as UTF-8, as the marketplace's pages are.
FakeAnswer html_page(std::string_view gbk) { return text_answer(web::utf8_from_gbk(gbk), "text/html; charset=utf-8"); }

// The seller's page of the shop host: with a session it shows the log-out link and renews
// the shop host's own cookie; without one it offers the login.
FakeAnswer shop_seller_page(FakeMarket&, const MarketCall& call) {
  if (!call.logged_in()) {
    return html_page("<html><head><meta charset=\"utf-8\"></head><body><a href=\"/user/login\">登录</a></body></html>");
  }
  FakeAnswer answer = html_page(
      "<html><head><meta charset=\"utf-8\"></head><body><div class=\"nav\">选择类目 | "
      "<a href=\"/user/logout\">退出</a></div></body></html>");
  answer.header_lines.push_back(std::string("Set-Cookie: ") + std::string(kShopPageCookieName) + "=T" +
                                call.session + "; path=/");
  return answer;
}

// The shop host answers in the back-end's frame, "正常" for a deletion done; its messages
// break their lines with <br/>.
FakeAnswer shop_delete(FakeMarket& market, const MarketCall& call) {
  if (call.request.method != "POST") return error_answer(405);
  if (!call.logged_in()) return json_answer(backend_json(kCodeNotLoggedIn, "请先登录"));
  if (call.form_value("status") != "3") return json_answer(backend_json(4002, "参数错误"));
  auto& shelf = market.part<FakeShelfState>();
  const auto ids = split_ids(call.form_value("twitter_ids"));
  std::size_t done = 0;
  for (const auto& id : ids) {
    FakeGoods* goods = shelf.find_goods(id);
    if (goods == nullptr || goods->place == Place::deleted) continue;
    if (const auto refusal = shelf.refusals.find(id); refusal != shelf.refusals.end()) return refused(refusal->second);
    goods->place = Place::deleted;
    ++done;
  }
  if (done == 0) return refused("商品不存在<br/>请刷新后再试");
  return ok_answer("{\"count\":" + std::to_string(done) + "}");
}

FakeAnswer share_page(FakeMarket& market, const MarketCall& call) {
  const std::string prefix = "/share/item/";
  auto& shelf = market.part<FakeShelfState>();
  const std::string id = call.request.path.substr(prefix.size());
  if (shelf.share_page_seen) shelf.share_page_seen(id);
  const FakeGoods* goods = shelf.find_goods(id);
  if (goods == nullptr || goods->place == Place::deleted) return error_answer(404);
  if (shelf.share_page_missing.count(id) > 0) return error_answer(500);
  return html_page("<html><head><meta charset=\"utf-8\"><title>" + goods->title +
                   "</title></head><body><ul class=\"item-data\"><li>销量 <span class=\"item-data-wrap\">" +
                   std::to_string(goods->sales) + "件</span></li><li>喜欢 <span class=\"item-data-wrap\">" +
                   std::to_string(goods->likes) + "人</span></li></ul></body></html>");
}

// The goods' main pictures on the picture host: a small JPEG of one colour per picture
// key, so that different keys look different in a grid.
FakeAnswer goods_picture(FakeMarket&, const MarketCall& call) {
  constexpr int kWidth = 160;
  constexpr int kHeight = 160;
  std::uint32_t hash = 2166136261u;
  for (const char c : call.request.path) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  picture::DecodedPicture decoded;
  decoded.allocate(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = decoded.row(y);
    for (int x = 0; x < kWidth; ++x) {
      const bool stripe = (x / 20 + y / 20) % 2 == 0;
      row[4 * x] = static_cast<std::uint8_t>((hash & 0xff) | (stripe ? 0x40 : 0));
      row[4 * x + 1] = static_cast<std::uint8_t>((hash >> 8) & 0xff);
      row[4 * x + 2] = static_cast<std::uint8_t>((hash >> 16) & 0xff);
      row[4 * x + 3] = 255;
    }
  }
  const picture::Bytes bytes = picture::encode_picture(decoded, 2, 85);
  FakeAnswer answer = text_answer(std::string(bytes.begin(), bytes.end()), "image/jpeg");
  return answer;
}

// ---- discount activities ----------------------------------------------------------------------

FakeAnswer activity_list(FakeMarket& market, const MarketCall& call) {
  if (!call.logged_in()) return not_logged_in();
  const auto& shelf = market.part<FakeShelfState>();
  if (shelf.discount_denied) return json_answer(backend_json(kCodeDenied, "无权限"));
  const std::string status = call.query_value("status");
  std::string list;
  std::size_t count = 0;
  for (const auto& activity : shelf.activities) {
    if (std::to_string(activity.status) != status) continue;
    if (!list.empty()) list += ",";
    list += "{\"id\":" + json_string(activity.id) + ",\"name\":" + json_string(activity.name) +
            ",\"discount\":" + json_string(activity.discount) + ",\"displayStartTime\":" +
            json_string(activity.start) + ",\"displayEndTime\":" + json_string(activity.end) +
            ",\"status\":" + std::to_string(activity.status) + ",\"itemCount\":" +
            std::to_string(activity.items.size()) + "}";
    ++count;
  }
  return ok_answer("{\"list\":[" + list + "],\"total\":" + std::to_string(count) + "}");
}

// Every item on sale, those of the activity marked selected; the list is what the seller
// sees, "solrItem" the search behind it, whose "docs" run empty after the last page.
FakeAnswer activity_items(FakeMarket& market, const MarketCall& call) {
  if (!call.logged_in()) return not_logged_in();
  auto& shelf = market.part<FakeShelfState>();
  const FakeDiscountActivity* activity = shelf.find_activity(call.query_value("proId"));
  if (activity == nullptr) return refused("活动不存在");
  const auto goods = shelf.goods_of("1");
  const int page = page_number(call);
  if (shelf.items_page_seen) shelf.items_page_seen(page);
  auto [first, last] = page_span(page, shelf.discount_page_size, goods.size());
  if (shelf.item_pages_end == FakeItemPagesEnd::endless && first == last && !goods.empty()) {
    first = 0;  // the same first page again and again
    last = std::min(goods.size(), shelf.discount_page_size);
  }
  std::string list;
  std::string docs;
  for (std::size_t i = first; i < last; ++i) {
    const FakeGoods& g = *goods[i];
    if (!list.empty()) list += ",";
    if (!docs.empty()) docs += ",";
    list += "{\"itemId\":" + json_string(g.item_id) + ",\"name\":" + json_string(g.title) +
            ",\"img\":" + json_string(g.image) + ",\"price\":\"99.00\",\"isSelected\":" +
            (activity->items.count(g.item_id) > 0 ? "true" : "false") + "}";
    docs += "{\"tradeItemId\":" + json_string(g.item_id) + "}";
  }
  const bool say_end = shelf.item_pages_end == FakeItemPagesEnd::docs_empty;
  std::string solr = "{\"total\":" + std::to_string(goods.size());
  if (!docs.empty() || say_end) solr += ",\"docs\":[" + docs + "]";
  return ok_answer("{\"list\":[" + list + "],\"solrItem\":" + solr + "}}");
}

FakeAnswer activity_change(FakeMarket& market, const MarketCall& call, bool add) {
  if (call.request.method != "POST") return error_answer(405);
  if (!call.logged_in()) return not_logged_in();
  auto& shelf = market.part<FakeShelfState>();
  FakeDiscountActivity* activity = shelf.find_activity(call.form_value("proId"));
  if (activity == nullptr) return refused("活动不存在");
  if (activity->status == 3) return refused("活动已结束");
  const auto ids = split_ids(call.form_value("itemIds"));
  if (ids.empty()) return refused("请选择商品");
  for (const auto& id : ids) {
    const FakeGoods* goods = shelf.find_goods(id);
    if (goods == nullptr || goods->place != Place::on_sale) return refused("商品不存在或未上架");
    if (const auto refusal = shelf.refusals.find(id); refusal != shelf.refusals.end()) return refused(refusal->second);
    if (add && activity->items.count(id) > 0) return refused("商品已参加该活动");
    if (!add && activity->items.count(id) == 0) return refused("商品未参加该活动");
  }
  for (const auto& id : ids) {
    if (add) {
      activity->items.insert(id);
    } else {
      activity->items.erase(id);
    }
  }
  return ok_answer("{\"proId\":" + json_string(activity->id) + "}");
}

}  // namespace

std::string fake_title_spelled(std::string_view title, FakeTitleSpelling spelling) {
  std::string out;
  switch (spelling) {
    case FakeTitleSpelling::as_saved: return std::string(title);
    case FakeTitleSpelling::padded: return "  " + std::string(title) + " \xA1\xA1";
    case FakeTitleSpelling::entities:
      // These bytes never stand inside a GBK character.
      for (const char c : title) {
        switch (c) {
          case '&': out += "&amp;"; break;
          case '<': out += "&lt;"; break;
          case '>': out += "&gt;"; break;
          case '"': out += "&quot;"; break;
          case '\'': out += "&#39;"; break;
          case ' ': out += "&nbsp;"; break;
          default: out += c;
        }
      }
      return out;
    case FakeTitleSpelling::blanks_folded: break;
  }
  bool blank = false;
  for (std::size_t i = 0; i < title.size();) {
    const auto c = static_cast<unsigned char>(title[i]);
    const std::size_t length = c >= 0x81 && i + 1 < title.size() ? 2 : 1;
    const std::string_view character = title.substr(i, length);
    i += length;
    if (character == " " || character == "\t" || character == "\xA1\xA1") {
      if (!blank) out += ' ';
      blank = true;
      continue;
    }
    blank = false;
    out += character;
  }
  return out;
}

FakeGoods fake_sample_goods(int n, Place place) {
  const std::string id = std::to_string(100000 + n);
  return {id, "样品商品" + std::to_string(n), "http://d01-res.shop.example/pic/_o/" + id + ".jpg", place, n * 3, n * 10};
}

FakeShelfState::FakeShelfState() {
  for (int n = 1; n <= 7; ++n) goods.push_back(fake_sample_goods(n, Place::on_sale));
  for (int n = 8; n <= 11; ++n) goods.push_back(fake_sample_goods(n, Place::warehouse));
  activities = {
      {"3001", "夏季限时折扣", "8.50", "2024-06-01 00:00:00", "2024-06-30 23:59:59", 2, {"100002"}},
      {"3002", "周末特惠", "9", "2024-06-08 00:00:00", "2024-06-09 23:59:59", 2, {}},
      {"3003", "秋装预热", "7.80", "2024-09-01 00:00:00", "2024-09-15 23:59:59", 1, {}},
      {"3000", "春季清仓", "6.00", "2024-03-01 00:00:00", "2024-03-31 23:59:59", 3, {}},
  };
}

std::string FakeShelfState::code_of(const std::string& item_id) const {
  const auto code = codes.find(item_id);
  return code == codes.end() ? std::string() : code->second;
}

FakeGoods* FakeShelfState::find_goods(std::string_view item_id) {
  const auto found = std::find_if(goods.begin(), goods.end(), [&](const FakeGoods& g) { return g.item_id == item_id; });
  return found == goods.end() ? nullptr : &*found;
}

FakeDiscountActivity* FakeShelfState::find_activity(std::string_view id) {
  const auto found =
      std::find_if(activities.begin(), activities.end(), [&](const FakeDiscountActivity& a) { return a.id == id; });
  return found == activities.end() ? nullptr : &*found;
}

std::vector<const FakeGoods*> FakeShelfState::goods_of(std::string_view type) const {
  std::vector<const FakeGoods*> found;
  for (const auto& g : goods) {
    if (g.place == Place::deleted) continue;
    if (type == "1" && g.place != Place::on_sale) continue;
    if (type == "2" && g.place != Place::warehouse) continue;
    found.push_back(&g);
  }
  return found;
}

void fake_goods_add_locked(FakeMarket& market, FakeGoods goods) {
  FakeShelfState& shelf = market.part<FakeShelfState>();
  if (shelf.lag_clock != nullptr && shelf.listing_lag.count() > 0) {
    shelf.shown_from[goods.item_id] = shelf.lag_clock->steady_now() + shelf.listing_lag;
  }
  shelf.goods.push_back(std::move(goods));
}

void install_shelf_routes(FakeMarket& market) {
  for (const char* action : {"onShelf", "offShelf", "delete"}) {
    const std::string name = action;
    market.route(MarketHost::backend, "/pcx/item/" + name,
                 [name](FakeMarket& m, const MarketCall& call) { return shelf_action(m, call, name); });
  }
  market.route(MarketHost::backend, "/pcx/item/list", goods_list);
  market.route(MarketHost::shop, "/goods/select_category/", shop_seller_page);
  market.route(MarketHost::shop, "/data/onsale/group_updnrm", shop_delete);
  market.route_prefix(MarketHost::main, "/share/item/", share_page);
  market.route_prefix(MarketHost::picture, "/pic/_o/", goods_picture);
  const std::string promotion = "/pc/shopadmin/promotion/discount/";
  market.route(MarketHost::backend, promotion + "list", activity_list);
  market.route(MarketHost::backend, promotion + "getProItems", activity_items);
  market.route(MarketHost::backend, promotion + "additem",
               [](FakeMarket& m, const MarketCall& call) { return activity_change(m, call, true); });
  market.route(MarketHost::backend, promotion + "cancelitem",
               [](FakeMarket& m, const MarketCall& call) { return activity_change(m, call, false); });
}

}  // namespace tavrilo::fakes
