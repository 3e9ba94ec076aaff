/*
 * Defines the two sites' tables for the parser engine, each built once on first use, along with
 * the entry points that pass each table to collect_with_site.
 */
#include "collect/sites/further_sites.h"
#include "collect/sites/hznz_mmgg.h"

namespace tavrilo::collect {
namespace {

SiteTable make_hznz_site_table() {
  SiteTable site;
  site.site_name = "杭州女装网";
  site.page_conversion = web::kConvertUtf8;
  site.relay_marker = "杭州女装网";
  site.relay_convert = 1;
  site.cuts = hznz_page_cuts();
  site.second_price_rule = SecondPriceRule::not_empty;
  // The hook replaces any properties from the table cuts with those read inside the description
  // block.
  site.page_hook = [](SiteRun& run, PageCut& cut) { cut.properties = hznz_properties(run.page()); };
  site.filtering_caption = true;
  return site;
}

SiteTable make_mmgg_site_table() {
  SiteTable site;
  site.site_name = "美美淘品";
  site.page_conversion = web::kConvertUtf8;
  site.relay_marker = "美美淘品";
  // Unlike the other table, this one relays with relay_convert set to 0, and it has no page hook,
  // so its cuts alone fill the page.
  site.relay_convert = 0;
  site.cuts = mmgg_page_cuts();
  site.filtering_caption = true;
  return site;
}

}  // namespace

const SiteTable& hznz_site_table() {
  static const SiteTable site = make_hznz_site_table();
  return site;
}

const SiteTable& mmgg_site_table() {
  static const SiteTable site = make_mmgg_site_table();
  return site;
}

CollectOutcome collect_site_hznz(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(hznz_site_table(), line, mode, services);
}

CollectOutcome collect_site_mmgg(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(mmgg_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
