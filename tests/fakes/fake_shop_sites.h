#pragma once
// The wholesale, shop and discount sites of the further parsers, faked on FakeSourceSites:
// one small item page per site in the site's own charset, and the answers of the sites'
// services. Each page carries one of everything its parser reads, with the traps of the
// site's markup (markers that end in CR, protocol-relative addresses, duplicates).

#include <string>
#include <string_view>

#include "fakes/fake_source_sites.h"

namespace tavrilo::fakes {

// The item addresses, as a seller would paste them.
inline constexpr std::string_view kGo2Address = "http://plus.go2.cn/product/ab12.html";
inline constexpr std::string_view k3e3eAddress = "http://www.3e3e.cn/item/77.html";
inline constexpr std::string_view kJdAddress = "http://item.jd.com/100200.html";
inline constexpr std::string_view kPaipaiAddress = "http://auction1.paipai.com/ABC123";
inline constexpr std::string_view kWbssAddress = "http://www.wbss.cn/product/5.html";
inline constexpr std::string_view kKaishanAddress = "http://www.k3.cn/p/1.html";
inline constexpr std::string_view kErtongAddress = "http://www.2tong.cn/p/2.html";
inline constexpr std::string_view kXingfujieAddress = "http://www.xingfujie.cn/p/3.html";
inline constexpr std::string_view kBaoniuniuAddress = "http://www.bao66.cn/p/4.html";
inline constexpr std::string_view kHznzAddress = "http://www.hznzcn.com/product-1.html";
inline constexpr std::string_view kSooxieAddress = "http://www.sooxie.com/item/9.html";
inline constexpr std::string_view kMmggAddress = "http://www.mmgg.cn/goods/3.html";
inline constexpr std::string_view kJuanpiAddress = "http://www.juanpi.com/deal/11";
inline constexpr std::string_view kZhe800Address = "http://www.zhe800.com/ju_deal/22";
inline constexpr std::string_view kSuningAddress = "http://product.suning.com/0000000000/123.html";

// The service places.
// The 3e3e service is asked on the bare host with a Host line naming the www host.
inline constexpr std::string_view k3e3eServiceHost = "www.3e3e.cn";
inline constexpr std::string_view k3e3eServicePath = "/api/item/77";
inline constexpr std::string_view kJdPriceHost = "p.3.cn";
inline constexpr std::string_view kJdDescriptionHost = "cd.jd.com";
inline constexpr std::string_view kSooxieShopHost = "shoe-king.sooxie.com";
inline constexpr std::string_view kJuanpiMobileHost = "m.juanpi.com";
inline constexpr std::string_view kSuningPriceHost = "pas.suning.com";

// The item pages (the site's charset) and service answers (as the service sends them).
std::string go2_item_page();
std::string e3e3_item_page();
std::string e3e3_service_answer(std::string_view price_member);  // e.g. "\"price\":35.00," or "\"price\":\"35.00\","
std::string jd_item_page();
std::string jd_price_answer();
std::string jd_description_answer();
std::string paipai_item_page();
std::string wbss_item_page();
std::string family_item_page(std::string_view address);
std::string hznz_item_page();
std::string sooxie_item_page();
std::string sooxie_handler_answer();
std::string mmgg_item_page();
std::string juanpi_item_page();
std::string juanpi_sku_answer();
std::string zhe800_item_page();
std::string suning_item_page();
std::string suning_price_answer();

// Routes every page and service above.
void install_shop_sites(FakeSourceSites& sites);

}  // namespace tavrilo::fakes
