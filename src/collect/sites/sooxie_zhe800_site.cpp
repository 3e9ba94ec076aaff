/*
 * Builds the two sites' SiteTable entries and routes their collect calls through
 * collect_with_site, each table made once on first use. The sooxie entry adds a page hook that
 * rewrites the title and then asks the selling shop's handler twice, first for covers and then for
 * properties. The handler address is built only from a shop name that passes sooxie_shop_usable.
 * The zhe800 entry relies on its cut table alone.
 */
#include "collect/sites/further_sites.h"
#include "collect/sites/sooxie_zhe800.h"
#include "collect/source_domains.h"

namespace tavrilo::collect {
namespace {

// The shop's handler, asked once for the covers and once more for the properties.
std::string ask_handler(const SiteRun& run, const std::string& address, std::string_view item_id) {
  // Without an address nothing is fetched and the answer is empty, so both readers give empty
  // lists.
  if (address.empty()) return {};
  return run.fetch_timed_once(address, run.settings().market_extra_headers, web::kConvertUtf8, true,
                              "p=xd&id=" + std::string(item_id));
}

void sooxie_page_hook(SiteRun& run, PageCut& cut) {
  cut.title = sooxie_title(run.page());
  const std::string address = sooxie_handler_address(sooxie_shop(run.page()));
  // An unusable shop leaves the covers empty without any fetch; the covers request always comes
  // before the properties request.
  cut.covers = sooxie_covers(ask_handler(run, address, sooxie_item_id(run.page())));
  // A stop request between the two fetches skips the properties request and leaves cut.properties
  // as it was.
  if (run.stop_requested()) return;
  cut.properties = sooxie_properties(ask_handler(run, address, sooxie_item_id(run.page())));
}

SiteTable make_sooxie_site_table() {
  SiteTable site;
  site.site_name = "搜鞋网";
  site.page_conversion = web::kConvertUtf8;
  // The site's domain is its marker, as in the dispatcher and the shop hosts.
  site.relay_marker = domains::kSooxie;
  site.relay_convert = 1;
  site.cuts = sooxie_page_cuts();
  site.page_hook = &sooxie_page_hook;
  site.filtering_caption = true;
  return site;
}

SiteTable make_zhe800_site_table() {
  SiteTable site;
  site.site_name = "折800";
  site.page_conversion = web::kConvertUtf8;
  site.relay_marker = "折800";
  site.relay_convert = 0;
  site.cuts = zhe800_page_cuts();
  site.second_price_rule = SecondPriceRule::not_empty;
  site.filtering_caption = true;
  return site;
}

}  // namespace

std::string sooxie_handler_address(std::string_view shop) {
  if (!sooxie_shop_usable(shop)) return {};
  return "http://" + std::string(shop) + "." + std::string(domains::kSooxie) + "/handler/loadImgHandler.ashx";
}

const SiteTable& sooxie_site_table() {
  static const SiteTable site = make_sooxie_site_table();
  return site;
}

const SiteTable& zhe800_site_table() {
  static const SiteTable site = make_zhe800_site_table();
  return site;
}

CollectOutcome collect_site_sooxie(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(sooxie_site_table(), line, mode, services);
}

CollectOutcome collect_site_zhe800(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(zhe800_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
