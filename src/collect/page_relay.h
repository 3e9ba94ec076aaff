#pragma once
// The page relay: when a fetched page lacks the text that the site's item pages always
// hold (a login wall, a verification page, nothing at all), the maker's web service is
// asked to fetch the page instead, and its answer replaces the page whatever it holds.
//
// The exchange itself (form-hash handshake, then one encoded request to "baobei.php") is
// the maker-service exchange of the web layer; the relay reaches it through RelayExchange,
// so tests can stand in for it with a callable.

#include "web/maker_service.h"

#include <functional>
#include <string>
#include <string_view>

namespace tavrilo::collect {

// The relay script, the phrase that leads the payload (phrase + "|zqv|" + item address),
// and the answer when the handshake yields no token.
inline constexpr std::string_view kRelayScript = web::kMakerRelayScript;
inline constexpr std::string_view kRelayPhrase = web::kMakerRelayPhrase;
inline constexpr std::string_view kRelayFieldSeparator = web::kMakerFieldSeparator;
inline constexpr std::string_view kRelayFailed = web::kMakerRelayFailed;

// maker_service_relay_call (service base, service path, script, payload): the service's
// answer as it came, "0" when the handshake fails, with the reason its request failed.
using RelayExchange = std::function<web::RequestAnswer(std::string_view base, std::string_view path,
                                                       std::string_view script, std::string_view payload)>;

// The relay exchange of the maker service; `exchange` must outlive what it is given to.
RelayExchange relay_exchange(const web::MakerServiceExchange& exchange);

// The two parts of the maker's service address (remote configuration items 3 and 4),
// read when a relay is made, since they arrive from the service after start-up.
struct RelayEndpoint {
  std::string service_base;
  std::string service_path;
};
using RelayEndpointSource = std::function<RelayEndpoint()>;

class PageRelay {
 public:
  PageRelay(RelayExchange exchange, RelayEndpointSource endpoint);

  // The page itself when it holds `marker` (letter case respected); otherwise the relay's
  // answer for `address`, turned from UTF-8 into GBK when `convert` is 1. An address that
  // is blank is never relayed: the page comes back as it is.
  std::string collect_relay_fallback(const std::string& page, std::string_view marker, std::string_view address,
                                     int convert) const;
  // The same with the reason of the relay's request beside its answer; a page kept as it
  // is comes with no reason.
  web::RequestAnswer relay_answer(const std::string& page, std::string_view marker, std::string_view address,
                                  int convert) const;

 private:
  RelayExchange exchange_;
  RelayEndpointSource endpoint_;
};

}  // namespace tavrilo::collect
