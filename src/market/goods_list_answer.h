#pragma once
// One answer of the goods list, read by the JSON parser as it came over the wire (UTF-8,
// its JSON escapes in it): the listings of its "goodsList" array, whether it is whole, and
// whether it says success, which a page needs to count toward "the shop lacks it".
//
// The answer is judged by the rule every answer of the back-end is (answer_json.h): every
// object of it, wherever it stands, arrays included, but for the listings of its list,
// which are data. Its list is the first member named "goodsList" (its name's escapes
// undone) whose value is an array, wherever it stands. Success is said by the back-end's
// status frame ({"status":{"code":..,"msg":"正常"}}) at the answer's top, where no member
// anywhere says failure and the list is there.
//
// Only what the look keeps is made into GBK text: the listings' ids, titles and codes (and
// pictures, for the shop windows), and the message of an answer that failed.
//
// An answer that is not whole (cut short, no JSON, nested deeper than the parser reads)
// says nothing, but shows the listings that came whole before its fault, wherever its list
// stands: a listing shown is there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

// One listing of the goods list: its item object's own "itemId", "title" and "goodsCode"
// (the first member of each name, escapes undone, a number as written in decimal, GBK,
// trimmed; a member of another kind is an empty text).
struct GoodsListing {
  std::string item_id;  // never empty: an object without an id gives no listing
  std::string title;
  std::optional<std::string> code;  // none when the object shows no code; an empty code is a code
  std::string picture;              // its "image", when asked for
};

struct GoodsAnswer {
  // "goodsList" stands in the answer (an answer without it is asked for a second time).
  bool names_list = false;
  // The answer is one whole, valid JSON value: a page cut short (a dropped connection, a
  // proxy's limit) gives fewer listings than it holds, which only this tells.
  bool whole = false;
  // Why it is not whole (GBK, answer_json.h's words); empty when it is.
  std::string unreadable;
  // The answer holds its list: a "goodsList" that is an array.
  bool holds_list = false;
  // The answer's status frame says 正常, no member anywhere says failure, and it holds its
  // list: the page may count toward absence.
  bool says_success = false;
  // What a failing answer tells: its first message of failure (GBK), and its first code of
  // failure (or, with neither, its frame's code).
  std::string message;
  std::string code;
  // The total and the page size the object holding the list gives (a whole number, in a
  // string or not).
  std::optional<long long> total;
  std::optional<long long> page_size;
  // In the back-end's order. A page that is not whole still shows what came whole of it.
  std::vector<GoodsListing> listings;
};

// Reads one answer of the goods list as the transport gave it (UTF-8, escapes in it); with
// `pictures`, each listing's picture too.
GoodsAnswer goods_list_answer_read(std::string_view raw, bool pictures = false);

}  // namespace tavrilo::market
