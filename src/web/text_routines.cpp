#include "web/text_routines.h"

#include "platform/codepage.h"
#include "platform/seller_port.h"

#include <algorithm>
#include <cstring>
#include <string.h>  // memrchr, memmem (GNU)
#include <unordered_set>

// Non-ASCII bytes are written as escapes: this file is also compiled by clang for the
// fuzz targets, whose execution character set is UTF-8.

namespace tavrilo::web {
namespace {

using Byte = unsigned char;

// The full-width comma in GBK.
constexpr std::string_view kFullWidthComma = "\xA3\xAC";  // U+FF0C

const Byte* bytes_of(std::string_view text) { return reinterpret_cast<const Byte*>(text.data()); }

constexpr Byte fold(Byte c) { return (c >= 'A' && c <= 'Z') ? static_cast<Byte>(c + 32) : c; }
constexpr bool is_letter(Byte c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes the character at `i` takes: a byte of 0x80 or more leads a double-byte character
// unless it is the last byte.
inline std::size_t char_length(const Byte* t, std::size_t n, std::size_t i) {
  return (t[i] >= 0x80 && i + 1 < n) ? 2 : 1;
}

// Compares `m` bytes of the text with the sought text. Ignoring case folds only bytes
// that are single-byte characters of the sought text, so a trail byte that happens to
// look like a letter still has to match exactly.
bool matches_at(const Byte* t, const Byte* s, std::size_t m, bool ignore_case) {
  if (!ignore_case) return std::memcmp(t, s, m) == 0;
  // Bytes equal after folding are necessary in any case; the last byte is tried first as
  // it turns down most look-alike candidates (a sibling tag sharing the marker's head).
  if (fold(t[m - 1]) != fold(s[m - 1])) return false;
  for (std::size_t i = 0; i < m;) {
    const Byte c = s[i];
    if (c >= 0x80 && i + 1 < m) {
      if (t[i] != c || t[i + 1] != s[i + 1]) return false;
      i += 2;
    } else {
      if (fold(t[i]) != fold(c)) return false;
      ++i;
    }
  }
  return true;
}

// How common a byte is on the pages read here (HTML, scripts, GBK text), roughly in
// occurrences per thousand bytes. Candidate occurrences are found by scanning for the
// sought text's rarest byte, so that a marker such as <span class="price"> is not
// checked at every "<".
struct ByteCommonness {
  int exact[256] = {};   // the byte itself
  int folded[256] = {};  // the byte in either case (a letter when ignoring case)
  constexpr ByteCommonness() {
    struct Entry {
      std::string_view bytes;
      int per_thousand;
    };
    constexpr Entry kTable[] = {
        {" ", 80}, {"e", 60}, {"t", 50}, {"aoisn", 40}, {"r\"", 35}, {"<>/lcd", 25},
        {"=", 20}, {"pmh", 18}, {".u", 15}, {"-", 12}, {"fgb0123456789", 10}, {"w:\n", 8},
        {"yv\t", 6}, {"kx;,'", 4}, {"j_#&()", 3}, {"ETAOINSRLCDPMHU", 2}, {"{}[]%?!+*@|$~^\\`", 1},
    };
    for (const Entry& e : kTable) {
      for (const char c : e.bytes) exact[static_cast<Byte>(c)] = e.per_thousand;
    }
    // Chinese text spreads over about a hundred lead and trail byte values.
    for (int b = 0x80; b < 0x100; ++b) exact[b] = 3;
    // A letter counts both its cases, and a little more for the second scan.
    for (int b = 0; b < 0x100; ++b) {
      folded[b] = is_letter(static_cast<Byte>(b)) ? exact[b] + exact[b ^ 0x20] + 1 : exact[b];
    }
  }
};
constexpr ByteCommonness kCommonness;

// The byte of the sought text that candidates are scanned for: its index, and the one or
// two byte values that can stand there (both cases of a letter when ignoring case).
// A trail byte that looks like a letter is treated the same: that only lets through
// candidates that the full comparison then turns down.
struct Anchor {
  std::size_t index = 0;
  Byte a = 0, b = 0;
};

Anchor pick_anchor(const Byte* s, std::size_t m, bool ignore_case) {
  const int* score = ignore_case ? kCommonness.folded : kCommonness.exact;
  std::size_t best = 0;
  int best_score = score[s[0]];
  for (std::size_t k = 1; k < m; ++k) {
    const int here = score[s[k]];
    if (here < best_score) {
      best_score = here;
      best = k;
    }
  }
  const Byte c = s[best];
  return {best, c, ignore_case && is_letter(c) ? static_cast<Byte>(c ^ 0x20) : c};
}

// Candidate positions (index where the sought text would begin) in ascending order, from
// memchr on the anchor byte; `last` is the last index an occurrence may begin at.
class ForwardCandidates {
 public:
  ForwardCandidates(const Byte* t, std::size_t last, const Anchor& anchor)
      : t_(t), end_(last + anchor.index + 1), k_(anchor.index), a_(anchor.a), b_(anchor.b) {}
  // The first candidate at or after `from`; npos when none is left.
  std::size_t next(std::size_t from) {
    const std::size_t q = from + k_;
    if (q >= end_) return npos;
    if (next_a_ == unknown || (next_a_ != npos && next_a_ < q)) next_a_ = scan(a_, q);
    std::size_t hit = next_a_;
    if (a_ != b_) {
      if (next_b_ == unknown || (next_b_ != npos && next_b_ < q)) next_b_ = scan(b_, q);
      hit = std::min(next_a_, next_b_);
    }
    return hit == npos ? npos : hit - k_;
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  static constexpr std::size_t unknown = static_cast<std::size_t>(-2);
  std::size_t scan(Byte c, std::size_t from) const {
    const void* p = std::memchr(t_ + from, c, end_ - from);
    return p ? static_cast<std::size_t>(static_cast<const Byte*>(p) - t_) : npos;
  }
  const Byte* t_;
  std::size_t end_, k_;
  Byte a_, b_;
  std::size_t next_a_ = unknown, next_b_ = unknown;
};

// The same in descending order, from memrchr.
class BackwardCandidates {
 public:
  BackwardCandidates(const Byte* t, const Anchor& anchor) : t_(t), k_(anchor.index), a_(anchor.a), b_(anchor.b) {}
  // The last candidate at or before `upto`; npos when none is left.
  std::size_t previous(std::size_t upto) {
    const std::size_t q = upto + k_;
    if (next_a_ == unknown || (next_a_ != npos && next_a_ > q)) next_a_ = scan(a_, q);
    std::size_t hit = next_a_;
    if (a_ != b_) {
      if (next_b_ == unknown || (next_b_ != npos && next_b_ > q)) next_b_ = scan(b_, q);
      hit = next_a_ == npos ? next_b_ : next_b_ == npos ? next_a_ : std::max(next_a_, next_b_);
    }
    // A hit before the anchor's index cannot be the anchor of an occurrence, and it is
    // the last hit there is.
    return hit == npos || hit < k_ ? npos : hit - k_;
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  static constexpr std::size_t unknown = static_cast<std::size_t>(-2);
  std::size_t scan(Byte c, std::size_t upto) const {
    const void* p = memrchr(t_, c, upto + 1);
    return p ? static_cast<std::size_t>(static_cast<const Byte*>(p) - t_) : npos;
  }
  const Byte* t_;
  std::size_t k_;
  Byte a_, b_;
  std::size_t next_a_ = unknown, next_b_ = unknown;
};

// Whether the character walk that passes through `base` also begins a character at `p`
// (base <= p). A byte below 0x80 always ends a character (a single byte or a trail), so
// only the run of high bytes just before `p` matters: it must pair up evenly. Gives where
// that run starts (a known character start); callers reuse it for later candidates.
inline std::size_t high_run_start(const Byte* t, std::size_t base, std::size_t p) {
  while (p > base && t[p - 1] >= 0x80) --p;
  return p;
}

// True when the walk of the sought text itself ends on a character boundary, so that the
// text's walk is on a boundary right after an occurrence.
bool ends_on_boundary(std::string_view sought) {
  const Byte* s = bytes_of(sought);
  std::size_t i = 0;
  while (i < sought.size()) {
    if (s[i] >= 0x80) {
      if (i + 1 == sought.size()) return false;
      i += 2;
    } else {
      ++i;
    }
  }
  return true;
}

// A blank: the ASCII space, or the full-width space (GBK A1 A1, U+3000).
bool is_space_at(const Byte* t, std::size_t n, std::size_t i, std::size_t len) {
  if (len == 1) return t[i] == ' ';
  return len == 2 && i + 1 < n && t[i] == 0xA1 && t[i + 1] == 0xA1;
}

std::string concat(std::string_view a, std::string_view b, std::string_view c) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

void remove_byte(std::string& text, char c) { std::erase(text, c); }

}  // namespace

// ---- primitives -------------------------------------------------------------------

std::ptrdiff_t text_find(std::string_view text, std::string_view sought, std::ptrdiff_t start,
                         bool ignore_case) {
  const std::size_t n = text.size(), m = sought.size();
  if (m == 0 || m > n) return -1;
  if (start < 1) start = 1;
  const std::size_t from = static_cast<std::size_t>(start - 1);
  if (from > n - m) return -1;
  const Byte* t = bytes_of(text);
  const Byte* s = bytes_of(sought);
  const std::size_t last = n - m;  // last index an occurrence may begin at

  // `walk` is a known character start (the walk begins at `from`); each candidate moves
  // it forward, so the text is walked once however many candidates there are.
  std::size_t walk = from;
  auto on_boundary = [&](std::size_t p) {
    const std::size_t run = high_run_start(t, walk, p);
    const bool aligned = ((p - run) % 2) == 0;
    walk = aligned ? p : p + 1;  // a misaligned candidate is a trail byte
    return aligned;
  };

  // Without letters in the sought text the case rule changes nothing.
  if (ignore_case && std::none_of(s, s + m, is_letter)) ignore_case = false;
  if (!ignore_case) {
    std::size_t p = from;
    while (p <= last) {
      const void* hit = memmem(t + p, n - p, s, m);
      if (hit == nullptr) return -1;
      p = static_cast<std::size_t>(static_cast<const Byte*>(hit) - t);
      if (on_boundary(p)) return static_cast<std::ptrdiff_t>(p + 1);
      ++p;
    }
    return -1;
  }

  ForwardCandidates candidates(t, last, pick_anchor(s, m, true));
  for (std::size_t p = candidates.next(from); p != ForwardCandidates::npos; p = candidates.next(p + 1)) {
    if (matches_at(t + p, s, m, true) && on_boundary(p)) return static_cast<std::ptrdiff_t>(p + 1);
  }
  return -1;
}

std::ptrdiff_t text_find_last(std::string_view text, std::string_view sought, std::ptrdiff_t limit,
                              bool ignore_case) {
  const std::size_t n = text.size(), m = sought.size();
  if (m == 0 || m > n || limit < 2) return -1;
  // The occurrence must end at byte limit - 1 at the latest (1-based).
  const std::size_t end = std::min(static_cast<std::size_t>(limit - 1), n);  // bytes usable
  if (end < m) return -1;
  const Byte* t = bytes_of(text);
  const Byte* s = bytes_of(sought);

  // The walk starts at the first byte. Candidates come in descending order; the run of
  // high bytes found for one candidate serves every lower candidate inside it, so each
  // byte is looked at once.
  std::size_t run_start = 0, run_end = 0;
  bool run_known = false;
  auto on_boundary = [&](std::size_t p) {
    if (!run_known || p < run_start || p > run_end) {
      run_start = high_run_start(t, 0, p);
      run_end = p;
      run_known = true;
    }
    return ((p - run_start) % 2) == 0;
  };

  BackwardCandidates candidates(t, pick_anchor(s, m, ignore_case));
  std::size_t p = candidates.previous(end - m);
  while (p != BackwardCandidates::npos) {
    if (matches_at(t + p, s, m, ignore_case) && on_boundary(p)) {
      return static_cast<std::ptrdiff_t>(p + 1);
    }
    if (p == 0) break;
    p = candidates.previous(p - 1);
  }
  return -1;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return true;
  return text.size() >= prefix.size() && matches_at(bytes_of(text), bytes_of(prefix), prefix.size(), true);
}

std::string text_mid(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t count) {
  if (start < 1 || count <= 0) return std::string();
  const std::size_t from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return std::string();
  return std::string(text.substr(from, static_cast<std::size_t>(count)));
}

std::string text_trim(std::string_view text) {
  const Byte* t = bytes_of(text);
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t len = char_length(t, n, i);
    if (!is_space_at(t, n, i, len)) break;
    i += len;
  }
  const std::size_t begin = i;
  std::size_t end = begin;
  while (i < n) {
    const std::size_t len = char_length(t, n, i);
    const bool space = is_space_at(t, n, i, len);
    i += len;
    if (!space) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> text_split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::ptrdiff_t from = 1;
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  while (from <= size) {
    const std::ptrdiff_t hit = text_find(text, separator, from, false);
    if (hit < 0) {
      pieces.emplace_back(text.substr(static_cast<std::size_t>(from - 1)));
      break;
    }
    pieces.emplace_back(text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(hit - from)));
    from = hit + static_cast<std::ptrdiff_t>(separator.size());
  }
  return pieces;
}

namespace {

// Where `find` stands in `text` (offsets from 0), left to right without overlap, from the
// first occurrence `hit` (a position from 1) on.
std::vector<std::size_t> occurrences_from(std::string_view text, std::string_view find, std::ptrdiff_t hit,
                                          bool ignore_case) {
  std::vector<std::size_t> hits;
  while (hit >= 0) {
    hits.push_back(static_cast<std::size_t>(hit - 1));
    hit = text_find(text, find, hit + static_cast<std::ptrdiff_t>(find.size()), ignore_case);
  }
  return hits;
}

}  // namespace

std::string text_replace(std::string_view text, std::string_view find, std::string_view replacement,
                         bool case_sensitive) {
  if (find.empty()) return std::string(text);
  const bool ignore_case = !case_sensitive;
  std::ptrdiff_t hit = text_find(text, find, 1, ignore_case);
  if (hit < 0) return std::string(text);
  std::string out;
  if (replacement.size() > find.size()) {
    // The text grows: its room is taken once for every occurrence, since a text that
    // outgrew room of the old size would be copied whole once more (a whole page).
    const std::vector<std::size_t> hits = occurrences_from(text, find, hit, ignore_case);
    out.reserve(text.size() + hits.size() * (replacement.size() - find.size()));
    std::size_t read = 0;
    for (const std::size_t at : hits) {
      out.append(text.substr(read, at - read));
      out.append(replacement);
      read = at + find.size();
    }
    out.append(text.substr(read));
    return out;
  }
  out.reserve(text.size());
  std::ptrdiff_t from = 1;
  while (hit >= 0) {
    out.append(text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(hit - from)));
    out.append(replacement);
    from = hit + static_cast<std::ptrdiff_t>(find.size());
    hit = text_find(text, find, from, ignore_case);
  }
  out.append(text.substr(static_cast<std::size_t>(from - 1)));
  return out;
}

bool text_replace_in(std::string& text, std::string_view find, std::string_view replacement,
                     bool case_sensitive) {
  if (find.empty()) return false;
  const bool ignore_case = !case_sensitive;
  std::ptrdiff_t hit = text_find(text, find, 1, ignore_case);
  if (hit < 0) return false;
  const std::size_t m = find.size(), r = replacement.size();
  if (r == m) {
    // Each search starts after the previous occurrence and never looks back before its
    // start, so overwriting the occurrences already found changes no later hit.
    while (hit >= 0) {
      std::memcpy(text.data() + (hit - 1), replacement.data(), r);
      hit = text_find(text, find, hit + static_cast<std::ptrdiff_t>(m), ignore_case);
    }
    return true;
  }
  // Every occurrence is found on the text as it is; then the bytes move within the text:
  // towards the front when the replacement is shorter, towards the back from the end
  // when it is longer.
  const std::vector<std::size_t> hits = occurrences_from(text, find, hit, ignore_case);
  const std::size_t old_size = text.size();
  if (r < m) {
    char* d = text.data();
    std::size_t write = hits.front(), read = hits.front();
    for (const std::size_t at : hits) {
      std::memmove(d + write, d + read, at - read);
      write += at - read;
      std::memcpy(d + write, replacement.data(), r);
      write += r;
      read = at + m;
    }
    std::memmove(d + write, d + read, old_size - read);
    text.resize(write + (old_size - read));
  } else {
    const std::size_t new_size = old_size + hits.size() * (r - m);
    text.resize(new_size);
    char* d = text.data();
    std::size_t read_end = old_size, write_end = new_size;
    for (std::size_t k = hits.size(); k-- > 0;) {
      const std::size_t tail = read_end - (hits[k] + m);
      write_end -= tail;
      std::memmove(d + write_end, d + hits[k] + m, tail);
      write_end -= r;
      std::memcpy(d + write_end, replacement.data(), r);
      read_end = hits[k];
    }
  }
  return true;
}

// ---- cutting between markers ---------------------------------------------------------

std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         const BetweenOptions& options) {
  if (left.empty() || right.empty()) return std::string();
  const std::ptrdiff_t left_at = text_find(text, left, 1, true);
  if (left_at < 0) return std::string();
  std::ptrdiff_t start = left_at + static_cast<std::ptrdiff_t>(left.size());

  // Both markers must occur somewhere. The right marker is looked for after the left one
  // first; only when that fails does it matter whether it occurs earlier. (When the left
  // marker ends inside a character, the two walks differ, so ask exactly as stated.)
  std::ptrdiff_t end = -1;
  if (ends_on_boundary(left)) {
    end = text_find(text, right, start, true);
    if (end < 0 && text_find(text, right, 1, true) < 0) return std::string();
  } else {
    if (text_find(text, right, 1, true) < 0) return std::string();
    end = text_find(text, right, start, true);
  }
  const std::string_view before = options.before, after = options.after;
  if (end < 0) return concat(before, "", after);

  if (!options.first_left_marker) {
    // The piece begins after the left marker nearest before the right marker. The first
    // left marker always qualifies, so this finds one.
    const std::ptrdiff_t nearest = text_find_last(text, left, end, true);
    if (nearest >= left_at) start = nearest + static_cast<std::ptrdiff_t>(left.size());
  }
  if (options.extend) {
    end = text_find(text, options.third_marker, end, true);
    if (end < 0) return concat(before, "", after);
  }
  std::string piece = text_mid(text, start, end - start);
  if (!options.keep_spaces) piece = text_trim(piece);
  return concat(before, piece, after);
}

namespace {

// What both collecting cuts do with a piece once it is cut: replace, test, add.
void add_piece(std::string piece, bool replace, std::string_view replace_what,
               std::string_view replace_with, bool keep_spaces, std::string_view before,
               std::string_view after, TextArray& array) {
  if (replace) piece = text_replace(piece, replace_what, replace_with, true);
  std::string trimmed = text_trim(piece);
  if (trimmed.empty()) return;
  array.push_back(concat(before, keep_spaces ? piece : trimmed, after));
}

}  // namespace

std::size_t text_between_all(std::string_view text, std::string_view left, std::string_view right,
                             TextArray& array, const BetweenAllOptions& options) {
  if (!options.append) array.clear();
  if (left.empty() || right.empty()) return array.size();
  const auto left_len = static_cast<std::ptrdiff_t>(left.size());
  std::ptrdiff_t right_at = 0;  // R: the last right marker
  for (;;) {
    // The next left marker may begin inside the previous right marker, but not at its
    // first byte. (Whether a right marker follows the previous left marker need not be
    // asked separately: it does whenever one follows this left marker, which comes later.)
    const std::ptrdiff_t left_at = text_find(text, left, right_at + 1, true);
    if (left_at < 0) break;
    const std::ptrdiff_t start = left_at + left_len;  // S
    const std::ptrdiff_t next_right = text_find(text, right, start, true);
    if (next_right < 0) break;
    // R only grows (it is found after S, which lies beyond the previous R), so the loop
    // ends after at most one pass per byte.
    right_at = next_right;
    std::ptrdiff_t nearest = text_find_last(text, left, right_at, true);
    if (nearest < left_at) nearest = left_at;  // only when the two walks disagree
    const std::ptrdiff_t piece_at = nearest + left_len;
    std::string piece = text_mid(text, piece_at, right_at - piece_at);

    if (options.cut && text_find(piece, options.cut_marker, 1, false) >= 0) {
      const std::ptrdiff_t cut_at = text_find(piece, options.cut_marker, 1, true);
      piece = text_trim(text_mid(piece, 1, cut_at - 1));
    } else if (options.cut && options.cut_marker.empty()) {
      piece.clear();  // an empty cut marker stands at the very start: nothing is left
    }
    add_piece(std::move(piece), options.replace, options.replace_what, options.replace_with,
              options.keep_spaces, options.before, options.after, array);
    if (options.seller != nullptr) options.seller->pump();
  }
  return array.size();
}

std::size_t text_between_all_extend(std::string_view text, std::string_view left,
                                    std::string_view right, TextArray& array,
                                    const BetweenAllExtendOptions& options) {
  if (!options.append) array.clear();
  if (left.empty() || right.empty()) return array.size();
  const auto left_len = static_cast<std::ptrdiff_t>(left.size());
  std::ptrdiff_t search_from = 1;  // E + 1
  std::ptrdiff_t right_at = 0;     // D
  for (;;) {
    const std::ptrdiff_t left_at = text_find(text, left, search_from, true);
    if (left_at < 0) break;
    if (text_find(text, right, right_at + 1, true) < 0) break;
    right_at = text_find(text, right, left_at + left_len, true);
    // No right marker after this left marker, or no third marker after the right one:
    // none will follow a later left marker either. Going on would restart the walk at the
    // text's beginning and collect the same pieces for ever.
    if (right_at < 0) break;
    std::ptrdiff_t nearest = text_find_last(text, left, right_at, true);
    if (nearest < left_at) nearest = left_at;
    const std::ptrdiff_t piece_at = nearest + left_len;  // H
    if (options.extend) {
      right_at = text_find(text, options.third_marker, right_at, true);
      if (right_at < 0) break;
    }
    std::string piece = text_mid(text, piece_at, right_at - piece_at);
    // The next left marker is looked for from one byte after the character that follows
    // the nearest left marker; that left marker lies at or after this pass's, so the
    // search start grows every pass.
    search_from = piece_at + 1;
    add_piece(std::move(piece), options.replace, options.replace_what, options.replace_with,
              options.keep_spaces, options.before, options.after, array);
    if (options.seller != nullptr) options.seller->pump();
  }
  return array.size();
}

// ---- text arrays ---------------------------------------------------------------------

void text_array_split(std::string_view text, std::string_view skip_value, std::string_view separator,
                      TextArray& array, std::size_t& count, const ArraySplitOptions& options) {
  if (text == skip_value) return;
  if (!options.append) array.clear();
  for (std::string& piece : text_split(text, separator)) {
    if (!options.keep_spaces) piece = text_trim(piece);
    if (!options.keep_line_breaks) piece = text_remove_line_breaks(piece);
    array.push_back(std::move(piece));
  }
  if (options.drop_duplicates) {
    text_array_dedupe(array, count);
  } else {
    count = array.size();
  }
}

std::string text_array_join(TextArray& array, std::string_view separator, const ArrayJoinOptions& options) {
  if (options.drop_duplicates) {
    std::size_t count = 0;
    text_array_dedupe(array, count);
  }
  std::string result;
  for (const std::string& member : array) {
    std::string value = options.keep_spaces ? member : text_trim(member);
    if (!options.keep_line_breaks) value = text_remove_line_breaks(value);
    if (result.empty()) {
      result = std::move(value);
    } else {
      result.append(separator).append(value);
    }
  }
  return result;
}

void text_array_dedupe(TextArray& array, std::size_t& count) {
  // Keeps the first occurrence of each text in place; a set makes it linear rather than
  // comparing every pair.
  std::vector<bool> keep(array.size(), false);
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) keep[i] = seen.insert(array[i]).second;
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (!keep[i]) continue;
    if (out != i) array[out] = std::move(array[i]);
    ++out;
  }
  array.resize(out);
  count = out;
}

// ---- JSON strings ----------------------------------------------------------------------

std::string json_unescape(std::string_view text, bool remove_double_quotes, bool remove_line_breaks) {
  std::string out = remove_line_breaks ? text_remove_line_breaks(text) : std::string(text);
  out = text_replace(out, "\\/", "/");
  out = json_decode_unicode_escapes(out);
  if (remove_double_quotes) remove_byte(out, '"');
  return out;
}

std::string json_unescape(std::string& text, bool remove_double_quotes, bool remove_line_breaks) {
  text = json_unescape(std::string_view(text), remove_double_quotes, remove_line_breaks);
  return text;
}

std::string json_unescape_clean(std::string_view text, bool keep_double_quotes) {
  std::string out = text_remove_line_breaks(text);
  out = text_replace(out, "\\/", "/");
  out = json_decode_unicode_escapes(out);
  if (!keep_double_quotes) remove_byte(out, '"');
  return out;
}

std::string json_unescape_clean(std::string& text, bool keep_double_quotes) {
  text = json_unescape_clean(std::string_view(text), keep_double_quotes);
  return text;
}

std::string json_decode_unicode_escapes(std::string_view text) {
  const Byte* t = bytes_of(text);
  const std::size_t n = text.size();

  // The first "\u" escape, walking by characters; a backslash takes the character after
  // it along, so "\\u" is an escaped backslash and not an escape.
  std::size_t first = n;
  for (std::size_t i = 0; i < n;) {
    if (t[i] == '\\' && i + 1 < n) {
      if (t[i + 1] == 'u') {
        first = i;
        break;
      }
      i += 1 + char_length(t, n, i + 1);
    } else {
      i += char_length(t, n, i);
    }
  }
  // No escape, or only a bare "\u" at the very end: the text stays as it is, backslashes
  // included. Before the first escape nothing is touched either: callers cut markers such
  // as \"name\" out of texts that hold no escape, and those must come back unchanged.
  if (first + 2 >= n) return std::string(text);

  std::string out(text.substr(0, first));
  out.reserve(n);
  // Consecutive escaped units are converted together (one conversion instead of one per
  // character); surrogate units go one by one, each becoming the replacement character
  // as it would alone.
  std::string units;
  auto flush = [&] {
    if (units.empty()) return;
    out += ansi_from_utf16(units);
    units.clear();
  };

  for (std::size_t i = first; i < n;) {
    const Byte c = t[i];
    if (c != '\\') {
      flush();
      const std::size_t len = char_length(t, n, i);
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    if (i + 1 == n) break;  // a lone backslash at the end goes
    const Byte next = t[i + 1];
    if (next == 'u') {
      const std::size_t digits = i + 2;
      // Four digits are taken as they come (non-hex ones count 0); fewer than four before
      // the end or the next backslash, or a digit that is part of a double-byte character,
      // and the "\u" alone goes, the rest staying text.
      bool whole = digits + 4 <= n;
      for (std::size_t k = digits; whole && k < digits + 4; ++k) {
        if (t[k] == '\\' || t[k] >= 0x80) whole = false;
      }
      if (!whole) {
        i = digits;
        continue;
      }
      const std::uint32_t unit = hex_string_value(text.substr(digits, 4));
      if (unit >= 0xD800 && unit < 0xE000) {
        flush();
        out += unicode_escape_char(text.substr(digits, 4));
      } else if (unit != 0) {
        units.push_back(static_cast<char>(unit & 0xFF));
        units.push_back(static_cast<char>(unit >> 8));
      }
      i = digits + 4;
      continue;
    }
    flush();
    switch (next) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default:
        // "\\", "\"", "\/" and any other escaped character: the character itself.
        out.append(text.substr(i + 1, char_length(t, n, i + 1)));
        break;
    }
    i += 1 + char_length(t, n, i + 1);
  }
  flush();
  return out;
}

// ---- small text routines ---------------------------------------------------------------

std::string text_remove_line_breaks(std::string_view text) {
  std::string out = text_trim(text);
  remove_byte(out, '\n');
  out = text_trim(out);
  remove_byte(out, '\r');
  return out;
}

std::string text_normalise_commas(std::string_view text) {
  const std::string commas = text_replace(text, kFullWidthComma, ",");
  // A comma is never part of a double-byte character (trail bytes start at 0x40), so runs
  // can be collapsed byte by byte.
  std::string out;
  out.reserve(commas.size());
  for (const char c : commas) {
    if (c == ',' && !out.empty() && out.back() == ',') continue;
    out += c;
  }
  return out;
}

std::string text_keep_char_class(std::string_view text, int char_class) {
  std::string out;
  if (char_class < 0 || char_class > 3) return out;
  const Byte* t = bytes_of(text);
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const Byte b1 = t[i];
    const bool has_b2 = i + 1 < n;
    const Byte b2 = has_b2 ? t[i + 1] : 0;
    if (has_b2 && b1 >= 0xB0 && b1 <= 0xF7 && b2 >= 0xA1 && b2 <= 0xFE) {
      // A GB2312 Chinese character.
      if (char_class == 0 || char_class == 1) out.append(text.substr(i, 2));
      i += 2;
    } else if (has_b2 && b1 >= 0x80 && b2 >= 0x80) {
      i += 2;  // any other double-byte character, full-width punctuation included
    } else {
      const bool letter = is_letter(b1);
      const bool digit = b1 >= '0' && b1 <= '9';
      if ((letter && (char_class == 0 || char_class == 2)) || (digit && (char_class == 0 || char_class == 3))) {
        out += static_cast<char>(b1);
      }
      ++i;
    }
  }
  return out;
}

std::string text_reverse(std::string_view text, bool by_characters) {
  if (!by_characters) return std::string(text.rbegin(), text.rend());
  if (text.empty()) return std::string();
  const std::string utf16 =
      platform::convert(text, platform::CodePage::Gbk, platform::CodePage::Utf16le, true).value_or(std::string());
  std::string reversed;
  reversed.reserve(utf16.size());
  for (std::size_t i = utf16.size() / 2; i > 0; --i) reversed.append(utf16, (i - 1) * 2, 2);
  return platform::convert(reversed, platform::CodePage::Utf16le, platform::CodePage::Gbk, true)
      .value_or(std::string());
}

std::string unicode_escape_char(std::string_view four_hex_digits) {
  const std::uint32_t unit = hex_string_value(four_hex_digits) & 0xFFFF;
  if (unit == 0) return std::string();
  const char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  return ansi_from_utf16(std::string_view(bytes, 2));
}

std::uint32_t hex_string_value(std::string_view hex_digits) {
  // Read from the right, each digit worth sixteen times the one after it; unsigned
  // arithmetic wraps, so an over-long text cannot overflow.
  std::uint32_t value = 0, weight = 1;
  for (std::size_t i = hex_digits.size(); i > 0; --i) {
    value += static_cast<std::uint32_t>(hex_digit_value(hex_digits.substr(i - 1, 1))) * weight;
    weight *= 16;
  }
  return value;
}

int hex_digit_value(std::string_view character) {
  if (character.empty()) return 0;
  const Byte c = fold(static_cast<Byte>(character[0]));
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

std::string ansi_from_utf16(std::string_view utf16le) {
  std::size_t units = utf16le.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    if (utf16le[2 * i] == 0 && utf16le[2 * i + 1] == 0) {
      units = i;
      break;
    }
  }
  if (units == 0) return std::string();
  return platform::convert(utf16le.substr(0, units * 2), platform::CodePage::Utf16le, platform::CodePage::Gbk, true)
      .value_or(std::string());
}

}  // namespace tavrilo::web
