#pragma once
// An answer of the seller back-end read as the JSON it is (by simdjson, the parser made for
// the job), and judged by one rule: whether it says success or failure. Every answer whose
// success decides what the program believes of the shop is read so: the goods list's pages
// (goods_list_answer.h), the shelf actions of 管理商品 (shelf_actions.h) and the item save
// (item_publish.h). Texts the program cuts out of an answer as its routines always did (a
// message after "message":") are cut as before; this decides only what the answer says.
//
// An answer says anything only when it is one whole, valid JSON value: its escapes undone,
// its numbers read as numbers, nested no deeper than the parser reads (1,024 levels), nothing
// after it. An answer cut short or that is no JSON (a proxy's error page) says nothing: not
// success, and not failure either, with the start of its text as the reason.
//
// One rule judges every object of the answer the same way, wherever it stands: the answer's
// own, every object inside it at any depth, objects that are elements of arrays included.
// Only the listings of a goods list are data (goods_list_answer.h). A member says failure
// only where it says so, by its name and value, compared as JSON means them:
//   - a success flag (success, isSuccess, ok, ...) that is not true ("success":false), or a
//     flag of failure (failed, isFailed, ...) that is;
//   - an error member (error, errors, errorMsg, errMessage, errorCode, hasError, ...) with a
//     value: anything but an empty one (null, "", 0, false, {}, []) or a word or code of
//     success;
//   - a message (msg, message, retMsg, ...) that is not a word of success (正常, 成功,
//     操作成功, 保存成功, success, ok, ...);
//   - a code (code, retCode, resultCode, a "status" that is no object, ...) that is neither
//     the answer's own status frame's code nor a code of success (0, 200, true, "SUCCESS").
// A number is its value however it is written, in a string or not (200.0 and "200" are
// 200); a name is its text with its escapes undone; a word of success is one with its
// punctuation, blanks and letter case aside ("操作成功！", "Success."). Of two members of one
// name, a failure said by either counts. Every other member says nothing: a harmless
// "code":0 or "msg":"ok" anywhere changes nothing, and a failure said anywhere
// ("meta":{"success":false}, [{"error":"timeout"}] in a list of warnings) is one.
//
// Success itself is said by the back-end's status frame at the answer's top
// ({"status":{"code":..,"msg":"正常"}}): its first "status" member that is an object, whose
// message says the word.

#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::market {

// Why an answer says nothing (AnswerVerdict::unreadable).
inline constexpr std::string_view kAnswerEmpty = "应答为空";
inline constexpr std::string_view kAnswerCut = "应答不完整";
inline constexpr std::string_view kAnswerTooDeep = "应答嵌套过深";
inline constexpr std::string_view kAnswerNotJson = "应答不是有效的JSON";  // then "：" and the start of its text
// Why a whole answer is no success: no word of success, then its code in brackets.
inline constexpr std::string_view kAnswerNotSuccess = "应答未表明成功";

// What an answer says of itself.
struct AnswerVerdict {
  // One whole, valid JSON value: only such an answer says anything.
  bool whole = false;
  // Not whole because it ended inside a value (a dropped connection, a proxy's limit).
  bool cut_short = false;
  // Why it is not whole, for the seller (GBK): cut short, nested too deep, or no JSON, with
  // the start of its text. Empty when whole.
  std::string unreadable;
  // The answer's status frame says the back-end's word for success (正常).
  bool frame_normal = false;
  // A member, anywhere the rule judges, says failure.
  bool failure = false;
  // What a failing answer tells (GBK): its first message of failure, and its first code of
  // failure (or, with neither and a frame that does not say 正常, the frame's code).
  std::string message;
  std::string code;
  // The first "result" member (in the answer's order) that is a text or a number, as text
  // (GBK, trimmed): what a save names its new item by.
  std::optional<std::string> result;

  // Whole, the frame says 正常, and nothing says failure.
  bool succeeded() const { return whole && frame_normal && !failure; }
  // Why it is no success, for the seller (GBK): why it says nothing; else its message of
  // failure; else kAnswerNotSuccess, with its code of failure where it gives one.
  std::string why_not() const;
};

// Reads and judges one answer as it came over the wire (UTF-8, its escapes in it).
AnswerVerdict answer_verdict(std::string_view raw);

}  // namespace tavrilo::market
