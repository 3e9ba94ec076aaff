#pragma once
// Item record lines for tests that only need a row with a title.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tavrilo::test {

// A collected-item line ("0|0|") holding `title` and 32 empty fields.
inline std::string titled_record(const std::string& title) {
  std::string fields = "0|0|" + title;
  for (int i = 3; i < 35; ++i) fields += "|@@@";
  return fields;
}

// A collected-item line with the fields given (numbered from 0), "0" in the first two
// and "@@@" in every other.
inline std::string item_line(std::initializer_list<std::pair<int, std::string_view>> given) {
  std::string line;
  for (int i = 0; i < 35; ++i) {
    if (i > 0) line += '|';
    std::string_view field = i < 2 ? "0" : "@@@";
    for (const auto& [n, value] : given) {
      if (n == i) field = value;
    }
    line += field;
  }
  return line;
}

}  // namespace tavrilo::test
