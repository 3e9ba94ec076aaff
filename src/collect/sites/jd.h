#pragma once
// The JD item page, read without requests: the table of its cuts and the pieces that the
// table cannot hold (the colour choice, the price and description answers). The page is
// GBK; non-ASCII bytes of the .cpp are escapes (it is also built for the fuzz target).

#include <string>
#include <string_view>

#include "collect/page_cuts.h"

namespace tavrilo::collect {

const SiteCuts& jd_page_cuts();

// The title before "-京东</title>", else before "- 京东"; cleaned.
std::string jd_title(std::string_view page);
// The SKU id after "skuid:"; empty unless it is all digits (it goes into the price query).
std::string jd_sku_id(std::string_view page);
// The price service's answer: the "p" value as a price text ("0" when missing).
std::string jd_price_from_answer(std::string_view answer);

// A block whose thumbnails carry a size token after `size_path` ("com/n5/" or "com/n9/"):
// the token is the text between `size_path` and "_jfs"; with it and its "_" removed the
// address names the large picture. Without a token nothing is removed.
std::string jd_remove_size_token(std::string block, std::string_view size_path);

// The colour choice: its thumbnails (large, absolute) and its names.
struct JdColourChoice {
  TextList pictures;
  TextList colours;
};
JdColourChoice jd_colour_choice(std::string_view page);

// The description address the page names (after "desc: '"), as written.
std::string jd_description_address(std::string_view page);
// Whether the description may be fetched from `address`: http(s), no user part, on one
// of JD's domains or on `extra_host` (a host setting). So a page cannot aim the request
// at another host.
bool jd_description_address_allowed(std::string_view address, std::string_view extra_host);
// The pictures of the description service's answer.
TextList jd_description_pictures(std::string_view answer);

}  // namespace tavrilo::collect
