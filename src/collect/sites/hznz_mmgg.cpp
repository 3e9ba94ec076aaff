/*
 * Builds the static SiteCuts tables of two UTF-8 item sites, and reads one site's properties,
 * which sit inside its description block. Most list cuts use between_all_extend. The anchors
 * helper gives colours and sizes the anchor-text entry, with each block bounded by the next choice
 * marker. hznz_properties reuses the description markers, so it reads from the same block as the
 * table's description cut.
 */
#include "collect/sites/hznz_mmgg.h"

#include "web/text_routines.h"

// Non-ASCII bytes are written as GBK escapes, with the text beside them.

namespace tavrilo::collect {
namespace {

// Shared by the description cut and by hznz_properties, so both read the same stretch of the page.
constexpr std::string_view kHznzDescriptionLeft = "detail rrng1_detail";
constexpr std::string_view kHznzDescriptionRight = "detail rrng2_detail";

void anchors(ListCut& cut, std::string_view left, std::string_view right) {
  cut.block_left = {left};
  cut.block_right = right;
  cut.entry = {"\">", "</a>"};
  cut.how = EntryCut::between_all_extend;
}

SiteCuts make_hznz_cuts() {
  SiteCuts cuts;
  cuts.title = {"<title>", "_\xBA\xBC\xD6\xDD\xC5\xAE\xD7\xB0\xCD\xF8</title>"};          // _杭州女装网</title>
  cuts.price = {"\xD4\xE2\xB5\xBD\xB3\xA7\xBC\xD2\xCD\xB6\xCB\xDF\"><span>", "</span>"};  // 遭到厂家投诉"><span>
  cuts.second_price = {"productShopPrice\">", "</label>"};
  // The gallery's marker ends in a carriage return.
  cuts.covers.block_left = {"<div class=\"gallery\">\r"};
  cuts.covers.block_right = "</div>";
  cuts.covers.entry = {"id='", "'>"};
  cuts.covers.how = EntryCut::between_all_extend;
  cuts.description.block_left = {kHznzDescriptionLeft};
  cuts.description.block_right = kHznzDescriptionRight;
  cuts.description.entry = {"original=\"", "\""};
  cuts.description.how = EntryCut::between_all_extend;
  // The size marker closes the colour block and then opens the size block, which runs up to the
  // quantity marker.
  anchors(cuts.colours, ">\xD1\xA1\xD4\xF1\xD1\xD5\xC9\xAB",
          ">\xD1\xA1\xD4\xF1\xB3\xDF\xC2\xEB");  // >选择颜色 >选择尺码
  anchors(cuts.sizes, ">\xD1\xA1\xD4\xF1\xB3\xDF\xC2\xEB", ">\xB9\xBA\xC2\xF2\xCA\xFD\xC1\xBF");  // >选择尺码 >购买数量
  cuts.item_number_source = ItemNumberSource::page;
  // The item number is read from the page's productCoodsNo label, not from the title.
  cuts.item_number = {"productCoodsNo\">", "</label>"};
  return cuts;
}

SiteCuts make_mmgg_cuts() {
  SiteCuts cuts;
  cuts.title = {"<h1>", "</h1>"};
  cuts.price = {"r_piceData\">\xA3\xA4", "\""};  // r_piceData">￥
  cuts.covers.block_left = {"class=\"box_input_img\""};
  cuts.covers.block_right = "</ul>";
  cuts.covers.entry = {"src=\"", "\""};
  cuts.covers.how = EntryCut::between_all_extend;
  cuts.description.block_left = {"\"prdouct_info prdouct_select"};
  cuts.description.block_right = "down_info down_select";
  cuts.description.entry = {"data-url=\"", "\""};
  cuts.sizes.block_left = {"\xB3\xDF\xC2\xEB\xA3\xBA</div>"};  // 尺码：</div>
  cuts.sizes.block_right = "</div>";
  cuts.sizes.entry = {"<span>", "</span>"};
  cuts.colours.block_left = {"\xD1\xD5\xC9\xAB\xB7\xD6\xC0\xE0\xA3\xBA</div>"};  // 颜色分类：</div>
  cuts.colours.block_right = "</div>";
  cuts.colours.entry = {"<span>", "</span>"};
  // This site takes the item number from the title instead.
  cuts.item_number_source = ItemNumberSource::title;
  cuts.properties.block_left = {"\"propsul"};
  cuts.properties.block_right = "</div>";
  // Every space is removed by this rewrite; for example, "A : B" becomes "A:B".
  cuts.properties.rewrites = {{" ", ""}};
  cuts.properties.clean_property = true;
  cuts.properties.clean_property_last = true;
  cuts.properties.entry = {"<li>", "</li>"};
  cuts.properties.how = EntryCut::between_all_extend;
  // With dedupe off, repeated property entries are kept.
  cuts.properties.dedupe = false;
  return cuts;
}

}  // namespace

const SiteCuts& hznz_page_cuts() {
  static const SiteCuts cuts = make_hznz_cuts();
  return cuts;
}

const SiteCuts& mmgg_page_cuts() {
  static const SiteCuts cuts = make_mmgg_cuts();
  return cuts;
}

TextList hznz_properties(std::string_view page) {
  // The text is narrowed first to the description block and then to the props div inside it, so a
  // props div anywhere else on the page is not read.
  const std::string description = web::text_between(page, kHznzDescriptionLeft, kHznzDescriptionRight);
  std::string block = web::text_between(description, "<div id='props'>", "</div>");
  // Removing "</span>" lets each entry run from "<span>" to "</li>", taking label and value
  // together. For example, "<li><span>A:</span>B</li>" yields "A:B", before text_clean_property is
  // applied.
  block = text_clean_property(web::text_replace(block, "</span>", ""));
  TextList properties;
  web::text_between_all_extend(block, "<span>", "</li>", properties);
  return properties;
}

}  // namespace tavrilo::collect
