#pragma once
// The one crossing between GBK texts of the core and Qt's strings.

#include <QString>

#include <string>
#include <string_view>

namespace tavrilo::gui {

QString from_gbk(std::string_view gbk);
std::string to_gbk(const QString& text);

}  // namespace tavrilo::gui
