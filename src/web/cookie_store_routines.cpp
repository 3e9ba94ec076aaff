#include "web/cookie_store_routines.h"

#include "web/request_routines.h"

#include <chrono>

namespace tavrilo::web {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters are folded; every other byte must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string store_address(std::string_view address) { return "http://" + url_host(address); }

}  // namespace

std::string cookie_store_read(const platform::CookieStore& store, std::string_view address,
                              std::string_view name) {
  const std::string url = store_address(address);
  // Without a name the whole header text is returned; with one, the first cookie whose name
  // matches ignoring case wins.
  if (name.empty()) return store.cookie_header(url);
  // A whole name: "id" must not find the value of "sid".
  for (const auto& cookie : store.cookies_for(url)) {
    if (iequals(cookie.name, name)) return cookie.value;
  }
  return {};
}

bool cookie_store_clear_site(platform::CookieStore& store, std::string_view address) {
  const std::string host = url_host(address);
  // An address without a host has nothing to clear and counts as cleared.
  if (host.empty()) return true;
  store.remove_for_host(host);
  // Success is judged by asking the store again for what a request to the host would carry.
  return store.cookie_header(store_address(host)).empty();
}

std::string cookie_root_domain(std::string_view host) {
  const auto last = host.rfind('.');
  if (last == std::string_view::npos || last == 0) return std::string(host);
  const auto before = host.rfind('.', last - 1);
  return std::string(before == std::string_view::npos ? host : host.substr(before + 1));
}

std::string cookie_expiry_text(const platform::DateTime& when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::chrono::year_month_day date{std::chrono::year{when.year},
                                         std::chrono::month{static_cast<unsigned>(when.month)},
                                         std::chrono::day{static_cast<unsigned>(when.day)}};
  // An impossible date such as 31 February fails ok() and gives an empty text, which also keeps
  // the month index of kMonths in range.
  if (!date.ok()) return {};
  // c_encoding counts from Sunday as 0, the order of kDays.
  const std::chrono::weekday weekday{std::chrono::sys_days(date)};
  return std::string(kDays[weekday.c_encoding()]) + ", " + std::to_string(when.day) + "-" +
         kMonths[when.month - 1] + "-" + std::to_string(when.year) + " " + std::to_string(when.hour) + ":" +
         std::to_string(when.minute) + ":" + std::to_string(when.second) + " GMT";
}

}  // namespace tavrilo::web
