/*
 * Converts text between the core's GBK strings and Qt's QString, both ways through UTF-8;
 * GbkDecoder instead reuses one GBK-to-UTF-16LE converter and buffer, builds the QString from the
 * little-endian byte pairs, and falls back to from_gbk when that converter fails.
 */
#include "gui/qt_text.h"

#include "platform/codepage.h"

#include <algorithm>

namespace tavrilo::gui {

QString from_gbk(std::string_view gbk) {
  const std::string utf8 = platform::gbk_to_utf8(gbk);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString GbkDecoder::operator()(std::string_view gbk) {
  // Bytes under 0x80 mean the same in GBK and Latin-1, so such text needs no conversion.
  if (std::all_of(gbk.begin(), gbk.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()));
  }
  utf16_.clear();
  if (!converter_.append(gbk, utf16_)) return from_gbk(gbk);
  const qsizetype units = static_cast<qsizetype>(utf16_.size() / 2);
  QString text(units, Qt::Uninitialized);
  QChar* out = text.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf16_.data());
  // Each unit is two bytes, low byte first: bytes 0x2D 0x4E give U+4E2D.
  for (qsizetype i = 0; i < units; ++i) out[i] = QChar(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  return text;
}

std::string to_gbk(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return platform::utf8_to_gbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace tavrilo::gui
