/*
 * Defines the GO2 and 3e3e site tables for the shared parser engine, plus their parser entry
 * points. GO2's table rewrites its address and reads its price in a page hook. 3e3e's hook
 * replaces the title, item number and colours, then asks the site's service for sizes and price
 * using XMLHttpRequest-style headers. Each table is built once on first use.
 */
#include "collect/sites/further_sites.h"
#include "collect/sites/go2_3e3e.h"
#include "platform/hosts.h"
#include "web/text_routines.h"

namespace tavrilo::collect {
namespace {

// The service's header lines; "商品网址" stands for the item address.
constexpr std::string_view kServiceHeaders =
    "X-Requested-With: XMLHttpRequest\r\n"
    "Accept: application/json, text/javascript, */*; q=0.01\r\n"
    "Referer: 商品网址\r\n"
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";

SiteTable make_go2_site_table() {
  SiteTable site;
  site.site_name = "GO2";
  site.page_conversion = web::kConvertUtf8;
  site.relay_marker = "<title>";
  site.relay_convert = 1;
  site.cuts = go2_page_cuts();
  site.rewrite_address = [](std::string_view address) { return go2_rewrite_address(address); };
  // The hook's price, read from the fetched page, replaces whatever cut.price held.
  site.page_hook = [](SiteRun& run, PageCut& cut) { cut.price = go2_price(run.page()); };
  site.filtering_caption = false;
  return site;
}

void e3e3_page_hook(SiteRun& run, PageCut& cut) {
  cut.title = e3e3_title(run.page());
  // The merchant code read as the title also serves as the item number.
  cut.item_number = cut.title;
  cut.colours = e3e3_colours(run.page());
  const std::string address = e3e3_service_address(run.hosts(), e3e3_service_path(run.page()));
  std::string answer;
  // No request is made when the page names no usable path. The empty answer then gives empty sizes
  // and whatever price collected_price_text makes from empty text.
  if (!address.empty()) {
    const std::string www = run.hosts().get(host_role_sites::k3e3eSite);
    // The item address goes into the Referer line, and a Host line with the configured 3e3e host
    // is appended.
    std::string headers = web::text_replace(kServiceHeaders, "商品网址", run.address());
    headers += "Host: " + www + "\r\n";
    answer = run.fetch_timed_once(address, headers, web::kConvertNone);
  }
  E3e3Service values = e3e3_service_values(answer);
  // The service's sizes and price replace whatever the table cuts gave.
  cut.sizes = std::move(values.sizes);
  cut.price = std::move(values.price);
}

SiteTable make_3e3e_site_table() {
  SiteTable site;
  // The site's own name in the item folders is "2mm".
  site.site_name = "2mm";
  site.page_conversion = web::kConvertUtf8;
  site.relay_marker = "生意网";
  site.relay_convert = 1;
  site.cuts = e3e3_page_cuts();
  site.page_hook = &e3e3_page_hook;
  site.filtering_caption = false;
  return site;
}

}  // namespace

std::string e3e3_service_address(const platform::Hosts& hosts, std::string_view path) {
  if (path.empty()) return {};
  std::string host = hosts.get(host_role_sites::k3e3eSite);
  if (host.starts_with("www.")) host.erase(0, 4);
  return "http://" + host + std::string(path);
}

const SiteTable& go2_site_table() {
  static const SiteTable site = make_go2_site_table();
  return site;
}

const SiteTable& e3e3_site_table() {
  static const SiteTable site = make_3e3e_site_table();
  return site;
}

CollectOutcome collect_site_go2(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(go2_site_table(), line, mode, services);
}

CollectOutcome collect_site_3e3e(std::string& line, CollectMode mode, ParserServices& services) {
  return collect_with_site(e3e3_site_table(), line, mode, services);
}

}  // namespace tavrilo::collect
