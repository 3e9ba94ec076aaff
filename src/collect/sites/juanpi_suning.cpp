/*
 * Page readers for two sites, each with a cut table built once on first use, plus functions that
 * parse what the tables cannot handle. For one site these are the repaired protocol-relative
 * addresses, the goods id, the parameter-table properties and the SKU service answer. For the
 * other they are the product type and vendor code for its price query, the price answer, the
 * colour and size blocks and the name-value property table. Picture lists are deduplicated and
 * then filtered by keep_page_addresses.
 */
#include "collect/sites/juanpi_suning.h"

#include "web/text_routines.h"

// Non-ASCII bytes are written as GBK escapes, with the text beside them.

namespace tavrilo::collect {
namespace {

void dedupe(TextList& list) {
  std::size_t count = 0;
  web::text_array_dedupe(list, count);
}

// Adapter with the signature block_prepare expects, so relative addresses in a block are completed
// before its entries are cut.
std::string repair_block(std::string block) { return juanpi_address_repair(std::move(block)); }

SiteCuts make_juanpi_cuts() {
  SiteCuts cuts;
  cuts.title = {"<h1>", "</h1>"};
  cuts.price = {"\"js-cprice\">", "<"};
  // Both block markers end in a carriage return.
  cuts.covers.block_left = {"<li class=\"cur\">\r"};
  cuts.covers.block_right = "</ul>";
  cuts.covers.block_prepare = &repair_block;
  // Entries stop at the size marker, and entry_after appends "800x800.jpg" again, so each cover
  // names the 800x800 picture.
  cuts.covers.entry = {"src=\"", "800x800"};
  cuts.covers.entry_after = "800x800.jpg";
  cuts.covers.how = EntryCut::between_all_extend;
  cuts.description.block_left = {"class=\"tb-param tb-nb\">\r"};
  cuts.description.block_right = "\"buy-guidelines";
  cuts.description.block_prepare = &repair_block;
  cuts.description.entry = {"goods_desc_img lazy\" d-src=\"", ".jpg"};
  cuts.description.entry_after = ".jpg";
  return cuts;
}

SiteCuts make_suning_cuts() {
  SiteCuts cuts;
  cuts.title = {"\"itemDisplayName\":\"", "\""};
  cuts.covers.block_left = {"class=\"imgzoom-thumb-main\""};
  cuts.covers.block_right = "</ul>";
  cuts.covers.entry = {"src-large=\"", "\""};
  cuts.covers.how = EntryCut::between_all_extend;
  cuts.description.block_left = {"\"pro-detail-pics"};
  cuts.description.block_right = "\"J-procon-param";
  cuts.description.entry = {"src2=\"", "\""};
  return cuts;
}

// Shared by both id readers: the value after left up to the next quote, kept only if
// page_id_usable accepts it as word characters.
std::string word_id(std::string_view page, std::string_view left) {
  std::string id = web::text_between(page, left, "\"");
  return page_id_usable(id, IdCharacters::word) ? id : std::string();
}

}  // namespace

const SiteCuts& juanpi_page_cuts() {
  static const SiteCuts cuts = make_juanpi_cuts();
  return cuts;
}

const SiteCuts& suning_page_cuts() {
  static const SiteCuts cuts = make_suning_cuts();
  return cuts;
}

std::string juanpi_address_repair(std::string text) {
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t from = 0;
  for (std::size_t at = text.find("//"); at != std::string::npos; at = text.find("//", at + 2)) {
    // A "//" at position 0 has no character before it and is left alone.
    if (at == 0) continue;
    const char before = text[at - 1];
    if (before != '"' && before != '\'' && before != '(') continue;
    out.append(text, from, at - from);
    out += "http:";
    from = at;
  }
  // Copies the rest of the text after the last completed address, or the whole text when there was
  // none.
  out.append(text, from, std::string::npos);
  return out;
}

std::string juanpi_goods_id(std::string_view page) {
  std::string id = web::text_between(page, "data-gid=\"", "\"");
  return page_id_usable(id, IdCharacters::digits) ? id : std::string();
}

TextList juanpi_properties(std::string_view page) {
  const std::string table =
      web::text_between(page, ">\xB2\xCE\xCA\xFD\xB9\xE6\xB8\xF1</span>", "</table>") + "</table>";  // >参数规格</span>
  // From the last "<tr>" before the table's end: its last row.
  const std::string row = text_clean_property(web::text_between(table, "<tr>", "</table>"));
  TextList properties;
  web::text_between_all_extend(row, ">", "</td>", properties);
  return properties;
}

JuanpiSku juanpi_sku_values(std::string_view answer) {
  // The answer is JSON-escaped, so it is unescaped first and its protocol-relative addresses are
  // completed before any value is cut.
  const std::string text = juanpi_address_repair(web::json_unescape(answer));
  JuanpiSku sku;
  web::text_between_all(text, "\"ss_av_fvalue\":\"", "\"", sku.sizes);
  web::text_between_all(text, "\"ss_av_zvalue\":\"", "\"", sku.colours);
  dedupe(sku.colours);
  dedupe(sku.sizes);
  web::BetweenAllOptions large;
  large.after = "800x800.jpg";
  // Each picture is cut up to its size marker and then gets "800x800.jpg" appended again, naming
  // the large form.
  web::text_between_all(text, "\"ss_av_zpic\":\"", "800x800", sku.colour_pictures, large);
  dedupe(sku.colour_pictures);
  keep_page_addresses(sku.colour_pictures);
  return sku;
}

std::string suning_product_type(std::string_view page) { return word_id(page, "\"prdTypeVal\":\""); }
std::string suning_vendor_code(std::string_view page) { return word_id(page, "\"vendorCode\":\""); }

SuningPrice suning_price_values(std::string_view answer) {
  return {collected_price_text(web::text_between(answer, "\"netPrice\":\"", "\"")),
          web::text_between(answer, "\"promotionPrice\":\"", "\"")};
}

SuningChoice suning_choice(std::string_view page) {
  SuningChoice choice;
  TextList blocks;
  web::text_between_all(page, "<ul class=\"tip-infor\">\r", "</ul>", blocks);
  if (blocks.empty() || blocks.size() > 2) return choice;
  web::text_between_all(blocks[0], "title=\"", "\"", choice.colours);
  if (blocks.size() == 2) web::text_between_all(blocks[1], "title=\"", "\"", choice.sizes);
  web::BetweenAllOptions large;
  large.replace = true;
  large.replace_what = "60x60";
  large.replace_with = "800x800";
  // Pictures come only from the first (colour) block, with "60x60" in each address swapped for
  // "800x800".
  web::text_between_all(blocks[0], "src=\"", "\"", choice.colour_pictures, large);
  dedupe(choice.colours);
  dedupe(choice.sizes);
  dedupe(choice.colour_pictures);
  keep_page_addresses(choice.colour_pictures);
  return choice;
}

TextList suning_properties(std::string_view page) {
  const std::string table = text_clean_property(web::text_between(page, "\"procon-param", "</table>") + "</table>");
  TextList names, values, properties;
  web::text_between_all(table, "<span>", "</span>", names);
  web::text_between_all(table, "\">", "<", values);
  if (names.size() != values.size()) return properties;
  // Pairs by index; for example, names [A, B] and values [1, 2] give "A:1" and "B:2".
  for (std::size_t i = 0; i < names.size(); ++i) properties.push_back(names[i] + ":" + values[i]);
  return properties;
}

}  // namespace tavrilo::collect
