// The fuzz targets must run the program's own bytes: every narrow literal they compile,
// in a header or a source, holds the GBK bytes GCC gives the program. Each case sets a
// text as the fuzz build compiled it beside its GBK bytes written out by hand; the last
// ones are the forms the literal converter must take care with.

#include "market/market_session.h"
#include "market/market_texts.h"
#include "web/time_text.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// A digit separator opens no character literal: the texts after it are still converted.
[[maybe_unused]] constexpr long kSeparated = 1'000'000;

struct Case {
  const char* name;
  std::string compiled;
  std::string_view gbk;
};

std::string hex(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c));
    text += byte;
  }
  return text;
}

std::string from_u8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

}  // namespace

int main() {
  using namespace tavrilo;
  const Case cases[] = {
      // 正常: the back-end's "all is well", a header's constant.
      {"market_texts.h kReplyOk", std::string(market::kReplyOk), "\xD5\xFD\xB3\xA3"},
      // 提示
      {"market_texts.h kBoxTitle", std::string(market::kBoxTitle), "\xCC\xE1\xCA\xBE"},
      // 2014年5月3日12时30分, written by a source's own literals.
      {"time_text.cpp", web::时间_到文本(platform::DateTime{2014, 5, 3, 12, 30, 0}, 0, 0),
       "2014\xC4\xEA" "5\xD4\xC2" "3\xC8\xD5" "12\xCA\xB1" "30\xB7\xD6"},
      // An answer in GBK that says 正常 is read as one.
      {"market_session.cpp reply_ok", market::reply_ok("{\"status\":{\"msg\":\"\xD5\xFD\xB3\xA3\"}}") ? "yes" : "no",
       "yes"},
      // 正常a: a hex digit after the text does not run into its last escape.
      {"hex digit after", "正常a", "\xD5\xFD\xB3\xA3" "a"},
      // 正"常\ in a raw string.
      {"raw string", R"(正"常\)", "\xD5\xFD\x22\xB3\xA3\\"},
      // 中, as a character array.
      {"array", std::string(std::data("中"), 2), "\xD6\xD0"},
      // u8"正常" keeps its UTF-8 bytes.
      {"u8 literal", from_u8(u8"正常"), "\xE6\xAD\xA3\xE5\xB8\xB8"},
      // 日 after a separated number.
      {"after a digit separator", kSeparated == 1000000 ? "日" : "", "\xC8\xD5"},
  };
  int failures = 0;
  for (const Case& c : cases) {
    if (c.compiled == c.gbk) continue;
    std::printf("%s: compiled as %s, the program has %s\n", c.name, hex(c.compiled).c_str(), hex(c.gbk).c_str());
    ++failures;
  }
  if (failures == 0) std::printf("every text has the program's GBK bytes\n");
  return failures == 0 ? 0 : 1;
}
