#pragma once
// Test helpers for GBK texts: literals in the tests are GBK (the build sets the execution
// character set), and failure messages show them as readable UTF-8.

#include <string>
#include <string_view>

namespace tavrilo::test {

// GBK text → UTF-8 for messages.
std::string readable(std::string_view gbk);

// GBK text → UTF-8 as the program converts it (platform::gbk_to_utf8): what a body sent to
// the seller back-end holds.
std::string u8(std::string_view gbk);

// Raw bytes written as hex pairs, for binary results.
std::string hex_dump(std::string_view bytes);

}  // namespace tavrilo::test
