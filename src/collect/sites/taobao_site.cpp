/*
 * Builds Taobao's table for the shared site engine and the discount-price request that feeds it.
 * The table is built once and reused, with two hooks: the second price asks the discount service
 * with the item id read from the current page, and the description address is kept only when it
 * lies on Taobao's page domains and host roles. The service address and its Referer line are built
 * from configured host roles and come out empty for an id that is not all digits. In that case no
 * request is made.
 */
#include "collect/sites/taobao_site.h"

#include "collect/source_domains.h"
#include "platform/hosts.h"

namespace tavrilo::collect {
namespace {

constexpr std::string_view kItemHostRole = "taobao.item";
constexpr std::string_view kDetailSkipHostRole = "taobao.detail_skip";
constexpr std::string_view kDescriptionHostRole = "taobao.desc";
// Hosts a named description page may sit on: the item host and the description host, but not the
// detail-skip host, which serves only the discount service.
constexpr std::string_view kPageHostRoles[] = {kItemHostRole, kDescriptionHostRole};

SiteTable make_taobao_site_table() {
  SiteTable site;
  site.site_name = kTaobaoSiteName;
  site.page_conversion = web::kConvertNone;
  site.relay_marker = kTaobaoRelayMarker;
  site.relay_convert = 0;
  site.login_markers = {kTaobaoLoginMarker, kTaobaoPasswordMarker};
  site.login_site = SourceLoginSite::taobao;
  site.cuts = taobao_page_cuts();
  site.second_price_rule = SecondPriceRule::found_above_zero;
  // The id is read from the page at call time. An empty or non-digit id gives an empty price
  // without any request, and the found_above_zero rule then sees no second price.
  site.second_price_service = [](SiteRun& run) {
    return collect_taobao_discount_price(run, collect_taobao_item_id(run.page()));
  };
  // The page names its description page; only one on the site's own hosts is asked.
  site.description_address = [](SiteRun& run) {
    std::string address = collect_taobao_description_address(run.page());
    return run.page_address_allowed(address, domains::kTaobaoPageDomains, kPageHostRoles) ? address : std::string();
  };
  site.description_conversion = web::kConvertNone;
  site.description_relay_marker = kDescriptionRelayMarker;
  site.description_relay_convert = 0;
  site.filtering_caption = true;
  return site;
}

}  // namespace

std::string taobao_discount_address(const platform::Hosts& hosts, std::string_view item_id) {
  // The id comes from page text and goes straight into the address, so anything but digits gives
  // an empty address.
  if (!page_id_usable(item_id, IdCharacters::digits)) return {};
  std::string address = "https://" + hosts.get(kDetailSkipHostRole);
  address += kTaobaoDiscountPath;
  address += "?itemId=";
  address += item_id;
  address += kTaobaoDiscountModules;
  return address;
}

std::string taobao_discount_referer_line(const platform::Hosts& hosts, std::string_view item_id) {
  if (!page_id_usable(item_id, IdCharacters::digits)) return {};
  std::string line = "Referer: https://" + hosts.get(kItemHostRole);
  line += kTaobaoRefererPath;
  line += "?";
  line += kTaobaoRefererQuery;
  line += item_id;
  // The line ends in CRLF so it can be passed as a complete raw header line.
  line += "\r\n";
  return line;
}

std::string collect_taobao_discount_price(const SiteRun& run, std::string_view item_id) {
  const std::string address = taobao_discount_address(run.hosts(), item_id);
  // An empty address means the id was unusable; no request is sent.
  if (address.empty()) return {};
  const std::string answer =
      run.fetch_timed_first(address, taobao_discount_referer_line(run.hosts(), item_id), web::kConvertNone);
  return taobao_discount_price_from_answer(answer);
}

const SiteTable& taobao_site_table() {
  // Built on the first call; every later call returns the same table.
  static const SiteTable site = make_taobao_site_table();
  return site;
}

CollectOutcome collect_site_taobao(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(taobao_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
