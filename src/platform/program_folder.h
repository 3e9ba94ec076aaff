#pragma once
// The program folder holds Config.ini, the item data, the temporary pictures, the
// category file and the cookie file.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::platform {

struct ProgramFolderInputs {
  std::optional<std::string> home_argument;  // --home DIR
  std::optional<std::string> home_env;       // TAVRILO_HOME
  std::filesystem::path executable_folder;   // where the program's binary lies
  std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
  std::optional<std::string> user_home;      // HOME
};

// Chooses the program folder: --home, then TAVRILO_HOME, then the executable's folder when
// writable (the portable layout), else $XDG_DATA_HOME/tavrilo (~/.local/share/tavrilo).
// The chosen folder is created when missing.
std::filesystem::path resolve_program_folder(const ProgramFolderInputs& inputs);

// Reads the inputs from the command line and the environment of this process.
ProgramFolderInputs program_folder_inputs(int argc, const char* const* argv);

// Creates or truncates a file that only its owner may read (mode 0600), for sessions and
// passwords. Gives false when the file cannot be written.
bool write_private_file(const std::filesystem::path& path, const std::string& contents,
                        int* error_number = nullptr);

// What the temporary files of write_file_atomically carry in their names:
// "." + the file's name + this marker + six random characters, in the file's folder.
inline constexpr std::string_view kTemporaryMarker = ".tmp-";

// A new file written beside the one it is to replace, under a temporary name: "." + the
// file's name + kTemporaryMarker + six random characters. It is locked while it lives, so
// that the start-up's clean-up passes over it, and removed unless it was committed.
class TemporaryFile {
 public:
  // Created empty beside `target`; nothing (with the errno value in `error_number`) when it
  // cannot be made.
  static std::optional<TemporaryFile> create(const std::filesystem::path& target, bool owner_only = false,
                                             int* error_number = nullptr);
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  ~TemporaryFile();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& target() const { return target_; }
  // Writes all of `bytes`; false with errno set.
  bool write(std::string_view bytes);
  // Puts the bytes written on the disk; false with errno set.
  bool sync();
  // Renames the file over its target and puts the rename on the disk; false with errno
  // set, the target then as it was.
  bool commit();

 private:
  TemporaryFile(int fd, std::filesystem::path path, std::filesystem::path target)
      : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}
  int fd_ = -1;
  std::filesystem::path path_;
  std::filesystem::path target_;
  bool committed_ = false;
};

// Puts the names of a folder's files (a rename, a new file) on the disk.
void sync_folder(const std::filesystem::path& folder);

// Writes a file through a temporary file in the same folder and renames it over the old
// one, so that a crash never leaves it half-written. Gives false on failure, with the
// errno value of the failure in `error_number` when given.
bool write_file_atomically(const std::filesystem::path& path, const std::string& contents,
                           bool owner_only = false, int* error_number = nullptr);

// Fills `chunk` (given empty) with the next part of a file; false once it was the last.
using ChunkSource = std::function<bool(std::string& chunk)>;

// write_file_atomically for a file made chunk by chunk, so that a large file never stands
// whole in memory. The same temporary file, sync, rename and failure reporting.
bool write_file_atomically_chunks(const std::filesystem::path& path, const ChunkSource& next_chunk,
                                  bool owner_only = false, int* error_number = nullptr);

// What a chunk source that reads something of its own (another file) gives: more parts
// follow, that was the last part, or the part could not be made (errno set).
enum class ChunkStep { more, last, failed };
using CheckedChunkSource = std::function<ChunkStep(std::string& chunk)>;

// write_file_atomically_chunks for such a source: a source that fails leaves the old file
// as it was and gives false with its errno.
bool write_file_atomically_checked_chunks(const std::filesystem::path& path, const CheckedChunkSource& next_chunk,
                                          bool owner_only = false, int* error_number = nullptr);

// True for a name that write_file_atomically gives its temporary files.
bool temporary_file_name(std::string_view name);

// Removes the temporary files of atomic writes that a killed program left in `folder`
// (not in its subfolders); one that a running program still writes stays. Gives how many
// went.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace tavrilo::platform
