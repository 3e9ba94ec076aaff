#pragma once
// Replacing a backup file while keeping the file it replaces as its newest earlier
// generation. The new file is written whole first; only then do the generations move on
// (the oldest going, and only when all are taken) and the new file take the name. A kill
// at any step leaves the name holding a whole list, no generation holding the same list
// as another, and none lost but the oldest: the next replacement finds a generation 1 that
// is still the file itself and does not move the generations on again.

#include "platform/program_folder.h"

#include <filesystem>

namespace tavrilo::items {

// Renames `file` (whole and synced) over its target; the target's old content, when it
// has one, becomes generation 1 and the earlier generations move on. False (errno set)
// when the new file could not take the name: the target is then as it was.
bool backup_commit_keeping_generations(platform::TemporaryFile& file);

// Keeps `file` also under `kept`, leaving `file` in place: a second name of the same file,
// or, where the file system has no second names, a copy with the file's time. False
// (errno set) when neither could be made.
bool backup_keep_copy(const std::filesystem::path& file, const std::filesystem::path& kept);

// True when the two names hold the same file, or files of the same bytes and time (a copy
// made by backup_keep_copy).
bool backup_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tavrilo::items
