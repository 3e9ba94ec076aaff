/*
 * Builds the two sites' SiteTable entries around the cut tables of paipai_wbss.cpp and routes each
 * collect call through collect_with_site. Each table is made once, on first use. Each site adds a
 * page hook that sets fields of the cut from the run's page: the choice lists for one site, and
 * the covers and description pictures for the other.
 */
#include "collect/sites/further_sites.h"
#include "collect/sites/paipai_wbss.h"
#include "platform/hosts.h"

namespace tavrilo::collect {
namespace {

SiteTable make_paipai_site_table() {
  SiteTable site;
  site.site_name = "拍拍";
  site.page_conversion = web::kConvertUtf8;
  // No relay: the page is read whatever it holds (a blank or failed page still fails).
  site.cuts = paipai_page_cuts();
  // The choice lists overwrite whatever the cut table put in colours, colour pictures and sizes.
  site.page_hook = [](SiteRun& run, PageCut& cut) {
    PaipaiChoice choice = paipai_choice(run.page());
    cut.colours = std::move(choice.colours);
    cut.colour_pictures = std::move(choice.colour_pictures);
    cut.sizes = std::move(choice.sizes);
  };
  site.filtering_caption = true;
  return site;
}

SiteTable make_wbss_site_table() {
  SiteTable site;
  site.site_name = "我本时尚";
  // The page is read without conversion, and the cut markers match it as they stand.
  site.page_conversion = web::kConvertNone;
  site.relay_marker = "我本时尚";
  site.relay_convert = 0;
  site.cuts = wbss_page_cuts();
  site.second_price_rule = SecondPriceRule::not_empty;
  site.page_hook = [](SiteRun& run, PageCut& cut) {
    // The picture host comes from the host settings rather than from the page, so both picture
    // lists are made absolute on it.
    const std::string host = run.hosts().get(host_role_sites::kWbssSite);
    cut.covers = wbss_covers(run.page(), host);
    cut.description_pictures = wbss_description_pictures(run.page(), host);
  };
  site.filtering_caption = true;
  return site;
}

}  // namespace

const SiteTable& paipai_site_table() {
  static const SiteTable site = make_paipai_site_table();
  return site;
}

const SiteTable& wbss_site_table() {
  static const SiteTable site = make_wbss_site_table();
  return site;
}

CollectOutcome collect_site_paipai(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(paipai_site_table(), line, mode, services);
}

CollectOutcome collect_site_wbss(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(wbss_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
