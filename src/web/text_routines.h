#pragma once
// Text routines that read pages and JSON answers by cutting between known markers, and
// the small list and cleaning routines around them.
//
// Texts are GBK byte strings. Positions count bytes from 1 and a search that finds
// nothing gives -1. A byte of 0x80 or more followed by a further byte is a double-byte
// character: searches move one character at a time, so an occurrence is only found where
// a character begins, and ignoring case folds only the single-byte ASCII letters.
//
// Every routine is a pure function of its arguments (arrays are filled in place) and may
// be called from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::platform {
class SellerPort;
}

namespace tavrilo::web {

using TextArray = std::vector<std::string>;

// ---- primitives -------------------------------------------------------------------

// Position of the first occurrence of `sought` at or after `start` (below 1 counts as 1).
// The character walk begins at `start`. An empty `sought` is never found.
std::ptrdiff_t text_find(std::string_view text, std::string_view sought, std::ptrdiff_t start = 1,
                         bool ignore_case = false);

// Position of the last occurrence of `sought` that ends before position `limit`, walking
// the characters from the start of the text; -1 when there is none or `limit` is below 2.
std::ptrdiff_t text_find_last(std::string_view text, std::string_view sought, std::ptrdiff_t limit,
                              bool ignore_case = false);

// Whether `text` begins with `prefix`, single-byte ASCII letters matched in either case
// as text_find matches them when ignoring case (a scheme such as "http://" in an address).
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);

// Bytes `start` to `start + count - 1`, cut off at the end of the text; empty when
// `start` is below 1 or beyond the text, or `count` is 0 or less.
std::string text_mid(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t count);

// The text without leading and trailing blanks: ASCII spaces and the full-width space.
std::string text_trim(std::string_view text);

// The pieces between exact occurrences of `separator`. An empty text gives no piece, an
// empty separator the whole text, and a separator at the very end no empty last piece.
std::vector<std::string> text_split(std::string_view text, std::string_view separator);

// Every occurrence of `find`, left to right without overlap, replaced.
std::string text_replace(std::string_view text, std::string_view find, std::string_view replacement,
                         bool case_sensitive = true);
// The same on `text` itself, for a text rewritten over and over (a whole page): nothing is
// copied when nothing matches, and the bytes move within the text otherwise (a longer
// replacement may make the text grow its buffer). The replacement must not lie inside
// the text. Gives whether anything was replaced.
bool text_replace_in(std::string& text, std::string_view find, std::string_view replacement,
                     bool case_sensitive = true);

// ---- cutting between markers ---------------------------------------------------------

struct BetweenOptions {
  std::string_view before{};      // text put before the piece
  std::string_view after{};       // text put after the piece
  bool keep_spaces = false;
  bool extend = false;            // the piece runs on to the third marker
  std::string_view third_marker{};
  bool first_left_marker = false;  // start after the first left marker, not the nearest
};

// The piece between the left marker nearest before the first right marker after the first
// left marker, and that right marker; markers are searched ignoring case. Empty when
// either marker occurs nowhere; `before` + `after` alone when no right marker follows.
std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         const BetweenOptions& options = {});

struct BetweenAllOptions {
  bool append = false;
  std::string_view after{};       // text put after each piece
  std::string_view before{};      // text put before each piece
  bool keep_spaces = false;
  bool replace = false;           // replace `replace_what` by `replace_with` in each piece
  std::string_view replace_what{};
  std::string_view replace_with{};
  bool cut = false;               // keep only what stands before `cut_marker`
  std::string_view cut_marker{};
  // Pumped after each piece, so that a long page cut on the GUI thread keeps the windows
  // alive; none on workers.
  platform::SellerPort* seller = nullptr;
};

// Collects every non-blank piece between nearest marker pairs into `array` (emptied first
// unless appending); gives the array's member count afterwards.
std::size_t text_between_all(std::string_view text, std::string_view left, std::string_view right,
                             TextArray& array, const BetweenAllOptions& options = {});

struct BetweenAllExtendOptions {
  bool append = false;
  std::string_view after{};
  std::string_view before{};
  bool keep_spaces = false;
  bool extend = false;            // each piece runs on to the third marker
  std::string_view third_marker{};
  bool replace = false;
  std::string_view replace_what{};
  std::string_view replace_with{};
  platform::SellerPort* seller = nullptr;  // as in BetweenAllOptions
};

// Like text_between_all, but pieces may overlap and may run on to a third marker.
std::size_t text_between_all_extend(std::string_view text, std::string_view left,
                                    std::string_view right, TextArray& array,
                                    const BetweenAllExtendOptions& options = {});

// ---- text arrays ---------------------------------------------------------------------

struct ArraySplitOptions {
  bool append = false;
  bool keep_spaces = false;
  bool keep_line_breaks = false;
  bool drop_duplicates = false;
};

// Splits `text` on `separator` into `array` (empty pieces included) and sets `count`.
// When `text` equals `skip_value` exactly, the array and the count are left as they are.
void text_array_split(std::string_view text, std::string_view skip_value, std::string_view separator,
                      TextArray& array, std::size_t& count, const ArraySplitOptions& options = {});

struct ArrayJoinOptions {
  bool keep_spaces = false;
  bool keep_line_breaks = false;
  bool drop_duplicates = false;   // deduplicates the caller's array in place first
};

// Joins the members with `separator`; leading empty members vanish.
std::string text_array_join(TextArray& array, std::string_view separator,
                            const ArrayJoinOptions& options = {});

// Removes every later member equal to an earlier one (exact bytes); keeps the order.
void text_array_dedupe(TextArray& array, std::size_t& count);

// ---- JSON strings ----------------------------------------------------------------------

// "\/" becomes "/" and escapes are undone (json_decode_unicode_escapes); optionally line
// breaks are removed first and double quotes after. The in/out form also stores the
// result in `text`.
std::string json_unescape(std::string& text, bool remove_double_quotes = false,
                          bool remove_line_breaks = false);
std::string json_unescape(std::string_view text, bool remove_double_quotes = false,
                          bool remove_line_breaks = false);

// Line breaks removed, "\/" made "/", escapes undone, double quotes removed unless kept.
std::string json_unescape_clean(std::string& text, bool keep_double_quotes = false);
std::string json_unescape_clean(std::string_view text, bool keep_double_quotes = false);

// Undoes the escapes from the first "\u" escape on: "\uXXXX" becomes its GBK character,
// "\n", "\r", "\t", "\\", "\"" and "\/" their characters, and any other backslash goes.
// What stands before the first "\u" escape is left as it is, and a text without one
// comes back unchanged.
std::string json_decode_unicode_escapes(std::string_view text);

// ---- small text routines ---------------------------------------------------------------

// Trim, drop line feeds, trim again, drop carriage returns.
std::string text_remove_line_breaks(std::string_view text);

// Full-width commas become "," and every run of commas becomes one.
std::string text_normalise_commas(std::string_view text);

// The characters of one class, in order: 0 Chinese characters, ASCII letters and digits;
// 1 Chinese characters (GB2312); 2 ASCII letters; 3 digits. Any other class keeps nothing.
std::string text_keep_char_class(std::string_view text, int char_class);

// The text reversed byte by byte, or by characters (through UTF-16).
std::string text_reverse(std::string_view text, bool by_characters = false);

// The GBK character of one UTF-16 unit written as four hex digits; "" for the value 0,
// and "?" for a unit GBK lacks.
std::string unicode_escape_char(std::string_view four_hex_digits);

// The value of a text of hex digits; a byte that is not a hex digit counts 0. Digits
// beyond the last eight wrap around.
std::uint32_t hex_string_value(std::string_view hex_digits);

// The value 0 to 15 of the hex digit that begins `character`; 0 for anything else.
int hex_digit_value(std::string_view character);

// UTF-16LE bytes, up to the first zero unit, as GBK; units GBK lacks become "?".
std::string ansi_from_utf16(std::string_view utf16le);

}  // namespace tavrilo::web
