/*
 * Turns a queue line into the line dispatch receives: it trims the line, cuts the seller's parts
 * off after the separator, then tests the address against the wholesale link sites, VVIC, PPKOO,
 * 59pi and finally the caller's source-site tests, and the first test that matches decides.
 * Wholesale pages are fetched and an id or a link is cut out of them by text search. An id must
 * pass resolved_item_id_usable before taobao_item_address builds on it, and a 59pi link must pass
 * page_address_usable. The seller's parts are then put back by with_extras.
 */
#include "collect/url_resolver.h"

#include "collect/parser_routines.h"
#include "collect/queue_line.h"
#include "collect/source_domains.h"
#include "web/encoding.h"
#include "web/text_routines.h"

#include <algorithm>

namespace tavrilo::collect {
namespace {

// Joined after the scheme and the host of kTaobaoItemHostRole; the item id follows it directly.
constexpr std::string_view kTaobaoItemPath = "/item.htm?id=";
// The 59pi page's link to the Taobao item: the href of the anchor "淘宝链接".
constexpr std::string_view k59piLinkLeft = "href=\"";
constexpr std::string_view k59piLinkRight = "\" rel=\"nofollow\" target=\"_blank\">淘宝链接";
constexpr std::string_view kPpkooIdLeft = "num_id=";
constexpr std::string_view kVvicUuid = "?uuid=";
constexpr std::string_view kVvicIdLeft = "\"tid\":";
// Every answer of VVIC's item service holds this word; a compressed one does not.
constexpr std::string_view kVvicAnswerWord = "code";

bool blank(std::string_view text) { return web::text_trim(text).empty(); }

bool contains(std::string_view text, std::string_view part) {
  // An empty part never matches, so an empty domain or an empty source-site test cannot make every
  // address count as a match.
  return !part.empty() && text.find(part) != std::string_view::npos;
}

// The answer's body; its reason goes to the caller's when it asked for it.
std::string taken(web::RequestAnswer answer, const ResolveServices& services) {
  // Overwritten on every request, so after a resolution it holds the reason of the last request
  // made, empty when that one did not fail.
  if (services.request_failure != nullptr) *services.request_failure = std::move(answer.failure);
  return std::move(answer.body);
}

// A GET without header lines or cookie text; when its answer is blank, once more with the
// time-out request. A blank address is never sent.
std::string fetch(std::string_view address, int conversion, const ResolveServices& services) {
  // A blank address gives the empty text without any request, which later reads as "no item".
  if (blank(address)) return {};
  web::RequestAnswer page = web::sync_request(services.requests, address, 0, {}, {}, {}, {}, conversion, nullptr,
                                              services.stop);
  // Once a stop is requested, the first answer is returned even when blank, so no second request
  // starts after the stop.
  if (!blank(page.body) || services.stop.stop_requested()) return taken(std::move(page), services);
  return taken(web::timeout_request(services.requests, address, 0, {}, {}, {}, {}, std::nullopt, nullptr,
                                    conversion, nullptr, true, services.stop),
               services);
}

// The address followed by the seller's parts, when there are any.
std::string with_extras(std::string address, const std::string& extras) {
  // With extras "x", "a" becomes "a" + kQueueLineSeparator + "x"; with none, the address is
  // returned as it is.
  if (!extras.empty()) {
    address += kQueueLineSeparator;
    address += extras;
  }
  return address;
}

std::string resolved_taobao_line(const platform::Hosts& hosts, const std::string& id,
                                 const std::string& extras) {
  // A refused id drops the seller's parts too: the answer is only the refusal code.
  if (blank(id) || !resolved_item_id_usable(id)) return std::string(kResolveNoTaobaoItem);
  return with_extras(taobao_item_address(hosts, id), extras);
}

std::string taobao_prefix(const platform::Hosts& hosts, std::string_view scheme) {
  return std::string(scheme) + hosts.get(kTaobaoItemHostRole) + std::string(kTaobaoItemPath);
}

// The Taobao item id that a wholesale market's item page links to.
std::string wholesale_link_id(std::string_view address, const ResolveServices& services) {
  std::string page = fetch(address, web::kConvertNone, services);
  const std::string http_prefix = taobao_prefix(services.hosts, "http://");
  // HTTPS links are first rewritten to HTTP, so one search string finds the id under either
  // scheme; the id runs to the next quote.
  page = web::text_replace(page, taobao_prefix(services.hosts, "https://"), http_prefix);
  const std::string id = web::text_between(page, http_prefix, "\"");
  // The page's escaped "&amp;" becomes "&": "123&amp;spm=x" gives "123&spm=x".
  return web::text_replace(id, "amp;", "");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool resolved_item_id_usable(std::string_view id) {
  constexpr std::size_t kLongestId = 512;
  // Ids longer than 512 characters or not starting with a digit are refused before any character
  // scan.
  if (id.empty() || id.size() > kLongestId || !is_digit(id.front())) return false;
  // A separator inside the id would split the line into further seller's parts at dispatch.
  if (contains(id, kQueueLineSeparator)) return false;
  // find returns npos when there is no '&', and min clamps that to the size: "123&spm=x" gives 3,
  // so only "123" must be all digits.
  const std::size_t digits_end = std::min(id.find('&'), id.size());
  if (!std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(digits_end), is_digit)) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return is_digit(c) || is_letter(c) || c == '&' || c == '=' || c == '.' || c == '_' || c == '-' ||
           c == '%';
  });
}

std::string taobao_item_address(const platform::Hosts& hosts, std::string_view id) {
  return taobao_prefix(hosts, "http://") + std::string(id) + "&";
}

std::string collect_resolve_vvic(std::string_view address, const ResolveServices& services) {
  // A "?uuid=" address carries the id itself: everything after it, trimmed, with no request made;
  // the caller still checks it.
  const std::size_t uuid = address.find(kVvicUuid);
  if (uuid != std::string_view::npos) return web::text_trim(address.substr(uuid + kVvicUuid.size()));

  std::string service_address;
  const std::string item_path = std::string(domains::kVvic) + "/item/";
  // Two address shapes: ".../item/N" becomes ".../api/item/N", and "item.html?id=N" becomes
  // "api/item/N" with any "#" removed.
  if (contains(address, item_path)) {
    service_address = web::text_replace(address, "/item/", "/api/item/");
  } else {
    service_address = web::text_replace(address, "item.html?id=", "api/item/");
    service_address = web::text_replace(service_address, "#", "");
  }

  // An answer lacking kVvicAnswerWord is taken to be compressed; a stop skips the raw retries.
  std::string reply = fetch(service_address, web::kConvertUtf8, services);
  if (!contains(reply, kVvicAnswerWord) && !services.stop.stop_requested()) {
    // The service compresses its answer without saying so: ask again for the raw bytes.
    const std::string raw = taken(web::sync_request(services.requests, service_address, 0, {}, {}, {}, {},
                                                    web::kConvertNone, nullptr, services.stop),
                                  services);
    // The raw bytes are decompressed first and only then converted, since the converting request
    // would have garbled the compressed data.
    reply = web::gbk_from_utf8_bytes(services.gzip.gzip_codec_decompress(raw));
    if (blank(reply) && !services.stop.stop_requested()) {
      const std::string timed = taken(web::timeout_request(services.requests, service_address, 0, {}, {}, {}, {},
                                                           std::nullopt, nullptr, web::kConvertNone, nullptr,
                                                           true, services.stop),
                                      services);
      reply = web::gbk_from_utf8_bytes(services.gzip.gzip_codec_decompress(timed));
    }
  }
  // The id is the text between "\"tid\":" and the next comma; it is empty when the answer has no
  // such field.
  return web::text_between(reply, kVvicIdLeft, ",");
}

std::string collect_resolve_ppkoo(std::string_view address, const ResolveServices& services) {
  const std::string page = fetch(address, web::kConvertUtf8, services);
  // The id is the text after "num_id=" up to the next quote.
  return web::text_between(page, kPpkooIdLeft, "\"");
}

std::string collect_resolve_url(std::string& line, const ResolveServices& services) {
  // The caller's line is changed in place: after the split it keeps the trimmed address alone.
  line = web::text_trim(line);
  if (line.empty()) return {};

  std::string extras;
  const std::size_t separator = line.find(kQueueLineSeparator);
  if (separator != std::string::npos) {
    extras = web::text_trim(std::string_view(line).substr(separator + kQueueLineSeparator.size()));
    line = web::text_trim(std::string_view(line).substr(0, separator));
  }
  const std::string& address = line;

  // Link sites are tested before every other rule, so an address naming one of them is never
  // passed on unchanged even if it also holds a known source-site text.
  const bool link_site = std::any_of(domains::kWholesaleLinkSites.begin(), domains::kWholesaleLinkSites.end(),
                                     [&](std::string_view domain) { return contains(address, domain); });
  if (link_site) return resolved_taobao_line(services.hosts, wholesale_link_id(address, services), extras);
  if (contains(address, domains::kVvic)) {
    return resolved_taobao_line(services.hosts, collect_resolve_vvic(address, services), extras);
  }
  if (contains(address, domains::kPpkoo)) {
    return resolved_taobao_line(services.hosts, collect_resolve_ppkoo(address, services), extras);
  }
  // Unlike the other markets, 59pi gives a whole link, which replaces the address rather than
  // being turned into an id.
  if (contains(address, domains::k59pi)) {
    const std::string page = fetch(address, web::kConvertUtf8, services);
    const std::string link = web::text_between(page, k59piLinkLeft, k59piLinkRight);
    // The link goes to the dispatcher and on to a parser's request as it stands.
    if (link.empty() || !page_address_usable(link)) return std::string(kResolveNoTaobaoItem);
    return with_extras(link, extras);
  }
  // Only a known site passes unchanged, with its extras; any other address gets
  // kResolveUnknownSite.
  const bool known_site = std::any_of(services.source_site_tests.begin(), services.source_site_tests.end(),
                                      [&](const std::string& test) { return contains(address, test); });
  if (known_site) return with_extras(address, extras);
  return std::string(kResolveUnknownSite);
}

}  // namespace tavrilo::collect
