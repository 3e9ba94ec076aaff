#pragma once
// Writing GBK texts into the JSON the back-end receives, and reading the objects of the
// JSON it answers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

// The text as the inside of a JSON string: a double quote, a backslash and every control
// character escaped, so that no text can end the string or add members. Walks GBK
// characters, so a trail byte that happens to equal "\" stays part of its character; a
// byte that begins no whole GBK character becomes "?", so that it cannot take the closing
// quote as its second byte.
std::string json_escape_gbk(std::string_view gbk);
// The text as a JSON string: escaped so, in double quotes.
std::string json_string_gbk(std::string_view gbk);

// ---- reading answers ---------------------------------------------------------------------
//
// These walk an answer as it came (GBK, escapes still in it), by its structure: a string
// runs to its closing quote with every escape and every GBK character kept whole, so
// quotes, braces and member names inside a text are text. The walk never recurses, so no
// nesting can run it out of stack.

// One member of an object: its name with escapes undone, and its value as it stands in
// the answer (a string with its quotes, an object with its braces, a number, ...).
struct JsonMember {
  std::string name;
  std::string_view value;
};

// The elements of the array that is the value of the first member called `name`, each as
// it stands in the answer, in order. Nothing when no member of that name holds an array.
// An answer broken off or broken inside the array gives the elements read whole before
// the fault. `whole`, when given, says whether the answer was whole: the array closed and
// the JSON value the answer is closed after it. An answer cut short (a dropped connection,
// a proxy's limit) gives fewer elements than the list holds, which only `whole` tells.
std::vector<std::string_view> json_array_elements(std::string_view answer, std::string_view name,
                                                  bool* whole = nullptr);

// The text of a whole number the member value is (bare, or in quotes); nothing else.
std::optional<long long> json_whole_number(std::string_view value);

// The members of one object (its text from "{" to "}"), in their order. Members of the
// objects and arrays nested in it belong to those and are not listed. Nothing when the
// text is no whole object.
std::optional<std::vector<JsonMember>> json_object_members(std::string_view object);

// A string value's text: escapes undone, "\u" units as GBK characters ("?" for one GBK
// lacks). Nothing when the value is no whole string.
std::optional<std::string> json_string_text(std::string_view value);

// The UTF-16 unit a "\u" escape of a string stands for, its backslash at `at` of the string's
// inside: the value of the four hex digits after "\u", or -1 when four do not follow.
int json_escape_unit(std::string_view inside, std::size_t at);

}  // namespace tavrilo::market
