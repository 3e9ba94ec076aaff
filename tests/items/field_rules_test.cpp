/*
 * Checks the rules that shape item field text in double-byte GBK: display width, separator removal
 * and the empty marker, truncation on whole characters, tags, picture addresses, list values, the
 * default size table and editor texts. Most tests are tables of input and expected output for one
 * function, reporting the case name or a readable form of the bytes on failure. Truncation is also
 * checked against a reference prefix built character by character from random texts, and against a
 * megabyte-long text cut to 2000 units.
 */
#include "items/field_rules.h"

#include "platform/clock.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::items {
namespace {

using tavrilo::test::readable;

// GBK characters outside GB2312: 丂 (81 40) and the full-width comma's neighbour 、 (A1 A2),
// whose lead byte lies below the GB2312 Chinese range.
const std::string kOutsideGb2312 = "\x81\x40";
const std::string kPunctuation = "\xA1\xA2";

// Joins piece times times; zero or a negative count gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The rows show a GB2312 pair counts 2 in all while every other byte counts 2 on its own: "abc" is
// 3 × 2 = 6 and the pair outside GB2312 is 2 × 2 = 4. Blanks, half- and full-width, are trimmed
// from both ends before measuring but count when inside.
TEST(DisplayWidth, CountsGb2312AsTwoAndEveryOtherByteAsTwo) {
  struct Case {
    std::string text;
    int width;
    const char* what;
  } cases[] = {
      {"连衣裙", 6, "three GB2312 characters"},
      {"abc", 6, "three ASCII characters"},
      {"a连", 4, "one of each"},
      {kOutsideGb2312, 4, "a GBK character outside GB2312"},
      {kPunctuation, 4, "full-width punctuation"},
      {"  ab  ", 4, "measured trimmed"},
      {"　中　", 2, "full-width blanks trimmed"},
      {"a b", 6, "inner blanks count"},
      {"\xB0", 2, "a lone lead byte"},
      {"", 0, "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_display_width(c.text), c.width) << c.what;
  }
}

// Every "|", "&" and "@@@" is removed and the text trimmed; when nothing is left, as with "|&" or
// blanks, the field becomes the marker "@@@", so a field is never empty.
TEST(FieldEncode, RemovesSeparatorsAndMarksEmpty) {
  struct Case {
    std::string text;
    std::string encoded;
  } cases[] = {
      {" a|b&c@@@d ", "abcd"},
      {"", "@@@"},
      {"   ", "@@@"},
      {"@@@", "@@@"},
      {"|&", "@@@"},
      {"连衣裙", "连衣裙"},
      // A double-byte character whose trail byte is 0x7C is a character, not a separator.
      {"\x81\x7C", "\x81\x7C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_field_encode(c.text), c.encoded) << readable(c.text);
  }
}

// Worked from the rows: 40 Chinese characters are 80 units, so limit 60 keeps 30; "abcdef" at
// limit 4 keeps 2 bytes of 2 units each; with limit 3, 中 takes 2 and 文 would make 4, so only 中
// stays. Spaces always go, question marks only when something is cut, and a limit of zero or below
// gives an empty string.
TEST(FieldTruncate, CutsWholeCharactersToTheLimit) {
  struct Case {
    std::string text;
    int limit;
    std::string expected;
    const char* what;
  } cases[] = {
      {repeat("裙", 40), 60, repeat("裙", 30), "40 Chinese characters to 30"},
      {"a b c", 60, "abc", "a fitting text loses its spaces only"},
      {"a?b", 60, "a?b", "a fitting text keeps its question marks"},
      {"abcdef", 4, "ab", "ASCII"},
      {"a?bcdef", 4, "ab", "question marks go once anything is cut"},
      {"ab中文", 6, "ab中", "mixed text ending in Chinese"},
      {"a" + kOutsideGb2312, 4, "a", "never half of a character outside GB2312"},
      {"a?中", 4, "a", "never half a character after the question marks go"},
      {"中文", 3, "中", "odd limit"},
      {"abc", 0, "", "zero limit"},
      {"abc", -1, "", "negative limit"},
      {"ab" + std::string("\xB0"), 4, "ab", "a lone lead byte at the end is a character"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_field_truncate(c.text, c.limit), c.expected)
        << c.what << ": " << readable(item_field_truncate(c.text, c.limit));
  }
}

// Random texts without spaces or question marks: the result is the longest prefix, ending
// on a character boundary, that fits.
TEST(FieldTruncate, KeepsTheLongestFittingPrefixOfWholeCharacters) {
  // A fixed seed keeps the 500 rounds repeatable.
  platform::Random random(20240601);
  for (int round = 0; round < 500; ++round) {
    // Each character is kept as its own string so the reference can grow its prefix on character
    // boundaries only.
    std::vector<std::string> characters;
    const auto length = random.between(0, 40);
    for (int i = 0; i < length; ++i) {
      // Three kinds: one ASCII letter of 2 units, a pair in the GB2312 ranges of 2 units, and a
      // pair with lead 0x81–0xA0 and trail 0x40–0x7E outside GB2312 of 4 units.
      switch (random.between(0, 2)) {
        case 0: characters.push_back(std::string(1, static_cast<char>(random.between('a', 'z')))); break;
        case 1: characters.push_back({static_cast<char>(random.between(0xB0, 0xF7)),
                                      static_cast<char>(random.between(0xA1, 0xFE))}); break;
        default: characters.push_back({static_cast<char>(random.between(0x81, 0xA0)),
                                       static_cast<char>(random.between(0x40, 0x7E))}); break;
      }
    }
    std::string text;
    for (const auto& character : characters) text += character;
    const int limit = static_cast<int>(random.between(0, 50));

    const std::string result = item_field_truncate(text, limit);
    std::string prefix;
    std::size_t kept = 0;
    // Adds whole characters while the prefix plus the next one still fits, giving the longest
    // fitting prefix.
    while (kept < characters.size() && text_display_width(prefix + characters[kept]) <= limit) {
      prefix += characters[kept++];
    }
    // A text that fits as a whole is expected back whole.
    if (text_display_width(text) <= limit) prefix = text;
    // The hex dump lets a failing round be rebuilt byte by byte.
    ASSERT_EQ(result, prefix) << tavrilo::test::hex_dump(text) << " limit " << limit;
  }
}

TEST(FieldTruncate, LongTextIsCutWithoutMeasuringEveryByte) {
  // A hostile page can hand over a text of megabytes; the cut must still be quick.
  const std::string text = repeat("裙a", 500000);
  // Each "裙a" is 2 + 2 = 4 units, so 2000 units hold exactly 500 repetitions of the 500000.
  const std::string cut = item_field_truncate(text, 2000);
  EXPECT_EQ(text_display_width(cut), 2000);
  EXPECT_EQ(cut, repeat("裙a", 500));
}

// A title with nothing to take tags from, such as plain ASCII or blanks, gives an empty result.
TEST(Tags, FromTitle) {
  struct Case {
    std::string title;
    std::string tags;
    std::string expected;
  } cases[] = {
      {"淘宝春季新款连衣裙", "", "其他,春季,新款,连衣"},
      {"楚楚街连衣裙", "", "其他,连衣"},
      {"abc连衣裙2024", "", "连衣"},
      {"连衣裙", " a b ", " a b "},  // given tags stay as they are
      {"", "", ""},
      {"   ", "", ""},
      {"abc", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_tags_from_title(c.title, c.tags), c.expected) << readable(c.title);
  }
}

// Worked from the rows: "a b，a" yields a and b, two tags, so the three defaults are added to make
// five; three or more tags, as in "x,y,z" or the seven kept of ten, get no defaults. Duplicates
// are removed before the defaults, so "新款" appears twice. A wide tag is cut to 14 units, seven
// Chinese characters.
TEST(Tags, Normalise) {
  struct Case {
    std::string text;
    std::string expected;
    const char* what;
  } cases[] = {
      {"a b，a", "a,b,新款,流行,当季", "blanks and full-width commas separate; duplicates go"},
      {"t1,t2,t3,t4,t5,t6,t7,t8,t9,t10", "t1,t2,t3,t4,t5,t6,t7", "at most seven"},
      {repeat("裙", 10), repeat("裙", 7) + ",新款,流行,当季", "one wide tag cut to 14 units"},
      {"a," + repeat("裙", 10) + ",b", "a," + repeat("裙", 7) + ",b", "a wide tag in a list"},
      {"x,,y,,z,", "x,y,z", "empty tags vanish"},
      {" x y z", "x,y,z", "a leading blank makes no empty tag"},
      {"", "新款,流行,当季", "no tags at all"},
      {"新款", "新款,新款,流行,当季", "the defaults are appended all three"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_tags_normalise(c.text), c.expected) << c.what;
  }
}

TEST(PictureUrl, CleansAddresses) {
  struct Case {
    std::string text;
    std::string expected;
    const char* what;
  } cases[] = {
      {"http://img.a.com/x/b.JPG_400x400.jpg?t=1", "http://img.a.com/x/b.jpg",
       "upper-case extension lowered, size suffix and query cut"},
      {" http://a.com/b.gif?x ", "http://a.com/b.gif", "trimmed"},
      {"http://a.com/b.JPEG_1.jpeg", "http://a.com/b.jpeg", ".JPEG lowered"},
      {"http://a.com/b.png!bac", "http://a.com/b.png!bac", "!bac stays unchanged"},
      {"//img.a.com/b.jpg_1.jpg", "//img.a.com/b.jpg_1.jpg", "without http:// unchanged"},
      {"https://a.com/b.JPG", "https://a.com/b.JPG", "https is not http://"},
      {"http://a.com/go?u=http://b.com/c.jpg_2.jpg", "http://b.com/c.jpg",
       "from the nearest http:// before the extension"},
      {"http://a.com/pic", "http://a.com/pic", "no extension"},
      {"a.jpg http://a.com/pic", "a.jpg http://a.com/pic", "extension only before the address"},
      {"C:\\pics\\a.JPG", "C:\\pics\\a.JPG", "a local path"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_picture_url_clean(c.text), c.expected) << c.what;
  }
}

// Each member is cleaned and its commas become semicolons, so "x,y" adds no slot; blank members
// stay as empty slots to keep positions, but trailing ones are dropped, so {"", " "} gives "".
TEST(PictureList, JoinsCleanedMembersEachInItsPlace) {
  EXPECT_EQ(item_picture_list_text({"http://a.com/1.jpg_9.jpg", "x,y", "", "  ", "http://a.com/2.png"}),
            "http://a.com/1.jpg,x;y,,,http://a.com/2.png");
  // Colour pictures pair with 红, 蓝, 绿 by position: 蓝's picture stays second.
  EXPECT_EQ(item_picture_list_text({"", "http://a.com/b.jpg", ""}), ",http://a.com/b.jpg");
  EXPECT_EQ(item_picture_list_text({"http://a.com/r.jpg", "", "http://a.com/g.jpg"}),
            "http://a.com/r.jpg,,http://a.com/g.jpg");
  EXPECT_EQ(item_picture_list_text({}), "");
  EXPECT_EQ(item_picture_list_text({"", " "}), "");
  // An empty picture list encodes to the marker like any empty field.
  EXPECT_EQ(item_field_encode(item_picture_list_text({})), "@@@");
  EXPECT_EQ(item_field_encode(item_picture_list_text({"", ""})), "@@@");
}

// Commas inside a value, half- or full-width, become spaces, so joining the values with commas
// keeps their count.
TEST(ListValues, CleanAndLimit) {
  std::vector<std::string> values = {"红，蓝", "a,b", "c"};
  item_list_values_clean(values);
  EXPECT_EQ(values, (std::vector<std::string>{"红 蓝", "a b", "c"}));

  struct Case {
    std::string text;
    std::string expected;
    const char* what;
  } cases[] = {
      {"浅 蓝", "浅蓝", "a single value loses its spaces"},
      {"浅 蓝,深蓝,", "浅 蓝,深蓝", "a value in a list keeps them"},
      {"红，，蓝,,绿", "红,蓝,绿", "commas unified"},
      {",红, ,蓝", "红,蓝", "no empty values"},
      {"", "", "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_list_field_limit(c.text), c.expected) << c.what;
  }
  // The second value is 1001 characters; the result keeps the first value whole and cuts the wide
  // one by one character to 1000.
  const std::string wide = repeat("蓝", 1001);
  EXPECT_EQ(item_list_field_limit("红," + wide), "红," + repeat("蓝", 1000));
}

// The size table maps each header to "-" under the size; no headers gives an empty string rather
// than an empty object.
TEST(SkuStockText, DefaultSizeTable) {
  EXPECT_EQ(item_sku_stock_text("S", {"衣长", "胸围"}), "\"S\":{\"衣长\":\"-\",\"胸围\":\"-\"}");
  EXPECT_EQ(item_sku_stock_text("S", {}), "");
  // A double quote in a size stays inside its JSON string.
  EXPECT_EQ(item_sku_stock_text("3\"", {"衣长"}), "\"3\\\"\":{\"衣长\":\"-\"}");
  // 0x5C as a trail byte belongs to its character and is not escaped.
  EXPECT_EQ(item_sku_stock_text("\x95\x5C", {"a"}), "\"\x95\x5C\":{\"a\":\"-\"}");
}

// The comma list is trimmed, full-width commas unified, empties and duplicates dropped; blank text
// reads "100"; editor_text_if_set overwrites only with non-blank text, storing it trimmed.
TEST(EditorTexts, CommaListAndTextIfSet) {
  EXPECT_EQ(item_comma_list_normalise(" 红，蓝,,红 "), "红,蓝");
  EXPECT_EQ(item_comma_list_normalise("  "), "");
  EXPECT_EQ(item_text_default_100("  "), "100");
  EXPECT_EQ(item_text_default_100(" 12.5 "), "12.5");

  std::string value = "collected";
  editor_text_if_set("   ", value);
  EXPECT_EQ(value, "collected");
  editor_text_if_set(" typed ", value);
  EXPECT_EQ(value, "typed");
}

}  // namespace
}  // namespace tavrilo::items
