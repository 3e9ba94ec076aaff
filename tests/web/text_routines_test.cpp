/*
 * Checks the GBK-aware text routines of the web layer against fixed cases and, for searching,
 * against slow reference walks fed with random texts. The routines that look for a marker are
 * expected to match only where a character begins. A trail byte that equals an ASCII letter,
 * backslash or separator therefore never matches, splits, folds or gets replaced. Positions are
 * 1-based and -1 means not found. The array helpers trim blanks and drop line breaks unless told
 * otherwise, and a join-then-split round trip ties text_array_join and text_array_split together.
 */
#include "web/text_routines.h"

#include "platform/seller_port.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

#include <random>

namespace tavrilo::web {
namespace {

using test::readable;

// ---- searching ------------------------------------------------------------------------

struct FindCase {
  const char* name;
  std::string text;
  std::string sought;
  std::ptrdiff_t from;  // start for text_find, limit for text_find_last
  bool ignore_case;
  // 1-based position of the first byte of the match, or -1.
  std::ptrdiff_t expected;
};

TEST(TextFind, FindsOnlyWhereACharacterBegins) {
  // from is a 1-based start, so searching "abcabc" for "bc" from 3 skips the match at 2 and finds
  // the one at 5.
  const FindCase cases[] = {
      {"plain", "abcabc", "bc", 1, false, 2},
      {"from a later start", "abcabc", "bc", 3, false, 5},
      {"start below one counts as one", "abcabc", "bc", -7, false, 2},
      {"start beyond the text", "abc", "c", 4, false, -1},
      {"case matters by default", "xABc", "abC", 1, false, -1},
      {"case ignored", "xABc", "abC", 1, true, 2},
      {"empty sought is never found", "abc", "", 1, false, -1},
      // 啊 (B0 A1) then a full-width space (A1 A1): the bytes A1 A1 at 2 straddle two
      // characters.
      {"not across a character boundary", "\xB0\xA1\xA1\xA1", "\xA1\xA1", 1, false, 3},
      // 丂 is 81 41: its trail byte is the letter A in ASCII.
      {"trail byte is no letter", "\x81\x41", "A", 1, false, -1},
      {"trail byte is no letter ignoring case", "\x81\x41", "a", 1, true, -1},
      {"letter after the character", "\x81\x41" "A", "a", 1, true, 3},
      {"trail bytes are not case-folded", "\x81\x41", "\x81\x61", 1, true, -1},
      {"double-byte sought", "ab中文", "文", 1, false, 5},
  };
  for (const auto& c : cases) {
    // The case name is printed with any failure, since all cases share one loop.
    EXPECT_EQ(text_find(c.text, c.sought, c.from, c.ignore_case), c.expected) << c.name;
  }
}

TEST(TextFindLast, FindsTheLastOccurrenceEndingBeforeTheLimit) {
  // The match must end strictly before the limit: in "xab" the match at 2 covers positions 2 and
  // 3, so limit 3 rejects it and limit 4 accepts it. A limit below 2 leaves no room for any match.
  const FindCase cases[] = {
      {"nearest before the limit", "x[1[2]3]", "[", 6, false, 4},
      {"limit below two", "[a", "[", 1, false, -1},
      {"limit two", "[a", "[", 2, false, 1},
      {"must end before the limit", "xab", "ab", 3, false, -1},
      {"ends just before the limit", "xab", "ab", 4, false, 2},
      {"limit beyond the text", "abab", "ab", 99, false, 3},
      {"case ignored", "aBxAbx", "ab", 7, true, 4},
      {"not across a character boundary", "\xB0\xA1\xA1\xA1", "\xA1\xA1", 5, false, 3},
      {"trail byte is no letter", "A\x81\x41", "a", 4, true, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_find_last(c.text, c.sought, c.from, c.ignore_case), c.expected) << c.name;
  }
}

// Straightforward references: walk the characters one by one and compare at each start.
bool reference_matches(std::string_view text, std::size_t p, std::string_view sought, bool ignore_case) {
  // A match must fit in the text; without this check text[p + k] would read past its end.
  if (p + sought.size() > text.size()) return false;
  // Folds only ASCII capitals; every other byte compares as it is.
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (std::size_t i = 0; i < sought.size();) {
    const auto s = static_cast<unsigned char>(sought[i]);
    // A byte of 0x80 or more with a byte after it in the sought string is a lead byte. The pair is
    // compared exactly and never folded, so a trail byte that looks like a letter stays
    // case-sensitive.
    const bool pair = s >= 0x80 && i + 1 < sought.size();
    for (std::size_t k = i; k < i + (pair ? 2 : 1); ++k) {
      const auto a = static_cast<unsigned char>(text[p + k]);
      const auto b = static_cast<unsigned char>(sought[k]);
      // Parsed as (ignore_case && !pair) ? folded compare : exact compare, so folding applies only
      // to single bytes and only when asked for.
      if (ignore_case && !pair ? fold(a) != fold(b) : a != b) return false;
    }
    // Steps over the whole pair or single byte just compared.
    i += pair ? 2 : 1;
  }
  return true;
}

std::ptrdiff_t reference_find(std::string_view text, std::string_view sought, std::ptrdiff_t start, bool ic) {
  // An empty sought string is never found, as text_find also expects.
  if (sought.empty()) return -1;
  // Turns the 1-based start into a 0-based offset, treating anything below 1 as the first byte,
  // then steps by whole characters so only character starts are tried.
  for (std::size_t p = start < 1 ? 0 : start - 1; p < text.size();) {
    if (reference_matches(text, p, sought, ic)) return static_cast<std::ptrdiff_t>(p + 1);
    // A lead byte at the very end has no partner and counts as one byte.
    p += (static_cast<unsigned char>(text[p]) >= 0x80 && p + 1 < text.size()) ? 2 : 1;
  }
  return -1;
}

std::ptrdiff_t reference_find_last(std::string_view text, std::string_view sought, std::ptrdiff_t limit, bool ic) {
  std::ptrdiff_t found = -1;
  // The earliest possible match ends at position 1, so a limit below 2 can never be met.
  if (sought.empty() || limit < 2) return -1;
  // Walks forward over the whole text and keeps the last hit, so character starts are found from
  // the front rather than guessed from the back.
  for (std::size_t p = 0; p < text.size();) {
    // In 1-based terms the match covers p+1 to p+size, and that end must be below limit, hence p +
    // size <= limit - 1.
    if (static_cast<std::ptrdiff_t>(p + sought.size()) <= limit - 1 && reference_matches(text, p, sought, ic)) {
      found = static_cast<std::ptrdiff_t>(p + 1);
    }
    p += (static_cast<unsigned char>(text[p]) >= 0x80 && p + 1 < text.size()) ? 2 : 1;
  }
  return found;
}

TEST(TextFind, AgreesWithACharacterWalkOnRandomGbkTexts) {
  // A small alphabet of lead bytes, trail bytes that look like letters, and letters in
  // both cases makes near-misses and misaligned matches common.
  const std::string alphabet = "aAbB<\x81\xA1\xB0\x41\x61\xC4\xE3";
  // A fixed seed makes every run draw the same 4000 cases, so a failure reproduces.
  std::mt19937 random(20240501);
  auto pick = [&](std::size_t length) {
    std::string s;
    // Each byte is drawn uniformly from the alphabet, repeats included.
    for (std::size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 4000; ++round) {
    // Texts of 0 to 39 bytes against sought strings of 1 to 3 bytes.
    const std::string text = pick(random() % 40);
    std::string sought = pick(1 + random() % 3);
    // Half the time the sought string is copied out of the text at any byte offset, often
    // mid-character, so real and misaligned occurrences both turn up; substr shortens it near the
    // end.
    if (!text.empty() && random() % 2) {
      const std::size_t at = random() % text.size();
      sought = text.substr(at, 1 + random() % 3);
    }
    const bool ic = random() % 2;
    // Gives values from -1 to size + 1: a 5-byte text draws 0 to 7 and subtracts 1, covering
    // starts and limits before, inside and past the text.
    const std::ptrdiff_t where = static_cast<std::ptrdiff_t>(random() % (text.size() + 3)) - 1;
    // The same value serves as the start for text_find and as the limit for text_find_last; the
    // hex dumps show the failing bytes.
    ASSERT_EQ(text_find(text, sought, where, ic), reference_find(text, sought, where, ic))
        << test::hex_dump(text) << " / " << test::hex_dump(sought) << " from " << where << " ic " << ic;
    ASSERT_EQ(text_find_last(text, sought, where, ic), reference_find_last(text, sought, where, ic))
        << test::hex_dump(text) << " / " << test::hex_dump(sought) << " limit " << where << " ic " << ic;
  }
}

// ---- the other primitives ----------------------------------------------------------------

TEST(TextPrimitives, MidTrimSplitReplace) {
  // Takes a 1-based start and a byte count; a count running past the end stops at the end.
  EXPECT_EQ(text_mid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(text_mid("abcdef", 5, 99), "ef");
  // A start of 0, a start beyond the text or a negative count all give an empty result.
  EXPECT_EQ(text_mid("abcdef", 0, 2), "");
  EXPECT_EQ(text_mid("abcdef", 7, 1), "");
  EXPECT_EQ(text_mid("abcdef", 2, -1), "");

  // ASCII spaces and full-width spaces are trimmed from both ends, in any mix.
  EXPECT_EQ(text_trim("\xA1\xA1 a b \xA1\xA1 "), "a b");
  EXPECT_EQ(text_trim("\t a\r"), "\t a\r") << "tabs and returns are not blanks";
  // 啊 followed by a lone A1: the last two bytes are no full-width space.
  EXPECT_EQ(text_trim("\xB0\xA1\xA1"), "\xB0\xA1\xA1");
  // Here the characters run a, B0 A1, A1 A1, so the final pair is a full-width space and goes.
  EXPECT_EQ(text_trim("a\xB0\xA1\xA1\xA1"), "a\xB0\xA1");
  EXPECT_EQ(text_trim("   "), "");

  using Pieces = std::vector<std::string>;
  // Inner empty pieces are kept, a trailing empty piece is dropped, a lone separator gives one
  // empty piece, an empty text gives none, and an empty separator leaves the text whole.
  EXPECT_EQ(text_split("a,b,,c", ","), (Pieces{"a", "b", "", "c"}));
  EXPECT_EQ(text_split("a,b,", ","), (Pieces{"a", "b"}));
  EXPECT_EQ(text_split(",", ","), (Pieces{""}));
  EXPECT_EQ(text_split("", ","), Pieces{});
  EXPECT_EQ(text_split("abc", ""), Pieces{"abc"});
  EXPECT_EQ(text_split("x\x81\x41y", "A"), Pieces{"x\x81\x41y"}) << "a trail byte is no separator";

  // Case-sensitive unless the fourth argument is false; an empty find string changes nothing.
  EXPECT_EQ(text_replace("aXbxc", "x", "-"), "aXb-c");
  EXPECT_EQ(text_replace("aXbxc", "x", "-", false), "a-b-c");
  EXPECT_EQ(text_replace("aaa", "aa", "b"), "ba") << "left to right without overlap";
  EXPECT_EQ(text_replace("abc", "b", ""), "ac");
  EXPECT_EQ(text_replace("abc", "", "z"), "abc");
  // A longer replacement, which the text grows for: at both ends, side by side, ignoring
  // case, beside a Chinese character and not inside one.
  EXPECT_EQ(text_replace("xaxbxx", "x", "yyy"), "yyyayyybyyyyyy");
  EXPECT_EQ(text_replace("<UL>x<ul>", "<ul>", "<ol data>", false), "<ol data>x<ol data>");
  // The 41 stands alone after a complete character, so it is replaced; in the next line it is the
  // trail of 81 41 and is left.
  EXPECT_EQ(text_replace("\xB0\xA1\x41\xB0\xA1", "A", "BB"), "\xB0\xA1\x42\x42\xB0\xA1");
  EXPECT_EQ(text_replace("x\x81\x41y", "A", "BB"), "x\x81\x41y");
}

TEST(TextPrimitives, StartsWithIgnoringCaseFoldsOnlySingleByteLetters) {
  struct Case {
    const char* what;
    std::string_view text;
    std::string_view prefix;
    bool starts;
  };
  const Case cases[] = {
      {"a scheme in capitals", "HTTPS://a.example/", "https://", true},
      {"capitals on both sides", "Http://a", "hTTP://", true},
      {"a text shorter than the prefix", "http:/", "http://", false},
      {"a prefix further in", " http://a", "http://", false},
      {"an empty prefix", "", "", true},
      // 丂 (81 41) and the character 81 61 differ only in a trail byte that looks like a letter.
      {"a trail byte is no letter", "\x81\x61x", "\x81\x41", false},
      {"the same character", "\x81\x41x", "\x81\x41", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(starts_with_ignoring_case(c.text, c.prefix), c.starts) << c.what;
  }
}

// The in-place replacement gives what text_replace gives: same-length replacements written
// where they are (also when the written bytes would form a new occurrence), shorter ones
// moved to the front, longer ones to the back.
TEST(TextPrimitives, ReplaceInPlaceGivesWhatReplaceGives) {
  struct Case {
    std::string text, find, replacement;
    bool case_sensitive;
  } cases[] = {
      {"aXbxc", "x", "-", true},
      {"aXbxc", "x", "-", false},
      {"aaa", "aa", "b", true},
      {"aaa", "aa", "bb", true},
      {"abab", "ba", "ab", true},
      {"aab", "ab", "ba", true},
      {"abc", "b", "", true},
      {"abc", "", "z", true},
      {"abc", "q", "zz", true},
      {"xaxbxx", "x", "yyy", true},
      {"xaxbxx", "x", "", true},
      {"ax", "x", "long", true},
      {"x\x81\x41y", "A", "B", true},          // a trail byte is no occurrence
      {"\xB0\xA1\x41\xB0\xA1", "A", "BB", true},
      {"\xB3\xDF\xB4\xE7 \xB3\xDF\xB4\xE7", "\xB3\xDF\xB4\xE7", "\xB3\xDF\xC2\xEB", true},
      {"<UL DATA>x<ul data>", "<ul data>", "<ol>", false},
  };
  for (const Case& c : cases) {
    // Works on a copy because text_replace_in rewrites its argument; the expected text comes from
    // text_replace on the untouched original.
    std::string text = c.text;
    const bool changed = text_replace_in(text, c.find, c.replacement, c.case_sensitive);
    EXPECT_EQ(text, text_replace(c.text, c.find, c.replacement, c.case_sensitive)) << readable(c.text);
    // The returned flag should be true exactly when the find string is non-empty and occurs. The
    // negation is needed because text_find takes ignore_case while this case stores
    // case_sensitive.
    EXPECT_EQ(changed, !c.find.empty() && text_find(c.text, c.find, 1, !c.case_sensitive) > 0) << readable(c.text);
  }
}

// ---- cutting between markers ---------------------------------------------------------

struct BetweenCase {
  const char* name;
  std::string text, left, right;
  BetweenOptions options;
  std::string expected;
};

// By default the left marker is the last one before the first right marker, so x[1[2]3] gives 2.
// Markers match in any case, and the piece is trimmed unless keep_spaces is set.
TEST(TextBetween, CutsBetweenTheNearestMarkers) {
  const BetweenCase cases[] = {
      {"left marker nearest the right one", "x[1[2]3]", "[", "]", {}, "2"},
      {"first left marker wanted", "x[1[2]3]", "[", "]", {.first_left_marker = true}, "1[2"},
      {"case ignored and trimmed", "<TITLE> Ab </title>", "<title>", "</TITLE>", {}, "Ab"},
      {"spaces kept", "<TITLE> Ab </title>", "<title>", "</TITLE>", {.keep_spaces = true}, " Ab "},
      {"no right marker after the left one", "a]b[c", "[", "]", {.before = "<", .after = ">"}, "<>"},
      {"a marker missing", "abc", "[", "]", {.before = "<", .after = ">"}, ""},
      {"extended to the third marker", "a{b}c}d", "{", "}", {.extend = true, .third_marker = "d"}, "b}c}"},
      {"no third marker", "a{b}c", "{", "}", {.before = "<", .extend = true, .third_marker = "d"}, "<"},
      {"before and after", "k=\"v\";", "k=\"", "\"", {.before = "[", .after = "]"}, "[v]"},
      {"full-width blanks trimmed", "<b>\xA1\xA1中文\xA1\xA1</b>", "<b>", "</b>", {}, "中文"},
      {"empty left marker", "a[b]", "", "]", {.before = "<"}, ""},
      {"empty right marker", "a[b]", "[", "", {.before = "<"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_between(c.text, c.left, c.right, c.options), c.expected) << c.name;
  }
}

TEST(TextBetweenAll, CollectsNearestPairsSkippingBlankPieces) {
  TextArray array;
  // The blank middle piece trims to empty and is skipped, so the count is 2.
  EXPECT_EQ(text_between_all("[a][ ][b]", "[", "]", array), 2u);
  EXPECT_EQ(array, (TextArray{"a", "b"}));

  array = {"x", "y", "z"};
  // With append the new pieces follow the three already there, and the count covers the whole
  // array.
  EXPECT_EQ(text_between_all("[a][ ][b]", "[", "]", array, {.append = true}), 5u);
  EXPECT_EQ(array, (TextArray{"x", "y", "z", "a", "b"}));

  // Without append the array is replaced, and before and after wrap each kept piece.
  EXPECT_EQ(text_between_all("[a][ ][b]", "[", "]", array, {.after = ">", .before = "<"}), 2u);
  EXPECT_EQ(array, (TextArray{"<a>", "<b>"}));

  // The markers are found in any case, and keep_spaces leaves the blanks around a.
  text_between_all("<LI> a </li><li>b</LI>", "<li>", "</li>", array, {.keep_spaces = true});
  EXPECT_EQ(array, (TextArray{" a ", "b"}));

  // Each piece has replace_what swapped for replace_with.
  text_between_all("[x;y][z]", "[", "]", array, {.replace = true, .replace_what = ";", .replace_with = "+"});
  EXPECT_EQ(array, (TextArray{"x+y", "z"}));

  // The cut applies only when the marker is there in exactly that case, but cuts at the
  // first occurrence in any case.
  text_between_all("[a Ab AB c][d ab][e]", "[", "]", array, {.cut = true, .cut_marker = "AB"});
  // In "a Ab AB c" the exact AB is present, so the piece is cut at its first case-insensitive
  // occurrence, Ab, and trims to a. "d ab" has no exact AB and stays whole.
  EXPECT_EQ(array, (TextArray{"a", "d ab", "e"}));

  EXPECT_EQ(text_between_all("[a][b]", "", "]", array), 0u) << "an empty marker gives no piece";
  // A cut with no cut_marker set also yields no pieces.
  EXPECT_EQ(text_between_all("[a][b]", "[", "]", array, {.cut = true}), 0u);
}

TEST(TextBetweenAll, NextLeftMarkerMayBeginInsideThePreviousRightMarker) {
  // The second "-" of the first "--" serves as the next left marker.
  TextArray array;
  EXPECT_EQ(text_between_all("-a--b--", "-", "--", array), 2u);
  EXPECT_EQ(array, (TextArray{"a", "b"}));
}

TEST(TextBetweenAll, LetsTheCallerProcessWindowMessagesOncePerPass) {
  platform::ScriptedSellerPort seller;
  TextArray array;
  text_between_all("[a][ ][b]", "[", "]", array, {.seller = &seller});
  TextArray extended;
  text_between_all_extend("[a][b]", "[", "]", extended, {.seller = &seller});
  // The first call pumps once for each pair found, the blank one included, three times; the extend
  // call pumps twice, once for each of its pieces.
  EXPECT_EQ(seller.pumps(), 3u + 2u);
}

TEST(TextBetweenAllExtend, EndsWhenNoRightMarkerFollows) {
  // Once no right marker follows a left marker, the next pass used to start over at the
  // beginning of the text and collect "a" again, for ever.
  TextArray array;
  // The first ] closes a. The second ] has no left marker before it, and the [ of b has no right
  // marker after it, so collection stops at one piece.
  EXPECT_EQ(text_between_all_extend("[a]]x[b", "[", "]", array), 1u);
  EXPECT_EQ(array, TextArray{"a"});

  // With extend, no ; follows any piece, so nothing is kept and the count is 0.
  EXPECT_EQ(text_between_all_extend("[a]x[b", "[", "]", array, {.extend = true, .third_marker = ";"}), 0u);
}

TEST(TextBetweenAllExtend, PiecesRunOnToTheThirdMarker) {
  TextArray array;
  EXPECT_EQ(text_between_all_extend("[a]x;[b]y;", "[", "]", array, {.extend = true, .third_marker = ";"}), 2u);
  // Each piece keeps the ] and runs on to the ; after it.
  EXPECT_EQ(array, (TextArray{"a]x", "b]y"}));

  // Pieces may overlap: the search goes on right after the nearest left marker.
  EXPECT_EQ(text_between_all_extend("[a[b]c]", "[", "]", array, {.after = "|"}), 1u);
  EXPECT_EQ(array, TextArray{"b|"});

  EXPECT_EQ(text_between_all_extend("(1)(2)", "(", ")", array,
                                    {.append = true, .replace = true, .replace_what = "2", .replace_with = "two"}),
            3u);
  // append keeps b| from the previous call, and replace turns 2 into two; the count of 3 covers
  // the whole array.
  EXPECT_EQ(array, (TextArray{"b|", "1", "two"}));
}

// ---- text arrays ---------------------------------------------------------------------

TEST(TextArray, SplitKeepsEmptyPiecesButNoTrailingOne) {
  TextArray array;
  // count starts at 99 to show that the call overwrites it.
  std::size_t count = 99;
  // The second argument is the skip value; by default each piece is trimmed, so " b" becomes b.
  text_array_split("a, b,,c", "", ",", array, count);
  EXPECT_EQ(array, (TextArray{"a", "b", "", "c"}));
  EXPECT_EQ(count, 4u);

  text_array_split("a,b,", "", ",", array, count);
  EXPECT_EQ(array, (TextArray{"a", "b"}));
  EXPECT_EQ(count, 2u);

  text_array_split("", "", ",", array, count);
  EXPECT_EQ(array, (TextArray{"a", "b"})) << "the skip value leaves the array alone";
  EXPECT_EQ(count, 2u);

  // Appended to a and b and then deduplicated, the new a goes and c stays, giving three.
  text_array_split(" c \n,a", "", ",", array, count, {.append = true, .drop_duplicates = true});
  EXPECT_EQ(array, (TextArray{"a", "b", "c"}));
  EXPECT_EQ(count, 3u);

  // keep_spaces and keep_line_breaks leave the pieces as they are; without append the old contents
  // are replaced.
  text_array_split(" c \n,a", "", ",", array, count, {.keep_spaces = true, .keep_line_breaks = true});
  EXPECT_EQ(array, (TextArray{" c \n", "a"}));
  // Blanks bared only once the carriage returns go stay.
  text_array_split(" c \r\n", "", ",", array, count);
  EXPECT_EQ(array, (TextArray{"c "}));
}

TEST(TextArray, JoinDropsLeadingEmptyMembersOnly) {
  TextArray array{"", "a", "", "b"};
  // Only the leading empty member vanishes; the inner one still yields two separators.
  EXPECT_EQ(text_array_join(array, ","), "a,,b");

  array = {" x ", "y\n", "x"};
  // Members are trimmed and their line breaks removed by default.
  EXPECT_EQ(text_array_join(array, "|"), "x|y|x");
  EXPECT_EQ(text_array_join(array, "|", {.keep_spaces = true, .keep_line_breaks = true}), " x |y\n|x");
  EXPECT_EQ(text_array_join(array, "|", {.drop_duplicates = true}), "x|y|x") << "\" x \" and \"x\" differ";
  array = {"a", "b", "a"};
  // Deduplication keeps the first a and drops the later one.
  EXPECT_EQ(text_array_join(array, "|", {.drop_duplicates = true}), "a|b");
  EXPECT_EQ(array, (TextArray{"a", "b"})) << "the caller's array is deduplicated in place";
}

TEST(TextArray, DedupeKeepsFirstOccurrencesInOrder) {
  TextArray array{"a", "b", "a", "A", "b", ""};
  std::size_t count = 0;
  text_array_dedupe(array, count);
  // Comparison is exact: a and A differ, and the empty string is kept once like any other member;
  // count receives the new size.
  EXPECT_EQ(array, (TextArray{"a", "b", "A", ""}));
  EXPECT_EQ(count, 4u);
}

TEST(TextArray, JoinThenSplitGivesTheMembersBack) {
  // Holds whenever the members have no edge blanks, no line breaks, no separator, and the
  // first and last are not empty (a leading empty member vanishes in the join, a trailing
  // one in the split).
  std::mt19937 random(7);
  const std::string characters[] = {"a", "b", " ", "中", "\xA1\xA1", "\x81|"};  // 81 7C: a "|" trail byte
  for (int round = 0; round < 500; ++round) {
    // One to six members, each of zero to four characters from the list.
    TextArray members(1 + random() % 6);
    for (auto& member : members) {
      for (std::size_t i = random() % 5; i > 0; --i) member += characters[random() % std::size(characters)];
      // Trimming gives members without edge blanks, one of the conditions for the round trip.
      member = text_trim(member);
    }
    if (members.front().empty()) members.front() = 'x';
    if (members.back().empty()) members.back() = 'y';
    // join may deduplicate the array it is given in place, so it gets a copy and members stays the
    // reference.
    TextArray copy = members;
    const std::string joined = text_array_join(copy, "|");
    TextArray back;
    std::size_t count = 0;
    // Members holding 81 7C must come back whole, since that | is a trail byte and no separator.
    text_array_split(joined, "", "|", back, count);
    ASSERT_EQ(back, members) << readable(joined);
    ASSERT_EQ(count, members.size());
  }
}

// ---- JSON strings ----------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(JsonDecodeUnicodeEscapes, UndoesEscapesFromTheFirstUnicodeEscapeOn) {
  const DecodeCase cases[] = {
      {"two characters", "\\u4e2d\\u6587", "中文"},
      {"upper-case digits", "\\u4E2D", "中"},
      {"too few digits stay", "ab\\u12", "ab12"},
      {"non-hex digits vanish", "a\\uzzzzb", "ab"},
      {"too few digits before the next escape", "a\\u12\\u4e2d", "a12中"},
      {"ascii unit", "\\u0041b", "Ab"},
      {"unit GBK lacks", "\\u0e01", "?"},
      {"surrogates one by one", "\\ud83d\\ude00", "??"},
      {"no escape: backslashes stay", "a\\\"b\\nc", "a\\\"b\\nc"},
      {"bare escape at the end", "ab\\u", "ab\\u"},
      {"before the first escape nothing changes", "a\\nb\\u4e2d\\nc", "a\\nb中\nc"},
      {"quote after an escape", "\\u4e2d\\\"x\\\"", "中\"x\""},
      {"line breaks and tabs", "\\u4e2d\\r\\n\\t", "中\r\n\t"},
      {"escaped backslash", "\\u4e2da\\\\b", "中a\\b"},
      {"escaped backslash before u is no escape", "C:\\\\users", "C:\\\\users"},
      {"escaped backslash then u after an escape", "\\u4e2d\\\\u0041", "中\\u0041"},
      {"slash", "\\u4e2d\\/", "中/"},
      {"other escapes lose the backslash", "\\u4e2d\\x\\", "中x"},
      // 95 5C is one character whose trail byte is a backslash.
      {"trail byte is no backslash", "\x95\x5Cu4e2d", "\x95\x5Cu4e2d"},
      {"trail byte is no backslash after an escape", "\\u4e2d\x95\x5Cn", "中\x95\x5Cn"},
      {"digits inside a character stay", "\\u12中", "12中"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_decode_unicode_escapes(c.text), c.expected)
        << c.name << ": " << readable(json_decode_unicode_escapes(c.text));
  }
}

TEST(JsonUnescape, SlashesEscapesQuotesAndLineBreaks) {
  // The explicit string_view selects the form that returns a new string; a std::string lvalue, as
  // further down, is rewritten in place.
  EXPECT_EQ(json_unescape(std::string_view("http:\\/\\/a.b\\/c")), "http://a.b/c");
  EXPECT_EQ(json_unescape(std::string_view("\"\\u4e2d\\u6587\"")), "\"中文\"");
  // With both flags set, the surrounding quotes and the CR LF are removed as well.
  EXPECT_EQ(json_unescape(std::string_view("\"\\u4e2d\"\r\n"), true, true), "中");

  std::string text = " \"a\\/b\"\r\n";
  // Strips the leading blank, the quotes and the line break while unescaping.
  EXPECT_EQ(json_unescape_clean(text), "a/b");
  EXPECT_EQ(text, "a/b") << "the in/out argument receives the result";
  // With the second argument true the quotes are kept.
  EXPECT_EQ(json_unescape_clean(std::string_view("\"x\""), true), "\"x\"");

  std::string in_out = "\\u4e2d";
  json_unescape(in_out);
  EXPECT_EQ(in_out, "中");
}

// ---- small text routines ---------------------------------------------------------------

TEST(SmallTextRoutines, LineBreaksCommasClassesReverse) {
  // The leading blank goes, while the blank before the line break stays.
  EXPECT_EQ(text_remove_line_breaks(" a \r\n"), "a ");
  EXPECT_EQ(text_remove_line_breaks("a\nb\r\nc"), "abc");

  // Full-width commas become ASCII ones, and any run of commas collapses to one.
  EXPECT_EQ(text_normalise_commas("a，，b,,,c"), "a,b,c");
  // Single commas at the ends are kept.
  EXPECT_EQ(text_normalise_commas(",中,"), ",中,");

  const std::string mixed = "中a1，";
  // Class 0 keeps Chinese characters, letters and digits; classes 1, 2 and 3 keep one of these
  // each; class 4 keeps none of them. The full-width comma is dropped in every class.
  EXPECT_EQ(text_keep_char_class(mixed, 0), "中a1");
  EXPECT_EQ(text_keep_char_class(mixed, 1), "中");
  EXPECT_EQ(text_keep_char_class(mixed, 2), "a");
  EXPECT_EQ(text_keep_char_class(mixed, 3), "1");
  EXPECT_EQ(text_keep_char_class(mixed, 4), "");
  EXPECT_EQ(text_keep_char_class("ab\xB0", 0), "ab") << "a lone last byte is dropped";
  EXPECT_EQ(text_keep_char_class("\xB0" "a", 2), "a") << "a lead byte with an ASCII partner goes alone";

  EXPECT_EQ(text_reverse("abc"), "cba");
  EXPECT_EQ(text_reverse("中文"), "\xC4\xCE\xD0\xD6") << "bytewise by default";
  EXPECT_EQ(text_reverse("中文", true), "文中");
  // By character, 中 keeps its own byte order while the sequence around it reverses.
  EXPECT_EQ(text_reverse("a中b", true), "b中a");
  EXPECT_EQ(text_reverse("", true), "");
}

TEST(SmallTextRoutines, HexAndUtf16) {
  // Hex digits are accepted in either case.
  EXPECT_EQ(hex_string_value("4e2d"), 0x4e2du);
  EXPECT_EQ(hex_string_value("FF"), 255u);
  // A non-hex character counts as 0, so g1 reads as 0x01.
  EXPECT_EQ(hex_string_value("g1"), 1u) << "a non-hex character counts 0";
  EXPECT_EQ(hex_string_value(""), 0u);
  // The value is 32-bit, so of ten digits only the last eight remain.
  EXPECT_EQ(hex_string_value("1234567890"), 0x34567890u) << "only the last eight digits count";
  EXPECT_EQ(hex_digit_value("F"), 15);
  // hex_digit_value reads only the first character; an empty or non-hex one gives 0.
  EXPECT_EQ(hex_digit_value("7x"), 7);
  EXPECT_EQ(hex_digit_value("z"), 0);
  EXPECT_EQ(hex_digit_value(""), 0);

  EXPECT_EQ(unicode_escape_char("4e2d"), "中");
  // A zero code unit gives an empty string.
  EXPECT_EQ(unicode_escape_char("0000"), "");
  // Units are two bytes each, and the text ends at the first zero unit, so the bytes after it are
  // ignored.
  EXPECT_EQ(ansi_from_utf16(std::string("-N\0\0\x87\x65", 6)), "中") << "up to the first zero unit";
  EXPECT_EQ(ansi_from_utf16(std::string("a\0b", 3)), "a") << "an odd last byte is no unit";
  EXPECT_EQ(ansi_from_utf16(""), "");
}

}  // namespace
}  // namespace tavrilo::web
