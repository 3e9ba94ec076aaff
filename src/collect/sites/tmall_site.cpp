#include "collect/sites/tmall.h"

#include "collect/source_domains.h"
#include "web/text_routines.h"

namespace tavrilo::collect {
namespace {

constexpr std::string_view kItemHostRole = "tmall.item";
constexpr std::string_view kMobileHostRole = "tmall.mobile";
constexpr std::string_view kMdskipHostRole = "tmall.mdskip";
constexpr std::string_view kMarketHostRole = "tmall.market";
constexpr double kLeastPrice = 0.0000001;
constexpr std::string_view kHostRoles[] = {kItemHostRole, kMobileHostRole, kMdskipHostRole, kMarketHostRole};

// An address a page named, when the run may ask it; else empty, as if the page named none.
std::string allowed_or_empty(const SiteRun& run, std::string address) {
  return run.page_address_allowed(address, domains::kTmallPageDomains, kHostRoles) ? address : std::string();
}

// The desktop page gives most of the item; the mobile page, fetched as a mobile browser
// (the timed request first), gives the price and the parameter list's address.
PageCut cut_pages(SiteRun& run, std::string page) {
  PageCut cut = tmall_desktop_cut(std::move(page));
  const std::string mobile_address = tmall_mobile_address(run.hosts(), run.address());
  std::string mobile = run.fetch_timed_first(mobile_address, kTmallMobileHeader, web::kConvertNone);
  if (!run.stop_requested()) mobile = run.relay(mobile, kTmallRelayMarker, mobile_address, 0);
  cut.price = collected_price_text(tmall_mobile_price(mobile));
  run.set_side_page(std::move(mobile));
  return cut;
}

// The promotion service: one timed request, no second try.
std::string promotion_price(SiteRun& run) {
  const std::string address = allowed_or_empty(run, tmall_promotion_address(run.page()));
  if (address.empty()) return "0";
  return tmall_promotion_price(run.fetch_timed_once(address, {}, web::kConvertNone));
}

// A supermarket item shows no price on its pages; its price service names it. When the
// service names none the page's price stays, so that no item goes on with an empty price.
std::string market_price(SiteRun& run, std::string price) {
  if (price_value(price) > kLeastPrice || price_value(price) < -kLeastPrice) return price;
  if (run.page().find(kTmallMarketMarker) == std::string::npos) return price;
  const std::string found = collect_tmall_market_price(run, tmall_item_id(run.page()));
  return found.empty() ? price : collected_price_text(found);
}

void read_parameters(SiteRun& run, PageCut& cut) {
  const std::string address = allowed_or_empty(run, tmall_parameter_address(run.side_page()));
  if (address.empty()) return;
  const std::string answer = run.fetch_page(address, web::kConvertNone);
  tmall_parameters(answer, cut.properties, cut.item_number);
}

SiteTable make_tmall_site_table() {
  SiteTable site;
  site.site_name = kTmallSiteName;
  site.page_conversion = web::kConvertNone;
  site.relay_marker = kTmallRelayMarker;
  site.relay_convert = 0;
  site.cut_page = &cut_pages;
  site.second_price_rule = SecondPriceRule::not_zero;
  site.second_price_service = &promotion_price;
  site.adjust_price = &market_price;
  site.description_address = [](SiteRun& run) {
    return allowed_or_empty(run, tmall_description_address(run.page()));
  };
  site.description_conversion = web::kConvertNone;
  site.description_relay_marker = kDescriptionRelayMarker;
  site.finish_cut = &read_parameters;
  return site;
}

}  // namespace

std::string tmall_mobile_address(const platform::Hosts& hosts, std::string_view address) {
  std::string mobile(address);
  const std::string desktop = hosts.get(kItemHostRole);
  const std::size_t at = desktop.empty() ? std::string::npos : mobile.find(desktop);
  if (at != std::string::npos) mobile.replace(at, desktop.size(), hosts.get(kMobileHostRole));
  return mobile;
}

std::string tmall_market_address(const platform::Hosts& hosts, std::string_view item_id) {
  if (!page_id_usable(item_id, IdCharacters::digits)) return {};
  std::string address = "https://" + hosts.get(kMdskipHostRole);
  address += kTmallMarketPath;
  address += "?";
  address += kTmallMarketQuery;
  address += item_id;
  address += kTmallMarketQueryTail;
  address += kTmallIsgToken;
  address += "&isg2=";
  address += kTmallIsg2Token;
  return address;
}

std::string tmall_market_referer_line(const platform::Hosts& hosts, std::string_view item_id) {
  if (!page_id_usable(item_id, IdCharacters::digits)) return {};
  return "Referer: https://" + hosts.get(kMarketHostRole) + "/item.htm?id=" + std::string(item_id) + "\r\n";
}

std::string collect_tmall_market_price(const SiteRun& run, std::string_view item_id) {
  const std::string address = tmall_market_address(run.hosts(), item_id);
  if (address.empty()) return {};
  const std::string answer =
      run.fetch_timed_first(address, tmall_market_referer_line(run.hosts(), item_id), web::kConvertNone);
  return tmall_market_price_from_answer(answer);
}

const SiteTable& tmall_site_table() {
  static const SiteTable site = make_tmall_site_table();
  return site;
}

CollectOutcome collect_site_tmall(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(tmall_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
