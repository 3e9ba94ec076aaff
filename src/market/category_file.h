#pragma once
// The category file: one scrambled CategoryEntry a line, GBK, lines ended by CR LF, in the
// program folder under the name the maker's configuration gives (<stem>.txt).
//
// A CategoryEntry is three fields joined by "|": the names of the category's ancestors
// from the top level down joined by "-", its own name, and its cid.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

// The key text the category file's lines are scrambled under, for writing and reading. The
// maker's service hands its lines out scrambled under the same key (the default of
// MakerServiceSettings::category_file_key).
inline constexpr std::string_view kCategoryFileKey = "jSHXilzaVTmzvf";

// The built-in category file text (scrambled lines joined by CR LF).
std::string_view category_default_text();
// The first four characters of the default text: a text counts as category data when it
// contains them.
std::string_view category_data_marker();

// A stem from the maker's configuration names a file only when it is a plain name of
// letters, digits, "_" and "-" (at most 64), so that it cannot leave the program folder.
bool category_file_stem_valid(std::string_view stem);
// <folder>/<stem>.txt, or nothing for a stem that is not a plain name.
std::optional<std::filesystem::path> category_file_path(const std::filesystem::path& program_folder,
                                                        std::string_view stem);

// The scrambled line of one entry (without line end).
std::string category_line_encipher(std::string_view entry);
// The entry of a scrambled line; empty for a blank line or one scrambled under another key.
std::string category_line_decipher(std::string_view line);

// The pieces of a text between occurrences of the separator, empty ones included (also the
// last): "a||c|" gives four. Searched by characters, never inside a GBK character.
std::vector<std::string> split_fields(std::string_view text, std::string_view separator);

// The fields of an entry split at "|".
std::vector<std::string> category_entry_fields(std::string_view entry);

}  // namespace tavrilo::market
