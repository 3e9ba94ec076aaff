#include "collect/sites/meilishuo.h"

#include "platform/hosts.h"
#include "web/text_routines.h"

namespace tavrilo::collect {
namespace {

// The page, and its detail pictures in their full-size form on the picture servers.
PageCut cut_page(SiteRun& run, std::string page) {
  PageCut cut = meilishuo_cut(std::move(page), run.settings().collect_size_table_on);
  const auto server_host = [&run](int n) { return run.hosts().picture_server(n); };
  const auto draw = [&run] {
    return random_number_text(1, kMeilishuoPictureServers, 0,
                              [&run](long long low, long long high) { return run.random_between(low, high); });
  };
  collect_meilishuo_picture_urls(cut.description_pictures, server_host, draw);
  keep_page_addresses(cut.description_pictures);
  return cut;
}

SiteTable make_meilishuo_site_table() {
  SiteTable site;
  site.site_name = kMeilishuoSiteName;
  site.page_conversion = web::kConvertUtf8;
  site.relay_marker = kMeilishuoRelayMarker;
  site.relay_convert = 1;
  site.cut_page = &cut_page;
  // The upper price replaces the lower one unless it is written "0".
  site.second_price_rule = SecondPriceRule::not_zero;
  return site;
}

}  // namespace

const SiteTable& meilishuo_site_table() {
  static const SiteTable site = make_meilishuo_site_table();
  return site;
}

CollectOutcome collect_site_meilishuo(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(meilishuo_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
