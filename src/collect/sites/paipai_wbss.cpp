/*
 * Builds two fixed cut tables, each made once on first use and then shared. It also provides
 * readers that the site hooks call for what the tables cannot cut. paipai_choice reads the choice
 * lists, while wbss_covers and wbss_description_pictures turn a page's relative picture addresses
 * into absolute ones on a given host. Every picture list these readers return is deduped and
 * passed through keep_page_addresses.
 */
#include "collect/sites/paipai_wbss.h"

#include "web/text_routines.h"

// Non-ASCII bytes are written as GBK escapes, with the text beside them.

namespace tavrilo::collect {
namespace {

void dedupe(TextList& list) {
  std::size_t count = 0;
  web::text_array_dedupe(list, count);
}

SiteCuts make_paipai_cuts() {
  SiteCuts cuts;
  // Variant choice names are rewritten before any cut, onto the names the later cuts look for.
  cuts.page_rewrites = {
      {"\xB3\xDF\xB4\xE7", "\xB3\xDF\xC2\xEB"},
      {"\xD6\xF7\xD2\xAA\xD1\xD5\xC9\xAB", "\xD1\xD5\xC9\xAB"},
      {"\xD1\xD5\xC9\xAB\xB7\xD6\xC0\xE0", "\xD1\xD5\xC9\xAB"}};  // 尺寸 尺码 主要颜色 颜色 颜色分类 颜色
  cuts.title = {"commodityTitle:\"", "\""};
  cuts.price = {"commodityPrice:\"", "\""};
  cuts.item_number_source = ItemNumberSource::page;
  // The item number is cut from the page text itself, between its label and the span end.
  cuts.item_number = {"\xC9\xCC\xBC\xD2\xB1\xE0\xC2\xEB\xA3\xBA</em><span>", "</span>"};  // 商家编码：</em><span>
  // The list ends in "],"; with "," put after it the last address ends like the others.
  cuts.covers.block_left = {"picList:"};
  cuts.covers.block_right = "],";
  cuts.covers.block_suffix = ",";
  cuts.covers.entry = {"\"", "\","};
  // Description pictures are the src addresses between the description marker and its closing
  // comment.
  cuts.description.block_left = {"pp_description"};
  cuts.description.block_right = "\xB1\xD5\xBA\xCF-->";  // 闭合-->
  cuts.description.entry = {"src=\"", "\""};
  cuts.properties.block_left = {"pp_attributes"};
  cuts.properties.block_right = "</ul>";
  cuts.properties.clean_property = true;
  // Removing the tags between name and value turns "<em>A</em><span>B</span>" into
  // "<em>AB</span>", so one entry holds the name and value together; repeated properties are kept.
  cuts.properties.rewrites = {{"</em><span>", ""}};
  cuts.properties.entry = {"<em>", "</span>"};
  cuts.properties.dedupe = false;
  return cuts;
}

SiteCuts make_wbss_cuts() {
  SiteCuts cuts;
  cuts.title = {"<title>", "_\xCE\xD2\xB1\xBE\xCA\xB1\xC9\xD0"};         // _我本时尚
  cuts.price = {"\xA3\xA4<span style=\"font-size:16px;\">", "</span>"};  // ￥<span style="font-size:16px;">
  cuts.second_price = {"<span class='jiage_font_1'>", "</span>"};
  // Colours and sizes are searched over the whole page, with no enclosing block.
  cuts.colours.whole_page = true;
  cuts.colours.entry = {"name='yanse' value='", "'"};
  cuts.sizes.whole_page = true;
  cuts.sizes.entry = {"<td width=\"20%\" style=\"font-size:16px;\">", "</td>"};
  // The pages have no property table.
  cuts.properties_when_none = "\xCE\xDE:\xCE\xDE";  // 无:无
  cuts.item_number_source = ItemNumberSource::page;
  cuts.item_number = {"\xC9\xCC\xC6\xB7\xB1\xE0\xBA\xC5\xA3\xBA&nbsp;", "<input"};  // 商品编号：&nbsp;
  return cuts;
}

TextList wbss_pictures(std::string_view page, std::string_view left, std::string_view right,
                       std::string_view entry_left, const std::string& prefix) {
  TextList pictures;
  web::BetweenAllExtendOptions options;
  options.before = prefix;
  web::text_between_all_extend(web::text_between(page, left, right), entry_left, "\"", pictures, options);
  dedupe(pictures);
  keep_page_addresses(pictures);
  return pictures;
}

}  // namespace

const SiteCuts& paipai_page_cuts() {
  static const SiteCuts cuts = make_paipai_cuts();
  return cuts;
}

const SiteCuts& wbss_page_cuts() {
  static const SiteCuts cuts = make_wbss_cuts();
  return cuts;
}

PaipaiChoice paipai_choice(std::string_view page) {
  PaipaiChoice choice;
  TextList lists;
  // Each pp_prop_attr block up to its list end is one choice list, in page order; a page without
  // such blocks leaves all three lists empty.
  web::text_between_all(page, "pp_prop_attr\">", "</dl>", lists);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (i == 0) {
      web::text_between_all(lists[i], "attrValue=\"", "\"", choice.colours);
      web::text_between_all(lists[i], "info-img=\"", "\"", choice.colour_pictures);
    } else {
      // Each further list replaces the sizes of the one before.
      web::text_between_all(lists[i], "attrValue=\"", "\"", choice.sizes);
    }
  }
  dedupe(choice.colours);
  dedupe(choice.sizes);
  dedupe(choice.colour_pictures);
  // Only the pictures go through keep_page_addresses, because colour and size names are plain
  // text.
  keep_page_addresses(choice.colour_pictures);
  return choice;
}

TextList wbss_covers(std::string_view page, std::string_view host) {
  return wbss_pictures(page, "\xD7\xF3\xCD\xBC\xBF\xAA\xCA\xBC-->", "\xD7\xF3\xCD\xBC\xBD\xE1\xCA\xF8-->",
                       "<img src=\"upfile", "http://" + std::string(host) + "/upfile");  // 左图开始--> 左图结束-->
}

TextList wbss_description_pictures(std::string_view page, std::string_view host) {
  return wbss_pictures(page, "proc_about_font_1", "</table>", "src=\"../", "http://" + std::string(host) + "/");
}

}  // namespace tavrilo::collect
