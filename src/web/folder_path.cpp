#include "web/folder_path.h"

#include "platform/paths.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace tavrilo::web {
namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

int directory_create_path(std::string_view path) {
  namespace fs = std::filesystem;
  if (is_blank(path)) return kFolderFailed;

  // Separators are only looked at after the conversion: a GBK trail byte can be 0x5C.
  std::string name = platform::fs_path(path).generic_string();
  if (name.empty()) return kFolderFailed;
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  const fs::path target(name);

  std::error_code ec;
  if (fs::is_directory(target, ec)) return kFolderExisted;

  // Every level is checked, the first one too: here only the root is sure to exist, and
  // a relative path starts with an ordinary folder.
  fs::path built;
  fs::path first_created;
  for (const fs::path& piece : target) {
    if (piece.empty()) continue;
    built /= piece;
    if (fs::is_directory(built, ec)) continue;
    const bool created = fs::create_directory(built, ec);
    if (created) {
      if (first_created.empty()) first_created = built;
      continue;
    }
    // Not created: fine only when someone else made it a folder meanwhile.
    if (fs::is_directory(built, ec)) continue;
    if (!first_created.empty()) fs::remove_all(first_created, ec);
    return kFolderFailed;
  }
  return kFolderCreated;
}

}  // namespace tavrilo::web
