// Feeds pages and markers to the text routines: every routine must end, stay within the
// text, and the searches must agree with a plain character walk.
//
// Input: one byte of options, then the text, the left, right and third markers, separated
// by zero bytes (missing parts are empty).

#include "web/text_routines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace tavrilo::web;

namespace {

// Compares `sought` with the text at byte p. A byte of 0x80 or above that has a byte after it in
// `sought` starts a two-byte character, compared exactly. Case folding touches only single bytes
// A–Z. With ignore_case, sought "A" matches text "a".
bool matches(std::string_view text, std::size_t p, std::string_view sought, bool ignore_case) {
  if (p + sought.size() > text.size()) return false;
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (std::size_t i = 0; i < sought.size();) {
    const auto s = static_cast<unsigned char>(sought[i]);
    // Whether a pair is taken depends on the sought byte alone. A high byte at the very end of
    // `sought` is compared as one byte.
    const bool pair = s >= 0x80 && i + 1 < sought.size();
    for (std::size_t k = i; k < i + (pair ? 2 : 1); ++k) {
      const auto a = static_cast<unsigned char>(text[p + k]);
      const auto b = static_cast<unsigned char>(sought[k]);
      if (ignore_case && !pair ? fold(a) != fold(b) : a != b) return false;
    }
    i += pair ? 2 : 1;
  }
  return true;
}

// Moves past a two-byte character whole, so the walk never starts a match on its second byte. For
// text "\xB0\xA1a" the walk visits bytes 0 and 2.
std::size_t step(std::string_view text, std::size_t p) {
  return (static_cast<unsigned char>(text[p]) >= 0x80 && p + 1 < text.size()) ? 2 : 1;
}

// Takes and returns 1-based positions; a start below 1 counts as 1, and an empty `sought` gives
// -1. For text "abcabc", sought "c" and start 4, the walk begins at byte 3, meets "c" at byte 5
// and returns 6.
std::ptrdiff_t walk_find(std::string_view text, std::string_view sought, std::ptrdiff_t start, bool ic) {
  if (sought.empty()) return -1;
  for (std::size_t p = start < 1 ? 0 : static_cast<std::size_t>(start - 1); p < text.size(); p += step(text, p)) {
    if (matches(text, p, sought, ic)) return static_cast<std::ptrdiff_t>(p + 1);
  }
  return -1;
}

// Keeps the last match whose last character lies before `limit` (1-based). For text "abab", sought
// "ab" and limit 4, the match at byte 0 ends at 2 and is kept, while the one at byte 2 ends at 4
// and is not, giving 1.
std::ptrdiff_t walk_find_last(std::string_view text, std::string_view sought, std::ptrdiff_t limit, bool ic) {
  std::ptrdiff_t found = -1;
  if (sought.empty() || limit < 2) return -1;
  for (std::size_t p = 0; p < text.size(); p += step(text, p)) {
    if (static_cast<std::ptrdiff_t>(p + sought.size()) < limit && matches(text, p, sought, ic)) {
      found = static_cast<std::ptrdiff_t>(p + 1);
    }
  }
  return found;
}

// Aborting makes the fuzzer record the input that broke a rule.
void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a byte there is not even the options byte.
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view parts[4];
  std::size_t at = 0;
  // The first three parts end at a zero byte; the fourth takes all that is left, zeros included.
  // With "ab\0c", text is "ab", left is "c", and the loop stops with right and third empty.
  for (int i = 0; i < 4 && at <= input.size(); ++i) {
    // std::min turns npos into the end of the input.
    const std::size_t end = i == 3 ? input.size() : std::min(input.find('\0', at), input.size());
    parts[i] = input.substr(at, end - at);
    at = end + 1;
  }
  const std::string_view text = parts[0], left = parts[1], right = parts[2], third = parts[3];
  const bool ic = flags & 1;
  const auto length = static_cast<std::ptrdiff_t>(text.size());

  // Searches against the character walk, from a few starts and limits.
  const std::ptrdiff_t positions[] = {-1, 1, 2, (flags >> 2) % (length + 2), length, length + 1, length + 2};
  // The starts run from below the range, through a value taken from the options, to past the end.
  // Flags 0x0C with a text of 5 bytes give 3 % 7 = 3.
  for (const std::ptrdiff_t p : positions) {
    check(text_find(text, left, p, ic) == walk_find(text, left, p, ic));
    check(text_find_last(text, left, p, ic) == walk_find_last(text, left, p, ic));
  }

  // Cuts stay within the text and end.
  const BetweenOptions between{.keep_spaces = bool(flags & 2), .extend = bool(flags & 4),
                               .third_marker = third, .first_left_marker = bool(flags & 8)};
  check(text_between(text, left, right, between).size() <= text.size());

  // The same array is filled by text_between_all, then text_between_all_extend, then
  // text_array_split, so each count is checked against what the latest call left.
  TextArray array;
  text_between_all(text, left, right, array,
                   {.keep_spaces = bool(flags & 2), .replace = bool(flags & 16), .replace_what = third,
                    .replace_with = "x", .cut = bool(flags & 32), .cut_marker = third});
  check(array.size() <= text.size());
  const std::size_t count = text_between_all_extend(
      text, left, right, array, {.keep_spaces = bool(flags & 2), .extend = bool(flags & 4), .third_marker = third});
  check(count == array.size() && count <= text.size());

  // Splitting and joining give the text back (less a separator at its very end).
  if (!right.empty()) {
    const std::vector<std::string> pieces = text_split(text, right);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) joined.append(right);
      joined.append(pieces[i]);
    }
    // Both forms pass: a separator at the very end of the text may leave no empty last piece.
    check(joined == text || joined + std::string(right) == text);
  }
  std::size_t split_count = 0;
  text_array_split(text, "", left, array, split_count, {.drop_duplicates = bool(flags & 64)});
  check(split_count == array.size());
  text_array_join(array, right, {.drop_duplicates = bool(flags & 128)});

  // The JSON cleaners and the small routines on the same text.
  std::string copy(text);
  // The unescaping is done on a copy, so the later routines still see the unchanged text.
  json_unescape(copy, flags & 2, flags & 4);
  json_unescape_clean(text, flags & 8);
  check(json_decode_unicode_escapes(text).size() <= text.size() * 2 + 2);
  check(text_replace(text, left, right, flags & 16).size() <= text.size() * (right.size() + 1) + 1);
  check(text_normalise_commas(text).size() <= text.size());
  check(text_keep_char_class(text, flags % 5).size() <= text.size());
  check(text_reverse(text, flags & 32).size() <= text.size() * 3);
  check(text_trim(text).size() <= text.size());
  // These are called only to show they end within the text.
  text_remove_line_breaks(text);
  hex_string_value(text);
  ansi_from_utf16(text);
  return 0;
}
