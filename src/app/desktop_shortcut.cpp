#include "app/desktop_shortcut.h"

#include "platform/codepage.h"
#include "platform/paths.h"

#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace tavrilo::app {
namespace {

// The Exec key's quoting: the path in double quotes with ", `, $ and \ escaped, and then
// every backslash doubled because the key's value is itself an escaped string.
std::string exec_value(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    if (c == '\n' || c == '\r') continue;
    value += c;
  }
  return value;
}

std::string single_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

std::string desktop_shortcut_text(std::string_view display_name, const std::filesystem::path& executable) {
  const std::string name = single_line(platform::gbk_to_utf8(display_name));
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + name + "\n";
  text += "Exec=" + exec_value(executable.string()) + "\n";
  text += "Path=" + single_line(executable.parent_path().string()) + "\n";
  text += "Terminal=false\n";
  return text;
}

bool desktop_shortcut_refresh(const std::filesystem::path& desktop_folder, std::string_view display_name,
                              const std::filesystem::path& executable) {
  if (display_name.empty()) return false;
  const std::filesystem::path file =
      desktop_folder / platform::fs_path(std::string(display_name) + std::string(kDesktopShortcutSuffix));
  // O_EXCL: the file is created only when no file of that name exists, without a window
  // in which another writer's file could be replaced.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  const std::string text = desktop_shortcut_text(display_name, executable);
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
  return ok;
}

}  // namespace tavrilo::app
