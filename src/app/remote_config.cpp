/*
 * Reads the remote configuration's items and checks the ones that become file names or addresses.
 * text_to_int is the single number reader: item_int, version_number and notice_min_seconds all go
 * through it. Both address checks rely on host_follows, which looks only at the text up to the
 * first "/", "?" or "#" after the scheme.
 */
#include "app/remote_config.h"

#include "web/text_routines.h"

#include <climits>

namespace tavrilo::app {
namespace {

bool host_follows(std::string_view rest) {
  // The host runs to the first "/", "?" or "#"; it must hold something, and nothing that
  // could not stand in a host (blanks, control bytes, a "\").
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#') ++end;
  if (end == 0) return false;
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    // A "@" is refused as well, so no "name@host" form can pass for a host.
    if (c <= ' ' || c == '\\' || c == 0x7F || c == '@') return false;
  }
  return true;
}

}  // namespace

int text_to_int(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The loop stops once the value passes INT_MAX + 1, so a long run of digits cannot overflow
    // long long. INT_MAX + 1 itself is kept, so "-2147483648" reads as INT_MIN, while "2147483648"
    // is clamped to INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

int version_number(std::string_view version_text) {
  std::string digits;
  for (const char c : version_text) {
    // Every character but "." is kept, and text_to_int stops at the first non-digit: "9.4.6b"
    // reads as 946.
    if (c != '.') digits += c;
  }
  return text_to_int(digits);
}

bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  // A GBK trail byte can be 0x5C ("\"); that was refused above, which only costs a name
  // that no maker would choose.
  return true;
}

bool http_address(std::string_view address) {
  if (web::starts_with_ignoring_case(address, "http://")) return host_follows(address.substr(7));
  return https_address(address);
}

bool https_address(std::string_view address) {
  return web::starts_with_ignoring_case(address, "https://") && host_follows(address.substr(8));
}

std::string RemoteConfig::item(std::size_t n) const {
  // Items are numbered from 1. Number 0 and any number past the reply's end give empty text.
  if (n == 0 || n > items_.size()) return {};
  return items_[n - 1];
}

int RemoteConfig::item_int(std::size_t n) const { return text_to_int(item(n)); }

std::string RemoteConfig::service_address() const {
  const std::string base = item(remote_item::kServiceBase);
  const std::string folder = item(remote_item::kServiceFolder);
  if (!http_address(base)) return {};
  if (folder.find("..") != std::string::npos || folder.find('\\') != std::string::npos ||
      folder.find("://") != std::string::npos) {
    return {};
  }
  for (const char c : folder) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
  }
  // The folder must not lengthen the host: "http://maker.test" + ".other.test/" would
  // send every exchange elsewhere.
  const std::string address = base + folder;
  const auto authority = [](std::string_view text) {
    const std::size_t from = text.find("://") + 3;
    return text.substr(from, text.find_first_of("/?#", from) - from);
  };
  if (authority(address) != authority(base)) return {};
  return address;
}

std::optional<std::string> RemoteConfig::package_tag() const {
  std::string tag = item(remote_item::kPackageTag);
  // An empty tag is accepted and returned as empty text. Only a non-empty tag that is not a plain
  // name gives nothing.
  if (!tag.empty() && !plain_file_name(tag)) return std::nullopt;
  return tag;
}

std::string RemoteConfig::category_file_stem() const {
  const std::string stem = item(remote_item::kCategoryFile);
  return plain_file_name(stem) ? stem : std::string();
}

}  // namespace tavrilo::app
