#pragma once
// Taobao item pages: the site's markers (a table for the parser engine), its item id, its
// description address and the reading of its discount-price service. Everything here reads
// text only; the parser itself (requests, relay, hand-over) is in taobao_site.h.
//
// The markers are written with escapes for their GBK bytes (the Chinese text beside each):
// taobao.cpp is also compiled by clang for the parser's fuzz target, whose execution
// character set is UTF-8, and the two builds must search for the same bytes.

#include "collect/page_cuts.h"

#include <string>
#include <string_view>

namespace tavrilo::collect {

// Site name, and the text every Taobao item page holds ("淘宝网").
inline constexpr std::string_view kTaobaoSiteName = "\xCC\xD4\xB1\xA6";  // 淘宝
inline constexpr std::string_view kTaobaoRelayMarker = "\xCC\xD4\xB1\xA6\xCD\xF8";  // 淘宝网

// The login page's submit button, with a full-width blank between its two characters and a
// carriage return after it, and the password confirmation's label.
inline constexpr std::string_view kTaobaoLoginMarker =
    "J_SubmitStatic\">\xB5\xC7\xA1\xA1\xC2\xBC</button>\r";  // 登　录
inline constexpr std::string_view kTaobaoPasswordMarker =
    "J_PwdV\">\xCE\xAA\xB1\xA3\xD5\xCF\xB0\xB2\xC8\xAB\xA3\xAC\xC7\xEB\xC8\xB7\xC8\xCF\xC3\xDC\xC2\xEB:</label>";  // 为保障安全，请确认密码

inline constexpr std::string_view kTaobaoTitleLeft = "<title>";
inline constexpr std::string_view kTaobaoTitleRight = "-\xCC\xD4\xB1\xA6\xCD\xF8</title>";  // -淘宝网</title>
// The price field: a blank stands between "value=" and the quote.
inline constexpr std::string_view kTaobaoPriceLeft = "current_price\" value= \"";
// "itemId", eleven blanks, a colon, a blank and an apostrophe.
inline constexpr std::string_view kTaobaoItemIdLeft = "itemId           : '";
inline constexpr std::string_view kTaobaoItemIdRight = "'";

// The description page's address, in the three forms pages carry it.
inline constexpr std::string_view kTaobaoDescScript = "config.dynamicScript(\"";
inline constexpr std::string_view kTaobaoDescApi = "apiItemDesc\":\"";
inline constexpr std::string_view kTaobaoDescProtocol = "location.protocol==='http:'";

// The discount-price service on the detail-skip host, and the item page named as Referer.
inline constexpr std::string_view kTaobaoDiscountPath = "/service/getData/1/p2/item/detail/sib.htm";
inline constexpr std::string_view kTaobaoDiscountModules =
    "&modules=qrcode,viewer,price,contract,duty,xmpPromotion,dynStock,delivery,upp,sellerDetail,activity,fqg,"
    "zjys,amountRestriction,coupon&callback=onSibRequestSuccess";
inline constexpr std::string_view kTaobaoRefererPath = "/item.htm";
inline constexpr std::string_view kTaobaoRefererQuery = "spm=a217f.60188.235773.10.9fq4Nm&id=";

// The cuts of a Taobao item page: word normalisation, title, price, covers, colour
// pictures, colour and size lists, properties and the item number after "货号:".
const SiteCuts& taobao_page_cuts();

// The item id: the text after "itemId           : '" up to the next "'", trimmed.
std::string collect_taobao_item_id(std::string_view page);

// The description page's address in the first of the three forms that the page holds;
// empty when it holds none, or when what it names is no usable http(s) address.
std::string collect_taobao_description_address(std::string_view page);

// The price of the discount service's answer: json-unescaped, the block between
// "loginPromotion\"" and "start\"", in it the text between "\"price\":\"" and "\"";
// empty unless it is above 0.0000001.
std::string taobao_discount_price_from_answer(std::string_view answer);

}  // namespace tavrilo::collect
