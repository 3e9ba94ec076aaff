#pragma once
// Writing GBK texts into the JSON the back-end receives. Its answers are read by the JSON
// parser (answer_json.h).

#include <string>
#include <string_view>

namespace tavrilo::market {

// The text as the inside of a JSON string: a double quote, a backslash and every control
// character escaped, so that no text can end the string or add members. Walks GBK
// characters, so a trail byte that happens to equal "\" stays part of its character; a
// byte that begins no whole GBK character becomes "?", so that it cannot take the closing
// quote as its second byte.
std::string json_escape_gbk(std::string_view gbk);
// The text as a JSON string: escaped so, in double quotes.
std::string json_string_gbk(std::string_view gbk);

}  // namespace tavrilo::market
