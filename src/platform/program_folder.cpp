#include "platform/program_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace tavrilo::platform {
namespace fs = std::filesystem;

namespace {

bool folder_writable(const fs::path& folder) {
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

fs::path self_executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool write_all(int fd, std::string_view contents) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

fs::path resolve_program_folder(const ProgramFolderInputs& inputs) {
  fs::path chosen;
  if (inputs.home_argument) {
    chosen = *inputs.home_argument;
  } else if (inputs.home_env) {
    chosen = *inputs.home_env;
  } else if (folder_writable(inputs.executable_folder)) {
    chosen = inputs.executable_folder;
  } else if (inputs.xdg_data_home) {
    chosen = fs::path(*inputs.xdg_data_home) / "tavrilo";
  } else {
    chosen = fs::path(inputs.user_home.value_or("/tmp")) / ".local/share/tavrilo";
  }
  std::error_code ec;
  fs::create_directories(chosen, ec);
  fs::path absolute = fs::absolute(chosen, ec);
  return ec ? chosen : absolute.lexically_normal();
}

ProgramFolderInputs program_folder_inputs(int argc, const char* const* argv) {
  ProgramFolderInputs inputs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      inputs.home_argument = argv[++i];
    } else if (std::strncmp(argv[i], "--home=", 7) == 0) {
      inputs.home_argument = argv[i] + 7;
    }
  }
  inputs.home_env = env("TAVRILO_HOME");
  inputs.executable_folder = self_executable_folder();
  inputs.xdg_data_home = env("XDG_DATA_HOME");
  inputs.user_home = env("HOME");
  return inputs;
}

bool write_private_file(const fs::path& path, const std::string& contents, int* error_number) {
  return write_file_atomically(path, contents, true, error_number);
}

bool temporary_file_name(std::string_view name) {
  // "." + file name + kTemporaryMarker + six characters of mkstemp.
  if (name.size() < 1 + kTemporaryMarker.size() + 6 || name.front() != '.') return false;
  const auto marker = name.rfind(kTemporaryMarker);
  return marker != std::string_view::npos && marker > 1 && name.size() - marker - kTemporaryMarker.size() == 6;
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      committed_(other.committed_) {}

TemporaryFile::~TemporaryFile() {
  if (fd_ < 0) return;
  if (!committed_) ::unlink(path_.c_str());
  ::close(fd_);
}

std::optional<TemporaryFile> TemporaryFile::create(const fs::path& target, bool owner_only, int* error_number) {
  const fs::path folder = target.parent_path();
  std::string name = ((folder.empty() ? fs::path(".") : folder) /
                      std::string(".").append(target.filename().string()).append(kTemporaryMarker).append("XXXXXX"))
                         .string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    if (error_number != nullptr) *error_number = errno;
    return std::nullopt;
  }
  TemporaryFile file(fd, fs::path(name), target);
  // Held until the file is renamed or removed: the start-up's clean-up of files left by a
  // killed program passes over a temporary file that a running program is writing.
  ::flock(fd, LOCK_EX);
  mode_t mode = 0600;
  if (!owner_only) {
    // Honour the umask for ordinary files, as a plain create would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) {
    if (error_number != nullptr) *error_number = errno;
    return std::nullopt;
  }
  return file;
}

bool TemporaryFile::write(std::string_view bytes) { return write_all(fd_, bytes); }

bool TemporaryFile::sync() { return ::fsync(fd_) == 0; }

bool TemporaryFile::commit() {
  if (::rename(path_.c_str(), target_.c_str()) != 0) return false;
  committed_ = true;
  sync_folder(target_.parent_path());
  return true;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open((folder.empty() ? fs::path(".") : folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace {

// Writes the file's bytes through `body` into a temporary file in the same folder, syncs
// it and renames it over the old one; on any failure the temporary file goes and the old
// file stays. `body` gives false with errno set when a write fails.
bool write_through_temporary(const fs::path& path, bool owner_only, int* error_number,
                             const std::function<bool(TemporaryFile& file)>& body) {
  std::optional<TemporaryFile> file = TemporaryFile::create(path, owner_only, error_number);
  if (!file) return false;
  errno = 0;
  if (body(*file) && file->sync() && file->commit()) return true;
  if (error_number != nullptr) *error_number = errno == 0 ? EIO : errno;
  return false;
}

}  // namespace

bool write_file_atomically(const fs::path& path, const std::string& contents, bool owner_only, int* error_number) {
  return write_through_temporary(path, owner_only, error_number,
                                 [&](TemporaryFile& file) { return file.write(contents); });
}

bool write_file_atomically_chunks(const fs::path& path, const ChunkSource& next_chunk, bool owner_only,
                                  int* error_number) {
  return write_file_atomically_checked_chunks(
      path, [&](std::string& chunk) { return next_chunk(chunk) ? ChunkStep::more : ChunkStep::last; }, owner_only,
      error_number);
}

bool write_file_atomically_checked_chunks(const fs::path& path, const CheckedChunkSource& next_chunk,
                                          bool owner_only, int* error_number) {
  return write_through_temporary(path, owner_only, error_number, [&](TemporaryFile& file) {
    // One chunk buffer for the whole file: its pages are touched once and reused, where a
    // whole-file text would touch fresh memory for every byte.
    std::string chunk;
    for (;;) {
      chunk.clear();
      const ChunkStep step = next_chunk(chunk);
      if (step == ChunkStep::failed) {
        if (errno == 0) errno = EIO;
        return false;
      }
      if (!chunk.empty() && !file.write(chunk)) return false;
      if (step == ChunkStep::last) return true;
    }
  });
}

std::size_t remove_stale_temporary_files(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!temporary_file_name(name)) continue;
    std::error_code type_error;
    if (!fs::is_regular_file(it->symlink_status(type_error))) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A lock we cannot take belongs to a program writing the file now.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(it->path().c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

std::optional<std::string> read_file(const fs::path& path) {
  // One read into a string of the file's size, then a small read to learn that the end
  // was reached: growing the string to look for the end would reallocate and copy the
  // whole file a second time.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0, '\0');
  std::size_t used = 0;
  char probe[4096];
  for (;;) {
    // Until the string is full the file is read into it; after that into `probe`, whose
    // bytes a file that grew while it was read (or one whose size the system does not
    // tell, such as those under /proc) adds to the end.
    const bool room = used < bytes.size();
    const ssize_t n = room ? ::read(fd, bytes.data() + used, bytes.size() - used)
                           : ::read(fd, probe, sizeof probe);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (!room) bytes.append(probe, static_cast<std::size_t>(n));
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

}  // namespace tavrilo::platform
