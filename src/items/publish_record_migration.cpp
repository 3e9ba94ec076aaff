#include "items/publish_record_migration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "items/publish_record_keys.h"
#include "items/publish_record_lines.h"
#include "items/publish_record_rules.h"
#include "items/publish_record_store.h"
#include "platform/file_lock.h"
#include "platform/log_file.h"
#include "platform/md5.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;

// The whole file; nothing when it cannot be read.
std::optional<std::string> read_whole(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// A number for an entry of the first format, which has none: made from what the entry is,
// so that taking the file in again gives it the same.
std::uint64_t first_format_number(const PublishRecordEntry& entry, std::size_t place) {
  std::string what =
      version_key_text(entry.sent) + '\t' + entry.shop_id + '\t' + entry.title + '\t' + std::to_string(place);
  const std::string digest = platform::md5_hex_lower(what);
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < 15; ++i) {
    const char c = digest[i];
    number = number << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return number == 0 ? 1 : number;
}

// The entries of a text record as its last lines leave them, and the numbers it forgot.
struct TextEntries {
  std::map<std::uint64_t, PublishRecordEntry> entries;
  std::set<std::uint64_t> forgotten;
  bool newer = false;  // a stub, or a newer program's file: not to be taken in
  std::string problem;
};

TextEntries read_text(std::string_view text) {
  TextEntries out;
  std::size_t place = 0;
  PublishRecordReader reader(
      [&](const PublishRecordLine& line) {
        ++place;
        if (line.forgotten) {
          out.entries.erase(line.number);
          out.forgotten.insert(line.number);
          return;
        }
        PublishRecordEntry entry = line;
        if (entry.number == 0) entry.number = first_format_number(entry, place);
        // A forgotten entry never comes back: a later line of its number is one of a copy
        // that wrote it before it read the forgetting.
        if (out.forgotten.contains(entry.number)) return;
        if (const auto found = out.entries.find(entry.number); found != out.entries.end()) {
          entry_keeps(entry, found->second);
          found->second = std::move(entry);
        } else {
          out.entries.emplace(entry.number, std::move(entry));
        }
      },
      true);
  reader.feed(text);
  reader.finish();
  out.newer = !reader.newer_format().empty();
  if (!reader.understood()) out.problem = reader.problem();
  // A file of the first format kept every version ever seen: the newest stay.
  for (auto& [number, entry] : out.entries) {
    if (entry.versions.size() <= PublishRecord::kVersionsKept + 1) continue;
    std::vector<VersionKey> all = std::move(entry.versions);
    entry.versions = {entry.sent};
    for (const VersionKey& key : all) {
      if (!(key == entry.sent)) entry_add_version(entry, key);
    }
  }
  return out;
}

// The copies of the text record that earlier releases kept aside (damaged files, as found).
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

// Whether the entries hold an entry of the item of `entry` (one of its versions) in the same
// shop or a shop not known.
bool item_known(const std::map<std::uint64_t, PublishRecordEntry>& entries, const PublishRecordEntry& entry) {
  for (const auto& [number, known] : entries) {
    if (!publish_shop_counts(known.shop_id, entry.shop_id)) continue;
    for (const VersionKey& key : entry.versions) {
      if (std::find(known.versions.begin(), known.versions.end(), key) != known.versions.end()) return true;
    }
  }
  return false;
}

// Where the text record is kept aside: beside it, named for the moment.
fs::path kept_text_path(const fs::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string lead = file.stem().string() + ".taken-into-database-" + stamp;
  fs::path aside = file;
  aside.replace_filename(lead + file.extension().string());
  std::error_code unlooked;
  for (int n = 2; fs::exists(fs::symlink_status(aside, unlooked)); ++n) {
    aside.replace_filename(lead + "-" + std::to_string(n) + file.extension().string());
  }
  return aside;
}

}  // namespace

std::string take_text_record(RecordDatabase& database, const fs::path& text_file,
                             const RecordDatabase::Waiting& waiting) {
  std::error_code error;
  if (!fs::is_regular_file(text_file, error)) return {};
  // An earlier release appending a line holds its lock meanwhile: the line is whole first.
  const std::optional<platform::FileLock> lock = platform::FileLock::take(
      fs::path(text_file).replace_extension(".lock"), platform::FileLock::Mode::exclusive, waiting.waits);
  const std::optional<std::string> text = read_whole(text_file);
  const std::string name = platform::gbk_name(text_file);
  if (!text) {
    return "发布记录文件 " + name + " 无法读取（" + platform::write_failure_reason(errno) +
           "），其中的记录未能并入发布记录数据库";
  }
  TextEntries taken = read_text(*text);
  if (taken.newer) return {};
  // What copies kept aside hold and the file lacks: an earlier release that could not read
  // its file whole kept it aside and went on with what it understood.
  std::size_t read_back = 0;
  for (const fs::path& kept : kept_copies(text_file)) {
    const std::optional<std::string> kept_text = read_whole(kept);
    if (!kept_text) continue;
    TextEntries aside = read_text(*kept_text);
    for (auto& [number, entry] : aside.entries) {
      if (taken.entries.contains(number) || taken.forgotten.contains(number) || item_known(taken.entries, entry)) {
        continue;
      }
      taken.entries.emplace(number, std::move(entry));
      ++read_back;
    }
  }
  const RecordDatabase::Ran ran = database.run(
      RecordDatabase::Kind::write,
      [&](RecordDatabase::Transaction& t) {
        const std::int64_t seq = record_store::seq_next(t);
        for (const std::uint64_t number : taken.forgotten) {
          if (!record_store::numbered(t, number)) record_store::drop(t, number, seq);
        }
        for (const auto& [number, entry] : taken.entries) {
          if (record_store::gone(t, number) || record_store::numbered(t, number)) continue;
          StoredEntry stored;
          static_cast<PublishRecordEntry&>(stored) = entry;
          stored.seq = seq;
          record_store::put(t, stored, nullptr);
        }
      },
      waiting);
  if (ran != RecordDatabase::Ran::done) {
    return "发布记录文件 " + name + " 中的记录未能并入发布记录数据库（" + database.problem() +
           "），下次启动时再试；在此之前请勿用较早版本的本程序发布";
  }
  // The file kept aside as it is (a second name of it), and the stub in its place: at every
  // moment the path names one of the two.
  const fs::path aside = kept_text_path(text_file);
  std::string told;
  if (::link(text_file.c_str(), aside.c_str()) != 0) {
    told = "发布记录文件 " + name + " 已并入发布记录数据库，但未能另存原文件（" +
           platform::write_failure_reason(errno) + "）";
  }
  std::string stub(kPublishRecordStubHeader);
  stub += '\n';
  int stub_errno = 0;
  if (!platform::write_file_atomically(text_file, stub, false, &stub_errno) && told.empty()) {
    told = "发布记录文件 " + name + " 已并入发布记录数据库，但未能改写原文件（" +
           platform::write_failure_reason(stub_errno) + "），较早版本的本程序仍可能用它发布";
  }
  platform::log_line("发布记录文件 " + name + " 的 " + std::to_string(taken.entries.size()) +
                     " 条记录已并入发布记录数据库，原文件另存为 " + platform::gbk_name(aside));
  if (!taken.problem.empty()) {
    const std::string problem = "发布记录文件 " + name + " 有本程序不能完全读懂的内容（" + taken.problem +
                                "），能读的记录已并入发布记录数据库；原文件已原样保留为 " + platform::gbk_name(aside);
    told = told.empty() ? problem : told + "；" + problem;
  }
  if (read_back > 0) {
    const std::string back = "此前另存的发布记录副本中有 " + std::to_string(read_back) + " 条记录已一并并入";
    told = told.empty() ? back : told + "；" + back;
  }
  return told;
}

}  // namespace tavrilo::items
