#pragma once
// Small routines that every site parser shares: cleaning titles and property blocks,
// reading prices, the checks that keep page text from steering the program, and the
// cutting and splitting of description pictures.
//
// Everything here is a pure function of its arguments. Non-ASCII texts in the .cpp are
// written as escapes: the file is also compiled by clang for the parser's fuzz target,
// whose execution character set is UTF-8.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::collect {

using TextList = std::vector<std::string>;

// The text without \ / : ? " < > | and *: collected titles name folders and files.
std::string text_clean_file_name(std::string_view text);

// Full-width colons become ":", then every pair of blanks and every "&nbsp;" goes, so a
// property block reads name ":" value.
std::string text_clean_property(std::string_view text);

// Appends each member of `source` that `target` did not hold when the call began, in the
// source's order (a member twice in the source is appended twice).
void text_array_union(const TextList& source, TextList& target);

// 1 when a member equals the text exactly (letter case and blanks count), else 0.
int text_array_contains(const TextList& array, std::string_view text);

// The number at the start of a price text (leading blanks, a sign, digits and a
// fraction); 0 when there is none or it is out of range.
double price_value(std::string_view text);

// A price as shortest decimal text: trailing zeros of the fraction go, a missing or
// unreadable price is "0". Only digits, "." and "-" can come out, so nothing of the page
// reaches the record's price field but the number.
std::string collected_price_text(std::string_view text);

// True when the price's whole-number part is 0 (prices below one, and missing prices).
bool price_whole_part_zero(std::string_view price_text);

// An address that a page may hand to the program: it begins with "http://" or
// "https://" (lower case, the test the picture routines make), names a host without user
// information ("@"), and holds no blank, control character, quote, angle bracket,
// backslash, "|" or "," (the record's separators) and no "===" or "@@@". Anything else
// taken from a page — a local path above all — is never fetched, read or uploaded.
bool page_address_usable(std::string_view address);

// Removes the members that are no usable address (above), keeping the order.
void keep_page_addresses(TextList& list);

// Whether a request may go to an address a page names: a usable address (above) whose
// host, letter case ignored, is one of `domains` or lies under one ("cd.jd.com" under
// "jd.com"). The host ends at the first "/", "?", "#" or ":" and holds only letters,
// digits, ".", "-" and "_" (no "%" escape that could decode to another host). A domain's
// ":port" is not compared; an empty domain allows nothing. So a page can aim no request
// at a host of its own choosing.
bool page_address_on_domains(std::string_view address, std::span<const std::string_view> domains);

// The characters an id cut from a page may hold before it goes into an address or a
// header line.
enum class IdCharacters {
  digits,        // 0-9
  alphanumeric,  // 0-9, A-Z, a-z
  word,          // 0-9, A-Z, a-z, "-" and "_"
};
// True when the id is 1 to 64 characters, all of the class; so no CR, LF, "@", "\",
// "===" or separator can ride along.
bool page_id_usable(std::string_view id, IdCharacters characters);

// The description pictures of the Taobao family of pages: "https://" becomes "http://"
// and a quote before "//" gets "http:", then four passes collect every text between a
// quote followed by "http://" and ".jpg", ".gif", ".png" and ".jpeg" as an address, in
// that order of passes; later duplicates go.
TextList description_pictures_cut(std::string_view description);

// Divides the prepared description pictures: with n entries and h = n - n/2, the first
// non-blank entries go to the wearing-effect list until it holds h, the rest to the
// workmanship list. Blank entries count in n but go nowhere.
void description_pictures_split(const TextList& pictures, TextList& wearing_effect, TextList& workmanship);

}  // namespace tavrilo::collect
