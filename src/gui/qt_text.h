#pragma once
// The one crossing between GBK texts of the core and Qt's strings, and the one from the
// UTF-16 literals the windows name and caption their controls with.

#include "platform/codepage.h"

#include <QString>

#include <string>
#include <string_view>

namespace tavrilo::gui {

QString from_gbk(std::string_view gbk);
std::string to_gbk(const QString& text);
inline QString from_utf16(const char16_t* text) { return QString::fromUtf16(text); }

// from_gbk for many texts one after another on one thread (the cells of a list as it
// paints them): one conversion kept open and one buffer reused, so a text costs only the
// QString it becomes; a text of ASCII bytes alone is taken as it is.
class GbkDecoder {
 public:
  QString operator()(std::string_view gbk);

 private:
  platform::TextConverter converter_{platform::CodePage::Gbk, platform::CodePage::Utf16le};
  std::string utf16_;
};

}  // namespace tavrilo::gui
