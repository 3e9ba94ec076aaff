#pragma once
// One answer of the goods list, read as it came over the wire (UTF-8, its JSON escapes in
// it) in one walk: the listings of its "goodsList" array, whether it came whole, and
// whether it says success, which a page needs to count toward "the shop lacks it".
//
// Only what the look keeps is made into GBK text: the listings' ids, titles and codes, and
// the message of an answer that failed. A page is neither converted nor unescaped whole.
//
// One rule judges every object of the answer the same way, wherever it stands (the answer's
// own object and every object reached through members from it, kAnswerJudgedDepth levels
// down at most; the elements of arrays are data, the listings among them): a member says
// failure only where it says so, by its name and value:
//   - a success flag (success, isSuccess, ok, ...) that is not true ("success":false);
//   - an error member (error, errors, errorMsg, errMessage, errorCode, ...) with a value:
//     anything but an empty one (null, "", 0, false, {}, []) or a word or code of success;
//   - a message (msg, message, retMsg, ...) that is not a word of success (正常, success,
//     操作成功, ok, ...);
//   - a code (code, retCode, resultCode, a "status" that is no object, ...) that is neither
//     the answer's own status frame's code nor a code of success (0, 200, "SUCCESS").
// Every other member says nothing: a harmless "code":0 beside the frame is no failure, and
// a failure said off the way to the list ("meta":{"success":false}) is one. Success itself
// is said by the back-end's status frame ({"status":{"code":..,"msg":"正常"}}) at the
// answer's top, its message the back-end's word. An answer with objects nested deeper than
// the rule looks is not believed either: a failure could stand there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

// How many levels of objects below the answer's own the rule judges.
inline constexpr int kAnswerJudgedDepth = 8;

// One listing of the goods list: its item object's own "itemId", "title" and "goodsCode"
// (the first member of each name, escapes undone, GBK, trimmed).
struct GoodsListing {
  std::string item_id;  // never empty: an object without an id gives no listing
  std::string title;
  std::optional<std::string> code;  // none when the object shows no code; an empty code is a code
};

struct GoodsAnswer {
  // "goodsList" stands in the answer (an answer without it is asked for a second time).
  bool names_list = false;
  // The answer is one JSON value that closed, its goods list closed, nothing after it: a
  // page cut short (a dropped connection, a proxy's limit) gives fewer listings than it
  // holds, which only this tells.
  bool whole = false;
  // An object the rule judges holds "goodsList" as an array.
  bool holds_list = false;
  // The answer's status frame says 正常, no member anywhere says failure, and it holds its
  // list: the page may count toward absence (when whole).
  bool says_success = false;
  // What a failing answer tells: its first message of failure (GBK), and its first code of
  // failure (or, with neither, its frame's code).
  std::string message;
  std::string code;
  // The total and the page size the object holding the list gives.
  std::optional<long long> total;
  std::optional<long long> page_size;
  // In the back-end's order. A page that is not whole still shows what it holds.
  std::vector<GoodsListing> listings;
};

// Reads one answer of the goods list as the transport gave it (UTF-8, escapes in it; a zero
// byte ends it, as it ends a converted text).
GoodsAnswer goods_list_answer_read(std::string_view raw);

}  // namespace tavrilo::market
