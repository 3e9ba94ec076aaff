#pragma once
// Header texts as the request routines take them from their callers: header lines
// "Name: value" separated by CR LF, the last one with or without its CR LF.

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::web {

// The trimmed text before the first ":" of a header line; empty when it has no ":".
std::string header_line_name(std::string_view line);
// The trimmed text after the first ":" of a header line; empty when it has no ":".
std::string header_line_value(std::string_view line);

// The non-empty lines of a header text, split at CR LF. A lone CR or LF stays inside its
// line, where the transport refuses it rather than let it start a header line of its own.
std::vector<std::string> header_text_lines(std::string_view header_text);

// True when a line of the header text is named `name`, letter case ignored (the way HTTP
// compares header names).
bool header_text_has_line(std::string_view header_text, std::string_view name);

// True when two header names are the same, ASCII letter case ignored.
bool header_names_equal(std::string_view a, std::string_view b);

// Removes the lines named `name` (compared as header_names_equal does) from a request's
// header lines.
void header_lines_drop(std::vector<std::string>& lines, std::string_view name);

}  // namespace tavrilo::web
