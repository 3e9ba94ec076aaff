// The publishing routes of the fake marketplace: picture upload and item save.

#include "fakes/fake_market_publish.h"

#include "fakes/fake_market_shelf.h"
#include "picture/market_picture_rules.h"
#include "picture/picture_codec.h"
#include "platform/codepage.h"

namespace tavrilo::fakes {
namespace {

// The status code that every successful answer of the upload and save routes carries.
constexpr int kCodeOk = 1001;

// Code 4001 means no session; upload, save and upload_not_logged_in_answer all answer so.
FakeAnswer not_logged_in() { return json_answer(backend_json(4001, "未登录")); }

// Lowers ASCII letters only and maps each byte to one byte, so the copy keeps the length of its
// input and indexes found in it hold for the original; GBK or UTF-8 bytes pass unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Chooses by the first bytes alone, and anything that is not PNG, GIF or BMP counts as JPEG; both
// the stored path and the served content type come from it.
std::string extension_of(std::string_view bytes) {
  if (starts_with(bytes, "\x89PNG")) return ".png";
  if (starts_with(bytes, "GIF8")) return ".gif";
  if (starts_with(bytes, "BM")) return ".bmp";
  return ".jpg";
}

// The one file part of a multipart body, read as the bytes arrived: the part's headers and
// content, or nothing when the framing is broken. The closing delimiter may end the body
// with or without a line end.
struct FilePart {
  std::string headers;
  std::string content;
};

// Example: for a body "--XY\r\nH\r\n\r\nDATA\r\n--XY--", the opening delimiter is at 0 and
// followed by a line end, the headers are "H", the closing "\r\n--XY--" ends the body, and the
// content is "DATA".
std::optional<FilePart> file_part(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  const std::size_t open = body.find(delimiter);
  if (open == std::string_view::npos) return std::nullopt;
  // Only a line end may stand before the first delimiter.
  if (open != 0 && body.substr(0, open) != "\r\n") return std::nullopt;
  std::size_t at = open + delimiter.size();
  if (body.substr(at, 2) != "\r\n") return std::nullopt;
  at += 2;
  const std::size_t header_end = body.find("\r\n\r\n", at);
  if (header_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = body;
  // One trailing line end is dropped, so a body that ends after "--" and one that ends after a
  // line end both meet the same closing test.
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "\r\n") rest.remove_suffix(2);
  const std::string closing = "\r\n" + delimiter + "--";
  if (rest.size() < closing.size() || rest.substr(rest.size() - closing.size()) != closing) return std::nullopt;
  const std::size_t content_at = header_end + 4;
  const std::size_t content_end = rest.size() - closing.size();
  // Headers that run into the closing delimiter would make the content's length negative, so such
  // a body is refused here.
  if (content_end < content_at) return std::nullopt;
  FilePart part;
  part.headers = std::string(body.substr(at, header_end - at));
  part.content = std::string(body.substr(content_at, content_end - content_at));
  // A second part would show its delimiter inside what was taken as the content.
  if (part.content.find("\r\n" + delimiter) != std::string::npos) return std::nullopt;
  return part;
}

// The checks run in a fixed order (method, session, appKey, multipart type, a part named image, a
// readable size), and each one answers with the back-end's own code; nothing is kept unless all of
// them pass.
FakeAnswer upload(FakeMarket& market, const MarketCall& call) {
  if (call.request.method != "POST") return error_answer(405);
  if (!call.logged_in()) return not_logged_in();
  if (call.query_value("appKey").empty()) return json_answer(backend_json(4002, "参数错误"));
  const std::string type = call.request.header("Content-Type");
  // The search runs on a lowered copy, but the index is applied to the original text; lower keeps
  // lengths, so the boundary keeps its case.
  const std::size_t boundary_at = lower(type).find("boundary=");
  if (lower(type).find("multipart/form-data") == std::string::npos || boundary_at == std::string::npos) {
    return json_answer(backend_json(4002, "参数错误"));
  }
  // The 9 skips the text "boundary=", and everything after it is taken as the boundary.
  const auto part = file_part(call.request.body, std::string_view(type).substr(boundary_at + 9));
  if (!part || part->headers.find("name=\"image\"") == std::string::npos) {
    return json_answer(backend_json(4002, "参数错误"));
  }
  const picture::Bytes bytes(part->content.begin(), part->content.end());
  const picture::PictureSize size = picture::picture_size(bytes);
  // A part whose width or height is not positive is answered with 4010 and never stored.
  if (size.width <= 0 || size.height <= 0) return json_answer(backend_json(4010, "图片格式错误"));

  FakePublishState& state = market.part<FakePublishState>();
  FakeUploadedPicture picture;
  // Example: the first upload of a 400x300 PNG gets "/p1/161226/1_400x300.png"; next_picture then
  // moves to 2, so each path in one state is distinct.
  picture.path = std::string(kUploadedPicturePrefix) + "161226/" + std::to_string(state.next_picture++) + "_" +
                 std::to_string(size.width) + "x" + std::to_string(size.height) + extension_of(part->content);
  picture.bytes = part->content;
  picture.width = size.width;
  picture.height = size.height;
  state.pictures.push_back(picture);
  // The path given here is the only one that save accepts for this picture.
  const std::string result = "{\"path\":" + json_string(picture.path) + ",\"width\":" + std::to_string(size.width) +
                             ",\"height\":" + std::to_string(size.height) + "}";
  return json_answer(backend_json(kCodeOk, "正常", result));
}

// Every picture path the item names.
std::vector<std::string> picture_paths(const JsonValue& item) {
  // A missing path, or an image entry that is not a string, adds an empty path; every uploaded
  // path starts with kUploadedPicturePrefix, so save refuses such an item with 4011.
  std::vector<std::string> paths;
  if (const JsonValue* covers = item.find("coverImages"); covers && covers->is_array()) {
    for (const JsonValue& cover : covers->items) paths.push_back(cover.string_at("path"));
  }
  if (const JsonValue* skus = item.find("skus"); skus && skus->is_array()) {
    for (const JsonValue& sku : skus->items) paths.push_back(sku.string_at("path"));
  }
  if (const JsonValue* details = item.find("details"); details && details->is_object()) {
    for (const auto& [key, group] : details->members) {
      const JsonValue* images = group.find("images");
      if (!images || !images->is_array()) continue;
      for (const JsonValue& image : images->items) paths.push_back(image.is_string() ? image.text : std::string());
    }
  }
  return paths;
}

// A saved item joins the shop's goods; every save sets where it is (sale type 1 on sale,
// else the warehouse) and its title and first cover, as the back-end's item manager shows.
// The goods list names a picture by its whole address on the picture server, as it does
// for every item, not by the bare path the item was saved with: the shop windows fetch
// what the list gives.
void shop_goods_update(FakeMarket& market, const FakeSavedItem& saved, const JsonValue& item) {
  // Title and code are turned from UTF-8 into GBK, since the shelf keeps and searches its text in
  // GBK.
  const FakeGoods::Place place = saved.on_sale ? FakeGoods::Place::on_sale : FakeGoods::Place::warehouse;
  const std::string title = platform::utf8_to_gbk(item.string_at("title"));
  const std::string code = platform::utf8_to_gbk(item.string_at("code"));
  std::string image;
  if (const JsonValue* covers = item.find("coverImages"); covers && covers->is_array() && !covers->items.empty()) {
    // With no cover the image stays empty, and uploaded_picture_address also gives empty for an
    // empty path.
    image = uploaded_picture_address(covers->items.front().string_at("path"));
  }
  // A saved item that is already listed is changed in place and keeps its sales and likes; only a
  // new item goes through fake_goods_add_locked, which may hold it back by the shelf's listing
  // lag.
  if (FakeGoods* goods = market.part<FakeShelfState>().find_goods(saved.item_id)) {
    goods->place = place;
    goods->title = title;
    goods->image = image;
    market.part<FakeShelfState>().codes[saved.item_id] = code;
    return;
  }
  FakeGoods goods;
  goods.item_id = saved.item_id;
  goods.title = title;
  goods.image = image;
  goods.place = place;
  market.part<FakeShelfState>().codes[saved.item_id] = code;
  fake_goods_add_locked(market, std::move(goods));
}

// An uploaded picture on the picture server, under the path its upload gave it.
FakeAnswer uploaded_picture(FakeMarket& market, const MarketCall& call) {
  // route_prefix sends every path under the prefix here, so a path that no upload gave answers
  // 404.
  const FakeUploadedPicture* picture = market.part<FakePublishState>().picture(call.request.path);
  if (picture == nullptr) return error_answer(404);
  const std::string extension = extension_of(picture->bytes).substr(1);
  // The type comes from the stored bytes, so "jpg" is served as "image/jpeg".
  return text_answer(picture->bytes, "image/" + (extension == "jpg" ? std::string("jpeg") : extension));
}

// The stand-in colour picture on the picture host, a portrait JPEG as the real one is.
FakeAnswer stand_in_colour_picture(FakeMarket&, const MarketCall&) {
  // A fixed gradient: the second channel follows the row and the third the column (each cut to 8
  // bits by the cast), and the last channel is 255.
  picture::DecodedPicture decoded;
  decoded.allocate(kStandInColourWidth, kStandInColourHeight);
  for (int y = 0; y < kStandInColourHeight; ++y) {
    std::uint8_t* row = decoded.row(y);
    for (int x = 0; x < kStandInColourWidth; ++x) {
      row[4 * x] = 200;
      row[4 * x + 1] = static_cast<std::uint8_t>(y);
      row[4 * x + 2] = static_cast<std::uint8_t>(x);
      row[4 * x + 3] = 255;
    }
  }
  const picture::Bytes bytes = picture::encode_picture(decoded, 2, 90);
  return text_answer(std::string(bytes.begin(), bytes.end()), "image/jpeg");
}

// Save order: method, session, a JSON object sent as text/plain, a known cid, no forbidden word,
// only uploaded pictures, and a known or empty itemId; only the third check records the body in
// refused_bodies.
FakeAnswer save(FakeMarket& market, const MarketCall& call) {
  if (call.request.method != "POST") return error_answer(405);
  if (!call.logged_in()) return not_logged_in();
  FakePublishState& state = market.part<FakePublishState>();
  auto parsed = json_parse(call.request.body);
  // find(...) != 0 means that the Content-Type must begin with text/plain; parameters after it are
  // allowed.
  if (!parsed || !parsed->is_object() || lower(call.request.header("Content-Type")).find("text/plain") != 0) {
    state.refused_bodies.push_back(call.request.body);
    return json_answer(backend_json(4000, "请求数据出错"));
  }
  const JsonValue& item = *parsed;
  const std::string cid = item.string_at("cid");
  if (cid.empty() || find_category(market.state().category_tree, cid) == nullptr) {
    return json_answer(backend_json(4004, "类目不存在"));
  }
  const std::string title = item.string_at("title");
  for (const std::string& word : state.forbidden_words) {
    // Words and title are both compared as UTF-8, and only the message quotes the word in GBK.
    if (title.find(word) != std::string::npos) {
      return json_answer(backend_json(4003, "标题存在违禁词：" + platform::utf8_to_gbk(word)));
    }
  }
  for (const std::string& path : picture_paths(item)) {
    if (state.picture(path) == nullptr) return json_answer(backend_json(4011, "图片地址无效"));
  }
  std::string id = item.string_at("itemId");
  // An itemId that no save issued is refused; an empty one makes a new item, and the first one
  // gets "880001".
  if (!id.empty() && state.items.count(id) == 0) return json_answer(backend_json(4012, "商品不存在"));
  if (id.empty()) id = std::to_string(state.next_item++);
  FakeSavedItem& saved = state.items[id];
  saved.item_id = id;
  saved.cid = cid;
  saved.body = call.request.body;
  saved.json = item;
  // Body and json hold the latest save only, while cids keeps one entry for each save.
  saved.cids.push_back(cid);
  const JsonValue* sale = item.find("saleType");
  // A missing saleType, or any id other than "1", puts the item in the warehouse.
  saved.on_sale = sale && sale->string_at("id") == "1";
  // The shelf is updated before the injected faults, so a save answered with 502 or late is still
  // made and listed.
  shop_goods_update(market, saved, item);
  if (state.bad_gateway_saves > 0) {
    --state.bad_gateway_saves;
    FakeAnswer page = text_answer("<html><body><h1>502 Bad Gateway</h1></body></html>");
    page.status = 502;
    return page;
  }
  FakeAnswer answer = json_answer(backend_json(kCodeOk, "保存成功", json_string(id)));
  if (state.late_saves > 0) {
    --state.late_saves;
    answer.delay = state.late_delay;
  }
  return answer;
}

}  // namespace

// Linear search by exact path; the pointer stays valid only until pictures grows.
const FakeUploadedPicture* FakePublishState::picture(std::string_view path) const {
  for (const FakeUploadedPicture& p : pictures) {
    if (p.path == path) return &p;
  }
  return nullptr;
}

void install_publish_routes(FakeMarket& market) {
  market.route(MarketHost::media, std::string(kUploadPath), upload);
  market.route(MarketHost::backend, std::string(kSavePath), save);
  market.route(MarketHost::picture, std::string(kStandInColourPath), stand_in_colour_picture);
  market.route_prefix(MarketHost::picture, std::string(kUploadedPicturePrefix), uploaded_picture);
}

std::string uploaded_picture_address(std::string_view path) {
  if (path.empty()) return {};
  return "http://" + FakeMarket::host_name(MarketHost::picture) + std::string(path);
}

std::string stand_in_colour_address() {
  return "http://" + FakeMarket::host_name(MarketHost::picture) + std::string(kStandInColourPath);
}

FakeAnswer upload_retry_answer() { return json_answer(backend_json(5001, "图片上传失败，请重试")); }

FakeAnswer upload_not_logged_in_answer() { return not_logged_in(); }

// Unlike save, this takes the word already in GBK and converts nothing.
FakeAnswer save_forbidden_answer(std::string_view gbk_word) {
  return json_answer(backend_json(4003, "标题存在违禁词：" + std::string(gbk_word)));
}

// Each reason becomes a JSON string in one array, so {"a","b"} gives ["a","b"] under code 4005.
FakeAnswer save_failure_list_answer(const std::vector<std::string>& gbk_reasons) {
  std::string result = "[";
  for (std::size_t i = 0; i < gbk_reasons.size(); ++i) {
    if (i > 0) result += ',';
    result += json_string(gbk_reasons[i]);
  }
  result += "]";
  return json_answer(backend_json(4005, "商品信息提交失败", result));
}

// A success with no result, so no item id comes back to the program.
FakeAnswer save_without_id_answer() { return json_answer(backend_json(kCodeOk, "保存成功")); }

}  // namespace tavrilo::fakes
