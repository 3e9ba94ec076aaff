#pragma once
// What a copy of the program could not write before it ended (a lock another copy kept, a
// full disk): said in the log, and left in a small file of the program folder that the
// next start reads, tells the seller and removes. The seller otherwise learns of it only
// when an item is sent a second time.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrilo::items {

inline constexpr std::string_view kUnwrittenAtEndFileName = "unwritten_at_end.txt";

// Adds `gbk_text` (one paragraph) to the note of the program folder `folder`, and to the log.
void unwritten_at_end_note(const std::filesystem::path& folder, const std::string& gbk_text);
// The notes left by earlier runs, one paragraph each (GBK); the note is gone afterwards.
// Empty when there are none.
std::string unwritten_at_end_take(const std::filesystem::path& folder);

}  // namespace tavrilo::items
