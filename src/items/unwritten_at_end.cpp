/*
 * Leaves the text of changes still unwritten at the program's end in the log and in a note file in
 * the given folder. It hands that note to the next start once, deleting the file as it is read.
 */
#include "items/unwritten_at_end.h"

#include "items/whole_day_file.h"
#include "platform/log_file.h"
#include "platform/program_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

namespace tavrilo::items {

void unwritten_at_end_note(const std::filesystem::path& folder, const std::string& gbk_text) {
  platform::log_line(gbk_text);
  // Appended, never through a link; two copies ending at once each add their paragraph.
  const int fd = ::open((folder / std::string(kUnwrittenAtEndFileName)).c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return;
  std::string line = gbk_text;
  line += "\r\n";
  backup_part_write(fd, line);
  ::fdatasync(fd);
  ::close(fd);
}

std::string unwritten_at_end_take(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / std::string(kUnwrittenAtEndFileName);
  std::optional<std::string> text = platform::read_file(path);
  // A missing or unreadable note gives an empty text and nothing is deleted. Otherwise the
  // trailing line ends are dropped and any between paragraphs stay.
  if (!text) return {};
  ::unlink(path.c_str());
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return *text;
}

}  // namespace tavrilo::items
