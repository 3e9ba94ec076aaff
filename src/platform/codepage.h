#pragma once
// Code-page conversions through iconv. Texts live in memory as GBK byte strings; UTF-16
// is always little-endian and held as bytes. These are the raw platform conversions;
// the web layer builds the documented routines on top of them.

#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::platform {

enum class CodePage { Gbk = 936, Big5 = 950, Utf8 = 65001, Utf16le = 1200 };

// The multi-byte code page a Windows code page number names: 936, 950 and 65001, and 0
// (the system code page), which is GBK wherever the program runs. Other numbers name a
// code page we do not convert, so they give nothing.
std::optional<CodePage> code_page_from_number(int number);

// Converts from one code page to another. With `substitute` set, characters the target
// lacks become '?' and undecodable input bytes are skipped, so the rest of the text is
// kept; without it a conversion that cannot be done whole gives nothing.
std::optional<std::string> convert(std::string_view input, CodePage from, CodePage to,
                                   bool substitute = false);

// One conversion kept open for many texts converted one after another on one thread (the
// cells a list paints): `append` converts as convert() does with substitution, without
// opening the conversion anew for each text.
class TextConverter {
 public:
  TextConverter(CodePage from, CodePage to);
  ~TextConverter();
  TextConverter(const TextConverter&) = delete;
  TextConverter& operator=(const TextConverter&) = delete;

  // Appends `input` converted to `out`; false (and `out` as far as it got) when the
  // conversion could not be opened.
  bool append(std::string_view input, std::string& out);

 private:
  CodePage from_;
  CodePage to_;
  void* handle_;
};

// Convenience forms that give the empty text on failure (with substitution).
std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);

// Traditional to simplified Chinese on UTF-8 text (OpenCC t2s).
std::string traditional_to_simplified_utf8(std::string_view utf8);

}  // namespace tavrilo::platform
