/*
 * Reads the site's GBK item page and its two service answers without making any request itself.
 * The cut table for title, covers, sizes and properties is built once, on the first call to
 * jd_page_cuts. The remaining functions cover what that table cannot: the colour choice, the SKU
 * id, the price answer and the description answer. The cover strip and the colour strip both call
 * jd_remove_size_token before their size path is rewritten, and that turns thumbnail addresses
 * into large-picture ones.
 */
#include "collect/sites/jd.h"

#include "collect/source_domains.h"
#include "web/text_routines.h"

// Non-ASCII bytes are written as GBK escapes, with the text beside them.

namespace tavrilo::collect {
namespace {

// Also put back at the head of the cut colour block, because the later narrowing up to
// "choose-attr-2" uses it as its left marker.
constexpr std::string_view kColourBlockLeft = "choose-attr-1";

// Fits the one-argument shape that block_prepare takes, with the size path fixed to the cover
// strip's.
std::string remove_n5_token(std::string block) { return jd_remove_size_token(std::move(block), "com/n5/"); }

SiteCuts make_jd_page_cuts() {
  SiteCuts cuts;
  // Protocol-relative addresses anywhere on the page become http ones.
  cuts.page_rewrites = {{"'//", "'http://"}, {"\"//", "\"http://"}};
  cuts.title = {"<title>", "-\xBE\xA9\xB6\xAB</title>"};  // -京东</title>

  // Thumbnails of the picture strip; without the size token they name the large picture.
  cuts.covers.block_left = {"spec-items"};
  cuts.covers.block_right = "</ul>";
  cuts.covers.block_prepare = &remove_n5_token;
  // The size token is located after "com/n5/", so it has to be gone before that path is replaced.
  // Single quotes around src become double so that the entry cut below matches every thumbnail.
  cuts.covers.rewrites = {{"com/n5/", "com/popWaterMark/"}, {"src='", "src=\""}, {"' data-url", "\" data-url"}};
  cuts.covers.entry = {"src=\"", "\""};

  // The colour-size table: every string value but the colour is a size.
  cuts.sizes.block_left = {"colorSize:"};
  cuts.sizes.block_right = "warestatus:";
  // After this removal the colour value is no longer preceded by the quote-colon-quote that the
  // entry cut starts at, so it is never taken as a size.
  cuts.sizes.rewrites = {{" ", ""}, {"\"\xD1\xD5\xC9\xAB\":\"", ""}};  // "颜色":"
  cuts.sizes.entry = {"\":\"", "\""};

  cuts.properties.block_left = {"p-parameter"};
  cuts.properties.block_right = "</ul>";
  // Makes every item end its opening tag with a single quote, so the "'>" entry cut matches items
  // written with either quote style.
  cuts.properties.rewrites = {{"\">", "'>"}};
  cuts.properties.clean_property = true;
  cuts.properties.clean_property_last = true;
  cuts.properties.entry = {"'>", "</li>"};
  return cuts;
}

}  // namespace

const SiteCuts& jd_page_cuts() {
  static const SiteCuts cuts = make_jd_page_cuts();
  return cuts;
}

std::string jd_title(std::string_view page) {
  std::string title = web::text_between(page, "<title>", "-\xBE\xA9\xB6\xAB</title>");  // -京东</title>
  if (title.empty()) title = web::text_between(page, "<title>", "- \xBE\xA9\xB6\xAB");  // - 京东
  return text_clean_file_name(title);
}

std::string jd_sku_id(std::string_view page) {
  std::string id = web::text_between(page, "skuid:", ",");
  return page_id_usable(id, IdCharacters::digits) ? id : std::string();
}

std::string jd_price_from_answer(std::string_view answer) {
  return collected_price_text(web::text_between(answer, "p\":\"", "\""));
}

std::string jd_remove_size_token(std::string block, std::string_view size_path) {
  const std::string token = web::text_between(block, size_path, "_jfs");
  // Example: "com/n5/s54x54_jfs/t1/a.jpg" gives the token "s54x54", and removing "s54x54_" leaves
  // "com/n5/jfs/t1/a.jpg".
  if (token.empty()) return block;
  return web::text_replace(block, token + "_", "");
}

JdColourChoice jd_colour_choice(std::string_view page) {
  JdColourChoice choice;
  std::string block = web::text_between(page, kColourBlockLeft, "choose-amount");
  if (!block.empty()) {
    block.insert(0, kColourBlockLeft);
  } else {
    // Fallback for pages that lack the numbered attribute block: the text after the colour
    // heading, up to the count widget.
    block = web::text_between(page, "\xD1\xA1\xD4\xF1\xD1\xD5\xC9\xAB</div>", "choose-count");  // 选择颜色</div>
  }
  if (block.empty()) return choice;
  // Must run before the path rewrite below, because the token is found by searching after
  // "com/n9/".
  block = jd_remove_size_token(std::move(block), "com/n9/");
  block = web::text_replace(block, "com/n9/", "com/popWaterMark/");
  block = web::text_replace(block, "src='", "src=\"");
  std::size_t count = 0;
  web::text_between_all(block, "src=\"", "\"", choice.pictures);
  web::text_array_dedupe(choice.pictures, count);
  keep_page_addresses(choice.pictures);

  // Of several attribute groups the first is the colour.
  if (block.find("choose-attr-2") != std::string::npos)
    block = web::text_between(block, kColourBlockLeft, "choose-attr-2");
  // Names come from <i> tags when the block has any, otherwise from data-value attributes.
  if (block.find("<i>") != std::string::npos) {
    web::text_between_all(block, "<i>", "</i>", choice.colours);
  } else {
    web::text_between_all(block, "data-value=\"", "\"", choice.colours);
  }
  web::text_array_dedupe(choice.colours, count);
  return choice;
}

std::string jd_description_address(std::string_view page) { return web::text_between(page, "desc: '", "'"); }

bool jd_description_address_allowed(std::string_view address, std::string_view extra_host) {
  const std::string_view allowed[] = {domains::kJd, domains::kJdHongKong, extra_host};
  return page_address_on_domains(address, allowed);
}

TextList jd_description_pictures(std::string_view answer) {
  // The answer carries HTML inside a JSON string, so attribute quotes arrive as backslash-quote,
  // which is why the marker below includes the backslash.
  std::string text = web::text_replace(answer, "https://", "http://");
  text = web::text_replace(text, "\"//", "\"http://");
  TextList pictures;
  std::size_t count = 0;
  web::text_between_all(text, "data-lazyload=\\\"", "\\\"", pictures);
  web::text_array_dedupe(pictures, count);
  keep_page_addresses(pictures);
  return pictures;
}

}  // namespace tavrilo::collect
