/*
 * Builds the two sites' tables once and hands each to collect_with_site. One site takes its
 * properties from a page hook. Its colours, sizes and colour pictures come from the mobile host's
 * SKU service, which is asked only after the description pictures have been prepared. The other
 * site's page hook builds a price address from two page ids. It reads the net and promotion prices
 * from that answer, then takes colours, sizes, pictures and properties from the page itself.
 */
#include "collect/sites/further_sites.h"
#include "collect/sites/juanpi_suning.h"
#include "platform/hosts.h"

namespace tavrilo::collect {
namespace {

// The SKU service is asked after the description pictures were prepared.
void juanpi_after_pictures(SiteRun& run, PageCut& cut) {
  const std::string address = "http://" + run.hosts().get(host_role_sites::kJuanpiMobile) + "/shop/getSku";
  // Asked once with "gid=" plus the goods id as the final argument; the answer is converted from
  // UTF-8 before juanpi_sku_values parses it.
  const std::string answer =
      run.fetch_timed_once(address, {}, web::kConvertUtf8, true, "gid=" + juanpi_goods_id(run.page()));
  JuanpiSku sku = juanpi_sku_values(answer);
  cut.colours = std::move(sku.colours);
  cut.sizes = std::move(sku.sizes);
  cut.colour_pictures = std::move(sku.colour_pictures);
}

SiteTable make_juanpi_site_table() {
  SiteTable site;
  site.site_name = "卷皮";
  site.page_conversion = web::kConvertUtf8;
  site.relay_marker = "卷皮";
  site.relay_convert = 0;
  site.cuts = juanpi_page_cuts();
  // Only properties need a hook here; title, price, covers and description come from the cut
  // table.
  site.page_hook = [](SiteRun& run, PageCut& cut) { cut.properties = juanpi_properties(run.page()); };
  site.after_pictures_hook = &juanpi_after_pictures;
  site.filtering_caption = true;
  return site;
}

void suning_page_hook(SiteRun& run, PageCut& cut) {
  const std::string address =
      suning_price_address(run.hosts(), suning_product_type(run.page()), suning_vendor_code(run.page()));
  // An unusable id leaves the address empty, so no request is made and the parser sees an empty
  // answer.
  SuningPrice price =
      suning_price_values(address.empty() ? std::string() : run.fetch_timed_once(address, {}, web::kConvertUtf8));
  cut.price = std::move(price.price);
  cut.second_price = std::move(price.promotion);
  SuningChoice choice = suning_choice(run.page());
  cut.colours = std::move(choice.colours);
  cut.sizes = std::move(choice.sizes);
  cut.colour_pictures = std::move(choice.colour_pictures);
  cut.properties = suning_properties(run.page());
}

SiteTable make_suning_site_table() {
  SiteTable site;
  site.site_name = "苏宁";
  site.page_conversion = web::kConvertUtf8;
  site.relay_marker = "苏宁";
  site.relay_convert = 0;
  site.cuts = suning_page_cuts();
  site.second_price_rule = SecondPriceRule::not_empty;
  site.page_hook = &suning_page_hook;
  site.filtering_caption = true;
  return site;
}

}  // namespace

std::string suning_price_address(const platform::Hosts& hosts, std::string_view type, std::string_view vendor) {
  // Both ids are spliced into the path, so each must pass the word-character check, or no address
  // is returned.
  if (!page_id_usable(type, IdCharacters::word) || !page_id_usable(vendor, IdCharacters::word)) return {};
  return "http://" + hosts.get(host_role_sites::kSuningPrice) + "/nsitemsale_" + std::string(type) + "_" +
         std::string(vendor) + "_30_022_0220101_0_5__999.html?callback=wapData";
}

const SiteTable& juanpi_site_table() {
  static const SiteTable site = make_juanpi_site_table();
  return site;
}

const SiteTable& suning_site_table() {
  static const SiteTable site = make_suning_site_table();
  return site;
}

CollectOutcome collect_site_juanpi(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(juanpi_site_table(), line, mode, services);
}

CollectOutcome collect_site_suning(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(suning_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
