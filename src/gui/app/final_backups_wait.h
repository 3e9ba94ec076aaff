#pragma once
// A copy of the program started while another copy writes its final backups waits for
// them, and says so, before it reads anything of the program folder: the list it would
// read is about to be replaced.

#include "platform/clock.h"

#include <chrono>
#include <filesystem>

namespace tavrilo::gui {

// Returns true once no other copy writes its final backups in `program_folder` (at once
// when none does), showing 窗口_等待保存 meanwhile; after `tell_after` (measured by `clock`,
// the system's when null) the window names the copy waited for. There is no bound: a copy
// writing a long list may take minutes. False when the seller gave up the wait
// (按钮_退出, or the window closed): this start must then end without writing anything of
// the folder, where the other copy's backups are being written.
bool wait_for_final_backups(const std::filesystem::path& program_folder, const platform::Clock* clock = nullptr,
                            std::chrono::milliseconds poll = std::chrono::milliseconds(100),
                            std::chrono::milliseconds tell_after = std::chrono::milliseconds(1000));

}  // namespace tavrilo::gui
