#include "items/publish_record_kept_copies.h"

#include "items/publish_record_reading.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <set>
#include <system_error>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;

// A damage's number as the 16 hex digits that end a kept copy's name.
std::string damage_text(std::uint64_t damage) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, damage >>= 4) text[static_cast<std::size_t>(i)] = kDigits[damage & 15];
  return text;
}

}  // namespace

fs::path kept_aside_path(const fs::path& file, std::uint64_t damage) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string lead = file.stem().string() + ".kept-" + stamp + "-" + damage_text(damage);
  fs::path aside = file;
  aside.replace_filename(lead + file.extension().string());
  // A name that cannot be looked at (too long) is taken as free: keeping the copy then
  // fails, and the file is never written; it never throws out of the record's start.
  std::error_code unlooked;
  for (int n = 2; fs::exists(fs::symlink_status(aside, unlooked)); ++n) {
    aside.replace_filename(lead + "-" + std::to_string(n) + file.extension().string());
  }
  return aside;
}

std::vector<fs::path> kept_copies(const fs::path& file) {
  const std::string lead = file.stem().string() + ".kept-";
  const std::string tail = file.extension().string();
  std::vector<fs::path> kept;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(lead) && name.ends_with(tail) && entry.is_regular_file(error) && !entry.is_symlink(error)) {
      kept.push_back(entry.path());
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::optional<fs::path> kept_before(const fs::path& file, std::uint64_t damage) {
  std::string mark = "-";
  mark += damage_text(damage);
  for (const fs::path& kept : kept_copies(file)) {
    if (kept.filename().string().find(mark) != std::string::npos) return kept;
  }
  return std::nullopt;
}

bool keep_copy(int fd, std::uint64_t size, const fs::path& aside) {
  std::optional<platform::TemporaryFile> copy = platform::TemporaryFile::create(aside);
  if (!copy) return false;
  std::string block(kRecordReadPiece, '\0');
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
    const ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (!copy->write(std::string_view(block.data(), static_cast<std::size_t>(got)))) return false;
    at += static_cast<std::uint64_t>(got);
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(copy->fd(), times);
  }
  return copy->sync() && copy->commit();
}

fs::path read_back_name(const fs::path& kept, const fs::path& file) {
  // No longer a kept copy's: neither this program nor an older one takes it for the copy
  // of a damage it finds again (each keeps such a file aside anew, to be read back in turn).
  const std::string name = kept.filename().string();
  const std::string lead = file.stem().string() + ".kept-";
  return fs::path(kept).replace_filename(file.stem().string() + ".read-back-" + name.substr(lead.size()));
}

KeptAside keep_aside(const fs::path& file, int fd, const PublishRecordReader& reader) {
  // Kept once for each kind of damage; the record goes on with every line that could be
  // read.
  const std::string found = "发布记录文件 " + platform::gbk_name(file) + " 有本程序不能完全读懂的内容（" +
                            reader.problem() + "），能读的记录已读入；";
  KeptAside kept;
  if (const std::optional<fs::path> earlier = kept_before(file, reader.damage())) {
    kept.problem = found + "同样的原文件此前已原样保留为 " + platform::gbk_name(*earlier);
    kept.kept = *earlier;
  } else if (const fs::path aside = kept_aside_path(file, reader.damage()); keep_copy(fd, reader.bytes(), aside)) {
    kept.problem = found + "原文件已原样保留为 " + platform::gbk_name(aside);
    kept.kept = aside;
  } else {
    // It can be kept neither aside nor as it is: it is never written over.
    kept.problem = "发布记录文件 " + platform::gbk_name(file) + " 有本程序不能完全读懂的内容（" + reader.problem() +
                   "），且无法另存原文件，发布记录将不再写入";
    kept.refused = true;
  }
  platform::log_line(kept.problem);
  return kept;
}

std::vector<PublishRecordLine> kept_lines(const fs::path& file, const PublishRecordMemory& memory,
                                          const fs::path& kept_now, std::vector<fs::path>& copies) {
  // Each entry's last line of all the copies (a later copy holds what an earlier one
  // knew), in the order of those lines; an entry a copy let go stays gone.
  std::vector<std::optional<PublishRecordLine>> lines;
  std::map<std::uint64_t, std::size_t> at;
  std::set<std::uint64_t> gone;
  std::string buffer;
  for (const fs::path& kept : kept_copies(file)) {
    if (kept == kept_now) continue;
    const int fd = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) continue;
    PublishRecordReader reader(
        [&](const PublishRecordLine& line) {
          if (line.number != 0) {
            if (gone.contains(line.number)) return;
            if (const auto found = at.find(line.number); found != at.end()) lines[found->second].reset();
            if (line.forgotten) {
              at.erase(line.number);
              gone.insert(line.number);
              return;
            }
            at[line.number] = lines.size();
          }
          lines.emplace_back(line);
        },
        true);
    // Read for every line it can: a damaged copy gives what parses, as the record would.
    if (record_read_into(fd, 0, reader, buffer)) {
      reader.finish();
      copies.push_back(kept);
    }
    ::close(fd);
  }
  std::vector<PublishRecordLine> lacking;
  for (std::optional<PublishRecordLine>& line : lines) {
    if (!line) continue;
    if (line->number != 0 && (memory.numbered(line->number) || memory.was_forgotten(line->number))) continue;
    bool known = false;
    for (const VersionKey& version : line->versions) {
      memory.each_holding(version, [&](std::uint32_t held) {
        const std::string& shop = memory.entry(held).shop_id;
        known = known || shop.empty() || line->shop_id.empty() || shop == line->shop_id;
      });
    }
    if (!known) lacking.push_back(std::move(*line));
  }
  return lacking;
}

std::string read_back_text(const fs::path& file, std::size_t count, const std::vector<fs::path>& copies) {
  std::string names;
  for (const fs::path& copy : copies) names += (names.empty() ? "" : "、") + platform::gbk_name(copy);
  // (An older version of the program, for one, keeps aside a record it cannot read whole and
  // writes it anew with what it understood.)
  return "发布记录文件 " + platform::gbk_name(file) + " 中没有此前另存的原文件里的 " + std::to_string(count) +
         " 条记录（发布记录另存后被改写，例如被较早版本的本程序改写），已读回：" + names;
}

void KeptReadBack::add(std::uint64_t change, std::vector<fs::path> copies) {
  for (fs::path& copy : copies) copies_.emplace_back(change, std::move(copy));
}

void KeptReadBack::rename_written(const fs::path& file, const std::function<bool(std::uint64_t change)>& written) {
  std::erase_if(copies_, [&](const auto& kept) {
    if (!written(kept.first)) return false;
    // Another copy that read it back at the same start may have renamed it first.
    std::error_code renamed;
    fs::rename(kept.second, read_back_name(kept.second, file), renamed);
    return true;
  });
}

}  // namespace tavrilo::items
