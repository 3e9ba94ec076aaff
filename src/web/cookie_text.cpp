/*
 * Merges cookie texts and supplies the list and search helpers around that merge.
 * cookie_text_merge splits both texts into entries, puts every new entry first, appends old
 * entries whose name is not yet present, leaves out entries holding the deleted value and removes
 * repeated entries with text_list_dedupe. Positions from text_find and text_find_last are counted
 * from 1 and a value below 1 is taken as not found, which text_count and text_after_last rely on.
 */
#include "web/cookie_text.h"

#include "web/text_routines.h"

#include <algorithm>

namespace tavrilo::web {
namespace {

constexpr std::string_view kEntrySeparator = "; ";

// The entries of a cookie text. Empty pieces (";;" or a trailing ";") are no entries: they
// would come back as an entry without a name.
std::vector<std::string> cookie_entries(std::string_view text) {
  std::vector<std::string> entries = text_split(text, ";");
  std::erase_if(entries, [](const std::string& entry) { return entry.empty(); });
  return entries;
}

bool is_deleted(std::string_view entry) {
  // "a=deleted" counts as deleted; "deleted" alone or "a=undeleted" does not, since the byte
  // before the value must be "=".
  return entry.size() > kDeletedCookieValue.size() && entry.ends_with(kDeletedCookieValue) &&
         entry[entry.size() - kDeletedCookieValue.size() - 1] == '=';
}

// Bytes the character at byte `i` takes (a double-byte GBK character takes two).
std::size_t char_length(std::string_view text, std::size_t i) {
  return (static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size()) ? 2 : 1;
}

}  // namespace

std::string cookie_text_merge(std::string& cookie_text, std::string& new_cookies) {
  // Blanks go first: the entries are compared as whole texts afterwards.
  std::erase(cookie_text, ' ');
  std::erase(new_cookies, ' ');

  std::vector<std::string> merged = cookie_entries(new_cookies);
  std::vector<std::string> names;
  names.reserve(merged.size());
  for (const auto& entry : merged) names.push_back(cookie_entry_name(entry));
  for (auto& entry : cookie_entries(cookie_text)) {
    std::string name = cookie_entry_name(entry);
    // A deleted new entry still claims its name, so it also hides the old entry: merging
    // "a=deleted" into "a=1; b=2" gives "b=2".
    if (cookie_list_has_name(names, name)) continue;  // a newer value, or an earlier old one
    names.push_back(std::move(name));
    merged.push_back(std::move(entry));
  }

  std::string joined;
  for (const auto& entry : merged) {
    if (is_deleted(entry)) continue;
    if (!joined.empty()) joined += kEntrySeparator;
    joined += entry;
  }
  // Old names are unique by now, so this drops only new entries repeated word for word; new
  // entries of one name with different values both stay.
  cookie_text = text_list_dedupe(joined, kEntrySeparator);
  return cookie_text;
}

std::string cookie_entry_name(std::string_view entry) {
  return text_trim(entry.substr(0, entry.find('=')));
}

bool cookie_list_has_name(const std::vector<std::string>& entries, std::string_view name) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& entry) { return cookie_entry_name(entry) == name; });
}

std::string text_list_dedupe(std::string_view text, std::string_view separator) {
  std::vector<std::string> kept;
  for (auto& piece : text_split(text, separator)) {
    if (std::find(kept.begin(), kept.end(), piece) == kept.end()) kept.push_back(std::move(piece));
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += separator;
    joined += kept[i];
  }
  return joined;
}

std::ptrdiff_t text_array_index(const std::vector<std::string>& list, std::string_view text) {
  const auto found = std::find(list.begin(), list.end(), text);
  // A match at index 0 gives 1.
  return found == list.end() ? -1 : (found - list.begin()) + 1;
}

std::size_t text_count(std::string_view text, std::string_view part, bool case_sensitive,
                       platform::SellerPort& seller) {
  std::size_t count = 0;
  std::ptrdiff_t from = 1;
  for (;;) {
    const std::ptrdiff_t at = text_find(text, part, from, !case_sensitive);
    if (at < 1) return count;
    ++count;
    seller.pump();
    // Stepping by the width of the matched character lets finds overlap: "aa" occurs twice in
    // "aaa", at 1 and 2. A byte of 0x80 or above steps two bytes, so the next search never starts
    // inside a GBK character.
    from = at + static_cast<std::ptrdiff_t>(char_length(text, static_cast<std::size_t>(at - 1)));
  }
}

std::string text_after_last(std::string_view text, std::string_view marker) {
  // The start is one past the last byte in 1-based counting.
  const std::ptrdiff_t at = text_find_last(text, marker, static_cast<std::ptrdiff_t>(text.size()) + 1);
  if (at < 1) return {};
  // at - 1 turns the 1-based position into an offset; adding the marker's size skips the marker
  // itself.
  return std::string(text.substr(static_cast<std::size_t>(at - 1) + marker.size()));
}

}  // namespace tavrilo::web
