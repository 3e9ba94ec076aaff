// One answer of the goods list read by the JSON parser: its listings against another reader
// (the fakes' strict JSON reader), what it says judged by one rule (the shapes back-ends
// answer in, both ways), and that rule over every goods-list answer the fuzz corpus and the
// fake marketplace give, dressed with harmless members and with failures at every depth, in
// objects and in arrays of objects.

#include "market/goods_list_answer.h"

#include "fakes/fake_json.h"
#include "fakes/fake_market.h"
#include "fakes/fake_market_shelf.h"
#include "market/shelf_actions.h"
#include "market_fixture.h"
#include "support/gbk.h"
#include "web/encoding.h"
#include "web/text_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The back-end's frame of success around a result (its message 正常 escaped, as it writes it).
std::string framed(std::string_view result) {
  return "{\"status\":{\"code\":1001,\"msg\":\"\\u6b63\\u5e38\"},\"result\":" + std::string(result) + "}";
}

// ---- the listings, against another reader ------------------------------------------------------

// The first "goodsList" array in the answer's order, as the fakes' strict reader reads it.
const fakes::JsonValue* first_list(const fakes::JsonValue& value) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.members) {
      if (name == "goodsList" && member.is_array()) return &member;
      if (const fakes::JsonValue* inner = first_list(member)) return inner;
    }
  }
  for (const fakes::JsonValue& item : value.items) {
    if (const fakes::JsonValue* inner = first_list(item)) return inner;
  }
  return nullptr;
}

// One item object as a listing: its first "itemId", "title" and "goodsCode", a text or a
// number as written (anything else an empty text), made GBK and trimmed.
std::optional<GoodsListing> reference_listing(const fakes::JsonValue& item) {
  if (!item.is_object()) return std::nullopt;
  const auto text = [&](std::string_view name) -> std::optional<std::string> {
    const fakes::JsonValue* member = item.find(name);
    if (member == nullptr) return std::nullopt;
    if (!member->is_string() && !member->is_number()) return std::string();
    return web::text_trim(web::gbk_from_utf8(member->text));
  };
  const std::optional<std::string> id = text("itemId");
  if (!id || id->empty()) return std::nullopt;
  return GoodsListing{*id, text("title").value_or(std::string()), text("goodsCode"), {}};
}

std::string listing_text(const GoodsListing& listing) {
  return listing.item_id + "|" + readable(listing.title) + "|" + readable(listing.code.value_or("-"));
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
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out + "\"";
}

// Thousands of answers as back-ends write them (members in any order, an item's SKUs naming
// it before its own id, ids as texts or numbers, titles of every kind of character, escaped
// or not, codes shown or not, ids padded, items without an id) read as the fakes' strict JSON
// reader reads them: ids, titles, codes, and whether the answer is whole. An answer cut short
// anywhere is not whole and shows the listings whose objects came whole before the cut.
TEST(GoodsListAnswer, ListingsAreReadAsAStrictJsonReaderReadsThem) {
  std::mt19937 random(20260601);
  const std::u32string pool = U"abcXYZ 09\"\\/{}[]:,\n\t连衣裙新款夏季女装\u00e9\u00fc\u00a0\u3000\U0001F600\u20ac\u2022";
  const auto title = [&] {
    std::u32string text;
    for (std::size_t n = random() % 12; n > 0; --n) text += pool[random() % pool.size()];
    return text;
  };
  std::size_t cut_answers = 0, salvaged = 0;
  for (int answer_number = 0; answer_number < 3000; ++answer_number) {
    std::string list;
    std::vector<std::pair<std::size_t, std::string>> objects;  // where each ends in the list, its text
    for (std::size_t n = random() % 6; n > 0; --n) {
      std::vector<std::string> members;
      switch (random() % 8) {
        case 0: break;  // no id
        case 1: members.push_back("\"itemId\":" + std::to_string(100000 + random() % 900000)); break;
        default:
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
      object += "}";
      list += (list.empty() ? "" : ",") + object;
      objects.emplace_back(list.size(), object);
    }
    const std::string head = "{\"status\":{\"code\":1001,\"msg\":\"\\u6b63\\u5e38\"},\"result\":{\"goodsList\":[";
    const std::string whole_answer = head + list + "],\"total\":" + std::to_string(random() % 50) + "}}";
    std::vector<std::string> expected;
    std::vector<std::string> expected_before_cut;
    const std::size_t cut = random() % 10 == 0 ? random() % whole_answer.size() : whole_answer.size();
    for (const auto& [end, text] : objects) {
      const std::optional<fakes::JsonValue> object = fakes::json_parse(text);
      ASSERT_TRUE(object) << text;
      if (const std::optional<GoodsListing> listing = reference_listing(*object)) {
        expected.push_back(listing_text(*listing));
        if (head.size() + end <= cut) expected_before_cut.push_back(listing_text(*listing));
      }
    }
    const std::string raw = whole_answer.substr(0, cut);
    SCOPED_TRACE(raw);
    const GoodsAnswer now = goods_list_answer_read(raw);
    std::vector<std::string> read;
    for (const GoodsListing& listing : now.listings) read.push_back(listing_text(listing));
    if (cut == whole_answer.size()) {
      // The reference reads the whole answer the same way.
      const std::optional<fakes::JsonValue> parsed = fakes::json_parse(raw);
      ASSERT_TRUE(parsed);
      std::vector<std::string> reference;
      for (const fakes::JsonValue& item : first_list(*parsed)->items) {
        if (const std::optional<GoodsListing> listing = reference_listing(item)) reference.push_back(listing_text(*listing));
      }
      ASSERT_EQ(reference, expected);
      EXPECT_TRUE(now.whole);
      EXPECT_TRUE(now.says_success);
      EXPECT_EQ(read, expected);
    } else {
      ++cut_answers;
      salvaged += read.size();
      EXPECT_FALSE(now.whole);
      EXPECT_FALSE(now.says_success);
      EXPECT_FALSE(now.unreadable.empty());
      EXPECT_EQ(read, expected_before_cut);
    }
  }
  EXPECT_GE(cut_answers, 200u);
  EXPECT_GE(salvaged, 100u);
}

// Texts and numbers as JSON means them, and answers that are no JSON, each in one listing.
TEST(GoodsListAnswer, TextsAndNumbersAreReadAsJsonMeansThem) {
  struct Case {
    const char* what;
    std::string item;  // the one item object of the list
    std::string listing;  // "id|title|code", "" for none
    bool whole = true;
  };
  const Case cases[] = {
      {"unicode units", R"({"itemId":"1","title":"\u7ea2\u88D9"})", "1|红裙|-"},
      {"short escapes", R"({"itemId":"1","title":"\"\\\/\b\f\n\r\tx"})", "1|\"\\/\b\f\n\r\tx|-"},
      {"a zero unit stands for nothing", R"({"itemId":"1","title":"a\u0000b"})", "1|ab|-"},
      {"a character GBK lacks is one stand-in", R"({"itemId":"1","title":"a\ud83d\ude00b"})", "1|a?b|-"},
      {"an escaped name is its name", R"({"\u0069temId":"7","t\u0069tle":"x"})", "7|x|-"},
      {"an id and a code that are numbers", R"({"itemId":12345,"title":"x","goodsCode":0})", "12345|x|0"},
      {"a number as written in decimal", R"({"itemId":1.5e3,"title":7.25})", "1500|7.25|-"},
      {"an id of another kind is none", R"({"itemId":true,"title":"x"})", ""},
      {"a title of another kind is empty", R"({"itemId":"3","title":{"a":1},"goodsCode":null})", "3||"},
      {"an escape JSON does not know: no JSON", R"({"itemId":"1","title":"\q"})", "", false},
      {"a unit without four digits: no JSON", R"({"itemId":"1","title":"\u7eZ!"})", "", false},
      {"a lone surrogate: no JSON", R"({"itemId":"1","title":"\ud800"})", "", false},
      {"a raw line break in a text: no JSON", "{\"itemId\":\"1\",\"title\":\"a\nb\"}", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GoodsAnswer answer = goods_list_answer_read(framed("{\"goodsList\":[" + c.item + "]}"));
    EXPECT_EQ(answer.whole, c.whole);
    EXPECT_EQ(answer.says_success, c.whole);
    std::string read;
    for (const GoodsListing& listing : answer.listings) read += listing_text(listing);
    EXPECT_EQ(read, c.listing.empty() ? "" : readable(c.listing));
  }
  // Totals and page sizes are whole numbers however written; anything else is none.
  for (const auto& [written_total, total] : std::vector<std::pair<std::string, std::optional<long long>>>{
           {"20", 20}, {"\"20\"", 20}, {"20.0", 20}, {"2e1", 20}, {"\" 20 \"", 20}, {"20.5", std::nullopt},
           {"\"20a\"", std::nullopt}, {"null", std::nullopt}, {"[20]", std::nullopt}}) {
    const GoodsAnswer answer = goods_list_answer_read(framed("{\"goodsList\":[],\"total\":" + written_total +
                                                            ",\"pageSize\":" + written_total + "}"));
    EXPECT_EQ(answer.total, total) << written_total;
    EXPECT_EQ(answer.page_size, total) << written_total;
  }
}

// An answer is whole only when it is one JSON value that closed with nothing after it: a cut
// anywhere, a value after it, no JSON at all are not, and say why; no nesting runs the
// reading out of stack, and an answer nested deeper than the parser reads says nothing.
TEST(GoodsListAnswer, AnAnswerThatIsNotWholeJsonSaysNothingAndSaysWhy) {
  const std::string full = framed(R"({"goodsList":[{"itemId":"1"},{"itemId":"2","title":"x]}"}],"total":2})") + " ";
  for (std::size_t at = 0; at + 1 < full.size(); ++at) {
    const GoodsAnswer cut = goods_list_answer_read(full.substr(0, at));
    EXPECT_FALSE(cut.whole) << full.substr(0, at);
    EXPECT_FALSE(cut.says_success);
  }
  struct Case {
    const char* what;
    std::string answer;
    std::string why;  // the start of it
  };
  const Case cases[] = {
      {"cut inside the list", R"({"result":{"goodsList":[{"itemId":"1"},)", "应答不完整"},
      {"a value after it", framed(R"({"goodsList":[]})") + " x", "应答不是有效的JSON：{\"status\""},
      {"a proxy's page", "<html><body><h1>502 Bad Gateway</h1>\r\n</body></html>",
       "应答不是有效的JSON：<html><body><h1>502 Bad Gateway</h1> </body></html>"},
      {"empty", " \r\n", "应答为空"},
      {"deeper than the parser reads", framed("{\"goodsList\":[],\"deep\":" + std::string(1100, '[') + std::string(1100, ']') + "}"),
       "应答嵌套过深"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GoodsAnswer answer = goods_list_answer_read(c.answer);
    EXPECT_FALSE(answer.whole);
    EXPECT_FALSE(answer.says_success);
    EXPECT_EQ(readable(answer.unreadable.substr(0, c.why.size())), readable(c.why));
  }
  // Nesting far deeper than the parser reads, whole or not, ends the reading with what came
  // whole before it.
  const std::string deep = R"({"goodsList":[{"itemId":"1"},)" + std::string(200000, '[') + std::string(200000, ']') + "]}";
  ASSERT_EQ(goods_list_answer_read(deep).listings.size(), 1u);
  const std::string open = R"({"goodsList":[{"itemId":"1"},)" + std::string(200000, '{');
  ASSERT_EQ(goods_list_answer_read(open).listings.size(), 1u);
}

// ---- the rule: the shapes back-ends answer in --------------------------------------------------

// Answers of a live back-end around an empty list, as the issue found them: a failure said
// inside an array, or in a flag of failure, counts; a harmless member, however written or
// deep, does not. Each both ways: the failing shape counts where it says success instead, the
// harmless one fails where it says failure instead.
TEST(GoodsListAnswer, EveryObjectIsJudgedByOneRuleWhereverItStands) {
  const std::string busy = "\"\\u7cfb\\u7edf\\u7e41\\u5fd9\"";  // 系统繁忙
  // Objects `levels` deep around `inner`, by turns objects and lists of one object.
  const auto deep = [](int levels, const std::string& inner) {
    std::string text = "{" + inner + "}";
    for (int level = 1; level < levels; ++level) {
      text = level % 2 == 0 ? "{\"d" + std::to_string(level) + "\":" + text + "}" : "[" + text + "]";
      if (level % 2 == 1) text = "{\"l" + std::to_string(level) + "\":" + text + "}";
    }
    return text;
  };
  struct Case {
    const char* what;
    std::string top;     // members of the answer's own object, after its frame
    std::string result;  // members beside the list
    bool counts;
    std::string why;     // of one that does not count: the message or code it gives
  };
  const Case cases[] = {
      // A failure said inside an array, or by a flag of failure.
      {"an error inside an element of warnings", "\"warnings\":[{\"detail\":{\"error\":\"timeout\"}}]", "", false, "timeout"},
      {"success false in an element of data", "\"data\":[{\"success\":false,\"errorMsg\":" + busy + "}]", "", false,
       "系统繁忙"},
      {"the same, succeeding", "\"data\":[{\"success\":true,\"errorMsg\":\"\"}]", "", true, ""},
      {"meta failed", "\"meta\":{\"failed\":true}", "", false, ""},
      {"meta not failed", "\"meta\":{\"failed\":false,\"isFail\":0}", "", true, ""},
      {"a list of lists of objects", "\"x\":[[{\"code\":500}]]", "", false, "500"},
      {"the same, code 0", "\"x\":[[{\"code\":0}]]", "", true, ""},
      {"a flag of failure beside the list", "", "\"notes\":[{\"ok\":false}]", false, ""},
      {"an escaped name of a flag", "\"\\u0073uccess\":false", "", false, ""},
      {"an escaped name of a flag, true", "\"\\u0073uccess\":true", "", true, ""},
      {"a failure twelve levels deep", "\"deep\":" + deep(12, "\"errorMsg\":" + busy), "", false, "系统繁忙"},
      {"of two codes of one name, one failing", "\"code\":0,\"code\":500", "", false, "500"},
      {"of two flags of one name, one false", "\"success\":true,\"success\":false", "", false, ""},
      // Harmless members, however they are written and wherever they stand.
      {"code 200.0", "\"code\":200.0", "", true, ""},
      {"code 2e2 and \"200.0\"", "\"code\":2e2,\"retCode\":\"200.0\"", "", true, ""},
      {"code 200.5", "\"code\":200.5", "", false, "200.5"},
      {"the frame's code as text", "\"code\":\"1001\"", "", true, ""},
      {"the frame's code as 1001.0", "", "\"code\":1001.0", true, ""},
      {"another code as text", "\"code\":\"1002\"", "", false, "1002"},
      {"status true beside the list", "", "\"status\":true", true, ""},
      {"status false beside the list", "", "\"status\":false", false, "false"},
      {"操作成功！", "\"message\":\"\\u64cd\\u4f5c\\u6210\\u529f\\uff01\"", "", true, ""},
      {"Success. and OK!", "\"message\":\" Success. \",\"msg\":\"OK!\"", "", true, ""},
      {"操作失败！", "\"message\":\"\\u64cd\\u4f5c\\u5931\\u8d25\\uff01\"", "", false, "操作失败！"},
      {"harmless objects nine levels deep", "\"deep\":" + deep(9, "\"code\":0,\"msg\":\"ok\""), "", true, ""},
      {"harmless objects twelve levels deep", "\"deep\":" + deep(12, "\"code\":0,\"msg\":\"ok\""), "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string result = "{\"goodsList\":[]" + (c.result.empty() ? "" : "," + c.result) + ",\"total\":0}";
    std::string answer = framed(result);
    if (!c.top.empty()) answer.insert(answer.find(",\"result\""), "," + c.top);
    const GoodsAnswer read = goods_list_answer_read(answer);
    ASSERT_TRUE(read.whole) << answer;
    EXPECT_EQ(read.says_success, c.counts) << answer;
    if (!c.counts && !c.why.empty()) {
      EXPECT_EQ(readable(read.message.empty() ? read.code : read.message), readable(c.why)) << answer;
    }
  }
  // A list whose name is written with an escape is the list.
  const GoodsAnswer escaped = goods_list_answer_read(framed(R"({"\u0067oodsList":[{"itemId":"5","title":"x"}],"total":1})"));
  EXPECT_TRUE(escaped.names_list);
  EXPECT_TRUE(escaped.says_success);
  ASSERT_EQ(escaped.listings.size(), 1u);
  EXPECT_EQ(escaped.total, 1);
  // The listings are data: whatever their members say, the page says success.
  EXPECT_TRUE(goods_list_answer_read(framed(R"({"goodsList":[{"itemId":"5","status":2,"error":"x","msg":"sold out"}]})"))
                  .says_success);
}

// ---- the rule, over every goods-list answer at hand --------------------------------------------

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

// Where a member can be put into an answer: just inside the brace of every object the rule
// judges (every object but the elements of the list and what is inside them), with its depth
// and the names that object holds. Read byte by byte, apart from the reader under test.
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
    int place;     // -1: data (the list's elements and below) or an array
    bool list;     // the list itself
    bool data;     // inside the list
    int depth;
  };
  std::vector<Open> open;
  bool list_seen = false;
  std::string_view name;      // the name whose value comes next
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t from = i;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (i >= text.size()) return {};
      std::size_t after = i + 1;
      while (after < text.size() && (text[after] == ' ' || text[after] == '\n' || text[after] == '\r' || text[after] == '\t')) ++after;
      if (after < text.size() && text[after] == ':') {
        name = text.substr(from + 1, i - from - 1);
        if (!open.empty() && open.back().place >= 0) places[static_cast<std::size_t>(open.back().place)].names.emplace_back(name);
      } else {
        name = {};
      }
      continue;
    }
    if (c == '{' || c == '[') {
      const bool data = !open.empty() && (open.back().data || open.back().list);
      const bool list = c == '[' && !data && !list_seen && name == "goodsList" && !open.empty() && open.back().close == '}';
      list_seen = list_seen || list;
      const int depth = open.empty() ? 0 : open.back().depth + 1;
      int place = -1;
      if (c == '{' && !data) {
        std::size_t next = i + 1;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\n')) ++next;
        places.push_back({i + 1, next < text.size() && text[next] == '}', depth, {}});
        place = static_cast<int>(places.size() - 1);
      }
      open.push_back({c == '{' ? '}' : ']', place, list, data, depth});
      name = {};
    } else if (c == '}' || c == ']') {
      if (open.empty() || open.back().close != c) return {};
      open.pop_back();
    } else if (c == ',') {
      name = {};
    }
  }
  return open.empty() && list_seen ? places : std::vector<Place>{};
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
  for (const GoodsListing& listing : a.listings) out << listing_text(listing) << ";";
  return out.str();
}

// A member wrapped `levels` deep: objects in objects, or objects in lists of objects.
std::string wrapped(const std::string& member, int levels, bool lists) {
  std::string text = member;
  for (int level = levels; level > 0; --level) {
    const std::string name = "\"w" + std::to_string(level) + "\":";
    text = lists ? name + "[{\"k\":1},{" + text + "}]" : name + "{" + text + "}";
  }
  return text;
}

// The members many services add to an answer of success: each says nothing. Written every way
// JSON writes the same value.
const std::vector<std::string> kHarmless = {
    "\"code\":0",
    "\"code\":\"0\"",
    "\"code\":200",
    "\"code\":200.0",
    "\"code\":\"200\"",
    "\"code\":2e2",
    "\"code\":\"SUCCESS\"",
    "\"\\u0063ode\":0",
    "\"message\":\"success\"",
    "\"message\":\"\\u64cd\\u4f5c\\u6210\\u529f\"",
    "\"message\":\"\\u64cd\\u4f5c\\u6210\\u529f\\uff01\"",
    "\"msg\":\"OK.\"",
    "\"success\":\"True\"",
    "\"success\":true",
    "\"isSuccess\":1",
    "\"ok\":true",
    "\"failed\":false",
    "\"retCode\":\"0000\"",
    "\"resultCode\":200",
    "\"status\":200",
    "\"status\":true",
    "\"errorCode\":0",
    "\"errcode\":0,\"errmsg\":\"ok\"",
    "\"errMsg\":\"\"",
    "\"error\":null",
    "\"errors\":[]",
    "\"extra\":{\"code\":0,\"msg\":\"success\"}",
    "\"meta\":{\"success\":true,\"requestId\":\"a1\"}",
    "\"notes\":[{\"code\":0},{\"msg\":\"ok\"},[{\"ok\":true}]]",
};
// Failures said where they may stand: each makes the answer one that failed.
const std::vector<std::string> kFailures = {
    "\"success\":false",
    "\"\\u0073uccess\":false",
    "\"ok\":false",
    "\"isSuccess\":\"false\"",
    "\"failed\":true",
    "\"error\":\"\\u67e5\\u8be2\\u8d85\\u65f6\"",
    "\"errors\":[{\"code\":\"E1\",\"message\":\"busy\"}]",
    "\"errorMsg\":\"busy\"",
    "\"errMessage\":\"busy\",\"retCode\":-1",
    "\"resultCode\":500",
    "\"code\":500",
    "\"code\":200.5",
    "\"status\":\"fail\"",
    "\"status\":false",
    "\"message\":\"\\u67e5\\u8be2\\u8d85\\u65f6\"",
    "\"msg\":\"fail\"",
    "\"meta\":{\"success\":false,\"message\":\"\\u67e5\\u8be2\\u8d85\\u65f6\"}",
    "\"data\":{\"error\":{\"code\":\"E1\"}}",
    "\"data\":[{\"success\":false,\"errorMsg\":\"busy\"}]",
    "\"warnings\":[{\"detail\":{\"error\":\"timeout\"}}]",
    "\"extra\":{\"errorMsg\":\"busy\"}",
    "\"info\":{\"code\":500,\"msg\":\"busy\"}",
    "\"x\":[[{\"code\":500}]]",
};

// A member's name, its \u00XX escapes undone (a name is its text however written).
std::string name_of(std::string_view member) {
  const std::string_view written = member.substr(1, member.find('"', 1) - 1);
  std::string name;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written.substr(i, 4) == "\\u00" && i + 6 <= written.size()) {
      name += static_cast<char>(std::stoi(std::string(written.substr(i + 4, 2)), nullptr, 16));
      i += 5;
    } else {
      name += written[i];
    }
  }
  return name;
}

// Goods-list answers as the fake marketplace gives them, in every shape it answers in.
class GoodsListAnswers : public test::MarketTest {
 protected:
  GoodsListAnswers() { backend.session().set_cookie(log_in()); }

  std::vector<std::string> fake_answers() {
    std::vector<std::string> answers;
    const auto shapes = std::vector<std::function<void(fakes::FakeShelfState&)>>{
        [](fakes::FakeShelfState&) {},
        [](fakes::FakeShelfState& s) { s.codes_shown = false; },
        [](fakes::FakeShelfState& s) { s.title_spelling = fakes::FakeTitleSpelling::entities; },
        [](fakes::FakeShelfState& s) { s.page_size_shown = true; },
        [](fakes::FakeShelfState& s) { s.total_shown = false; },
        [](fakes::FakeShelfState& s) {
          s.answers_failed = 100;
          s.failed_shape = fakes::FakeFailedAnswer::failure_beside_normal;
        },
        [](fakes::FakeShelfState& s) {
          s.answers_failed = 100;
          s.failed_shape = fakes::FakeFailedAnswer::success_false;
          s.failed_with_page = true;
        },
    };
    for (const auto& shape : shapes) {
      market.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
        s = fakes::FakeShelfState();
        s.goods_filter = fakes::FakeGoodsFilter::ignored;
        shape(s);
      });
      for (int page = 1; page <= 5; ++page) answers.push_back(goods_list_page_answer(backend, kGoodsOnSale, page).raw);
    }
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) { s = fakes::FakeShelfState(); });
    return answers;
  }
};

// Any goods-list answer that the fuzz corpus or the fake marketplace holds, dressed with any
// harmless member at any place the rule judges (every object but the listings, at every
// depth) where its name is not taken already, and wrapped up to twelve levels deep in objects
// and in lists of objects, reads as it did undressed; dressed so with any failure, it never
// counts toward absence. Taking either half of the rule back fails it: a harmless member
// judged a failure (a number compared as written, a word with its punctuation, a depth the
// rule stops at) changes the verdict of an answer of success, and a failure that is not judged
// where it stands (in an element of an array, off the way to the list, in the status frame,
// below some depth) leaves one counting.
TEST_F(GoodsListAnswers, HarmlessMembersSayNothingAndFailuresCountWhereverTheyStand) {
  std::vector<std::string> answers = corpus_answers();
  const std::vector<std::string> from_fake = fake_answers();
  answers.insert(answers.end(), from_fake.begin(), from_fake.end());
  std::size_t whole_answers = 0, succeeding = 0, frame_codes = 0, dressings = 0, failures_checked = 0, deep_checked = 0;
  for (const std::string& answer : answers) {
    const GoodsAnswer undressed = goods_list_answer_read(answer);
    if (!undressed.whole || answer.find("\"goodsList\"") == std::string::npos) continue;
    const std::vector<Place> places = places_of(answer);
    if (places.empty()) continue;
    ++whole_answers;
    const std::string before = verdict(undressed);
    if (undressed.says_success) ++succeeding;
    // The answer's frame's own code, repeated anywhere as a number or as text, says nothing.
    std::vector<std::string> harmless = kHarmless;
    if (const std::optional<fakes::JsonValue> parsed = fakes::json_parse(answer)) {
      const fakes::JsonValue* status = parsed->find("status");
      const fakes::JsonValue* code = status != nullptr ? status->find("code") : nullptr;
      if (code != nullptr && code->is_number() && code->text.find_first_of(".eE") == std::string::npos) {
        harmless.push_back("\"code\":\"" + code->text + "\"");
        harmless.push_back("\"retCode\":" + code->text + ".0");
        ++frame_codes;
      }
    }
    for (const Place& place : places) {
      const auto taken = [&](const std::string& member) {
        const std::string name = name_of(member);
        return std::find(place.names.begin(), place.names.end(), name) != place.names.end();
      };
      // Wrapped ones at the answer's own object and at the deepest places only: every place
      // and every depth is too many answers for a test run.
      const bool wrap_here = place.depth == 0 || &place == &places.back();
      for (const std::string& member : harmless) {
        if (taken(member)) continue;
        ++dressings;
        const std::string text = dressed(answer, place, member);
        ASSERT_EQ(verdict(goods_list_answer_read(text)), before) << member << " in " << text;
        if (!wrap_here) continue;
        for (const int levels : {1, 9, 12}) {
          for (const bool lists : {false, true}) {
            const std::string deep = dressed(answer, place, wrapped(member, levels, lists));
            ASSERT_EQ(verdict(goods_list_answer_read(deep)), before) << deep;
          }
        }
      }
      for (const std::string& member : kFailures) {
        const std::string text = dressed(answer, place, member);
        if (undressed.says_success) ++failures_checked;
        ASSERT_FALSE(goods_list_answer_read(text).says_success) << member << " in " << text;
        if (!wrap_here) continue;
        for (const int levels : {1, 9, 12}) {
          for (const bool lists : {false, true}) {
            const std::string deep = dressed(answer, place, wrapped(member, levels, lists));
            if (undressed.says_success) ++deep_checked;
            ASSERT_FALSE(goods_list_answer_read(deep).says_success) << deep;
          }
        }
      }
    }
  }
  // The corpus and the fake hold answers of every kind, those that count among them.
  EXPECT_GE(whole_answers, 30u);
  EXPECT_GE(succeeding, 15u);
  EXPECT_GE(frame_codes, 15u);
  EXPECT_GE(failures_checked, 500u);
  EXPECT_GE(deep_checked, 500u);
  EXPECT_GE(dressings, 3000u);
}

}  // namespace
}  // namespace tavrilo::market
