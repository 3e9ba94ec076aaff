/*
 * Plugs the site into collect_with_site through a site table that is built once. The page hook
 * adds what the cut table cannot provide: a title fallback, the price from a separate price
 * service, the colour choice, and the description pictures. Both requests go through ask_jd with
 * the market's extra headers.
 */
#include "collect/sites/further_sites.h"
#include "collect/sites/jd.h"
#include "platform/hosts.h"
#include "web/text_routines.h"

namespace tavrilo::collect {
namespace {

// Asked with the extra header line, the timed request first.
std::string ask_jd(const SiteRun& run, std::string_view address) {
  return run.fetch_timed_first(address, run.settings().market_extra_headers, web::kConvertNone);
}

void jd_page_hook(SiteRun& run, PageCut& cut) {
  if (cut.title.empty()) cut.title = jd_title(run.page());
  // The price: the service's, "0" without an answer.
  const std::string price_address = jd_price_address(run.hosts(), jd_sku_id(run.page()));
  // An unusable SKU id gives an empty address; the price parser then gets an empty answer and no
  // request is made.
  cut.price = jd_price_from_answer(price_address.empty() ? std::string() : ask_jd(run, price_address));
  // When a stop is requested after the price request, colours and description are left as the cut
  // table set them.
  if (run.stop_requested()) return;

  JdColourChoice choice = jd_colour_choice(run.page());
  cut.colour_pictures = std::move(choice.pictures);
  cut.colours = std::move(choice.colours);

  const std::string description = jd_description_address(run.page());
  // Cleared first, so a missing or disallowed description address leaves no pictures and no
  // request is sent elsewhere.
  cut.description_pictures.clear();
  if (jd_description_address_allowed(description, run.hosts().get(host_role_sites::kJdDescription))) {
    cut.description_pictures = jd_description_pictures(ask_jd(run, description));
  }
}

SiteTable make_jd_site_table() {
  SiteTable site;
  site.site_name = "京东";
  site.page_conversion = web::kConvertNone;
  site.relay_marker = "京东";
  site.relay_convert = 0;
  site.cuts = jd_page_cuts();
  site.page_hook = &jd_page_hook;
  site.filtering_caption = true;
  return site;
}

}  // namespace

std::string jd_price_address(const platform::Hosts& hosts, std::string_view sku_id) {
  // The id is appended to the query as it stands, so anything but digits gives an empty address,
  // which the hook treats as no request.
  if (!page_id_usable(sku_id, IdCharacters::digits)) return {};
  std::string address = "http://" + hosts.get(host_role_sites::kJdPrice);
  address += "/prices/get?type=1&area=1_72_2799&pdtk=&pduid=";
  address += hosts.get(host_role_sites::kJdDeviceId);
  address += "&pdpin=&pdbp=0&skuid=J_";
  address += sku_id;
  return address;
}

const SiteTable& jd_site_table() {
  static const SiteTable site = make_jd_site_table();
  return site;
}

CollectOutcome collect_site_jd(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(jd_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
