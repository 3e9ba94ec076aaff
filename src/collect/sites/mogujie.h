#pragma once
// Mogujie item pages and the marketplace's new item-detail pages. The page gives the
// title, description, prices, covers and the choice values; the picture groups, the
// description pictures, the properties and the size table come from the item-detail
// service's JSON answer. This file reads texts only; the parser is mogujie_site.cpp.
//
// Markers are written with escapes for their GBK bytes (the Chinese text beside each), as
// the file is also compiled for the parser's fuzz target.

#include "collect/page_cuts.h"
#include "collect/site_parser.h"

#include <string>
#include <string_view>

namespace tavrilo::collect {

inline constexpr std::string_view kMogujieSiteName = "\xC4\xA2\xB9\xBD\xBD\xD6";  // 蘑菇街
inline constexpr std::string_view kMogujieRelayMarker = "\xC4\xA2\xB9\xBD\xBD\xD6";  // 蘑菇街
inline constexpr std::string_view kMogujieGoneMarker = "\xC9\xCC\xC6\xB7\xB2\xBB\xB4\xE6\xD4\xDA";  // 商品不存在
inline constexpr std::string_view kMogujieDetailPath = "/ajax/mgj.pc.detailinfo/v1?_ajax=1&itemId=";

// The item id ("itemId: '", else the hidden field "J_ItemId"); empty unless it is letters,
// digits, "-" and "_".
std::string mogujie_item_id(std::string_view page);

// The detail service's answer as read: the detail text (escapes undone, every "\n" pair
// removed) and the flat text (quotes and line breaks gone, group names unified).
struct MogujieDetail {
  std::string text;
  std::string flat;
};
MogujieDetail mogujie_detail(std::string_view answer);

// What the page and the detail answer give. `size_entries` are the chosen category's size
// entries; without `size_table` no size table is read.
PageCut mogujie_cut(std::string page, const MogujieDetail& detail, bool size_table, const TextList& size_entries);

// The list text of a picture group of the flat text (the bracketed list in front of the
// group's key), empty when the group is missing.
std::string mogujie_group_list(std::string_view flat, std::string_view group);

// The size table text of the flat detail text, completed with the category's entries;
// rows are JSON members whose names and values are escaped strings. Empty when the
// answer has no table, or a row lacks its label or its last value.
std::string mogujie_size_table(std::string_view flat, const TextList& size_entries);

// Replaces every "|" that is a character of its own (not the second byte of a GBK
// character) by "-".
std::string gbk_bar_to_dash(std::string_view text);

const SiteTable& mogujie_site_table();
CollectOutcome collect_site_mogujie(std::string& line, CollectMode mode, ParserServices& services);

}  // namespace tavrilo::collect
