/*
 * Holds the text routines shared by the site parsers: file-name and property cleaning, list union
 * and lookup, price reading and printing, address and id checks, and the description picture cut
 * and split. page_address_usable is the base address test. keep_page_addresses filters a list by
 * it, and page_address_on_domains adds a host test through host_under.
 */
#include "collect/parser_routines.h"

#include "web/text_routines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

// Non-ASCII bytes are written as escapes (see the header).

namespace tavrilo::collect {
namespace {

constexpr std::string_view kFullWidthColon = "\xA3\xBA";  // ：

// Characters that cannot stand in a file name.
constexpr std::array<std::string_view, 9> kFileNameCharacters = {"\\", "/", ":", "?", "\"", "<", ">", "|", "*"};

// The four passes of the description cut, in their order.
constexpr std::array<std::string_view, 4> kDescriptionExtensions = {".jpg", ".gif", ".png", ".jpeg"};

constexpr std::size_t kMaxIdLength = 64;

bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// `host` is `domain` (without its ":port") or a host under it, letter case ignored.
bool host_under(std::string_view host, std::string_view domain) {
  // Example: the domain "b.c:81" becomes "b.c". The host "img.b.c" then matches through the dot
  // before its tail, while "xb.c" fails because x precedes the tail.
  domain = domain.substr(0, domain.find(':'));
  if (domain.empty() || host.size() < domain.size()) return false;
  const std::string_view tail = host.substr(host.size() - domain.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (ascii_lower(tail[i]) != ascii_lower(domain[i])) return false;
  }
  return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::string text_clean_file_name(std::string_view text) {
  // Removal walks the characters, so the trail byte of a double-byte character that looks
  // like "\" or "|" stays.
  std::string clean(text);
  for (const std::string_view c : kFileNameCharacters) clean = web::text_replace(clean, c, "");
  return clean;
}

std::string text_clean_property(std::string_view text) {
  std::string clean = web::text_replace(text, kFullWidthColon, ":");
  clean = web::text_replace(clean, "  ", "");
  return web::text_replace(clean, "&nbsp;", "");
}

void text_array_union(const TextList& source, TextList& target) {
  // Membership is tested against the target as it was, so repeats inside source are all added:
  // target {a} with source {b, b, a} becomes {a, b, b}.
  const TextList before = target;
  for (const std::string& member : source) {
    if (std::find(before.begin(), before.end(), member) == before.end()) target.push_back(member);
  }
}

int text_array_contains(const TextList& array, std::string_view text) {
  return std::find(array.begin(), array.end(), text) != array.end() ? 1 : 0;
}

double price_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // from_chars reads the digits and the fraction only; a sign after the one above, an
  // exponent or a hex form are not part of a price.
  const std::string_view digits = text.substr(i);
  // Example: " -12.50 yuan" skips the space, takes the minus sign and reads 12.50, giving -12.5.
  // The inputs "+-3", "abc" and the empty text give 0.
  if (digits.empty() || !(digits.front() == '.' || (digits.front() >= '0' && digits.front() <= '9'))) return 0;
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                            std::chars_format::fixed);
  // Text out of range makes from_chars report an error, and that also gives 0.
  if (error != std::errc() || !std::isfinite(value)) return 0;
  return negative ? -value : value;
}

std::string collected_price_text(std::string_view text) {
  const double value = price_value(text);
  // Zero, negative zero and unreadable text all come out as "0"; a negative price keeps its minus
  // sign.
  if (value == 0) return "0";
  // The shortest fixed-point text that reads back as the same number: 39.00 gives 39,
  // 12.50 gives 12.5. The largest double takes 309 digits before the point.
  std::array<char, 400> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

// The whole part is truncated toward zero: "0.99" and "-0.5" give true, while "1.2" gives false.
bool price_whole_part_zero(std::string_view price_text) { return std::trunc(price_value(price_text)) == 0; }

bool page_address_usable(std::string_view address) {
  std::size_t host_start;
  // The scheme is compared letter for letter, so it must be written in lower case.
  if (starts_with(address, "http://")) {
    host_start = 7;
  } else if (starts_with(address, "https://")) {
    host_start = 8;
  } else {
    return false;
  }
  for (const char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 upward pass this loop, so non-ASCII addresses are not rejected here.
    if (c < 0x20 || c == 0x7F || c == ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' ||
        c == '|' || c == ',') {
      return false;
    }
  }
  if (address.find("===") != std::string_view::npos || address.find("@@@") != std::string_view::npos) return false;
  const std::size_t host_end = std::min(address.find_first_of("/?#", host_start), address.size());
  const std::string_view authority = address.substr(host_start, host_end - host_start);
  return !authority.empty() && authority.find('@') == std::string_view::npos;
}

void keep_page_addresses(TextList& list) {
  std::erase_if(list, [](const std::string& entry) { return !page_address_usable(entry); });
}

bool page_address_on_domains(std::string_view address, std::span<const std::string_view> domains) {
  if (!page_address_usable(address)) return false;
  const std::string_view rest = address.substr(address.find("//") + 2);
  // The port is also cut off here, and the host may hold only ASCII letters, digits, dots, hyphens
  // and underscores.
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#:"));
  if (host.empty() || !std::all_of(host.begin(), host.end(), host_character)) return false;
  return std::any_of(domains.begin(), domains.end(), [&](std::string_view domain) { return host_under(host, domain); });
}

bool page_id_usable(std::string_view id, IdCharacters characters) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  return std::all_of(id.begin(), id.end(), [&](char c) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    switch (characters) {
      case IdCharacters::digits: return digit;
      case IdCharacters::alphanumeric: return digit || letter;
      case IdCharacters::word: return digit || letter || c == '-' || c == '_';
    }
    return false;
  });
}

TextList description_pictures_cut(std::string_view description) {
  std::string text = web::text_replace(description, "https://", "http://");
  text = web::text_replace(text, "\"//", "\"http://");
  TextList pictures;
  for (const std::string_view extension : kDescriptionExtensions) {
    web::BetweenAllOptions options;
    options.append = true;
    options.before = "http://";
    options.after = extension;
    web::text_between_all(text, "\"http://", extension, pictures, options);
  }
  std::size_t count = 0;
  web::text_array_dedupe(pictures, count);
  return pictures;
}

void description_pictures_split(const TextList& pictures, TextList& wearing_effect, TextList& workmanship) {
  const std::size_t n = pictures.size();
  // first_half rounds up: 5 pictures give 3 to wearing_effect and 2 to workmanship.
  const std::size_t first_half = n - n / 2;
  for (const std::string& entry : pictures) {
    // Blank entries are skipped but still counted in n, so with one blank among 5 the split is 3
    // and 1. Entries already in wearing_effect also count toward its limit.
    if (web::text_trim(entry).empty()) continue;
    if (wearing_effect.size() < first_half) {
      wearing_effect.push_back(entry);
    } else {
      workmanship.push_back(entry);
    }
  }
}

}  // namespace tavrilo::collect
