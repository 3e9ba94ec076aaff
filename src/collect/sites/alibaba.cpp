/*
 * Reads 1688 item pages into a PageCut. alibaba_page_cut normalises the page first, then reads
 * title, tags, price, item number, pictures, choices and properties with the desktop or the mobile
 * set of markers, chosen by AlibabaPageKind. The local helpers wrap the web text routines so that
 * each list cut returns a new TextList and each dedupe drops the routine's count. The description
 * address and pictures are read by separate calls on the normalised page, and the mobile address
 * is built from the item address by text replacement.
 */
#include "collect/sites/alibaba.h"

#include "web/text_routines.h"

// Non-ASCII bytes are written as escapes, with the text beside them (see the header).

namespace tavrilo::collect {
namespace {

TextList between_all_extend(std::string_view text, std::string_view left, std::string_view right) {
  TextList list;
  web::text_between_all_extend(text, left, right, list);
  return list;
}

// Removes duplicates from the list in place; the count that the routine reports is not used here.
void dedupe(TextList& list) {
  std::size_t count = 0;
  web::text_array_dedupe(list, count);
}

// The names of the first group are colours; each later group's names replace the sizes.
void sku_groups(std::string_view block, std::string_view group_left, std::string_view group_right, PageCut& cut) {
  // With three groups, colours get the names of group 0 and sizes end with the names of group 2
  // only, because each later assignment overwrites the one before. With no group, both lists keep
  // what they held.
  const TextList groups = between_all_extend(block, group_left, group_right);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    TextList names = between_all_extend(groups[i], "name\":\"", "\"}");
    (i == 0 ? cut.colours : cut.sizes) = std::move(names);
  }
  dedupe(cut.colours);
  dedupe(cut.sizes);
}

// Property i is name i ":" value i when the page gives as many names as values.
TextList paired_properties(std::string_view block, MarkerPair name, MarkerPair value) {
  // Names and values are cut from the same cleaned block, so entry i of each list comes from the
  // same stretch of text.
  const std::string cleaned = text_clean_property(block);
  const TextList names = between_all_extend(cleaned, name.left, name.right);
  const TextList values = between_all_extend(cleaned, value.left, value.right);
  TextList properties;
  // A count mismatch means names cannot be matched to values by position, so no property is
  // returned at all. For example, 3 names and 2 values give an empty list.
  if (names.size() != values.size()) return properties;
  // For example, names {"A","B"} and values {"1","2"} give {"A:1","B:2"}.
  for (std::size_t i = 0; i < names.size(); ++i) properties.push_back(names[i] + ":" + values[i]);
  return properties;
}

}  // namespace

std::string alibaba_normalise(std::string page) {
  // The rewrites run in array order, each over the whole page, so every entry sees the output of
  // the entries before it.
  static constexpr Replacement kRewrites[] = {
      {"\"//", "\"http://"},
      {"background:url(//", "background:url(http://"},
      {"\xB3\xDF\xB4\xE7", "\xB3\xDF\xC2\xEB"},                        // 尺寸 → 尺码
      {"\xD6\xF7\xD2\xAA\xD1\xD5\xC9\xAB", "\xD1\xD5\xC9\xAB"},        // 主要颜色 → 颜色
      {"\xD1\xD5\xC9\xAB\xB7\xD6\xC0\xE0", "\xD1\xD5\xC9\xAB"},        // 颜色分类 → 颜色
      {"- \xB0\xA2\xC0\xEF\xB0\xCD\xB0\xCD</title>", "</title>"},      // - 阿里巴巴</title>
      {"https", "http"},
  };
  for (const Replacement& r : kRewrites) page = web::text_replace(page, r.from, r.to);
  return page;
}

// Every field is read from cut.page, the normalised text, so the markers below must match the
// rewritten forms, such as addresses that start with "http:".
PageCut alibaba_page_cut(std::string page, AlibabaPageKind kind) {
  PageCut cut;
  cut.page = alibaba_normalise(std::move(page));
  // The view points into cut.page. It stays valid because cut.page is not changed again in this
  // function.
  const std::string_view text = cut.page;
  cut.title = text_clean_file_name(web::text_between(text, "<title>", "</title>"));
  cut.tags = web::text_between(text, "keywords\" content=\"", "\"");

  // The mobile markers are quoted keys followed by their values, while the desktop markers include
  // meta attributes and table cells.
  if (kind == AlibabaPageKind::mobile) {
    cut.price = collected_price_text(web::text_between(text, "\"price\":\"", "\""));
    cut.item_number = web::text_between(text, "\xBB\xF5\xBA\xC5\",\"value\":\"", "\"");  // 货号","value":"
    cut.covers = between_all_extend(text, "originalImageURI\":\"", "\"");
    cut.colour_pictures = between_all_extend(text, "imageUrl\":\"", "\",");
    sku_groups(web::text_between(text, "skuProps", "\"subject\":"), "{\"unit\"", "prop", cut);
    cut.properties = paired_properties(web::text_between(text, "\"productFeatureList\"", "rateAverageStarLevel"),
                                       {"\"name\":\"", "\""}, {"\"value\":\"", "\""});
  } else {
    cut.price = collected_price_text(web::text_between(text, "price\" content=\"", "\"/>"));
    cut.item_number = web::text_between(text, "\xBB\xF5\xBA\xC5:", "\xA3\xAC");  // 货号: … ，
    cut.covers = between_all_extend(text, "original\":\"", "\"");
    // On desktop pages, colour pictures are read only when the page holds lazy-load image
    // attributes; otherwise the list stays empty.
    if (text.find("data-lazy-src=\"") != std::string_view::npos) {
      cut.colour_pictures = between_all_extend(text, "imageUrl\":\"", "\",");
    }
    sku_groups(web::text_between(text, "skuProps", "</script>"), "{\"value", "prop\":", cut);
    cut.properties =
        paired_properties(web::text_between(text, "title\":\"\xB2\xFA\xC6\xB7\xCA\xF4\xD0\xD4", "</tbody>"),  // 产品属性
                          {"de-feature\">", "</td>"}, {"de-value\">", "</td>"});
  }
  // Duplicates are removed before keep_page_addresses filters the two picture lists.
  dedupe(cut.covers);
  dedupe(cut.colour_pictures);
  keep_page_addresses(cut.covers);
  keep_page_addresses(cut.colour_pictures);
  return cut;
}

std::string alibaba_description_address(std::string_view page, AlibabaPageKind kind) {
  std::string address = kind == AlibabaPageKind::mobile ? web::text_between(page, "\"detailUrl\":\"", "\"")
                                                        : web::text_between(page, "data-tfs-url=\"", "\"");
  // An address that page_address_usable rejects comes back empty, so callers treat it like a page
  // that names no description.
  return page_address_usable(address) ? address : std::string();
}

TextList alibaba_description_pictures(std::string_view description) {
  // Line breaks are removed first, so the picture cut works on the description as a single line.
  TextList pictures = description_pictures_cut(web::text_remove_line_breaks(description));
  keep_page_addresses(pictures);
  return pictures;
}

// Every "detail" is replaced, in the host and in the path alike; a host that starts with "detail."
// becomes one that starts with "m.".
std::string alibaba_mobile_address(std::string_view address) { return web::text_replace(address, "detail", "m"); }

}  // namespace tavrilo::collect
