#pragma once
// Tmall item pages: a desktop page (title, pictures, choice groups, the description's and
// the promotion service's addresses) and a mobile page (price, the parameter list's
// address). This file reads texts only; the parser itself is tmall_site.cpp.
//
// Markers are written with escapes for their GBK bytes (the Chinese text beside each), as
// the file is also compiled for the parser's fuzz target.

#include "collect/page_cuts.h"
#include "collect/site_parser.h"

#include <string>
#include <string_view>

namespace tavrilo::collect {

inline constexpr std::string_view kTmallSiteName = "\xCC\xEC\xC3\xA8";     // 天猫
inline constexpr std::string_view kTmallRelayMarker = "\xCC\xEC\xC3\xA8";  // 天猫
inline constexpr std::string_view kTmallMarketMarker = "\xCC\xEC\xC3\xA8\xB3\xAC\xCA\xD0";  // 天猫超市

// The mobile page answers a mobile browser only.
inline constexpr std::string_view kTmallMobileHeader =
    "User-Agent: MQQBrowser/3.5/Mozilla/5.0 (Linux; U; Android 2.3.4; zh-cn; GT-N7000 Build/GRJ22) "
    "AppleWebKit/533.1 (KHTML, like Gecko) Version/4.0 Mobile Safari/533.1\r\n";

// The supermarket price service.
inline constexpr std::string_view kTmallMarketPath = "/core/initItemDetail.htm";
inline constexpr std::string_view kTmallMarketQuery =
    "household=false&sellerPreview=false&isSecKill=false&isAreaSell=true&queryMemberRight=true&showShopProm=false&"
    "isForbidBuyItem=false&cartEnable=true&isUseInventoryCenter=true&isApparel=false&offlineShop=false&"
    "service3C=false&isPurchaseMallPage=false&tryBeforeBuy=false&tmallBuySupport=true&cachedTimestamp="
    "1482115229904&addressLevel=3&isRegionLevel=true&itemId=";
inline constexpr std::string_view kTmallMarketQueryTail = "&callback=onMdskip&ref=&brandSiteId=0&isg=";
inline constexpr std::string_view kTmallIsgToken = "KepWor-38QZuN47hJ2xV6TiMe-G5Y19k";
inline constexpr std::string_view kTmallIsg2Token = "RuDoFi7H2e58LyPWCN3avSogBQrEZUmnX-KTpVJDwMFRHLSY6GbC-zP4NWq0";

// The desktop page: every quote before "//" and every "background:url(//" get "http:";
// then the title (cut at "-tmall.", else at "-天猫"), the cover pictures (before their
// "_60x60q90" thumbnail suffix), the colour pictures (before "_40x40q90") and the colours
// and sizes of the choice groups. The page as rewritten is the cut's page.
PageCut tmall_desktop_cut(std::string page);

// Colours and sizes of the choice block: three or more groups give sizes from the second
// and colours from the third; two groups are told apart by their names (颜色; 尺, 码 or
// 规); one group gives colours.
void tmall_choice_groups(std::string_view page, TextList& colours, TextList& sizes);

// The mobile page's price as found: the value after ",\"price\":\"" (the second one when
// the page holds "promotionId"), else after "reservePrice\":\"".
std::string tmall_mobile_price(std::string mobile_page);

// Addresses the pages name, completed with "http:" when they begin with "//"; empty when
// the page names none or no usable http(s) address. The parser asks them only on Tmall's
// page domains (kTmallPageDomains) and the Tmall host settings.
std::string tmall_promotion_address(std::string_view desktop_page);
std::string tmall_description_address(std::string_view desktop_page);
std::string tmall_parameter_address(std::string_view mobile_page);
// The item id ("itemId:'"), digits only; empty otherwise.
std::string tmall_item_id(std::string_view desktop_page);

// The promotion answer's price as a number ("0" when it holds none).
std::string tmall_promotion_price(std::string_view answer);
// The supermarket answer's price, json-unescaped; empty unless above 0.0000001.
std::string tmall_market_price_from_answer(std::string_view answer);

// The parameter list's answer as properties (name ":" value) and the item number after
// "货号:".
void tmall_parameters(std::string_view answer, TextList& properties, std::string& item_number);

// ---- the parser -------------------------------------------------------------------------

// The supermarket service's address and Referer line for a digits-only id; empty else.
std::string tmall_market_address(const platform::Hosts& hosts, std::string_view item_id);
std::string tmall_market_referer_line(const platform::Hosts& hosts, std::string_view item_id);
// collect_tmall_market_price: the timed request first; empty when no price above 0.
std::string collect_tmall_market_price(const SiteRun& run, std::string_view item_id);
// The mobile page's address: the first desktop item host replaced by the mobile host.
std::string tmall_mobile_address(const platform::Hosts& hosts, std::string_view address);

const SiteTable& tmall_site_table();
CollectOutcome collect_site_tmall(std::string& line, CollectMode mode, ParserServices& services);

}  // namespace tavrilo::collect
