/*
 * Reads Tmall item pages as text only. The desktop cut first gives every protocol-relative address
 * an "http:" prefix, then takes the title, picture lists and choice groups; its price is only a
 * "0" placeholder that the parser replaces with the mobile page's price. Each address reader
 * completes a leading "//" and returns empty for anything unusable. The item id must be all
 * digits. Price readers return text, and the supermarket reader drops values not above 0.0000001.
 * The parameter reader rewrites a JSON-like list into "name:value" entries joined by "---" and
 * splits them.
 */
#include "collect/sites/tmall.h"

#include "web/text_routines.h"

// Non-ASCII bytes are written as escapes, with the text beside them (see the header).

namespace tavrilo::collect {
namespace {

// Marks the colour group when only two groups exist.
constexpr std::string_view kColourWord = "\xD1\xD5\xC9\xAB";  // 颜色

TextList between_all_extend(std::string_view text, std::string_view left, std::string_view right) {
  TextList list;
  web::text_between_all_extend(text, left, right, list);
  return list;
}

// The count the library returns is not needed here.
void dedupe(TextList& list) {
  std::size_t count = 0;
  web::text_array_dedupe(list, count);
}

TextList group_entries(std::string_view group) {
  TextList entries;
  web::text_between_all(group, "<span>", "</span>", entries);
  return entries;
}

bool names_size(std::string_view group) {
  // Any one of the three words is enough to treat a group as sizes.
  for (const std::string_view word : {"\xB3\xDF", "\xC2\xEB", "\xB9\xE6"}) {  // 尺, 码, 规
    if (group.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// "http:" before an address that begins with "//"; only a usable address comes out.
std::string completed_address(std::string address) {
  if (address.starts_with("//")) address = "http:" + address;
  return page_address_usable(address) ? address : std::string();
}

}  // namespace

PageCut tmall_desktop_cut(std::string page) {
  PageCut cut;
  // Rewritten before any cut so the picture lists take complete addresses; the rewritten text, not
  // the original, becomes the cut's page.
  page = web::text_replace(page, "\"//", "\"http://");
  page = web::text_replace(page, "background:url(//", "background:url(http://");
  cut.page = std::move(page);
  const std::string_view text = cut.page;

  std::string title = web::text_between(text, "<title>", "-tmall.");
  // Tried only when the "-tmall." ending gives nothing.
  if (title.empty()) title = web::text_between(text, "<title>", "-\xCC\xEC\xC3\xA8");  // -天猫
  cut.title = text_clean_file_name(title);

  // Each cover is the text from src=" up to its thumbnail suffix, so the suffix itself is left
  // out.
  cut.covers = between_all_extend(text, "src=\"", "_60x60q90");
  dedupe(cut.covers);
  keep_page_addresses(cut.covers);
  cut.colour_pictures = between_all_extend(text, "background:url(", "_40x40q90");
  dedupe(cut.colour_pictures);
  keep_page_addresses(cut.colour_pictures);

  tmall_choice_groups(text, cut.colours, cut.sizes);
  // Placeholder only; the parser's cut_pages overwrites it with the mobile page's price.
  cut.price.assign(1, '0');
  return cut;
}

void tmall_choice_groups(std::string_view page, TextList& colours, TextList& sizes) {
  // Cleared first so that a page without the choice block, or with no groups, leaves both lists
  // empty.
  colours.clear();
  sizes.clear();
  const std::string block = web::text_between(page, "<div class=\"tb-sku\">", "tb-amount tm-clear\">");
  const TextList groups = between_all_extend(block, "tb-metatit", "</ul>");
  // With three or more groups the first is skipped. With four, groups[1] gives sizes, groups[2]
  // gives colours and groups[3] is ignored.
  if (groups.size() >= 3) {
    sizes = group_entries(groups[1]);
    colours = group_entries(groups[2]);
  } else if (groups.size() == 2) {
    // A group holding 颜色 counts as colours even if it also holds a size word. A group naming
    // neither is dropped, and a later matching group overwrites an earlier one.
    for (const std::string& group : groups) {
      if (group.find(kColourWord) != std::string::npos) {
        colours = group_entries(group);
      } else if (names_size(group)) {
        sizes = group_entries(group);
      }
    }
  } else if (groups.size() == 1) {
    // A lone group is taken as colours without looking at its name.
    colours = group_entries(groups[0]);
  }
  dedupe(colours);
  dedupe(sizes);
}

std::string tmall_mobile_price(std::string mobile_page) {
  constexpr std::string_view kPrice = ",\"price\":\"";
  const std::size_t first = mobile_page.find(kPrice);
  // Only a page with no ",\"price\":\"" at all falls back to reservePrice.
  if (first == std::string::npos) return web::text_between(mobile_page, "reservePrice\":\"", "\"");
  // With a promotion the first price is the tag price: the second one is read.
  std::string_view page = mobile_page;
  // The view is moved past the first price marker, so the next search finds the second. For
  // example, a page holding `,"price":"99"` and then `,"price":"79"` plus "promotionId" gives
  // "79".
  if (page.find("promotionId") != std::string_view::npos) page.remove_prefix(first + kPrice.size());
  return web::text_between(page, kPrice, "\"");
}

std::string tmall_promotion_address(std::string_view desktop_page) {
  return completed_address(web::text_between(desktop_page, "var l,url='", "'"));
}

std::string tmall_description_address(std::string_view desktop_page) {
  return completed_address(web::text_between(desktop_page, "\"descUrl\":\"", "\""));
}

std::string tmall_parameter_address(std::string_view mobile_page) {
  return completed_address(web::text_between(mobile_page, "propertyUrl\":\"", "\""));
}

std::string tmall_item_id(std::string_view desktop_page) {
  std::string id = web::text_between(desktop_page, "itemId:'", "'");
  // Digits only, because the id goes into a service address.
  return page_id_usable(id, IdCharacters::digits) ? id : std::string();
}

std::string tmall_promotion_price(std::string_view answer) {
  return collected_price_text(web::text_between(answer, "\"price\":\"", "\",\"promType"));
}

std::string tmall_market_price_from_answer(std::string_view answer) {
  const std::string unescaped = web::json_unescape(answer);
  std::string price = web::text_between(unescaped, "\"postageFree\":false,\"price\":\"", "\"");
  // The threshold drops zero answers: "0.00" gives empty.
  return price_value(price) > 0.0000001 ? price : std::string();
}

void tmall_parameters(std::string_view answer, TextList& properties, std::string& item_number) {
  properties.clear();
  item_number.clear();
  // Without this block both outputs stay as cleared above.
  std::string block = web::text_between(answer, "\xB2\xCE\xCA\xFD\",\"v\":[", "]}]}}");  // 参数","v":[
  if (block.empty()) return;
  // Applied in order, each rewrite working on the result of the ones before it.
  static constexpr Replacement kRewrites[] = {
      {"\",\"v\":[{\"", "{"}, {"}]},", "},"}, {"{\"k\":", "["}, {",\"v\":", ","},
      {"}", "]"},             {"\"],[\"", "---"}, {"[\"", ""}, {"\",\"", ":"},
  };
  for (const Replacement& r : kRewrites) block = web::text_replace(block, r.from, r.to);
  block = text_clean_property(block);
  block = web::text_replace(block, "{k\":\"", "");
  block = web::text_replace(block, "\"]", "");
  // The item number is the text after 货号: up to the "---" that ends its entry.
  item_number = web::text_trim(web::text_between(block, "\xBB\xF5\xBA\xC5:", "---"));  // 货号:
  std::size_t count = 0;
  // Each "---"-separated piece becomes one property.
  web::text_array_split(block, "", "---", properties, count);
}

}  // namespace tavrilo::collect
