#pragma once
// GO2 and 3e3e: two wholesale markets of much the same markup (a small-picture strip, the
// property box propshowbox, a description block). Pages are UTF-8, cut as GBK; non-ASCII
// bytes of the .cpp are escapes (fuzz build).

#include <string>
#include <string_view>

#include "collect/page_cuts.h"

namespace tavrilo::collect {

const SiteCuts& go2_page_cuts();
const SiteCuts& e3e3_page_cuts();

// GO2's addresses on its "plus" host are fetched from its "www" host.
std::string go2_rewrite_address(std::string_view address);
// GO2's supply price, its "<i>" tags removed.
std::string go2_price(std::string_view page);

// 3e3e's title: the merchant code, "&amp;" removed, cleaned.
std::string e3e3_title(std::string_view page);
// The colours of the "颜色：" attribute (double or single quotes), split on ",".
TextList e3e3_colours(std::string_view page);
// The service path the page names, when it can only name a path of the site's own host:
// it starts with "/" and holds no "@", "\", CR or LF. Empty otherwise.
std::string e3e3_service_path(std::string_view page);
// The service's answer: sizes and price (a number or a string).
struct E3e3Service {
  TextList sizes;
  std::string price;
};
E3e3Service e3e3_service_values(std::string_view answer);

}  // namespace tavrilo::collect
