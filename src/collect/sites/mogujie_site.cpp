#include "collect/sites/mogujie.h"

#include "web/text_routines.h"

namespace tavrilo::collect {
namespace {

constexpr std::string_view kShopHostRole = "mogujie.shop";

// The item-detail service is asked once, by the id the page carries; without an answer
// the item is collected from the page alone.
PageCut cut_page(SiteRun& run, std::string page) {
  MogujieDetail detail;
  const std::string id = mogujie_item_id(page);
  if (!id.empty()) {
    const std::string address = "http://" + run.hosts().get(kShopHostRole) + std::string(kMogujieDetailPath) + id;
    const std::string headers = run.settings().market_extra_headers + "Referer: " + address + "\r\n";
    detail = mogujie_detail(run.fetch_plain_only(address, headers, web::kConvertUtf8));
  }
  return mogujie_cut(std::move(page), detail, run.settings().collect_size_table_on,
                     run.settings().category_size_entries);
}

SiteTable make_mogujie_site_table() {
  SiteTable site;
  site.site_name = kMogujieSiteName;
  site.page_conversion = web::kConvertUtf8;
  site.relay_marker = kMogujieRelayMarker;
  site.relay_convert = 1;
  // The marketplace's own detail pages need not name the other marketplace.
  site.page_must_hold_relay_marker = false;
  site.gone_markers = {kMogujieGoneMarker};
  site.cut_page = &cut_page;
  // The current price replaces the regular one unless it is written "0".
  site.second_price_rule = SecondPriceRule::not_zero;
  // The picture groups are taken as the service names them: no filtering.
  site.prepare_pictures = false;
  site.filtering_caption = false;
  return site;
}

}  // namespace

const SiteTable& mogujie_site_table() {
  static const SiteTable site = make_mogujie_site_table();
  return site;
}

CollectOutcome collect_site_mogujie(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(mogujie_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
