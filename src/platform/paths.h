#pragma once
// File names are GBK texts in memory and may use "\" between levels, as the program
// builds them; every filesystem call goes through fs_path.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrilo::platform {

// GBK name → filesystem path: converted to UTF-8 first (a GBK trail byte can be 0x5C,
// so separators are only recognised afterwards), then "\" becomes "/".
std::filesystem::path fs_path(std::string_view gbk_name);

// Filesystem path → GBK name with "/" separators.
std::string gbk_name(const std::filesystem::path& path);

// Joins two levels of a GBK path with one separator ("/"), whatever separators the
// pieces end or begin with.
std::string path_join(std::string_view folder, std::string_view name);

}  // namespace tavrilo::platform
