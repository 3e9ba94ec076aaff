#pragma once
// Creating a folder path level by level.

#include <string_view>

namespace tavrilo::web {

inline constexpr int kFolderExisted = 0;
inline constexpr int kFolderCreated = 1;
inline constexpr int kFolderFailed = 255;

// Creates every missing level of `path` (GBK; "\" and "/" both separate levels, one
// trailing separator is ignored). Gives 0 when the folder already existed, 1 when it was
// created, 255 for a blank path or when a level cannot be created; in that case the
// levels this call created are removed again, so a failed call leaves the disk as it
// found it.
int directory_create_path(std::string_view path);

}  // namespace tavrilo::web
