#pragma once
// What the page parsers' targets require of everything a cut lets through: the rules the
// program holds pages to before it uses or asks anything a page names.

#include "collect/page_cuts.h"
#include "collect/parser_routines.h"

#include <curl/curl.h>

#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace tavrilo::fuzz {

inline void require(bool condition) {
  if (!condition) std::abort();
}

inline void require_addresses(const collect::TextList& list) {
  for (const std::string& entry : list) require(collect::page_address_usable(entry));
}

inline void require_price(const std::string& price) {
  require(!price.empty());
  for (const char c : price) require((c >= '0' && c <= '9') || c == '.' || c == '-');
}

// The input's next part up to a zero byte (all of it when there is none).
inline std::string_view next_part(std::string_view& input) {
  const std::size_t zero = input.find('\0');
  const std::string_view part = input.substr(0, zero);
  input = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
  return part;
}

// An address a page names that the parsers may ask (on the site's domains) reaches a host
// on those domains as the transport, libcurl, reads the address: a page can aim no request
// at a host of its own choosing.
inline void require_host_on_domains(std::string_view address, std::span<const std::string_view> domains) {
  if (!collect::page_address_on_domains(address, domains)) return;
  CURLU* url = curl_url();
  char* host = nullptr;
  if (curl_url_set(url, CURLUPART_URL, std::string(address).c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string name(host);
    for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (name.ends_with('.')) name.pop_back();
    bool on = false;
    for (const std::string_view domain : domains) {
      on = on || name == domain || (name.size() > domain.size() && name.ends_with(domain) &&
                                    name[name.size() - domain.size() - 1] == '.');
    }
    require(on);
  }
  curl_free(host);
  curl_url_cleanup(url);
}

}  // namespace tavrilo::fuzz
