#pragma once
// 搜鞋网 (covers and properties come from a handler on the selling shop's host) and 折800
// (read from the item page alone). Pages are UTF-8, cut as GBK; non-ASCII bytes of the
// .cpp are escapes (fuzz build).

#include <string>
#include <string_view>

#include "collect/page_cuts.h"

namespace tavrilo::collect {

const SiteCuts& sooxie_page_cuts();
const SiteCuts& zhe800_page_cuts();

// The title on one line: line breaks and TABs removed, cleaned.
std::string sooxie_title(std::string_view page);
// The selling shop's name, the first label of its host: empty unless it is letters,
// digits and "-" only, so that the page can name no other host.
std::string sooxie_shop(std::string_view page);
bool sooxie_shop_usable(std::string_view shop);
// The item id the handler is asked for; empty unless letters, digits, "-" and "_".
std::string sooxie_item_id(std::string_view page);
// What the handler's answer gives.
TextList sooxie_covers(std::string_view answer);
TextList sooxie_properties(std::string_view answer);

}  // namespace tavrilo::collect
