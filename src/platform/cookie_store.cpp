/*
 * Keeps the browser's cookies. A Set-Cookie line is split into pieces, and cookie_from_line turns
 * it into a Cookie using the RFC 6265 date, domain and path rules. store_locked then stores it
 * under lock_: it replaces a cookie of the same name, domain and path, drops deleted or expired
 * ones, and evicts the oldest when a limit is reached. Each change is recorded in a Pending.
 * finish() then runs outside lock_, rewrites the file when a cookie with an expiry changed, and
 * tells every listener of each change. Only cookies with an expiry go into the tab-separated file,
 * which load() reads back through cookie_file_parse.
 */
#include "platform/cookie_store.h"

#include "platform/program_folder.h"
#include "platform/write_failures.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tavrilo::platform {
namespace {

using SysClock = std::chrono::system_clock;

// Browsers keep at least this much of one cookie (name and value together); longer ones
// are refused rather than cut.
constexpr std::size_t kMaxCookieBytes = 4096;
// Bounds on what a site, and all sites together, can make us keep.
constexpr std::size_t kMaxPerDomain = 180;
constexpr std::size_t kMaxCookies = 3000;
// Expiry dates beyond this are held at it (the clock's range ends in 2262).
constexpr int kLatestYear = 2200;
// A cookie given this value is removed rather than stored (see store_locked).
constexpr std::string_view kDeletedValue = "deleted";
// Max-Age beyond a century is held there (and then at kLatestYear).
constexpr long long kMaxAgeLimit = 100LL * 366 * 86400;
// The nine column names match the tab-separated fields that serialize_locked writes and
// cookie_file_parse expects.
constexpr std::string_view kFileHeader =
    "# Tavrilo cookies: domain, subdomains, path, secure, expires, name, value, httponly, created\n";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

bool is_ip_address(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  });
}

// Returns the directory of the request path: "/a/b/c" gives "/a/b", and "/a" gives "/". A path not
// starting with '/' also gives "/".
std::string default_path(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return "/";
  const auto last = request_path.rfind('/');
  if (last == 0) return "/";
  return std::string(request_path.substr(0, last));
}

// Builds the moment through sys_days. parse_cookie_date checks the date with ok() before calling
// this, and latest_time passes a valid date.
SysClock::time_point from_civil(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  const sys_days date = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                        std::chrono::day{static_cast<unsigned>(day)};
  const sys_seconds moment = date + hours{hour} + minutes{minute} + seconds{second};
  // The clock's range begins in 1677; a date before it (a cookie date may go back to 1601)
  // would overflow in the clock's unit. Such a date is long past: the earliest moment.
  if (moment < ceil<seconds>(SysClock::time_point::min())) return SysClock::time_point::min();
  return time_point_cast<SysClock::duration>(moment);
}

SysClock::time_point latest_time() { return from_civil(kLatestYear, 1, 1, 0, 0, 0); }

// These are the delimiters of the RFC 6265 date grammar: tab plus every printable byte except
// digits, letters and ':'. Because ':' is not a delimiter, a time such as "07:28:00" stays one
// token.
bool is_date_delimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Reads 1..max_digits leading digits; the rest must not begin with a digit.
std::optional<int> leading_number(std::string_view token, std::size_t min_digits, std::size_t max_digits,
                                  std::size_t* used = nullptr) {
  // Every leading digit is counted, so a run longer than max_digits fails rather than being cut.
  // For example, "123" is no day.
  std::size_t n = 0;
  while (n < token.size() && token[n] >= '0' && token[n] <= '9') ++n;
  if (n < min_digits || n > max_digits) return std::nullopt;
  int value = 0;
  std::from_chars(token.data(), token.data() + n, value);
  if (used != nullptr) *used = n;
  return value;
}

// Reads hh:mm:ss with one or two digits in each part, so "7:05:09" gives {7, 5, 9}. Text after the
// seconds is ignored, so "07:28:00Z" is accepted as well.
std::optional<std::array<int, 3>> time_token(std::string_view token) {
  std::array<int, 3> parts{};
  for (int i = 0; i < 3; ++i) {
    std::size_t used = 0;
    const auto number = leading_number(token, 1, 2, &used);
    if (!number) return std::nullopt;
    parts[static_cast<std::size_t>(i)] = *number;
    token.remove_prefix(used);
    if (i < 2) {
      if (token.empty() || token.front() != ':') return std::nullopt;
      token.remove_prefix(1);
    }
  }
  return parts;
}

struct Pieces {
  std::string name;
  std::string value;
  std::vector<std::pair<std::string, std::string>> attributes;  // names lower-cased
};

// Only the first ';' ends the name=value pair, and a pair without '=' is refused. An attribute
// without '=', such as "Secure", gets an empty value, and empty keys are dropped.
std::optional<Pieces> split_set_cookie(std::string_view line) {
  const auto first_semicolon = line.find(';');
  const std::string_view pair = line.substr(0, first_semicolon);
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  Pieces pieces;
  pieces.name = std::string(trim(pair.substr(0, equals)));
  pieces.value = std::string(trim(pair.substr(equals + 1)));
  if (first_semicolon == std::string_view::npos) return pieces;
  std::string_view rest = line.substr(first_semicolon + 1);
  while (!rest.empty()) {
    const auto end = rest.find(';');
    const std::string_view attribute = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto eq = attribute.find('=');
    const std::string_view key = trim(attribute.substr(0, eq));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : trim(attribute.substr(eq + 1));
    if (!key.empty()) pieces.attributes.emplace_back(lowered(key), std::string(value));
  }
  return pieces;
}

// The cookie that a Set-Cookie line from `url` makes (RFC 6265 sections 5.2 and 5.3);
// nullopt when it is refused.
std::optional<Cookie> cookie_from_line(const CookieUrl& url, std::string_view line,
                                       SysClock::time_point now) {
  // A line is refused when it has no pair, an empty name, a control byte in the name or value, or
  // more than kMaxCookieBytes of name and value together.
  const auto pieces = split_set_cookie(line);
  if (!pieces || pieces->name.empty() || has_control(pieces->name) || has_control(pieces->value) ||
      pieces->name.size() + pieces->value.size() > kMaxCookieBytes) {
    return std::nullopt;
  }
  Cookie cookie;
  cookie.name = pieces->name;
  cookie.value = pieces->value;
  cookie.created = now;
  // Without a Domain attribute the cookie stays host-only for the request's host, with the default
  // path of the request's directory.
  cookie.domain = url.host;
  cookie.path = default_path(url.path);
  std::optional<SysClock::time_point> max_age_expiry, date_expiry;
  for (const auto& [key, value] : pieces->attributes) {
    if (key == "expires") {
      if (auto date = parse_cookie_date(value)) date_expiry = date;
    } else if (key == "max-age") {
      // A value counts only when it starts with '-' or a digit and parses to its end. So "60s" and
      // "+60" are ignored.
      const bool numeric = !value.empty() && (value[0] == '-' || (value[0] >= '0' && value[0] <= '9'));
      long long seconds = 0;
      const auto parsed = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (!numeric || parsed.ptr != value.data() + value.size()) continue;
      // On overflow from_chars leaves `seconds` untouched. A negative overflow is then taken as
      // removal, and a positive one as the century cap.
      if (parsed.ec == std::errc::result_out_of_range) seconds = value[0] == '-' ? -1 : kMaxAgeLimit;
      // Zero or less: the cookie is due for removal at once.
      max_age_expiry = seconds <= 0 ? SysClock::time_point::min()
                                    : std::min(latest_time(), now + std::chrono::seconds(
                                                                        std::min(seconds, kMaxAgeLimit)));
    } else if (key == "domain") {
      // Leading dots are dropped, so ".Example.com" is taken as "example.com".
      std::string_view domain = value;
      while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
      if (domain.empty()) continue;
      const std::string wanted = lowered(domain);
      if (wanted.find('.') == std::string::npos) {
        // A single label would cover every site under it; for the host itself it means
        // nothing more than no Domain at all.
        if (wanted != url.host) return std::nullopt;
        continue;
      }
      if (!cookie_domain_matches(url.host, wanted)) return std::nullopt;
      cookie.domain = wanted;
      cookie.host_only = false;
    } else if (key == "path") {
      // A Path that does not start with '/' leaves the default path in place.
      if (!value.empty() && value.front() == '/' && !has_control(value)) cookie.path = value;
    } else if (key == "secure") {
      cookie.secure = true;
    } else if (key == "httponly") {
      cookie.http_only = true;
    }
  }
  // Max-Age wins over Expires whatever order they appear in. With neither, expires stays empty and
  // the cookie is a session cookie kept only in memory.
  cookie.expires = max_age_expiry ? max_age_expiry : date_expiry;
  return cookie;
}

}  // namespace

// A new cookie replaces an old one when these three fields match; its value and flags do not
// count.
bool Cookie::same_key(const Cookie& other) const {
  return name == other.name && domain == other.domain && path == other.path;
}

std::optional<CookieUrl> cookie_url(std::string_view address) {
  address = trim(address);
  CookieUrl url;
  const auto scheme_end = address.find("://");
  if (scheme_end != std::string_view::npos) {
    url.secure = iequals(address.substr(0, scheme_end), "https");
    address.remove_prefix(scheme_end + 3);
  }
  const auto authority_end = address.find_first_of("/?#");
  std::string_view authority = address.substr(0, authority_end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    authority = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    authority = authority.substr(0, colon);
  }
  while (!authority.empty() && authority.back() == '.') authority.remove_suffix(1);
  if (authority.empty()) return std::nullopt;
  url.host = lowered(authority);
  std::string_view path;
  if (authority_end != std::string_view::npos && address[authority_end] == '/') {
    path = address.substr(authority_end);
    path = path.substr(0, path.find_first_of("?#"));
  }
  url.path = path.empty() ? "/" : std::string(path);
  return url;
}

// Traced: host "a.example.com" and domain "example.com" match, because the byte just before the
// 11-byte suffix is '.'. "aexample.com" does not match.
bool cookie_domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return !is_ip_address(host) && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// The cookie path "/docs" matches "/docs/web" because the next byte is '/', but it does not match
// "/docsets". A cookie path ending in '/' matches every path beneath it.
bool cookie_path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// Each slot takes the first token that fits, tried in the order time, day, month, year. For "Wed,
// 21 Oct 15 07:28:00 GMT", "Wed" and "GMT" fill no slot, and the result is 21 October 2015 at
// 07:28:00 UTC.
std::optional<SysClock::time_point> parse_cookie_date(std::string_view text) {
  std::optional<std::array<int, 3>> time;
  std::optional<int> day, month, year;
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_date_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t j = i;
    while (j < text.size() && !is_date_delimiter(static_cast<unsigned char>(text[j]))) ++j;
    const std::string_view token = text.substr(i, j - i);
    i = j;
    if (token.empty()) continue;
    if (!time && (time = time_token(token))) continue;
    if (!day && (day = leading_number(token, 1, 2))) continue;
    if (!month && token.size() >= 3) {
      for (int m = 0; m < 12; ++m) {
        if (iequals(token.substr(0, 3), kMonths[m])) month = m + 1;
      }
      if (month) continue;
    }
    if (!year) year = leading_number(token, 2, 4);
  }
  if (!time || !day || !month || !year) return std::nullopt;
  // Two-digit years from 70 to 99 become 19xx, and years from 0 to 69 become 20xx.
  if (*year >= 70 && *year <= 99) *year += 1900;
  if (*year >= 0 && *year <= 69) *year += 2000;
  const auto [hour, minute, second] = *time;
  if (*year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // ok() refuses impossible dates such as 31 February.
  if (!date.ok()) return std::nullopt;
  // Dates in kLatestYear or later are held at its first moment.
  if (*year >= kLatestYear) return latest_time();
  return from_civil(*year, *month, *day, hour, minute, second);
}

// Collects what one call changed while lock_ is held, for finish() to report afterwards. persist
// is set only when a cookie with an expiry is touched, because session cookies never reach the
// file.
struct CookieStore::Pending {
  std::vector<CookieChange> changes;
  bool persist = false;

  void added(const Cookie& cookie) {
    changes.push_back({CookieChange::Kind::added, cookie});
    persist = persist || cookie.expires.has_value();
  }
  void removed(const Cookie& cookie) {
    changes.push_back({CookieChange::Kind::removed, cookie});
    persist = persist || cookie.expires.has_value();
  }
};

CookieStore::CookieStore(const Clock& clock, std::filesystem::path file)
    : clock_(clock), file_(std::move(file)) {}

// A cookie without an expiry lives until it is removed. One with an expiry dies at that moment,
// and the minimum time point means it is already dead.
bool CookieStore::live(const Cookie& cookie) const {
  return !cookie.expires || *cookie.expires > clock_.now();
}

// Each line of exactly nine tab-separated fields becomes a cookie if it passes the checks below.
// Comments, blank lines, and malformed or expired lines are skipped one by one; none of them fails
// the whole file.
std::vector<Cookie> cookie_file_parse(std::string_view text, std::chrono::system_clock::time_point now) {
  std::vector<Cookie> loaded;
  const auto latest_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(latest_time().time_since_epoch()).count();
  const auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // A time in the file as a point of the clock: held within the clock's range before it is
  // converted, since a number of seconds beyond it does not fit the clock's ticks.
  const auto seconds_field = [](std::string_view field, long long lowest, long long highest) {
    long long value = 0;
    const auto parsed = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || parsed.ptr != field.data() + field.size()) return std::optional<SysClock::time_point>();
    // A number that overflows is taken as the nearest bound, and every value is clamped into
    // [lowest, highest].
    if (parsed.ec == std::errc::result_out_of_range) value = field.front() == '-' ? lowest : highest;
    return std::optional<SysClock::time_point>(
        SysClock::time_point(std::chrono::seconds(std::clamp(value, lowest, highest))));
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // A file saved by an editor of another system ends its lines in CR LF: that CR is part
    // of the line end. A CR anywhere else in a line stays refused with the other controls.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
      const auto tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() != 9) continue;
    // The checks of a Set-Cookie line: a cookie the file carries goes into every request to
    // its host, and a line break or control byte in it would make those requests refused.
    if (std::any_of(fields.begin(), fields.end(), has_control)) continue;
    Cookie cookie;
    cookie.domain = lowered(fields[0]);
    while (!cookie.domain.empty() && cookie.domain.front() == '.') cookie.domain.erase(0, 1);
    // The second column says whether subdomains share the cookie, so it holds the reverse of
    // host_only.
    cookie.host_only = fields[1] != "TRUE";
    cookie.path = std::string(fields[2]);
    cookie.secure = fields[3] == "TRUE";
    const auto expires = seconds_field(fields[4], 0, latest_seconds);
    // A creation time ahead of the clock would keep the cookie first in line for ever.
    const auto created = seconds_field(fields[8], 0, std::max<long long>(0, now_seconds));
    if (!expires || !created) continue;
    cookie.expires = *expires;
    cookie.created = *created;
    cookie.name = std::string(trim(fields[5]));
    cookie.value = std::string(trim(fields[6]));
    cookie.http_only = fields[7] == "TRUE";
    const bool domain_ok =
        !cookie.domain.empty() && std::all_of(cookie.domain.begin(), cookie.domain.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':';
        });
    // Lines are dropped when the name is empty or holds '=' or ';', the domain has other bytes,
    // the path lacks a leading '/', the value holds ';', the cookie is too large, or it has
    // already expired at `now`.
    if (cookie.name.empty() || !domain_ok || !cookie.path.starts_with('/') ||
        cookie.name.find_first_of("=;") != std::string::npos || cookie.value.find(';') != std::string::npos ||
        cookie.name.size() + cookie.value.size() > kMaxCookieBytes || *cookie.expires <= now) {
      continue;
    }
    loaded.push_back(std::move(cookie));
  }
  return loaded;
}

bool CookieStore::load() {
  // A store without a file lives only in memory, and loading it always succeeds.
  if (file_.empty()) return true;
  std::error_code ec;
  const bool exists = std::filesystem::exists(file_, ec);
  std::optional<std::string> text;
  if (exists && std::filesystem::is_regular_file(file_, ec)) text = read_file(file_);
  if (exists && !text) {
    // Writing the store now would replace sessions we never saw: the file stays as it is.
    file_unreadable_ = true;
    write_failure_report().failed(file_, kUnreadableOriginal);
    return false;
  }
  file_unreadable_ = false;
  // A missing file is an empty store and is written when a cookie with an expiry first changes.
  if (!exists) return true;
  std::vector<Cookie> loaded = cookie_file_parse(*text, clock_.now());
  Pending pending;
  {
    std::lock_guard guard(lock_);
    // Every cookie held before is reported removed and every loaded one added, so listeners see
    // the store become the file's contents.
    for (const auto& old : cookies_) pending.removed(old);
    cookies_.clear();
    // Loading goes through store_locked, so the limits hold. A key repeated in the file keeps the
    // last line's value with the first line's creation time.
    for (auto& cookie : loaded) store_locked(std::move(cookie), pending);
    pending.persist = false;  // the file is what we just read
  }
  finish(pending);
  return true;
}

bool CookieStore::store_locked(Cookie cookie, Pending& pending) {
  const auto existing = std::find_if(cookies_.begin(), cookies_.end(),
                                     [&](const Cookie& c) { return c.same_key(cookie); });
  // A value of "deleted" or an expiry already past removes the stored cookie with the same key and
  // stores nothing. Such a line is also accepted when there is nothing to remove.
  const bool deletion = cookie.value == kDeletedValue || !live(cookie);
  if (deletion) {
    if (existing == cookies_.end()) return true;
    pending.removed(*existing);
    cookies_.erase(existing);
    return true;
  }
  if (existing != cookies_.end()) {
    // The replaced cookie's creation time is kept, so it keeps its place in both eviction and
    // header order.
    cookie.created = existing->created;  // a replaced cookie keeps its place in the order
    if (existing->expires && !cookie.expires) pending.persist = true;  // leaves the file
    *existing = cookie;
    pending.added(cookie);
    return true;
  }
  const auto in_domain = static_cast<std::size_t>(std::count_if(
      cookies_.begin(), cookies_.end(), [&](const Cookie& c) { return c.domain == cookie.domain; }));
  // Over either limit, expired cookies are purged first.
  if (in_domain >= kMaxPerDomain || cookies_.size() >= kMaxCookies) {
    purge_expired_locked(pending);
    // Still full: the oldest cookie of the domain (or of all) makes room.
    const bool domain_full = in_domain >= kMaxPerDomain;
    auto oldest = cookies_.end();
    // When the domain was at its limit, only that domain's cookies are candidates; otherwise all
    // cookies are. The earliest created one is chosen.
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
      if (domain_full && it->domain != cookie.domain) continue;
      if (oldest == cookies_.end() || it->created < oldest->created) oldest = it;
    }
    if ((domain_full || cookies_.size() >= kMaxCookies) && oldest != cookies_.end()) {
      pending.removed(*oldest);
      cookies_.erase(oldest);
    }
  }
  // New cookies go at the end, so cookies_ is in insertion order. Eviction and header order go by
  // created instead.
  cookies_.push_back(cookie);
  pending.added(cookie);
  return true;
}

// Removes every expired cookie and records each removal.
void CookieStore::purge_expired_locked(Pending& pending) {
  std::erase_if(cookies_, [&](const Cookie& c) {
    if (live(c)) return false;
    pending.removed(c);
    return true;
  });
}

void CookieStore::finish(Pending& pending) {
  if (pending.persist && !file_.empty()) {
    // Snapshots are taken and written in turn, so the last write holds the latest state.
    std::lock_guard save_guard(save_lock_);
    std::string text;
    {
      std::lock_guard guard(lock_);
      text = serialize_locked();
    }
    // After a failed load the file is never overwritten; each attempt is reported as a failure
    // instead.
    if (file_unreadable_) {
      write_failure_report().failed(file_, kUnreadableOriginal);
    } else if (int error = 0; write_private_file(file_, text, &error)) {
      write_failure_report().succeeded(file_);
    } else {
      write_failure_report().failed(file_, error);
    }
  }
  if (pending.changes.empty()) return;
  // Listeners are copied under lock_ and called after it is released. Each listener gets every
  // change, in the order the changes happened.
  std::vector<Listener> listeners;
  {
    std::lock_guard guard(lock_);
    for (const auto& entry : listeners_) listeners.push_back(entry.second);
  }
  for (const auto& change : pending.changes) {
    for (const auto& listener : listeners) listener(change);
  }
}

// Writes only live cookies that have an expiry, with times as whole seconds since the epoch. The
// columns follow kFileHeader, in the order cookie_file_parse reads them.
std::string CookieStore::serialize_locked() const {
  std::string text(kFileHeader);
  for (const auto& c : cookies_) {
    if (!c.expires || !live(c)) continue;
    const auto seconds = [](SysClock::time_point t) {
      return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
    };
    text += c.domain + '\t' + (c.host_only ? "FALSE" : "TRUE") + '\t' + c.path + '\t' +
            (c.secure ? "TRUE" : "FALSE") + '\t' + seconds(*c.expires) + '\t' + c.name + '\t' + c.value +
            '\t' + (c.http_only ? "TRUE" : "FALSE") + '\t' + seconds(c.created) + '\n';
  }
  return text;
}

// Returns false when the address has no host or the line is refused. It returns true also when the
// line deleted a cookie or named one that was not there.
bool CookieStore::set_from_header(std::string_view address, std::string_view set_cookie) {
  const auto url = cookie_url(address);
  if (!url) return false;
  auto cookie = cookie_from_line(*url, set_cookie, clock_.now());
  if (!cookie) return false;
  Pending pending;
  {
    std::lock_guard guard(lock_);
    store_locked(std::move(*cookie), pending);
  }
  finish(pending);
  return true;
}

// All lines share one timestamp and one finish(), so the file is written at most once for the
// batch. Refused lines are skipped silently.
void CookieStore::set_from_headers(std::string_view address, const std::vector<std::string>& set_cookies) {
  const auto url = cookie_url(address);
  if (!url || set_cookies.empty()) return;
  const auto now = clock_.now();
  Pending pending;
  {
    std::lock_guard guard(lock_);
    for (const auto& line : set_cookies) {
      if (auto cookie = cookie_from_line(*url, line, now)) store_locked(std::move(*cookie), pending);
    }
  }
  finish(pending);
}

// The data goes after '=' as it is, so data of "42; Max-Age=60" sets the value 42 with that
// attribute.
bool CookieStore::set(std::string_view address, std::string_view name, std::string_view data) {
  std::string line(name);
  line += '=';
  line += data;
  return set_from_header(address, line);
}

std::vector<Cookie> CookieStore::cookies_for(std::string_view address) const {
  const auto url = cookie_url(address);
  if (!url) return {};
  std::vector<Cookie> chosen;
  {
    std::lock_guard guard(lock_);
    for (const auto& c : cookies_) {
      // Secure cookies are left out of requests that are not https. Host-only cookies need the
      // exact host.
      if (!live(c) || (c.secure && !url->secure)) continue;
      const bool domain_ok = c.host_only ? url->host == c.domain : cookie_domain_matches(url->host, c.domain);
      if (domain_ok && cookie_path_matches(url->path, c.path)) chosen.push_back(c);
    }
  }
  // Longer paths come first, then older cookies, which is the Cookie header order of RFC 6265.
  // stable_sort keeps store order for ties.
  std::stable_sort(chosen.begin(), chosen.end(), [](const Cookie& a, const Cookie& b) {
    if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
    return a.created < b.created;
  });
  return chosen;
}

// Joins the name=value pairs of cookies_for with "; ", giving the empty text when nothing matches.
std::string CookieStore::cookie_header(std::string_view address) const {
  std::string header;
  for (const auto& c : cookies_for(address)) {
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

// Expired cookies still held are left out, though they are not removed here.
std::vector<Cookie> CookieStore::all() const {
  std::lock_guard guard(lock_);
  std::vector<Cookie> live_ones;
  for (const auto& c : cookies_) {
    if (live(c)) live_ones.push_back(c);
  }
  return live_ones;
}

// Normalizes a whole cookie handed in rather than parsed. The domain is lowered and stripped of
// leading dots, a path without a leading '/' becomes "/", the expiry is capped at kLatestYear, and
// an unset creation time becomes now.
void CookieStore::insert(Cookie cookie) {
  cookie.domain = lowered(cookie.domain);
  while (!cookie.domain.empty() && cookie.domain.front() == '.') cookie.domain.erase(0, 1);
  if (cookie.name.empty() || cookie.domain.empty() || has_control(cookie.name) || has_control(cookie.value) ||
      has_control(cookie.domain) || has_control(cookie.path) ||
      cookie.name.size() + cookie.value.size() > kMaxCookieBytes) {
    return;
  }
  if (!cookie.path.starts_with('/')) cookie.path = "/";
  if (cookie.expires) cookie.expires = std::min(*cookie.expires, latest_time());
  // A zero creation time counts as unset.
  if (cookie.created == SysClock::time_point()) cookie.created = clock_.now();
  Pending pending;
  {
    std::lock_guard guard(lock_);
    store_locked(std::move(cookie), pending);
  }
  finish(pending);
}

bool CookieStore::remove(const Cookie& cookie) {
  return remove_if([&](const Cookie& c) { return c.same_key(cookie); }) > 0;
}

// The host goes through cookie_url, so "Example.com:8080" is matched as example.com. A host-only
// cookie needs the exact host; the others also match when the host lies under their domain.
std::size_t CookieStore::remove_for_host(std::string_view host) {
  const auto url = cookie_url(host);
  if (!url) return 0;
  return remove_if([&](const Cookie& c) {
    return c.host_only ? url->host == c.domain : cookie_domain_matches(url->host, c.domain);
  });
}

// Every cookie that pick chooses is erased and reported, expired ones too, but only live ones
// count in the result.
std::size_t CookieStore::remove_if(const std::function<bool(const Cookie&)>& pick) {
  Pending pending;
  std::size_t removed = 0;
  {
    std::lock_guard guard(lock_);
    std::erase_if(cookies_, [&](const Cookie& c) {
      if (!pick(c)) return false;
      if (live(c)) ++removed;
      pending.removed(c);
      return true;
    });
  }
  finish(pending);
  return removed;
}

void CookieStore::clear() {
  remove_if([](const Cookie&) { return true; });
}

// Each call takes the next id, and remove_listener drops only the entry with that id.
std::uint64_t CookieStore::add_listener(Listener listener) {
  std::lock_guard guard(lock_);
  const auto id = next_listener_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void CookieStore::remove_listener(std::uint64_t id) {
  std::lock_guard guard(lock_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == id; });
}

}  // namespace tavrilo::platform
