#pragma once
// The marketplace's share (goods) pages: a script block with the item's data
// ("fml.vars.goods = ") and the item page's HTML. The marketplace's picture addresses are
// rewritten to their full-size form and relative ones are given a picture server; the
// page's HTML size table becomes the record's size-table text. This file reads texts
// only; the parser is meilishuo_site.cpp.
//
// Markers are written with escapes for their GBK bytes (the Chinese text beside each), as
// the file is also compiled for the parser's fuzz target.

#include "collect/page_cuts.h"
#include "collect/site_parser.h"

#include <functional>
#include <string>
#include <string_view>

namespace tavrilo::collect {

inline constexpr std::string_view kMeilishuoSiteName = "\xC3\xC0\xC0\xF6\xCB\xB5";   // 美丽说
inline constexpr std::string_view kMeilishuoRelayMarker = "\xC3\xC0\xC0\xF6\xCB\xB5";  // 美丽说
inline constexpr int kMeilishuoPictureServers = 6;

// What the page gives. The detail pictures are the page's lazily loaded pictures as
// found (each with ".jpg" appended), before their addresses are rewritten.
PageCut meilishuo_cut(std::string page, bool size_table);

// The full-size form of one picture address; may be relative ("/pic/…"), or empty when
// the address cannot be read.
std::string collect_meilishuo_picture_original(std::string_view address);

// Rewrites the list in place: the full-size forms, empty ones dropped, later duplicates
// removed, relative ones completed with "http://" and the host of a picture server.
// `server_host` gives the host of server n (1 to 6), `draw` the server's number.
void collect_meilishuo_picture_urls(TextList& list, const std::function<std::string(int)>& server_host,
                                    const std::function<std::string()>& draw);

// A whole number from low to high as text, drawn by `draw` (low, high): kind 0 as drawn,
// kind 1 an odd one, kind 2 an even one, each made by stepping one down, or one up when
// that would leave the bounds (a range without such a number gives the number drawn).
std::string random_number_text(long long low, long long high, int kind,
                               const std::function<long long(long long, long long)>& draw);

// A cleaned HTML size table as size-table text: one JSON member per row, named by the
// row's first cell, mapping the header's entries to the row's cells (names and values are
// escaped JSON strings). Empty without rows or when a row's cell count differs from the
// header's.
std::string size_table_html_to_json(std::string_view table);

const SiteTable& meilishuo_site_table();
CollectOutcome collect_site_meilishuo(std::string& line, CollectMode mode, ParserServices& services);

}  // namespace tavrilo::collect
