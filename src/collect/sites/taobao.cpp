#include "collect/sites/taobao.h"

#include "web/text_routines.h"

// Non-ASCII bytes are written as escapes, with the text beside them (see the header).

namespace tavrilo::collect {
namespace {

constexpr std::string_view kColourWord = "\xD1\xD5\xC9\xAB";  // 颜色
constexpr std::string_view kSizeWord = "\xB3\xDF\xC2\xEB";    // 尺码
constexpr std::string_view kChoiceList = "<ul data-property=\"";
constexpr std::string_view kColourList = "<ul data-property=\"\xD1\xD5\xC9\xAB";  // …颜色
constexpr std::string_view kSizeList = "<ul data-property=\"\xB3\xDF\xC2\xEB";    // …尺码
constexpr std::string_view kSizeColourList = "<ul data-property=\"\xB3\xDF\xC2\xEB\xD1\xD5\xC9\xAB";  // …尺码颜色

SiteCuts make_taobao_page_cuts() {
  SiteCuts cuts;
  // One name for sizes and one for colours; then every choice list but the colour list
  // is named as a size list, so the first list that is not the colours is read as sizes.
  cuts.page_rewrites = {
      {"\xB3\xDF\xB4\xE7", kSizeWord},                  // 尺寸 → 尺码
      {"\xD6\xF7\xD2\xAA\xD1\xD5\xC9\xAB", kColourWord},  // 主要颜色 → 颜色
      {"\xD1\xD5\xC9\xAB\xB7\xD6\xC0\xE0", kColourWord},  // 颜色分类 → 颜色
      {kChoiceList, kSizeList},
      {kSizeColourList, kColourList},
  };
  cuts.title = {kTaobaoTitleLeft, kTaobaoTitleRight};
  cuts.price = {kTaobaoPriceLeft, "\""};

  // The main pictures: addresses without a scheme get "http:" (the quote goes with it).
  cuts.covers.block_left = {"auctionImages"};
  cuts.covers.block_right = "]";
  cuts.covers.rewrites = {{"\"//", "http://"}};
  cuts.covers.entry = {"http://", "\""};
  cuts.covers.entry_before = "http://";
  cuts.covers.how = EntryCut::between_all_extend;

  // One picture per colour, shown as a 30 x 30 background; the address without that
  // size suffix is the picture.
  cuts.colour_pictures.block_left = {"J_TSaleProp tb-img tb-clearfix", "J_TSaleProp tb-clearfix tb-img"};
  cuts.colour_pictures.block_right = "tb-amount";
  cuts.colour_pictures.block_requires = "background:url(";
  cuts.colour_pictures.rewrites = {{"background:url(//", "background:url(http://"}};
  cuts.colour_pictures.entry = {"background:url(", "_30x30"};

  cuts.colours.block_left = {kColourList};
  cuts.colours.block_right = "</ul>";
  cuts.colours.entry = {"<span>", "</span>"};
  cuts.sizes.block_left = {kSizeList};
  cuts.sizes.block_right = "</ul>";
  cuts.sizes.entry = {"<span>", "</span>"};

  // A property without a value gets the value "其他".
  cuts.properties.block_left = {"attributes-list"};
  cuts.properties.block_right = "</ul>";
  cuts.properties.clean_property = true;
  cuts.properties.rewrites = {{":</li>", ":\xC6\xE4\xCB\xFB</li>"}};  // :其他</li>
  cuts.properties.entry = {"\">", "</li>"};
  cuts.properties.dedupe = false;
  cuts.item_number_source = ItemNumberSource::property_block;
  cuts.item_number = {"\xBB\xF5\xBA\xC5:", "</li>"};  // 货号:
  return cuts;
}

// "http://" + the text between "http://" and the next `quote` of `piece`, after `from`
// became `to` in it.
std::string address_in(std::string piece, std::string_view from, std::string_view to, std::string_view quote) {
  piece = web::text_replace(piece, from, to);
  return "http://" + web::text_between(piece, "http://", quote);
}

}  // namespace

const SiteCuts& taobao_page_cuts() {
  static const SiteCuts cuts = make_taobao_page_cuts();
  return cuts;
}

std::string collect_taobao_item_id(std::string_view page) {
  return web::text_between(page, kTaobaoItemIdLeft, kTaobaoItemIdRight);
}

std::string collect_taobao_description_address(std::string_view page) {
  std::string address;
  if (page_holds(page, kTaobaoDescScript)) {
    address = address_in(web::text_between(page, kTaobaoDescScript, "\")"), "\"//", "\"http://", "\"");
  } else if (page_holds(page, kTaobaoDescApi)) {
    address = web::text_between(page, kTaobaoDescApi, "\"");
    if (address.find("http://") == std::string::npos && address.find("//") != std::string::npos) {
      address = web::text_replace(address, "//", "http://");
    }
  } else if (page_holds(page, kTaobaoDescProtocol)) {
    address = address_in(web::text_between(page, kTaobaoDescProtocol, "',"), "'//", "http://", "'");
  }
  return page_address_usable(address) ? address : std::string();
}

std::string taobao_discount_price_from_answer(std::string_view answer) {
  const std::string unescaped = web::json_unescape(answer);
  const std::string block = web::text_between(unescaped, "loginPromotion\"", "start\"");
  std::string price = web::text_between(block, "\"price\":\"", "\"");
  return price_value(price) > 0.0000001 ? price : std::string();
}

}  // namespace tavrilo::collect
