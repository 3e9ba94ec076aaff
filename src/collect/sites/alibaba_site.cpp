#include "collect/sites/alibaba.h"

#include "collect/source_domains.h"
#include "web/text_routines.h"

namespace tavrilo::collect {
namespace {

constexpr std::string_view kHostRoles[] = {"1688.item", "1688.mobile"};

// A desktop page without the site's name, even after the relay, is blocked or gone: the
// item's mobile page stands in (not relayed).
std::string switch_to_mobile(SiteRun& run, std::string page) {
  if (page.find(kAlibabaRelayMarker) != std::string::npos) {
    run.set_page_kind(static_cast<int>(AlibabaPageKind::desktop));
    return page;
  }
  run.set_page_kind(static_cast<int>(AlibabaPageKind::mobile));
  return run.fetch_page(alibaba_mobile_address(run.address()), web::kConvertUtf8);
}

// The page of its kind, and the description page's pictures (the timed request first;
// only the desktop path relays a description page, and never one of no address).
PageCut cut_page(SiteRun& run, std::string page) {
  const auto kind = static_cast<AlibabaPageKind>(run.page_kind());
  PageCut cut = alibaba_page_cut(std::move(page), kind);
  const std::string address = alibaba_description_address(cut.page, kind);
  // An address off the site is not asked, as if the page named none.
  if (address.empty() || run.stop_requested() ||
      !run.page_address_allowed(address, domains::k1688PageDomains, kHostRoles)) {
    return cut;
  }
  std::string description = web::text_remove_line_breaks(run.fetch_timed_first(address, {}, web::kConvertNone));
  if (kind == AlibabaPageKind::desktop && !run.stop_requested()) {
    description = run.relay(description, kDescriptionRelayMarker, address, 0);
  }
  cut.description_pictures = alibaba_description_pictures(description);
  return cut;
}

SiteTable make_alibaba_site_table() {
  SiteTable site;
  site.site_name = kAlibabaSiteName;
  site.page_conversion = web::kConvertNone;
  site.relay_marker = kAlibabaRelayMarker;
  site.relay_convert = 0;
  site.page_must_hold_relay_marker = false;
  site.switch_page = &switch_to_mobile;
  site.cut_page = &cut_page;
  site.second_price_rule = SecondPriceRule::none;
  return site;
}

}  // namespace

const SiteTable& alibaba_site_table() {
  static const SiteTable site = make_alibaba_site_table();
  return site;
}

CollectOutcome collect_site_1688(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(alibaba_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
