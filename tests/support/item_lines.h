#pragma once
// Item record lines for tests that only need a row with a title.

#include <string>

namespace tavrilo::test {

// A collected-item line ("0|0|") holding `title` and 32 empty fields.
inline std::string titled_record(const std::string& title) {
  std::string fields = "0|0|" + title;
  for (int i = 3; i < 35; ++i) fields += "|@@@";
  return fields;
}

}  // namespace tavrilo::test
