#pragma once
// A copy of the program started while another copy writes its final backups waits for
// them, and says so, before it reads anything of the program folder: the list it would
// read is about to be replaced.

#include <chrono>
#include <filesystem>

namespace tavrilo::gui {

// Returns once no other copy writes its final backups in `program_folder` (at once when
// none does), showing 窗口_等待保存 meanwhile.
void wait_for_final_backups(const std::filesystem::path& program_folder,
                            std::chrono::milliseconds poll = std::chrono::milliseconds(100));

}  // namespace tavrilo::gui
