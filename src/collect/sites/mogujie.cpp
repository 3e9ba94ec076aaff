/*
 * Reads one item from two texts: the item page and the JSON answer of the item-detail service.
 * mogujie_item_id takes the id from the page, and mogujie_detail turns the answer into a detail
 * text and a flat text whose group names are unified. mogujie_cut then reads the page and both
 * texts into one PageCut, using mogujie_group_list for each picture group and mogujie_size_table
 * for the optional size table. All reading is by text markers, and nothing here fetches.
 */
#include "collect/sites/mogujie.h"

#include "market/json_text.h"
#include "web/text_routines.h"

// Non-ASCII bytes are written as escapes, with the text beside them (see the header).

namespace tavrilo::collect {
namespace {

constexpr std::string_view kWearing = "\xB4\xA9\xD7\xC5\xD0\xA7\xB9\xFB";    // 穿着效果
constexpr std::string_view kStyle = "\xD5\xFB\xCC\xE5\xBF\xEE\xCA\xBD";      // 整体款式
constexpr std::string_view kWorkmanship = "\xCF\xB8\xBD\xDA\xD7\xF6\xB9\xA4";  // 细节做工
constexpr std::string_view kSizeKey = ",key:\xB3\xDF\xC2\xEB\xCB\xB5\xC3\xF7,";  // ,key:尺码说明,
constexpr std::string_view kSizeHeader = "[\xB3\xDF\xC2\xEB,";                  // [尺码,

// Runs text_between_all_extend with these options. When `into` is given the entries go there
// (appended when `append_to` is set) and the returned list stays empty; otherwise the entries are
// returned.
TextList between_all_extend(std::string_view text, std::string_view left, std::string_view right,
                            std::string_view before = {}, std::string_view after = {}, bool append_to = false,
                            TextList* into = nullptr) {
  TextList list;
  TextList& target = into ? *into : list;
  web::BetweenAllExtendOptions options;
  options.append = append_to;
  options.before = before;
  options.after = after;
  web::text_between_all_extend(text, left, right, target, options);
  return list;
}

// Dedupes in place; the count the routine reports is not needed.
void dedupe(TextList& list) {
  std::size_t count = 0;
  web::text_array_dedupe(list, count);
}

TextList split_commas(std::string_view text, bool drop_duplicates) {
  TextList list;
  std::size_t count = 0;
  web::ArraySplitOptions options;
  options.drop_duplicates = drop_duplicates;
  web::text_array_split(text, "", ",", list, count, options);
  return list;
}

// A JSON part of the page as read: escapes undone, quotes kept, "\n" pairs gone.
std::string page_json(std::string_view text) {
  return web::text_replace(web::json_unescape_clean(text, true), "\\n", "");
}

}  // namespace

// Walks the bytes as GBK. A byte from 0x81 to 0xFE starts a double-byte character, so the byte
// after it is skipped even when it is "|". Example: bytes B1 7C 61 7C become B1 7C 61 2D, because
// the first bar is B1's second byte. A lead byte in the last position has no partner and is left
// as it is.
std::string gbk_bar_to_dash(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte >= 0x81 && byte <= 0xFE && i + 1 < out.size()) {
      ++i;  // a GBK character's second byte may be "|"
    } else if (out[i] == '|') {
      out[i] = '-';
    }
  }
  return out;
}

std::string mogujie_item_id(std::string_view page) {
  // The script's itemId comes first, and the hidden field is read only when that is empty. Either
  // way, an id with other characters gives empty, so no detail address is built from it.
  std::string id = web::text_between(page, "itemId: '", "'");
  if (id.empty()) id = web::text_between(page, "J_ItemId\" value=\"", "\"");
  return page_id_usable(id, IdCharacters::word) ? id : std::string();
}

MogujieDetail mogujie_detail(std::string_view answer) {
  MogujieDetail detail;
  // A blank answer leaves both texts empty, so every later cut of the flat text finds nothing and
  // the item comes from the page alone.
  if (web::text_trim(answer).empty()) return detail;
  detail.text = web::text_replace(web::json_unescape(answer), "\\n", "");
  std::string flat = web::text_remove_line_breaks(web::json_unescape_clean(std::string_view(detail.text), false));
  // Four group names map onto three, two of them onto kWearing, so mogujie_cut looks for the three
  // kept names only. Each replacement runs on the result of the one before.
  static constexpr Replacement kGroupNames[] = {
      {"\xB2\xFA\xC6\xB7\xD5\xB9\xCA\xBE", kWearing},  // 产品展示
      {"\xB9\xA6\xC4\xDC\xCF\xEA\xC7\xE9", kStyle},    // 功能详情
      {"\xC9\xCC\xC6\xB7\xCF\xEA\xC7\xE9", kWorkmanship},  // 商品详情
      {"\xD0\xA7\xB9\xFB\xCD\xBC", kWearing},          // 效果图
  };
  for (const Replacement& r : kGroupNames) flat = web::text_replace(flat, r.from, r.to);
  detail.flat = std::move(flat);
  return detail;
}

std::string mogujie_group_list(std::string_view flat, std::string_view group) {
  // Example: for flat "{list:[a,b],key:G,}" and group G, the key is ",key:G,", the inner text is
  // "a,b]", the rebuilt block is "{list:[a,b],key:G," and the result is "a,b".
  const std::string key = ",key:" + std::string(group) + ",";
  const std::string inner = web::text_between(flat, "{list:[", key);
  if (inner.empty()) return {};
  const std::string block = "{list:[" + inner + key;
  return web::text_between(block, "{list:[", "],");
}

std::string mogujie_size_table(std::string_view flat, const TextList& size_entries) {
  // The table is read only from itemParams up to the size key, and only if that part holds a
  // tables list; otherwise there is no table.
  const std::string head = web::text_between(flat, "itemParams:{", kSizeKey);
  if (head.empty()) return {};
  std::string table = head;
  table += kSizeKey;
  if (table.find("tables:[") == std::string::npos) return {};

  // The column names are the header row's entries merged with the category's entries, and n counts
  // them after the merge.
  TextList entries = split_commas(web::text_between(table, kSizeHeader, "],"), false);
  text_array_union(size_entries, entries);
  const std::size_t n = entries.size();

  const std::string rows_text = web::text_between(table, "tables:[[", "]],");
  // Each row is a bracketed piece; the header row, recognised by kSizeHeader, is skipped.
  const TextList pieces = between_all_extend(rows_text, "[", "]", "[");
  std::string out;
  for (const std::string& piece : pieces) {
    if (piece.find(kSizeHeader) != std::string::npos) continue;
    const TextList cells = split_commas(web::text_replace(piece, "[", ""), false);
    const std::string label = cells.empty() ? std::string() : cells[0];
    // A missing cell reads as "-". So for columns S and M the row "chest,80" gives chest with S 80
    // and M "-". A blank label or an empty last cell drops the whole table, not just the row.
    const auto value = [&](std::size_t k) { return k < cells.size() ? cells[k] : std::string("-"); };
    if (web::text_trim(label).empty() || (n >= 1 && value(n).empty())) return {};
    std::string row = market::json_string_gbk(label) + ":{";
    for (std::size_t k = 1; k <= n; ++k) {
      if (k > 1) row += ",";
      row += market::json_string_gbk(entries[k - 1]) + ":" + market::json_string_gbk(value(k));
    }
    row += "}";
    if (!out.empty()) out += ",";
    out += row;
  }
  return gbk_bar_to_dash(out);
}

PageCut mogujie_cut(std::string page, const MogujieDetail& detail, bool size_table, const TextList& size_entries) {
  PageCut cut;
  cut.page = std::move(page);
  // These views point into cut.page and detail.flat, so `text` is taken after the move and is
  // valid only while `cut` is unchanged.
  const std::string_view text = cut.page;
  const std::string_view flat = detail.flat;

  std::string title = web::text_between(text, "goods-title\"><span itemprop=\"name\">", "</span>");
  if (title.empty()) title = web::text_between(text, "<title>\xA1\xBE", "\xA1\xBF-");  // 【 … 】-
  cut.title = text_clean_file_name(title);
  cut.description = web::text_trim(web::text_between(text, "&amp;title=", "&"));
  // The page's title parameter is the description; the detail answer's desc is used only when that
  // is empty.
  if (cut.description.empty()) cut.description = web::text_between(flat, "{desc:", ",detailImage");

  // Only the regular price goes through collected_price_text; the current price is kept as
  // written.
  cut.price = collected_price_text(web::text_between(text, "originPrice: '\xA3\xA4", "'"));  // ￥
  cut.second_price = web::text_between(text, "nowPrice: '\xA3\xA4", "'");

  std::string covers = page_json(web::text_between(text, "topImages", " attribute"));
  // The quoted addresses of the bracketed list are joined by commas, so one split gives the covers
  // with repeats dropped.
  covers = web::text_replace(web::text_between(covers, "[\"", "\"]"), "\",\"", ",");
  cut.covers = split_commas(covers, true);

  const std::string sku = page_json(web::text_between(text, "attribute", "</script>"));
  cut.colour_pictures = between_all_extend(sku, "\"img\":\"", "\",");
  dedupe(cut.colour_pictures);
  cut.colours = between_all_extend(sku, "\"style\":\"", "\"");
  dedupe(cut.colours);
  cut.sizes = between_all_extend(sku, "size\":\"", "\"");
  dedupe(cut.sizes);

  TextList wearing = split_commas(mogujie_group_list(flat, kWearing), true);
  TextList style = split_commas(mogujie_group_list(flat, kStyle), true);
  TextList workmanship = split_commas(mogujie_group_list(flat, kWorkmanship), true);
  // When none of the three named groups has a list, the pictures go unsorted into
  // description_pictures and pictures_dealt is not set here.
  if (wearing.empty() && style.empty() && workmanship.empty()) {
    // No named group: every picture of the answer, in extension passes, dealt out in halves.
    TextList candidates;
    for (const std::string_view extension : {".jpg", ".png", ".gif"}) {
      // Each pass appends to the candidates, so all .jpg addresses come before the .png and .gif
      // ones. The scheme and the extension are put back around each entry.
      between_all_extend(flat, "http://", extension, "http://", extension, true, &candidates);
    }
    keep_page_addresses(candidates);
    cut.description_pictures = std::move(candidates);
  } else {
    keep_page_addresses(wearing);
    keep_page_addresses(style);
    keep_page_addresses(workmanship);
    // kWearing fills the effect pictures, kWorkmanship the detail pictures and kStyle the style
    // pictures.
    cut.pictures_dealt = true;
    cut.effect_pictures = std::move(wearing);
    cut.detail_pictures = std::move(workmanship);
    cut.style_pictures = std::move(style);
  }

  // Six further groups, which mogujie_detail does not rename, are gathered in this order, with
  // repeats kept until the dedupe below; the itemParams images follow them.
  for (const std::string_view group : {
           "\xB2\xFA\xC6\xB7\xBD\xE9\xC9\xDC",  // 产品介绍
           "\xC6\xB7\xC5\xC6\xBD\xE9\xC9\xDC",  // 品牌介绍
           "\xB0\xFC\xD7\xB0\xD5\xB9\xCA\xBE",  // 包装展示
           "\xB7\xFE\xCE\xF1\xCB\xB5\xC3\xF7",  // 服务说明
           "\xCA\xB9\xD3\xC3\xCB\xB5\xC3\xF7",  // 使用说明
           "\xC6\xB7\xC5\xC6\xCA\xDA\xC8\xA8",  // 品牌授权
       }) {
    const TextList list = split_commas(mogujie_group_list(flat, group), false);
    cut.intro_pictures.insert(cut.intro_pictures.end(), list.begin(), list.end());
  }
  const std::string params = web::text_between(flat, "itemParams:{", "product_info}");
  if (!params.empty()) {
    const std::string block = "itemParams:{" + params + "product_info}";
    const TextList list = split_commas(web::text_between(block, "images:[", "]"), false);
    cut.intro_pictures.insert(cut.intro_pictures.end(), list.begin(), list.end());
  }
  dedupe(cut.intro_pictures);
  keep_page_addresses(cut.covers);
  keep_page_addresses(cut.colour_pictures);
  keep_page_addresses(cut.intro_pictures);

  // Properties are cut from the detail text, not the flat one, because they are found by their
  // quoted keys.
  const std::string properties = text_clean_property(
      web::text_between(detail.text, "\"set\":[", "],\"key\":\"\xB2\xFA\xC6\xB7\xB2\xCE\xCA\xFD"));  // 产品参数
  const TextList names = between_all_extend(properties, "\"key\":\"", "\"");
  const TextList values = between_all_extend(properties, "{\"value\":\"", "\"");
  // Names and values are paired by position. When their counts differ, no properties are taken at
  // all, since the positions would not match.
  if (names.size() == values.size()) {
    for (std::size_t i = 0; i < names.size(); ++i) cut.properties.push_back(names[i] + ":" + values[i]);
  }

  if (size_table) cut.size_table_text = mogujie_size_table(flat, size_entries);
  return cut;
}

}  // namespace tavrilo::collect
