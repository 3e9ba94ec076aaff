/*
 * Splits a CR LF header text into lines and reads the name and value of a line from its first
 * colon, both trimmed by text_trim. Matching is done by header_names_equal, which
 * header_text_has_line and header_lines_drop both use, so a lookup and a removal agree on which
 * lines share a name.
 */
#include "web/header_text.h"

#include "web/text_routines.h"

namespace tavrilo::web {
namespace {

constexpr std::string_view kCrLf = "\r\n";

}  // namespace

std::string header_line_name(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return text_trim(line.substr(0, colon));
}

std::string header_line_value(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return text_trim(line.substr(colon + 1));
}

std::vector<std::string> header_text_lines(std::string_view header_text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < header_text.size()) {
    auto end = header_text.find(kCrLf, start);
    if (end == std::string_view::npos) end = header_text.size();
    if (end > start) lines.emplace_back(header_text.substr(start, end - start));
    // start always jumps past a CR LF, even when end is the text's size, so the loop stops. Two CR
    // LF in a row give an empty piece, which the check above skips: "A: 1\r\n\r\nB: 2" gives "A:
    // 1" and "B: 2".
    start = end + kCrLf.size();
  }
  return lines;
}

bool header_text_has_line(std::string_view header_text, std::string_view name) {
  for (const auto& line : header_text_lines(header_text)) {
    // The colon test is needed because header_line_name gives the empty name for a line without
    // ":". Without it, such a line would match an empty `name`.
    if (line.find(':') != std::string::npos && header_names_equal(header_line_name(line), name)) return true;
  }
  return false;
}

bool header_names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII A to Z are lowered. Every other byte, GBK bytes included, must match exactly.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void header_lines_drop(std::vector<std::string>& lines, std::string_view name) {
  // There is no colon test here, so a line without ":" has the empty name and is removed only when
  // `name` is empty.
  std::erase_if(lines, [&](const std::string& line) { return header_names_equal(header_line_name(line), name); });
}

}  // namespace tavrilo::web
