#pragma once
// Test helpers for GBK texts: literals in the tests are GBK (the build sets the execution
// character set), and failure messages show them as readable UTF-8.

#include <string>
#include <string_view>

namespace tavrilo::test {

// GBK text → UTF-8 for messages.
std::string readable(std::string_view gbk);

// Raw bytes written as hex pairs, for binary results.
std::string hex_dump(std::string_view bytes);

}  // namespace tavrilo::test
