// One answer of the goods list read in one walk: against the reading it replaces (the whole
// answer converted to GBK, then searched for its list), and the rule that judges what it
// says, over every goods-list answer the fuzz corpus holds dressed with harmless members and
// with failures at every place.

#include "market/goods_list_answer.h"

#include "fakes/fake_market.h"
#include "market/shelf_actions.h"
#include "platform/codepage.h"
#include "support/gbk.h"
#include "web/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {
namespace {

using tavrilo::test::readable;

// ---- the listings, as the reading they replace gives them --------------------------------------

// What the whole answer converted to GBK and searched for its list gives.
struct Before {
  std::vector<std::string> ids, titles;
  std::vector<std::optional<std::string>> codes;
  bool whole = false;
};
Before reading_before(std::string_view raw) {
  GoodsListPage page;
  Before before;
  goods_list_items_read(web::gbk_from_utf8(raw), page, &before.whole);
  before.ids = page.item_ids;
  before.titles = page.titles;
  before.codes = page.codes;
  return before;
}

// A title's text as an answer writes it: characters as they are (UTF-8), some escaped as
// \u units (a pair for a character beyond the first plane), quotes, backslashes, slashes and
// control characters escaped.
std::string written(const std::u32string& text, std::mt19937& random) {
  std::string out = "\"";
  for (const char32_t c : text) {
    const bool escape = random() % 3 == 0;
    if (c == U'"' || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == U'/') {
      out += escape ? "\\/" : "/";
    } else if (c < 0x20) {
      out += c == U'\n' ? "\\n" : c == U'\t' ? "\\t" : "\\u000" + std::string(1, "0123456789abcdef"[c & 0xF]);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (escape) {
      const auto unit = [&](unsigned value) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\u%04x", value & 0xFFFFu);
        out += hex;
      };
      if (c >= 0x10000) {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        unit(c);
      }
    } else {
      std::u32string one(1, c);
      std::string utf8;
      for (const char32_t ch : one) {
        if (ch < 0x800) {
          utf8 += static_cast<char>(0xC0 | (ch >> 6));
        } else if (ch < 0x10000) {
          utf8 += static_cast<char>(0xE0 | (ch >> 12));
          utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        } else {
          utf8 += static_cast<char>(0xF0 | (ch >> 18));
          utf8 += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
          utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        }
        utf8 += static_cast<char>(0x80 | (ch & 0x3F));
      }
      out += utf8;
    }
  }
  return out + "\"";
}

// Thousands of answers as back-ends write them (members in any order, an item's SKUs naming
// it before its own id, titles of every kind of character, escaped or not, codes shown or
// not, ids padded, items without an id, answers cut short) read as the whole answer
// converted and searched gives them: ids, titles, codes, and whether the answer was whole.
TEST(GoodsListAnswer, ListingsReadAsTheWholeAnswerConvertedGivesThem) {
  std::mt19937 random(20260601);
  const std::u32string pool = U"abcXYZ 09\"\\/{}[]:,\n\t连衣裙新款夏季女装\u00e9\u00fc\u00a0\u3000\U0001F600\u20ac\u2022";
  const auto title = [&] {
    std::u32string text;
    for (std::size_t n = random() % 12; n > 0; --n) text += pool[random() % pool.size()];
    return text;
  };
  for (int answer_number = 0; answer_number < 3000; ++answer_number) {
    std::string list;
    for (std::size_t n = random() % 6; n > 0; --n) {
      std::vector<std::string> members;
      if (random() % 8 != 0) {
        members.push_back("\"itemId\":\"" + std::string(random() % 4 == 0 ? " " : "") +
                          std::to_string(100000 + random() % 900000) + "\"");
      }
      members.push_back("\"title\":" + written(title(), random));
      if (random() % 2 == 0) members.push_back("\"goodsCode\":" + written(title(), random));
      members.push_back("\"image\":\"http:\\/\\/img.example\\/a.jpg\"");
      members.push_back("\"skus\":[{\"itemId\":\"1\",\"title\":\"sku\",\"stock\":3}]");
      members.push_back("\"price\":\"99.00\",\"status\":" + std::to_string(1 + random() % 2));
      std::shuffle(members.begin(), members.end(), random);
      std::string object = "{";
      for (const std::string& member : members) object += (object.size() > 1 ? "," : "") + member;
      list += (list.empty() ? "" : ",") + object + "}";
    }
    std::string raw = "{\"status\":{\"code\":1001,\"msg\":\"\\u6b63\\u5e38\"},\"result\":{\"goodsList\":[" + list +
                      "],\"total\":" + std::to_string(random() % 50) + "}}";
    if (random() % 10 == 0) raw.resize(random() % raw.size());
    SCOPED_TRACE(raw);
    const GoodsAnswer now = goods_list_answer_read(raw);
    const Before before = reading_before(raw);
    ASSERT_EQ(now.whole, before.whole);
    ASSERT_EQ(now.listings.size(), before.ids.size());
    for (std::size_t k = 0; k < now.listings.size(); ++k) {
      EXPECT_EQ(now.listings[k].item_id, before.ids[k]);
      EXPECT_EQ(readable(now.listings[k].title), readable(before.titles[k]));
      EXPECT_EQ(now.listings[k].code, before.codes[k]);
    }
    if (now.whole) {
      EXPECT_TRUE(now.says_success);
    }
  }
}

// ---- the rule, over the corpus -----------------------------------------------------------------

// Every answer the fuzz corpus of the back-end's answers holds (each input: a selector byte,
// then answers between zero bytes).
std::vector<std::string> corpus_answers() {
  std::vector<std::string> answers;
  const std::filesystem::path folder =
      std::filesystem::path(TAVRILO_FIXTURES) / ".." / ".." / "fuzz" / "corpus" / "market_answers_fuzz";
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (input.empty()) continue;
    std::string_view rest = std::string_view(input).substr(1);
    for (;;) {
      const std::size_t zero = rest.find('\0');
      answers.emplace_back(rest.substr(0, zero));
      if (zero == std::string_view::npos) break;
      rest.remove_prefix(zero + 1);
    }
  }
  return answers;
}

// Where a member can be put into an answer: just inside the brace of every object reached
// through members from the answer's own (not the elements of arrays: those are data, the
// listings among them), with the names that object holds. Read byte by byte, apart from the
// reader under test.
struct Place {
  std::size_t after_brace;
  bool empty;
  int depth;  // 0: the answer's own object
  std::vector<std::string> names;
};
std::vector<Place> places_of(std::string_view text) {
  std::vector<Place> places;
  struct Open {
    char close;
    bool reached;  // an object reached through members from the answer's own
    int place;
    int depth;
  };
  std::vector<Open> open;
  std::string_view last_string;
  bool value_next = false;  // the last string was a member's name
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t from = i;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (i >= text.size()) return {};
      last_string = text.substr(from + 1, i - from - 1);
      std::size_t after = i + 1;
      while (after < text.size() && (text[after] == ' ' || text[after] == '\n' || text[after] == '\r' || text[after] == '\t')) ++after;
      if (after < text.size() && text[after] == ':' && !open.empty() && open.back().close == '}' &&
          open.back().place >= 0) {
        places[static_cast<std::size_t>(open.back().place)].names.emplace_back(last_string);
      }
      value_next = after < text.size() && text[after] == ':';
      continue;
    }
    if (c == '{' || c == '[') {
      const bool reached = c == '{' && (open.empty() || (open.back().close == '}' && open.back().reached && value_next));
      int place = -1;
      const int depth = open.empty() ? 0 : open.back().depth + 1;
      if (reached) {
        std::size_t next = i + 1;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\n')) ++next;
        places.push_back({i + 1, next < text.size() && text[next] == '}', depth, {}});
        place = static_cast<int>(places.size() - 1);
      }
      open.push_back({c == '{' ? '}' : ']', reached, place, depth});
      value_next = false;
    } else if (c == '}' || c == ']') {
      if (open.empty() || open.back().close != c) return {};
      open.pop_back();
    } else if (c == ',') {
      value_next = false;
    }
  }
  return open.empty() ? places : std::vector<Place>{};
}

std::string dressed(std::string_view answer, const Place& place, std::string_view member) {
  return std::string(answer.substr(0, place.after_brace)) + std::string(member) + (place.empty ? "" : ",") +
         std::string(answer.substr(place.after_brace));
}

// The verdict of an answer: what the look reads of it.
std::string verdict(const GoodsAnswer& a) {
  std::ostringstream out;
  out << a.names_list << a.whole << a.holds_list << a.says_success << "|" << readable(a.message) << "|"
      << readable(a.code) << "|" << a.total.value_or(-1) << "|" << a.page_size.value_or(-1) << "|";
  for (const GoodsListing& listing : a.listings) {
    out << listing.item_id << ":" << readable(listing.title) << ":" << readable(listing.code.value_or("-")) << ";";
  }
  return out.str();
}

// The members many services add to an answer of success: each says nothing.
const std::vector<std::string> kHarmless = {
    "\"code\":0",
    "\"code\":\"0\"",
    "\"code\":200",
    "\"code\":\"200\"",
    "\"code\":\"SUCCESS\"",
    "\"message\":\"success\"",
    "\"message\":\"\\u64cd\\u4f5c\\u6210\\u529f\"",
    "\"msg\":\"ok\"",
    "\"success\":\"True\"",
    "\"success\":true",
    "\"isSuccess\":1",
    "\"ok\":true",
    "\"retCode\":\"0000\"",
    "\"resultCode\":200",
    "\"status\":200",
    "\"errorCode\":0",
    "\"errcode\":0,\"errmsg\":\"ok\"",
    "\"errMsg\":\"\"",
    "\"error\":null",
    "\"errors\":[]",
    "\"extra\":{\"code\":0,\"msg\":\"success\"}",
    "\"meta\":{\"success\":true,\"requestId\":\"a1\"}",
};
// Failures said where they may stand: each makes the answer one that failed.
const std::vector<std::string> kFailures = {
    "\"success\":false",
    "\"ok\":false",
    "\"isSuccess\":\"false\"",
    "\"error\":\"\\u67e5\\u8be2\\u8d85\\u65f6\"",
    "\"errors\":[{\"code\":\"E1\",\"message\":\"busy\"}]",
    "\"errorMsg\":\"busy\"",
    "\"errMessage\":\"busy\",\"retCode\":-1",
    "\"resultCode\":500",
    "\"code\":500",
    "\"status\":\"fail\"",
    "\"message\":\"\\u67e5\\u8be2\\u8d85\\u65f6\"",
    "\"msg\":\"fail\"",
    "\"meta\":{\"success\":false,\"message\":\"\\u67e5\\u8be2\\u8d85\\u65f6\"}",
    "\"data\":{\"error\":{\"code\":\"E1\"}}",
    "\"extra\":{\"errorMsg\":\"busy\"}",
    "\"info\":{\"code\":500,\"msg\":\"busy\"}",
};

std::string name_of(std::string_view member) { return std::string(member.substr(1, member.find('"', 1) - 1)); }

// Any goods-list answer the corpus holds, dressed with any harmless member at any place where
// its name is not taken already, reads as it did undressed; dressed with any failure member
// at any such place, it never counts toward absence. Taking either half of the rule back
// fails it: a harmless member judged a failure changes the verdict of an answer of success,
// and a failure that is not judged where it stands (off the way to the list, in the status
// frame, in an object of its own) leaves one counting.
TEST(GoodsListAnswer, HarmlessMembersSayNothingAndFailuresCountWhereverTheyStand) {
  std::size_t answers = 0, succeeding = 0, dressings = 0, failures_checked = 0;
  for (const std::string& answer : corpus_answers()) {
    if (answer.find("goodsList") == std::string::npos) continue;
    const std::vector<Place> places = places_of(answer);
    if (places.empty()) continue;
    ++answers;
    const GoodsAnswer undressed = goods_list_answer_read(answer);
    const std::string before = verdict(undressed);
    if (undressed.says_success) ++succeeding;
    for (const Place& place : places) {
      const auto taken = [&](const std::string& member) {
        const std::string name = name_of(member);
        return std::find(place.names.begin(), place.names.end(), name) != place.names.end();
      };
      for (const std::string& member : kHarmless) {
        // An object put where the rule looks no deeper would stand below it.
        if (taken(member) || (member.find('{') != std::string::npos && place.depth >= kAnswerJudgedDepth)) continue;
        ++dressings;
        const std::string text = dressed(answer, place, member);
        ASSERT_EQ(verdict(goods_list_answer_read(text)), before) << member << " in " << text;
      }
      for (const std::string& member : kFailures) {
        if (taken(member)) continue;
        const std::string text = dressed(answer, place, member);
        if (undressed.says_success) ++failures_checked;
        ASSERT_FALSE(goods_list_answer_read(text).says_success) << member << " in " << text;
      }
    }
  }
  // The corpus holds answers of every kind, those that count among them.
  EXPECT_GE(answers, 30u);
  EXPECT_GE(succeeding, 10u);
  EXPECT_GE(failures_checked, 300u);
  EXPECT_GE(dressings, 2000u);
}

// An answer nests objects deeper than the rule looks: a failure could stand there, so it does
// not count; one as deep as the rule looks does.
TEST(GoodsListAnswer, AnAnswerNestedDeeperThanTheRuleLooksDoesNotCount) {
  const auto nested = [](int depth) {
    std::string inner = "{\"code\":0}";
    for (int d = 1; d < depth; ++d) inner = "{\"x\":" + inner + "}";
    return "{\"status\":{\"code\":1001,\"msg\":\"\\u6b63\\u5e38\"},\"result\":{\"goodsList\":[],\"total\":0},\"deep\":" +
           inner + "}";
  };
  EXPECT_TRUE(goods_list_answer_read(nested(kAnswerJudgedDepth)).says_success);
  EXPECT_FALSE(goods_list_answer_read(nested(kAnswerJudgedDepth + 1)).says_success);
}

}  // namespace
}  // namespace tavrilo::market
