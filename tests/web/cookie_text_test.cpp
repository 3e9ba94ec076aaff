/*
 * Tests the cookie text helpers: merging an old cookie header text with a newer one, entry names,
 * lists and header lines, and small counting routines. cookie_text_merge writes its result back
 * into the old text and strips blanks from both arguments. Each case therefore checks the returned
 * text and the old text alike.
 */
#include "web/cookie_text.h"

#include "web/header_text.h"

#include <gtest/gtest.h>

namespace tavrilo::web {
namespace {

TEST(CookieTextMerge, NewerValuesWinAndDeletedEntriesGo) {
  struct Case {
    const char* name;
    const char* old_text;
    const char* new_text;
    const char* merged;
  };
  // Taken together, the cases show new entries first, then old entries whose names the new text
  // lacks, keeping the first of repeated old names, all joined by "; ". An entry whose value is
  // exactly deleted removes its name and is not kept itself.
  const Case cases[] = {
      {"new value wins, deleted dropped", "sid=1; uid=7", "sid=2; token=deleted", "sid=2; uid=7"},
      {"nothing new", "a=1;b=2", "", "a=1; b=2"},
      {"nothing old", "", "x=1;y=2", "x=1; y=2"},
      {"first of two old entries stays", "a=1; a=3", "b=2", "b=2; a=1"},
      {"blanks inside a value go", "x=a b", "", "x=ab"},
      {"a deleted old entry goes too", "a=deleted; b=1", "", "b=1"},
      {"a deletion removes the old value", "sid=1", "sid=deleted", ""},
      {"exact repetitions go", "", "a=1; a=1; b=2", "a=1; b=2"},
      {"a value ending in deleted is kept", "x=undeleted", "", "x=undeleted"},
      {"empty entries are no entries", "a=1;;b=2;", ";c=3", "c=3; a=1; b=2"},
      {"both empty", "", "", ""},
  };
  for (const auto& c : cases) {
    std::string old_text = c.old_text;
    std::string new_text = c.new_text;
    EXPECT_EQ(cookie_text_merge(old_text, new_text), c.merged) << c.name;
    EXPECT_EQ(old_text, c.merged) << c.name;
  }
}

TEST(CookieTextMerge, BothArgumentsLoseTheirBlanks) {
  std::string old_text = "a = 1";
  std::string new_text = " b=2 ; c=3";
  cookie_text_merge(old_text, new_text);
  // The new text loses its blanks but keeps plain ";" separators with no space after them.
  EXPECT_EQ(new_text, "b=2;c=3");
  EXPECT_EQ(old_text, "b=2; c=3; a=1");
}

TEST(CookieTextHelpers, NamesListsAndHeaderLines) {
  EXPECT_EQ(cookie_entry_name(" sid =abc"), "sid");
  EXPECT_EQ(cookie_entry_name(" flag "), "flag");
  EXPECT_TRUE(cookie_list_has_name({"a=1", "sid=2"}, "sid"));
  EXPECT_FALSE(cookie_list_has_name({"a=1", "sid=2"}, "id"));

  // The first of each repeated item stays, in its original order.
  EXPECT_EQ(text_list_dedupe("a; b; a; c; b", "; "), "a; b; c");
  EXPECT_EQ(text_list_dedupe("", "; "), "");
  // The index of the last match is given, and matching is case-sensitive, so X gives -1.
  EXPECT_EQ(text_array_index({"x", "y", "y"}, "y"), 2);
  EXPECT_EQ(text_array_index({"x"}, "X"), -1);

  EXPECT_EQ(header_line_name(" User-Agent : A:B "), "User-Agent");
  EXPECT_EQ(header_line_value(" User-Agent : A:B "), "A:B");
  EXPECT_EQ(header_line_name("no colon"), "");
  EXPECT_EQ(header_line_value("no colon"), "");
  EXPECT_TRUE(header_text_has_line("X-A: 1\r\ncontent-TYPE: x", "Content-Type"));
  // A name counts only at the start of a line, before its colon, whatever its case. A name inside
  // another header's value does not count.
  EXPECT_FALSE(header_text_has_line("X-Note: Content-Type: x\r\n", "Content-Type"));
}

TEST(SmallTextRoutines, CountAndTextAfterLast) {
  EXPECT_EQ(text_count("aaaa", "aa"), 3u);  // each search goes on one character later
  EXPECT_EQ(text_count("Set-Cookie set-cookie", "SET-COOKIE"), 2u);
  // The third argument makes the match case-sensitive, so only the exact spelling counts.
  EXPECT_EQ(text_count("Set-Cookie set-cookie", "Set-Cookie", true), 1u);
  // An empty needle counts nothing rather than matching everywhere.
  EXPECT_EQ(text_count("abc", ""), 0u);
  // The trail byte of a GBK character is no letter of its own.
  EXPECT_EQ(text_count("\x81" "a" "a", "a"), 1u);
  EXPECT_EQ(text_count("中文中", "中"), 2u);

  EXPECT_EQ(text_after_last("a/b/c", "/"), "c");
  // Text that ends in the separator gives empty, as does text without it.
  EXPECT_EQ(text_after_last("a/b/", "/"), "");
  EXPECT_EQ(text_after_last("abc", "/"), "");
}

}  // namespace
}  // namespace tavrilo::web
