#pragma once
// The desktop shortcut: a launcher file named by the program's display name in the
// desktop folder, pointing at this program's executable. A file of that name already
// there is never replaced or touched.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrilo::app {

inline constexpr std::string_view kDesktopShortcutSuffix = ".desktop";

// The launcher file's text (UTF-8) for `display_name` (GBK) and `executable`.
std::string desktop_shortcut_text(std::string_view display_name, const std::filesystem::path& executable);

// Creates desktop_folder/<display name>.desktop when no file of that name exists. True
// when it created the file; false when one existed or it could not be written (then the
// folder is as it was).
bool desktop_shortcut_refresh(const std::filesystem::path& desktop_folder, std::string_view display_name,
                              const std::filesystem::path& executable);

}  // namespace tavrilo::app
