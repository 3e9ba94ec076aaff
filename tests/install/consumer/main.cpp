// Reads a GBK text as the core does: the literal below is GBK only if the package handed
// on how its texts are compiled. Prints the UTF-8 text and a logged address.
#include "platform/codepage.h"
#include "platform/log_file.h"

#include <cstdio>
#include <string>

int main() {
  const std::string text = tavrilo::platform::gbk_to_utf8("备份");
  std::printf("%s %s\n", text.c_str(), tavrilo::platform::log_address("https://h/p?sid=1").c_str());
  return text == "\xE5\xA4\x87\xE4\xBB\xBD" ? 0 : 1;
}
