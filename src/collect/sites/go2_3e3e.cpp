/*
 * Builds the static SiteCuts tables of GO2 and 3e3e, along with small text readers that the site
 * tables' hooks call. Shared helpers fill a ListCut with markers and rewrites for the property
 * box, for the small-picture strip (where "_220" becomes "_750"), and for the description block.
 * In that block "<img src" is rewritten to "data-url", so one entry marker reads both forms. Each
 * table is built once on first use and then returned by reference. The 3e3e readers cover what the
 * tables do not: the title, colours from an attribute, the service path, and the service's JSON
 * answer.
 */
#include "collect/sites/go2_3e3e.h"

#include "collect/sites/choice_text.h"
#include "collect/source_domains.h"
#include "web/text_routines.h"

// Non-ASCII bytes are written as GBK escapes, with the text beside them.

namespace tavrilo::collect {
namespace {

void property_box(SiteCuts& cuts) {
  cuts.properties.block_left = {"<div id=\"propshowbox\">"};
  cuts.properties.block_right = "</div>";
  cuts.properties.clean_property = true;
  cuts.properties.rewrites = {{"\">", ""}};
  cuts.properties.entry = {"<li title='", "'"};
  cuts.properties.dedupe = false;
}

void small_pictures(ListCut& cut, std::string_view left) {
  cut.block_left = {left};
  cut.block_right = "</div>";
  cut.rewrites = {{"_220", "_750"}};
  cut.entry = {"src=\"", "\""};
}

void description(ListCut& cut, std::string_view left, std::string_view right) {
  cut.block_left = {left};
  cut.block_right = right;
  // After this rewrite, both plain images and lazy images carry "data-url=\"", so the single entry
  // marker below finds both.
  cut.rewrites = {{"<img src=\"", "data-url=\""}};
  cut.entry = {"data-url=\"", "\""};
}

SiteCuts make_go2_cuts() {
  SiteCuts cuts;
  // The title runs from "<title>" to its first "-", and the item number is then taken from the
  // page title.
  cuts.title = {"<title>", "-"};
  cuts.item_number_source = ItemNumberSource::page_title;
  small_pictures(cuts.covers, "\"small-img-list");
  property_box(cuts);
  // "properties-box" is also the start of "properties-box-c": the first box of the page
  // is read as the sizes, as the site's markup has it.
  cuts.sizes.block_left = {"\"properties-box"};
  cuts.sizes.block_right = "</ul>";
  cuts.sizes.entry = {">", "</li>"};
  // With dedupe off, repeated sizes stay in page order.
  cuts.sizes.dedupe = false;
  cuts.colours.block_left = {"\"properties-box-c"};
  cuts.colours.block_right = "</ul>";
  cuts.colours.entry = {">", "</li>"};
  cuts.colours.dedupe = false;
  description(cuts.description, "product-details-content", "\"download-box\"");
  return cuts;
}

SiteCuts make_3e3e_cuts() {
  SiteCuts cuts;
  cuts.title = {"<span>\xC9\xCC\xBC\xD2\xB1\xE0\xC2\xEB\xA3\xBA", "</span>"};  // <span>商家编码：
  small_pictures(cuts.covers, "\"smallimg");
  property_box(cuts);
  description(cuts.description, "productmemo", "</div>");
  return cuts;
}

}  // namespace

const SiteCuts& go2_page_cuts() {
  static const SiteCuts cuts = make_go2_cuts();
  return cuts;
}

const SiteCuts& e3e3_page_cuts() {
  static const SiteCuts cuts = make_3e3e_cuts();
  return cuts;
}

std::string go2_rewrite_address(std::string_view address) {
  // Only a "plus." host in front of the GO2 domain is replaced; any other address passes through
  // unchanged.
  return web::text_replace(address, "plus." + std::string(domains::kGo2), "www." + std::string(domains::kGo2));
}

std::string go2_price(std::string_view page) {
  return collected_price_text(
      web::text_replace(web::text_between(page, "\xB9\xA9\xBB\xF5\xBC\xDB</span><strong>", "</strong>"), "<i>",
                        ""));  // 供货价</span><strong>
}

std::string e3e3_title(std::string_view page) {
  return text_clean_file_name(
      web::text_replace(web::text_between(page, "<span>\xC9\xCC\xBC\xD2\xB1\xE0\xC2\xEB\xA3\xBA", "</span>"), "&amp;",
                        ""));  // <span>商家编码：
}

TextList e3e3_colours(std::string_view page) {
  std::string text = web::text_between(page, "title=\"\xD1\xD5\xC9\xAB\xA3\xBA", "\"");      // title="颜色：
  // The double-quoted attribute is tried first, and the single-quoted form only when the first
  // gives nothing.
  if (text.empty()) text = web::text_between(page, "title='\xD1\xD5\xC9\xAB\xA3\xBA", "'");  // title='颜色：
  // Pieces are split and trimmed without dedupe; for example, "red, blue," gives {"red","blue"}.
  return choice_text_split(text, ",", false);
}

std::string e3e3_service_path(std::string_view page) {
  std::string path = web::text_between(page, "url = '", "'");
  if (path.empty() || path.front() != '/' || path.find_first_of("@\\\r\n") != std::string::npos) return {};
  // "//host/..." would name another host.
  if (path.size() > 1 && path[1] == '/') return {};
  return path;
}

E3e3Service e3e3_service_values(std::string_view answer) {
  // The answer is JSON-unescaped before cutting, so the quoted key markers match.
  const std::string text = web::json_unescape(answer);
  E3e3Service values;
  values.sizes = choice_text_split(web::text_between(text, "size\":\"", "\""), ",", false);
  values.price = collected_price_text(web::text_between(text, "price\":", ",\""));
  // The price is first read as a bare number that ends before the next quoted key. When that read
  // yields "0", the quoted-string form "price":"…" is tried instead.
  if (values.price == "0") values.price = collected_price_text(web::text_between(text, "price\":\"", "\""));
  return values;
}

}  // namespace tavrilo::collect
