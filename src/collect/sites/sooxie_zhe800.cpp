/*
 * Builds the two sites' fixed cut tables, each made once on first use, and the readers the sooxie
 * page hook uses. These readers take the title, the shop name and the item id that address the
 * shop's handler, and cut the covers and properties from the handler's answers. The shop name and
 * the item id are checked against narrow character sets, and one that fails gives empty text.
 */
#include "collect/sites/sooxie_zhe800.h"

#include <algorithm>

#include "web/text_routines.h"

// Non-ASCII bytes are written as GBK escapes, with the text beside them.

namespace tavrilo::collect {
namespace {

// Points a list cut at the anchor texts of one ul list: each entry runs from a tag's closing ">"
// to "</a>".
void anchors(ListCut& cut, std::string_view left) {
  cut.block_left = {left};
  cut.block_right = "</ul>";
  cut.entry = {"\">", "</a>"};
  cut.how = EntryCut::between_all_extend;
}

SiteCuts make_sooxie_cuts() {
  SiteCuts cuts;
  cuts.title = {"<title>", "</title>"};
  cuts.price = {"\xA3\xA4</font><em>", "</em>"};                                       // ￥</font><em>
  // Description pictures are the data-url addresses between the details heading and the page foot.
  cuts.description.block_left = {"\xC9\xCC\xC6\xB7\xCF\xEA\xCF\xB8\xD0\xC5\xCF\xA2"};  // 商品详细信息
  cuts.description.block_right = "\"foot\"";
  cuts.description.entry = {"data-url=\"", "\""};
  cuts.description.how = EntryCut::between_all_extend;
  anchors(cuts.colours, "<ul id=\"color\"");
  anchors(cuts.sizes, "<ul id=\"size\"");
  cuts.item_number_source = ItemNumberSource::page;
  cuts.item_number = {"\xBB\xF5 \xBA\xC5\xA3\xBA</b><strong>", "</strong>"};  // 货 号：</b><strong>
  return cuts;
}

// Points a list cut at the title attributes within one list, up to its </ul>.
void titles(ListCut& cut, std::string_view left) {
  cut.block_left = {left};
  cut.block_right = "</ul>";
  cut.entry = {"title=\"", "\""};
}

SiteCuts make_zhe800_cuts() {
  SiteCuts cuts;
  cuts.title = {"<h1>", "</h1>"};
  cuts.price = {"js_org_price\">&yen;<i>", "</i>"};
  cuts.second_price = {"minprice=\"", "\""};
  cuts.covers.block_left = {"<li class='cur'>"};
  cuts.covers.block_right = "</ul>";
  // Cover addresses have "400x." swapped for "750x." before the entries are cut.
  cuts.covers.rewrites = {{"400x.", "750x."}};
  cuts.covers.entry = {"bigimage-data=\"", "\""};
  cuts.covers.how = EntryCut::between_all_extend;
  cuts.description.block_left = {"js_detail_div\">"};
  cuts.description.block_right = "shouhoubaoz red_tit";
  cuts.description.entry = {"data-original=\"", "\""};
  titles(cuts.colours, "<dl class=\"color clear\">");
  cuts.colours.rewrites = {{"33x33.", "750x."}};
  // The colour pictures copy the colour cut, its block and its "750x." rewrite included, and
  // differ only in taking the url(...) addresses.
  cuts.colour_pictures = cuts.colours;
  cuts.colour_pictures.entry = {"url(", ")"};
  titles(cuts.sizes, "<dl class=\"size clear\">");
  titles(cuts.properties, "\xC9\xCC\xC6\xB7\xB2\xCE\xCA\xFD</span>");  // 商品参数</span>
  cuts.properties.clean_property = true;
  cuts.properties.dedupe = false;
  return cuts;
}

}  // namespace

const SiteCuts& sooxie_page_cuts() {
  static const SiteCuts cuts = make_sooxie_cuts();
  return cuts;
}

const SiteCuts& zhe800_page_cuts() {
  static const SiteCuts cuts = make_zhe800_cuts();
  return cuts;
}

std::string sooxie_title(std::string_view page) {
  const std::string title = web::text_remove_line_breaks(web::text_between(page, "<title>", "</title>"));
  return text_clean_file_name(web::text_replace(title, "\t", ""));
}

bool sooxie_shop_usable(std::string_view shop) {
  // Allows at most 63 characters (the longest DNS label), made only of letters, digits and "-";
  // empty fails. Example: "abc-1" passes, and "a.b" fails on the dot.
  return !shop.empty() && shop.size() <= 63 && std::all_of(shop.begin(), shop.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

std::string sooxie_shop(std::string_view page) {
  std::string shop = web::text_between(page, "var shangjia = \"", "\";");
  return sooxie_shop_usable(shop) ? shop : std::string();
}

std::string sooxie_item_id(std::string_view page) {
  // The first id:'…' on the page is taken.
  std::string id = web::text_between(page, "id:'", "'");
  return page_id_usable(id, IdCharacters::word) ? id : std::string();
}

TextList sooxie_covers(std::string_view answer) {
  TextList covers;
  std::size_t count = 0;
  web::text_between_all_extend(answer, "bimg='", "'", covers);
  web::text_array_dedupe(covers, count);
  keep_page_addresses(covers);
  return covers;
}

TextList sooxie_properties(std::string_view answer) {
  TextList properties;
  // The answer is property-cleaned first, then each property runs from "'>" to "</li>"; repeats
  // are kept.
  web::text_between_all_extend(text_clean_property(answer), "'>", "</li>", properties);
  return properties;
}

}  // namespace tavrilo::collect
