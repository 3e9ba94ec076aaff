#pragma once
// Cookie texts ("a=1; b=2") as the request routines keep them for a session, and the small
// list and text routines their merge and the cookie code are made of.
//
// A cookie text holds entries name=value separated by ";" and any blanks; a merge writes
// them separated by "; ". An entry valued "deleted" stands for a cookie the server deleted.

#include "platform/seller_port.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::web {

// The value a server writes to delete a cookie.
inline constexpr std::string_view kDeletedCookieValue = "deleted";

// Merges `new_cookies` into `cookie_text`: every blank is removed from both texts (both are
// changed), a name of the new text wins over the same name of the old one, of several old
// entries of one name the first stays, entries valued "deleted" are dropped and exact
// repetitions go. The result, joined by "; ", is left in `cookie_text` and returned.
std::string cookie_text_merge(std::string& cookie_text, std::string& new_cookies);

// The trimmed text before the first "="; the whole entry, trimmed, when it has none.
std::string cookie_entry_name(std::string_view entry);

// True when an entry of the list has exactly that name.
bool cookie_list_has_name(const std::vector<std::string>& entries, std::string_view name);

// The pieces between the separators with every exact repetition dropped (the first kept),
// joined again by the separator.
std::string text_list_dedupe(std::string_view text, std::string_view separator);

// Position (from 1) of the first entry equal to `text`; -1 when none is.
std::ptrdiff_t text_array_index(const std::vector<std::string>& list, std::string_view text);

// How often `part` occurs in `text`, each search going on one character after the previous
// find (so occurrences may overlap); letter case is ignored unless `case_sensitive`.
// `seller` is pumped after each find.
std::size_t text_count(std::string_view text, std::string_view part, bool case_sensitive = false,
                       platform::SellerPort& seller = platform::quiet_port());

// The text after the last occurrence of `marker`; empty when it does not occur.
std::string text_after_last(std::string_view text, std::string_view marker);

}  // namespace tavrilo::web
