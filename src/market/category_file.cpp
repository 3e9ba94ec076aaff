/*
 * Names, reads and splits the category file. A stem from the configuration becomes a file path
 * only after a character check, each line is scrambled or unscrambled under kCategoryFileKey, and
 * split_fields cuts text into fields.
 */
#include "market/category_file.h"

#include "web/record_scrambler.h"
#include "web/text_routines.h"

namespace tavrilo::market {

namespace {
constexpr std::size_t kStemLimit = 64;
}

// substr counts bytes, so the marker is the default text's first four bytes.
std::string_view category_data_marker() { return category_default_text().substr(0, 4); }

bool category_file_stem_valid(std::string_view stem) {
  // Only ASCII letters, digits, "_" and "-" pass, so no dot, slash or colon can reach the path.
  if (stem.empty() || stem.size() > kStemLimit) return false;
  for (const char c : stem) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::optional<std::filesystem::path> category_file_path(const std::filesystem::path& program_folder,
                                                        std::string_view stem) {
  if (!category_file_stem_valid(stem)) return std::nullopt;
  return program_folder / (std::string(stem) + ".txt");
}

std::string category_line_encipher(std::string_view entry) { return web::encipher_text(entry, kCategoryFileKey); }

std::string category_line_decipher(std::string_view line) {
  const std::string trimmed = web::text_trim(line);
  // A blank line gives an empty entry without reaching the decipher.
  if (trimmed.empty()) return {};
  return web::decipher_text(trimmed, kCategoryFileKey);
}

std::vector<std::string> split_fields(std::string_view text, std::string_view separator) {
  // Searched by characters: a GBK trail byte may equal the separator's byte.
  std::vector<std::string> fields;
  // text_find works in 1-based positions and gives less than 1 when nothing is found. Tracing
  // "a||c|": finds at 2, 3 and 5 give "a", "" and "c", then the search from 6 finds nothing and
  // leaves the empty tail.
  std::ptrdiff_t start = 1;
  while (true) {
    const std::ptrdiff_t found = separator.empty() ? -1 : web::text_find(text, separator, start);
    if (found < 1) {
      fields.emplace_back(text.substr(static_cast<std::size_t>(start - 1)));
      break;
    }
    fields.emplace_back(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(found - start)));
    start = found + static_cast<std::ptrdiff_t>(separator.size());
  }
  return fields;
}

std::vector<std::string> category_entry_fields(std::string_view entry) { return split_fields(entry, "|"); }

}  // namespace tavrilo::market
