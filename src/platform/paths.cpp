/*
 * Converts GBK path names to filesystem paths and back, and joins two levels, trimming separators
 * at the seam without mistaking a GBK trail byte for a backslash.
 */
#include "platform/paths.h"

#include "platform/codepage.h"

#include <algorithm>

namespace tavrilo::platform {

std::filesystem::path fs_path(std::string_view gbk_name) {
  std::string utf8 = gbk_to_utf8(gbk_name);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return std::filesystem::path(utf8);
}

std::string gbk_name(const std::filesystem::path& path) {
  return utf8_to_gbk(path.generic_string());
}

namespace {

// True when the byte at `pos` is a real separator, not the trail byte of a GBK character.
bool is_separator_at(std::string_view text, std::size_t pos) {
  char c = text[pos];
  if (c != '/' && c != '\\') return false;
  if (c == '/') return true;
  // Steps through whole characters from the start, taking two bytes for a lead byte of 0x80 or
  // more; pos is a real separator only if a step lands exactly on it.
  std::size_t i = 0;
  while (i < pos) i += (static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size()) ? 2 : 1;
  return i == pos;
}

}  // namespace

std::string path_join(std::string_view folder, std::string_view name) {
  const bool rooted = !folder.empty() && (folder.front() == '/' || folder.front() == '\\');
  while (!folder.empty() && is_separator_at(folder, folder.size() - 1)) folder.remove_suffix(1);
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  // A folder made only of separators, such as "/", keeps one "/" before the name.
  if (folder.empty()) return rooted ? std::string("/").append(name) : std::string(name);
  if (name.empty()) return std::string(folder);
  std::string joined(folder);
  joined += '/';
  joined += name;
  return joined;
}

}  // namespace tavrilo::platform
