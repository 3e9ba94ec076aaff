/*
 * Cuts the site's share pages, where one script block carries the item's data and the rest of the
 * page is HTML. The page is flattened to one line, and the goods block is taken from between its
 * two script markers. Title, colours, sizes and colour pictures come from that block; price,
 * covers, description pictures, properties and the optional size table come from the HTML. Picture
 * addresses are turned into full-size forms by collect_meilishuo_picture_original and completed
 * with a randomly drawn picture server. The size table's HTML is turned into JSON text row by row.
 */
#include "collect/sites/meilishuo.h"

#include "collect/sites/mogujie.h"
#include "market/json_text.h"
#include "web/text_routines.h"

#include <algorithm>
#include <cstdlib>

// Non-ASCII bytes are written as escapes, with the text beside them (see the header).

namespace tavrilo::collect {
namespace {

constexpr std::string_view kTableStart = "<table class=\"pro_table\">";

TextList between_all_extend(std::string_view text, std::string_view left, std::string_view right,
                            std::string_view after = {}) {
  TextList list;
  web::BetweenAllExtendOptions options;
  options.after = after;
  web::text_between_all_extend(text, left, right, list, options);
  return list;
}

void dedupe(TextList& list) {
  std::size_t count = 0;
  web::text_array_dedupe(list, count);
}

// Split on "," with the members as they stand.
TextList split_untrimmed(std::string_view text) {
  TextList list;
  std::size_t count = 0;
  web::ArraySplitOptions options;
  options.keep_spaces = true;
  web::text_array_split(text, "", ",", list, count, options);
  return list;
}

TextList split_cells(std::string_view text) {
  TextList list;
  std::size_t count = 0;
  web::text_array_split(text, "", "</td><td>", list, count);
  return list;
}

// A cell of the cleaned table: its escaped quotes are quotes again before it is written
// as a JSON string of its own.
std::string json_cell(std::string_view cell) {
  return market::json_string_gbk(web::text_replace(cell, "\\\"", "\""));
}

std::size_t count_of(std::string_view text, char c) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), c)); }

std::string after_last(std::string_view text, std::string_view marker) {
  const std::size_t at = text.rfind(marker);
  return at == std::string_view::npos ? std::string() : std::string(text.substr(at + marker.size()));
}

}  // namespace

PageCut meilishuo_cut(std::string page, bool size_table) {
  PageCut cut;
  // Line breaks go first so that markers which span lines in the page still match.
  page = web::text_remove_line_breaks(page);
  // The cover block is cut starting from "addOneLike", so the replaced text also opens that block.
  page = web::text_replace(page, "\xB1\xA6\xB1\xB4\xD2\xD1\xCF\xC2\xBC\xDC", "addOneLike");  // 宝贝已下架
  cut.page = std::move(page);
  const std::string_view text = cut.page;
  const std::string goods = web::text_between(text, "fml.vars.goods = ", "fml.vars.shareInfo");

  cut.title = text_clean_file_name(web::text_between(goods, "title: \"", "\", picSrc"));
  cut.subtitle = text_clean_file_name(web::text_between(text, "item-sub-title\">", "</h4>"));
  cut.description = web::text_between(text, "<p class=\"desc\"> ", "</p>");
  cut.price = collected_price_text(
      web::text_between(text, "price-original\" class=\"num\" data-price-min=\"", "\""));
  cut.second_price = web::text_between(text, "data-price-max=\"", "\">");
  cut.item_number = web::text_between(text, "sku_no\":\"", "\",");

  const std::string covers =
      web::text_replace(web::text_between(text, "addOneLike", "<div class=\"sidebar"), "/N", "/_o");
  cut.covers = between_all_extend(covers, "<img src=\"", "\"");
  dedupe(cut.covers);
  keep_page_addresses(cut.covers);

  if (goods.find("color_image") != std::string::npos) {
    std::string pictures = web::text_between(goods, "color_image\":[\"", "\"],\"image");
    // Quotes are stripped and "/P" is turned into "/_o", then the list is split on commas.
    pictures = web::text_replace(web::text_replace(pictures, "\"", ""), "/P", "/_o");
    cut.colour_pictures = split_untrimmed(pictures);
    dedupe(cut.colour_pictures);
    // Scheme-less addresses are completed; anything else that is no web address goes.
    for (std::string& picture : cut.colour_pictures) {
      if (picture.starts_with("//")) picture = "http:" + picture;
    }
    keep_page_addresses(cut.colour_pictures);
  }

  std::string colours = web::text_between(goods, "goods_prop = [{\"value\":[\"", "\"],\"name\":\"");
  // ", " becomes "," so that the untrimmed split yields names without leading spaces.
  colours = web::text_replace(web::text_replace(colours, "\"", ""), ", ", ",");
  cut.colours = split_untrimmed(colours);
  dedupe(cut.colours);
  if (goods.find("size\":\"") != std::string::npos) {
    cut.sizes = between_all_extend(goods, "size\":\"", "\"");
    dedupe(cut.sizes);
  }

  cut.description_pictures = between_all_extend(text, "asrc=\"", "\"></span>", ".jpg");

  const std::string format = text_clean_property(web::text_between(text, "<ul class=\"format\">", "</ul>"));
  cut.properties = between_all_extend(format, "\">", "</li>");

  if (size_table && text.find(kTableStart) != std::string_view::npos) {
    std::string table = web::text_between(text, kTableStart, "</table>");
    if (!table.empty()) {
      table += "</table>";
      // Quotes are escaped before whitespace is dropped: size_table_html_to_json matches the
      // escaped class attribute, and json_cell turns each cell's escaped quotes back into quotes.
      table = web::text_replace(table, "\"", "\\\"");
      for (const std::string_view gone : {" ", "\t", "+", "\\t", "\\n"}) table = web::text_replace(table, gone, "");
      cut.size_table_text = size_table_html_to_json(table);
    }
  }
  return cut;
}

std::string collect_meilishuo_picture_original(std::string_view address) {
  const std::string u(address);
  // These addresses stay absolute and only lose a doubled extension, left over from ".jpg" being
  // appended to lazily loaded pictures.
  if (u.find("/p1/1") != std::string::npos) return web::text_replace(u, ".jpg.jpg", ".jpg");
  if (u.find("/_o/") != std::string::npos) {
    const std::size_t pic = u.rfind("/pic/");
    if (!u.ends_with(".jpg") || pic == std::string::npos || pic + 5 > u.size() - 4) return {};
    // Gives "/pic/" plus the trimmed text between the last "/pic/" and the final ".jpg".
    return "/pic/" + web::text_trim(std::string_view(u).substr(pic + 5, u.size() - 4 - (pic + 5)));
  }
  const std::size_t bars = count_of(u, '_');
  std::string stem, tail;
  if (bars >= 3) {
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) at = u.find('_', at) + 1;
    stem = web::text_trim(std::string_view(u).substr(0, at - 1));
    std::vector<std::string> all;
    std::size_t from = 0;
    while (true) {
      const std::size_t next = u.find('_', from);
      all.push_back(u.substr(from, next == std::string::npos ? std::string::npos : next - from));
      if (next == std::string::npos) break;
      from = next + 1;
    }
    // With four or more underscores the extension comes from the fifth piece, otherwise from the
    // fourth.
    tail = bars >= 4 ? all[4] : all[3];
  }
  const std::size_t dot = tail.find('.');
  const std::string extension = dot == std::string::npos ? std::string() : tail.substr(dot + 1);
  // With fewer than three underscores, stem and tail stay empty and the result is a bare "/pic/",
  // which collect_meilishuo_picture_urls drops.
  std::string rebuilt = stem + "." + extension;
  if (u.find("picdetail/a/") != std::string::npos) {
    rebuilt = web::text_replace(rebuilt, "picdetail/a", "picdetail/_o");
    return "/picdetail/" + after_last(rebuilt, "/picdetail/");
  }
  rebuilt = web::text_replace(rebuilt, "/pic/a", "/pic/_o");
  return "/pic/" + after_last(rebuilt, "/pic/");
}

void collect_meilishuo_picture_urls(TextList& list, const std::function<std::string(int)>& server_host,
                                    const std::function<std::string()>& draw) {
  TextList originals;
  for (const std::string& address : list) {
    std::string original = collect_meilishuo_picture_original(address);
    // An address that cannot be read gives nothing (or a folder without a file), never a
    // bare server address.
    const std::string trimmed = web::text_trim(original);
    if (trimmed.empty() || trimmed == "/pic/" || trimmed == "/picdetail/") continue;
    originals.push_back(std::move(original));
  }
  dedupe(originals);
  list.clear();
  for (std::string& member : originals) {
    if (member.find("http://") != std::string::npos) {
      list.push_back(std::move(member));
    } else {
      const std::string number = draw();
      const int n = std::atoi(number.c_str());
      list.push_back("http://" + server_host(n) + member);
    }
  }
}

std::string random_number_text(long long low, long long high, int kind,
                               const std::function<long long(long long, long long)>& draw) {
  long long r = draw(low, high);
  // A draw outside the bounds is replaced by low.
  if (r < low || r > high) r = low;
  // Adding 10 keeps the remainder non-negative for negative numbers.
  const bool odd = (r % 10 + 10) % 2 != 0;
  const bool step = (kind == 1 && !odd) || (kind == 2 && odd);
  // Example: bounds 1 to 6, kind 1 and a draw of 4 give 3; kind 2 and a draw of 1 cannot step
  // down, so the result is 2.
  if (step) {
    if (r - 1 >= low) {
      r -= 1;
    } else if (r + 1 <= high) {
      r += 1;
    }
  }
  return std::to_string(r);
}

std::string size_table_html_to_json(std::string_view table) {
  std::string t = web::text_replace(table, "class=\\\"odd\\\"", "");
  // Empty cells are written as "-", so no cell of the table is empty.
  t = web::text_replace(t, "<td></td>", "<td>-</td>");
  const TextList header = split_cells(web::text_between(t, "<thead><tr><td>", "</td></tr></thead>"));
  const std::size_t h = header.size();
  const TextList rows = between_all_extend(web::text_between(t, "<tbody>", "</tbody>"), "<tr><td>", "</td></tr>");
  std::string out;
  for (const std::string& row : rows) {
    const TextList cells = split_cells(row);
    // Example: header "Size, Bust" and row "M, 88" give "M":{"Bust":"88"}, and a row with a
    // different cell count empties the whole result.
    if (cells.size() != h) return {};
    std::string member = json_cell(cells[0]) + ":{";
    for (std::size_t k = 1; k < h; ++k) {
      if (k > 1) member += ",";
      member += json_cell(header[k]) + ":" + json_cell(cells[k]);
    }
    member += "}";
    if (!out.empty()) out += ",";
    out += member;
  }
  return gbk_bar_to_dash(out);
}

}  // namespace tavrilo::collect
