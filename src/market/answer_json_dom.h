#pragma once
// The parse under the readers of answers (answer_json.h, goods_list_answer.h): simdjson's
// DOM, one parser a thread, and the rule's walk over what it parsed. For those readers'
// sources alone: it brings the parser's whole header with it.
//
// Needs: simdjson. Offers: a parse into the thread's parser (what it gives lives until the
// thread parses again), the rule's walk with an answer's list left to its reader, and the
// texts a reader keeps made GBK.

#include "market/answer_json.h"

#include <simdjson.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market::answer_dom {

// A value's object, list or text, copied out of the parser's result (the caller knows the
// value's kind; another kind gives an empty one).
inline simdjson::dom::object object_of(simdjson::dom::element value) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return {};
  return object;
}
inline simdjson::dom::array array_of(simdjson::dom::element value) {
  simdjson::dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return {};
  return array;
}
inline std::string_view string_of(simdjson::dom::element value) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return {};
  return text;
}

// Parses `raw` with the thread's parser; `root` is valid until the thread parses again.
simdjson::error_code parse(std::string_view raw, simdjson::dom::element& root);

// The answer's list, as the rule's walk found it: the first member of the list's name whose
// value is an array, in the answer's order.
struct ListFound {
  bool found = false;
  simdjson::dom::array list;
  simdjson::dom::object holder;  // the object whose member it is
  std::size_t depth = 0;         // the containers around its elements, itself included
};

// Judges every object of a parsed answer by the rule, in the answer's order, into `verdict`
// (frame_normal, failure, message, code, result; `whole` is the caller's).
// The elements of the first array named `list_name` (when one is named) are data: not
// judged, and named in `list`.
void judge(simdjson::dom::element root, AnswerVerdict& verdict, std::string_view list_name = {},
           ListFound* list = nullptr);

// Where a broken answer stands, by its brackets and strings alone (no member or value is
// read): whether it ended inside a value, and each place right after an object that closed
// as an element of an array, where the answer can be closed to read what came whole before
// a fault.
struct BrokenShape {
  bool ended_inside = false;
  std::vector<std::size_t> cuts;  // just past the object's "}"
};
BrokenShape broken_shape(std::string_view raw);
// The answer's text up to `at`, with the closers of the containers open there: one whole
// value, when the text before `at` was sound. Every object closed so carries the member
// kClosedHere, so that a reader can tell an object that came whole from one cut short.
std::string closed_at(std::string_view raw, std::size_t at);
inline constexpr std::string_view kClosedHere{"\0closed", 7};

// Why an answer that did not parse says nothing (GBK): cut short, nested too deep, or no
// JSON, with the start of its text.
std::string unreadable_reason(std::string_view raw, simdjson::error_code error, bool ended_inside);

// A text of the answer (UTF-8) made GBK as the program keeps texts: a character GBK lacks
// as "?", zero bytes dropped.
std::string gbk_kept(std::string_view utf8);
// A value as a text the program keeps (GBK): a string's text, a number as written in
// decimal; anything else gives none.
std::optional<std::string> scalar_text(simdjson::dom::element value);
// A whole number a value is, in a string or not ("20", 20, 20.0); none for any other.
std::optional<long long> whole_number(simdjson::dom::element value);

}  // namespace tavrilo::market::answer_dom
