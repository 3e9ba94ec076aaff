#pragma once
// The one crossing between GBK texts of the core and Qt's strings, and the one from the
// UTF-16 literals the windows name and caption their controls with.

#include <QString>

#include <string>
#include <string_view>

namespace tavrilo::gui {

QString from_gbk(std::string_view gbk);
std::string to_gbk(const QString& text);
inline QString from_utf16(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace tavrilo::gui
