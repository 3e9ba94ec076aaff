/*
 * Decides whether a fetched page stands or is replaced by the relay's answer. The payload sent to
 * the relay is the phrase, the separator and the item address.
 */
#include "collect/page_relay.h"

#include "web/encoding.h"
#include "web/text_routines.h"

namespace tavrilo::collect {

RelayExchange relay_exchange(const web::MakerServiceExchange& exchange) {
  // The callable keeps a reference to exchange, not a copy.
  return [&exchange](std::string_view base, std::string_view path, std::string_view script,
                     std::string_view payload) {
    return exchange.maker_service_relay_answer(base, path, script, payload);
  };
}

PageRelay::PageRelay(RelayExchange exchange, RelayEndpointSource endpoint)
    : exchange_(std::move(exchange)), endpoint_(std::move(endpoint)) {}

std::string PageRelay::collect_relay_fallback(const std::string& page, std::string_view marker,
                                              std::string_view address, int convert) const {
  return relay_answer(page, marker, address, convert).body;
}

web::RequestAnswer PageRelay::relay_answer(const std::string& page, std::string_view marker, std::string_view address,
                                           int convert) const {
  // An empty marker is found at position 0 of any page, so the page is kept in that case.
  if (page.find(marker) != std::string::npos) return {page, {}};
  // Nothing was fetched for a blank address, and the service must not be sent one either.
  if (web::text_trim(address).empty()) return {page, {}};
  // Without an exchange, the answer stays kRelayFailed; without an endpoint source, the base and
  // path are empty.
  web::RequestAnswer answer{std::string(kRelayFailed), {}};
  if (exchange_) {
    const RelayEndpoint endpoint = endpoint_ ? endpoint_() : RelayEndpoint{};
    std::string payload(kRelayPhrase);
    payload += kRelayFieldSeparator;
    payload += address;
    answer = exchange_(endpoint.service_base, endpoint.service_path, kRelayScript, payload);
  }
  // Only the value 1 converts, and it converts whatever came back, including the failure text.
  if (convert == 1) answer.body = web::gbk_from_utf8(answer.body);
  return answer;
}

}  // namespace tavrilo::collect
