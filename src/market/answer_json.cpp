#include "market/answer_json.h"

#include "market/answer_json_dom.h"
#include "platform/codepage.h"
#include "web/text_routines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>

namespace tavrilo::market {
namespace answer_dom {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The bytes of a UTF-8 literal, as the answers' texts are compared in the UTF-8 they came in.
std::string_view utf8(std::u8string_view text) { return {reinterpret_cast<const char*>(text.data()), text.size()}; }

// ---- numbers ---------------------------------------------------------------------------------

// A number as JSON means it: a whole number exactly, any other by its value.
struct Number {
  bool whole = false;
  long long integer = 0;
  double value = 0;

  static Number of(double d) {
    Number n;
    n.value = d;
    // Within what a long long holds exactly: 200.0 is the whole number 200.
    if (std::trunc(d) == d && d > -9.2e18 && d < 9.2e18) {
      n.whole = true;
      n.integer = static_cast<long long>(d);
    }
    return n;
  }
  static Number of(long long i) {
    Number n;
    n.whole = true;
    n.integer = i;
    n.value = static_cast<double>(i);
    return n;
  }
  bool operator==(const Number& other) const {
    if (whole && other.whole) return integer == other.integer;
    return value == other.value;
  }
  // As the program writes it: a whole number in decimal digits, any other as short as it
  // reads back.
  std::string text() const {
    if (whole) return std::to_string(integer);
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
  }
};

std::optional<Number> number_of(element value) {
  switch (value.type()) {
    case element_type::INT64: return Number::of(static_cast<long long>(value.get_int64().value_unsafe()));
    case element_type::UINT64: {
      const std::uint64_t u = value.get_uint64().value_unsafe();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
        return Number::of(static_cast<long long>(u));
      }
      return Number::of(static_cast<double>(u));
    }
    case element_type::DOUBLE: return Number::of(value.get_double().value_unsafe());
    default: return std::nullopt;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The number a text holds whole ("200", "0000", "200.0", "-1"); none for any other text.
std::optional<Number> number_in_text(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  long long integer = 0;
  if (const auto [end, error] = std::from_chars(first, last, integer); error == std::errc() && end == last) {
    return Number::of(integer);
  }
  // Digits, a point, an exponent: no words ("inf", "nan"), which from_chars would take.
  if (std::any_of(first, last, [](char c) { return c != 'e' && c != 'E' && (c < '0' || c > '9') && c != '.' && c != '-' && c != '+'; })) {
    return std::nullopt;
  }
  double value = 0;
  if (const auto [end, error] = std::from_chars(first, last, value); error == std::errc() && end == last && std::isfinite(value)) {
    return Number::of(value);
  }
  return std::nullopt;
}

// ---- words ----------------------------------------------------------------------------------

// The code point at `at` of a valid UTF-8 text (the parser checked it), and its length.
std::pair<std::uint32_t, std::size_t> code_point(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + k])); };
  const std::uint32_t first = byte(0);
  if (first < 0x80) return {first, 1};
  if (first < 0xE0 && at + 1 < text.size()) return {((first & 0x1F) << 6) | (byte(1) & 0x3F), 2};
  if (first < 0xF0 && at + 2 < text.size()) return {((first & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F), 3};
  if (at + 3 < text.size()) {
    return {((first & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F), 4};
  }
  return {first, 1};
}

// Blanks and punctuation, ASCII, full-width and CJK: what a word is read with aside.
bool punctuation_or_blank(std::uint32_t c) {
  if (c < 0x80) return c <= 0x20 || c == 0x7F || (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                       (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
  return (c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE10 && c <= 0xFE6F) || (c >= 0xFF01 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

// A word as it is compared: punctuation and blanks left out, full-width letters and digits
// as ASCII ones, ASCII letters in lower case.
std::string word_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto [c, length] = code_point(text, i);
    if (c >= 0xFF10 && c <= 0xFF5A && !punctuation_or_blank(c)) c -= 0xFEE0;  // Ｏｋ → Ok
    if (!punctuation_or_blank(c)) {
      if (c < 0x80) {
        key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      } else {
        key.append(text.substr(i, length));
      }
    }
    i += length;
  }
  return key;
}

class WordSet {
 public:
  explicit WordSet(std::initializer_list<std::u8string_view> words) {
    for (const std::u8string_view word : words) keys_.insert(word_key(utf8(word)));
  }
  bool holds(std::string_view text) const {
    if (text.size() > 64) return false;  // no word of success is long
    return keys_.count(word_key(text)) != 0;
  }

 private:
  std::unordered_set<std::string> keys_;
};

// The back-end's word for success, said by its status frame.
bool normal_word(std::string_view text) {
  static const WordSet normal{u8"正常"};
  return normal.holds(text);
}

// Words of success, as services say it.
bool success_word(std::string_view text) {
  static const WordSet words{u8"正常",    u8"成功",     u8"操作成功", u8"请求成功",   u8"查询成功",  u8"处理成功",
                             u8"获取成功", u8"保存成功", u8"上架成功", u8"已经上架",   u8"success", u8"successful",
                             u8"succeed", u8"succeeded", u8"ok"};
  return words.holds(text);
}

// A flag's words of truth: true, 1, yes, or success itself.
bool truth_word(std::string_view text) {
  static const WordSet words{u8"true", u8"1", u8"yes"};
  return words.holds(text) || success_word(text);
}

// The texts that give no value: none, zero, false.
bool unset_text(std::string_view text) {
  text = trimmed(text);
  return text.empty() || text == "null" || text == "0" || text == "false";
}

// ---- one member's value -----------------------------------------------------------------------

// A member's value as the rule reads it.
struct Seen {
  element_type type = element_type::NULL_VALUE;
  bool truth = false;             // a boolean's
  std::optional<Number> number;   // a number's, or the number a string holds whole
  std::string_view text;          // a string's text, trimmed
  bool empty_container = false;   // {} or []
  element value;

  bool is(element_type t) const { return type == t; }
  bool is_number() const {
    return type == element_type::INT64 || type == element_type::UINT64 || type == element_type::DOUBLE;
  }
  bool container() const { return type == element_type::OBJECT || type == element_type::ARRAY; }
  // The value as a code's text: a number as written in decimal, a text as it stands.
  std::string code_text() const {
    if (is_number() && number) return number->text();
    if (type == element_type::BOOL) return truth ? "true" : "false";
    return std::string(text);
  }
};

Seen seen_of(element value) {
  Seen seen;
  seen.value = value;
  seen.type = value.type();
  switch (seen.type) {
    case element_type::BOOL: seen.truth = value.get_bool().value_unsafe(); break;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE: seen.number = number_of(value); break;
    case element_type::STRING:
      seen.text = trimmed(string_of(value));
      seen.number = number_in_text(seen.text);
      break;
    case element_type::OBJECT: seen.empty_container = object_of(value).size() == 0; break;
    case element_type::ARRAY: seen.empty_container = array_of(value).size() == 0; break;
    case element_type::NULL_VALUE: break;
  }
  return seen;
}

// The frame's code, which the answer may repeat anywhere: a code, not a failure.
struct FrameCode {
  bool given = false;
  std::optional<Number> number;
  std::string text;
  bool same(const Seen& seen) const {
    if (!given) return false;
    if (number && seen.number) return *number == *seen.number;
    return seen.is(element_type::STRING) && seen.text == text;
  }
};

// A code of success: the frame's own, 0 or 200 however written, a word of success.
bool success_code(const Seen& seen, const FrameCode& frame) {
  if (frame.same(seen)) return true;
  if (seen.number) return seen.number->whole && (seen.number->integer == 0 || seen.number->integer == 200);
  return seen.is(element_type::STRING) && success_word(seen.text);
}

// ---- the rule ---------------------------------------------------------------------------------

// What a member can say, by its name.
enum class Role { none, flag, failure_flag, error_word, error_code, message, code, status };

Role role_of(std::string_view name) {
  if (name.size() > 32) return Role::none;
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::string_view kFlags[] = {"success", "issuccess", "is_success", "succeed",
                                                "succeeded", "successful", "ok"};
  static constexpr std::string_view kFailureFlags[] = {"fail",   "failed",   "failure",   "isfail",
                                                       "isfailed", "is_fail", "is_failed"};
  static constexpr std::string_view kMessages[] = {
      "msg",           "message",      "retmsg",     "ret_msg",    "resultmsg",     "result_msg",
      "returnmsg",     "return_msg",   "statusmsg",  "status_msg", "retmessage",    "resultmessage",
      "returnmessage", "statusmessage"};
  static constexpr std::string_view kCodes[] = {"code",        "ret",        "retcode",     "ret_code",
                                                "resultcode",  "result_code", "returncode",  "return_code",
                                                "statuscode",  "status_code", "rtncode",     "rtn_code",
                                                "bizcode",     "biz_code"};
  const auto in = [&](const auto& names) { return std::find(std::begin(names), std::end(names), lower) != std::end(names); };
  if (lower == "status") return Role::status;
  if (in(kFlags)) return Role::flag;
  if (in(kFailureFlags)) return Role::failure_flag;
  if (lower.starts_with("err") || lower.find("error") != std::string::npos) {
    return lower.find("code") != std::string::npos || lower == "errno" ? Role::error_code : Role::error_word;
  }
  if (in(kMessages)) return Role::message;
  if (in(kCodes)) return Role::code;
  return Role::none;
}

// What the members judged so far say of failure.
struct Sayings {
  AnswerVerdict& verdict;
  void failed() { verdict.failure = true; }
  void failure_message(std::string_view utf8_text) {
    verdict.failure = true;
    if (verdict.message.empty()) verdict.message = web::text_trim(gbk_kept(utf8_text));
  }
  void failure_code(const std::string& utf8_text) {
    verdict.failure = true;
    if (verdict.code.empty()) verdict.code = web::text_trim(gbk_kept(utf8_text));
  }
};

// The message an error told as a list gives: its first element's text, or the first message
// of failure its first element's object holds.
std::string_view first_element_message(element list) {
  simdjson::dom::array array = array_of(list);
  if (array.begin() == array.end()) return {};
  const element first = *array.begin();
  if (first.is_string()) return trimmed(string_of(first));
  if (!first.is_object()) return {};
  for (const auto member : object_of(first)) {
    const Role role = role_of(member.key);
    if ((role == Role::message || role == Role::error_word) && member.value.is_string()) {
      const std::string_view text = trimmed(string_of(member.value));
      if (!unset_text(text) && !success_word(text)) return text;
    }
  }
  return {};
}

// What one member says, judged by the rule.
void judge_member(std::string_view name, element value, const FrameCode& frame, Sayings& said) {
  Role role = role_of(name);
  if (role == Role::none) return;
  const Seen seen = seen_of(value);
  // An object is judged as an object of its own where it stands (a status frame, an error
  // told as one); a code or a message given as an object or a list is none.
  if (role == Role::status) {
    if (seen.is(element_type::OBJECT)) return;
    role = Role::code;
  }
  switch (role) {
    case Role::flag:
      if (seen.container() || seen.is(element_type::NULL_VALUE)) return;
      if (seen.is(element_type::BOOL)) {
        if (!seen.truth) said.failed();
        return;
      }
      if (seen.is_number()) {
        if (!(seen.number && seen.number->whole && seen.number->integer == 1)) said.failed();
        return;
      }
      if (seen.text.empty() || seen.text == "null" || truth_word(seen.text)) return;
      said.failed();
      return;
    case Role::failure_flag:
      if (seen.is(element_type::OBJECT) || seen.is(element_type::NULL_VALUE) || seen.empty_container) return;
      if (seen.is(element_type::ARRAY)) {
        said.failure_message(first_element_message(value));
        return;
      }
      if (seen.is(element_type::BOOL)) {
        if (seen.truth) said.failed();
        return;
      }
      if (seen.is_number()) {
        if (!(seen.number && seen.number->whole && seen.number->integer == 0)) said.failed();
        return;
      }
      if (unset_text(seen.text) || seen.text == "no") return;
      said.failed();
      return;
    case Role::message:
      if (seen.container() || seen.is(element_type::NULL_VALUE)) return;
      if (seen.is(element_type::BOOL)) {
        if (seen.truth) said.failure_code(seen.code_text());
        return;
      }
      if (seen.is_number()) {
        if (!(seen.number && seen.number->whole && seen.number->integer == 0)) said.failure_code(seen.code_text());
        return;
      }
      if (unset_text(seen.text) || success_word(seen.text)) return;
      said.failure_message(seen.text);
      return;
    case Role::code:
      if (seen.container() || seen.is(element_type::NULL_VALUE)) return;
      if (seen.is(element_type::BOOL)) {
        if (!seen.truth) said.failure_code(seen.code_text());
        return;
      }
      if (seen.is(element_type::STRING) && (seen.text.empty() || seen.text == "null")) return;
      if (success_code(seen, frame)) return;
      said.failure_code(seen.code_text());
      return;
    case Role::error_word:
    case Role::error_code:
      if (seen.is(element_type::NULL_VALUE) || seen.empty_container) return;
      if (seen.is(element_type::OBJECT)) {
        // Told inside: its own members are judged where it stands.
        said.failed();
        return;
      }
      if (seen.is(element_type::ARRAY)) {
        said.failure_message(first_element_message(value));
        return;
      }
      if (seen.is(element_type::BOOL)) {
        if (seen.truth) said.failure_code(seen.code_text());
        return;
      }
      if (seen.is(element_type::STRING) && unset_text(seen.text)) return;
      if (seen.is_number() && seen.number && seen.number->whole && seen.number->integer == 0) return;
      if (success_code(seen, frame)) return;
      if (role == Role::error_word && seen.is(element_type::STRING)) {
        said.failure_message(seen.text);
      } else {
        said.failure_code(seen.code_text());
      }
      return;
    case Role::none:
    case Role::status: return;
  }
}

// The answer's status frame: its first "status" member, when that is an object.
void read_frame(element root, AnswerVerdict& verdict, FrameCode& code) {
  if (!root.is_object()) return;
  for (const auto member : object_of(root)) {
    if (member.key != "status") continue;
    if (!member.value.is_object()) return;
    for (const auto inner : object_of(member.value)) {
      const Seen seen = seen_of(inner.value);
      if (inner.key == "code" && !code.given && !seen.container()) {
        code.given = true;
        code.number = seen.number;
        code.text = seen.is(element_type::STRING) ? std::string(seen.text) : seen.code_text();
      }
      if ((inner.key == "msg" || inner.key == "message") && seen.is(element_type::STRING)) {
        if (normal_word(seen.text)) verdict.frame_normal = true;
      }
    }
    return;
  }
}

}  // namespace

simdjson::error_code parse(std::string_view raw, simdjson::dom::element& root) {
  // One parser a thread: its buffers, grown to the largest answer, serve every page of a
  // reading of the whole shop without fresh memory for each.
  thread_local simdjson::dom::parser parser;
  return parser.parse(raw.data(), raw.size(), true).get(root);
}

void judge(element root, AnswerVerdict& verdict, std::string_view list_name, ListFound* list) {
  FrameCode frame_code;
  read_frame(root, verdict, frame_code);
  Sayings said{verdict};

  // In the answer's order, containers inside containers to any depth the parser read (a
  // stack of its own, not the thread's).
  struct Open {
    bool is_object = false;
    simdjson::dom::object object;
    simdjson::dom::object::iterator member, members_end;
    simdjson::dom::array::iterator element, elements_end;
  };
  thread_local std::vector<Open> open;
  open.clear();
  const auto enter = [&](element value) {
    Open next;
    if (value.is_object()) {
      next.is_object = true;
      next.object = object_of(value);
      next.member = next.object.begin();
      next.members_end = next.object.end();
    } else {
      const simdjson::dom::array array = array_of(value);
      next.element = array.begin();
      next.elements_end = array.end();
    }
    open.push_back(next);
  };
  if (root.is_object() || root.is_array()) enter(root);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.is_object) {
      if (top.member == top.members_end) {
        open.pop_back();
        continue;
      }
      const std::string_view name = top.member.key();
      const element value = top.member.value();
      ++top.member;
      judge_member(name, value, frame_code, said);
      if (!verdict.result && name == "result" && (value.is_string() || value.is_number())) {
        if (std::optional<std::string> text = scalar_text(value)) verdict.result = web::text_trim(*text);
      }
      if (list != nullptr && !list->found && !list_name.empty() && name == list_name && value.is_array()) {
        list->found = true;
        list->list = array_of(value);
        list->holder = top.object;
        list->depth = open.size() + 1;
        continue;  // its elements are data
      }
      if (value.is_object() || value.is_array()) enter(value);
    } else {
      if (top.element == top.elements_end) {
        open.pop_back();
        continue;
      }
      const element value = *top.element;
      ++top.element;
      if (value.is_object() || value.is_array()) enter(value);
    }
  }
  // A frame without its word: its code is all it says.
  if (verdict.message.empty() && verdict.code.empty() && frame_code.given && !verdict.frame_normal) {
    verdict.code = web::text_trim(gbk_kept(frame_code.text));
  }
}

BrokenShape broken_shape(std::string_view raw) {
  BrokenShape shape;
  std::string open;
  bool in_string = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      open.push_back(c);
    } else if (c == '}' || c == ']') {
      // A closer that closes nothing open: broken here, not cut short.
      if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return shape;
      open.pop_back();
      if (c == '}' && !open.empty() && open.back() == '[') shape.cuts.push_back(i + 1);
    }
  }
  shape.ended_inside = in_string || !open.empty();
  return shape;
}

std::string closed_at(std::string_view raw, std::size_t at) {
  std::string text(raw.substr(0, at));
  std::string open;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      open.push_back(c);
    } else if ((c == '}' || c == ']') && !open.empty()) {
      open.pop_back();
    }
  }
  // `at` is just past an element of an array: every object open there is in the middle of
  // the member whose value is open inside it, which a member more can follow.
  for (auto it = open.rbegin(); it != open.rend(); ++it) text += *it == '{' ? ",\"\\u0000closed\":true}" : "]";
  return text;
}

std::string unreadable_reason(std::string_view raw, simdjson::error_code error, bool ended_inside) {
  if (trimmed(raw).empty()) return std::string(kAnswerEmpty);
  if (ended_inside) return std::string(kAnswerCut);
  if (error == simdjson::DEPTH_ERROR) return std::string(kAnswerTooDeep);
  // The start of its text (a proxy's error page names itself there), on one line.
  constexpr std::size_t kShown = 60;
  const std::string gbk = gbk_kept(raw.substr(0, 4 * kShown));
  std::string shown;
  std::size_t i = 0;
  while (i < gbk.size() && shown.size() < kShown) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    const std::size_t length = byte >= 0x81 && i + 1 < gbk.size() ? 2 : 1;
    if (byte < 0x20 || byte == 0x7F) {
      if (!shown.empty() && shown.back() != ' ') shown += ' ';
    } else {
      shown.append(gbk, i, length);
    }
    i += length;
  }
  const bool more = raw.size() > 4 * kShown || !trimmed(std::string_view(gbk).substr(i)).empty();
  std::string reason(kAnswerNotJson);
  reason.append("：").append(web::text_trim(shown));
  if (more) reason.append("…");
  return reason;
}

std::string gbk_kept(std::string_view utf8) {
  // Ids, codes and many titles are ASCII: nothing to convert. A text the parser gave is
  // valid UTF-8; a broken answer's text may not be, and goes to the conversion whole.
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii && !simdjson::validate_utf8(utf8.data(), utf8.size())) {
    std::string kept = platform::convert(utf8, platform::CodePage::Utf8, platform::CodePage::Gbk, true).value_or(std::string());
    kept.erase(std::remove(kept.begin(), kept.end(), '\0'), kept.end());
    return kept;
  }
  std::string out;
  out.reserve(utf8.size());
  // A character of the first plane is one GBK character (one or two bytes), or "?" where GBK
  // lacks it, whatever stands around it: its bytes are converted once a thread and kept, for
  // the titles of a shop repeat their characters page after page. GBK holds no character
  // beyond the first plane.
  struct Character {
    std::uint8_t size = 0;  // 0: not converted yet
    char bytes[2] = {};
  };
  thread_local std::unique_ptr<std::array<Character, 0x10000>> characters;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      if (byte != 0) out += static_cast<char>(byte);  // a zero would end the text where it goes
      ++i;
      continue;
    }
    const auto [c, length] = code_point(utf8, i);
    if (c >= 0x10000) {
      out += '?';
    } else {
      if (!characters) characters = std::make_unique<std::array<Character, 0x10000>>();
      Character& character = (*characters)[c];
      if (character.size == 0) {
        const std::string bytes =
            platform::convert(utf8.substr(i, length), platform::CodePage::Utf8, platform::CodePage::Gbk, true)
                .value_or("?");
        if (bytes.empty() || bytes.size() > sizeof character.bytes) {
          out += bytes;  // not one character: taken as it comes, not kept
          i += length;
          continue;
        }
        character.size = static_cast<std::uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), character.bytes);
      }
      out.append(character.bytes, character.size);
    }
    i += length;
  }
  return out;
}

std::optional<std::string> scalar_text(element value) {
  if (value.is_string()) return gbk_kept(string_of(value));
  if (const std::optional<Number> number = number_of(value)) return number->text();
  return std::nullopt;
}

std::optional<long long> whole_number(element value) {
  std::optional<Number> number = number_of(value);
  if (!number && value.is_string()) number = number_in_text(string_of(value));
  if (number && number->whole) return number->integer;
  return std::nullopt;
}

}  // namespace answer_dom

std::string AnswerVerdict::why_not() const {
  if (!whole) return unreadable;
  if (!message.empty()) return message;
  std::string why(kAnswerNotSuccess);
  if (!code.empty()) why.append("（代码：").append(code).append("）");
  return why;
}

AnswerVerdict answer_verdict(std::string_view raw) {
  AnswerVerdict verdict;
  simdjson::dom::element root;
  const simdjson::error_code error = answer_dom::parse(raw, root);
  if (error != simdjson::SUCCESS) {
    const answer_dom::BrokenShape shape = answer_dom::broken_shape(raw);
    verdict.cut_short = shape.ended_inside;
    verdict.unreadable = answer_dom::unreadable_reason(raw, error, shape.ended_inside);
    return verdict;
  }
  verdict.whole = true;
  answer_dom::judge(root, verdict);
  return verdict;
}

}  // namespace tavrilo::market
