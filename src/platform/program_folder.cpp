#include "platform/program_folder.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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

bool write_all(int fd, const std::string& contents) {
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

bool write_private_file(const fs::path& path, const std::string& contents) {
  return write_file_atomically(path, contents, true);
}

bool write_file_atomically(const fs::path& path, const std::string& contents, bool owner_only) {
  fs::path folder = path.parent_path();
  std::string pattern = (folder.empty() ? fs::path(".") : folder) / ("." + path.filename().string() + ".XXXXXX");
  std::string name = pattern;
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  mode_t mode = owner_only ? 0600 : 0644;
  if (!owner_only) {
    // Honour the umask for ordinary files, as a plain create would.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, contents) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(name.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(name.c_str());
  return ok;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

}  // namespace tavrilo::platform
