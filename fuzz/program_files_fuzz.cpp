// Feeds arbitrary bytes to the readers of the files in the program folder and of the
// cookie lines servers send: the settings file, the backup importer and the whole-day
// file's append, the cookie file and Set-Cookie lines, and the hosts file. Nothing may crash or
// run away, and what each reader lets through must be what the program can use safely.
//
// Input: one selector byte, then the bytes for the reader it picks.

#include "items/backup_text.h"
#include "items/item_store.h"
#include "items/whole_day_file.h"
#include "items/item_record.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/hosts.h"
#include "platform/ini_file.h"
#include "web/record_scrambler.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

using namespace tavrilo;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool has_control(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string_view next_part(std::string_view& input) {
  const std::size_t zero = input.find('\0');
  const std::string_view part = input.substr(0, zero);
  input = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
  return part;
}

std::chrono::system_clock::time_point march_2024() {
  return std::chrono::sys_days(std::chrono::year{2024} / 3 / 1) + std::chrono::hours{12};
}

// The settings file: read back byte for byte, and a written key reads back.
void ini_file(std::string_view bytes) {
  platform::IniFile file;
  file.assign(bytes);
  require(file.text() == bytes);
  std::string_view rest = bytes;
  const std::string section(next_part(rest).substr(0, 16));
  const std::string key(next_part(rest).substr(0, 16));
  (void)file.read_text(section, key, "d");
  (void)file.read_int(section, key, 7);
  if (file.write_text(section, key, "v1")) require(file.read_text(section, key) == "v1");
  file.remove_key(section, key);
  file.remove_section(section);
}

// Imported records always have their 35 fields. The day's file after an append is the old
// file up to its last line end, then the old last line without its end when it was a whole
// line (ended now), then the lines it lacked, each once; a second append of the same list
// adds nothing.
void backup_files(std::string_view bytes) {
  const items::ImportedLines imported = items::backup_import_lines(bytes);
  for (const std::string& record : imported.records) {
    require(items::item_record_split(record).size() == static_cast<std::size_t>(items::kItemFieldCount));
  }
  std::string_view rest = bytes;
  const std::string_view old_file = next_part(rest);
  items::ItemStore store;
  std::string_view list = rest;
  while (!list.empty()) store.append(items::StoreList::Items, std::string(next_part(list)));
  // A file of its own, reached by its name: the day file is never written through a link,
  // such as the /proc/self/fd name of a memory file.
  char name[] = "/tmp/program_files_fuzz_day_XXXXXX";
  const int fd = ::mkstemp(name);
  require(fd >= 0);
  const std::string path = name;
  require(::write(fd, old_file.data(), old_file.size()) == static_cast<ssize_t>(old_file.size()));
  items::WholeDayFile day;
  const items::ItemRows rows = store.items();
  require(day.append_new_lines(path, rows, items::backup_part_write));
  std::string file(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  require(::pread(fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()));
  const std::size_t kept = old_file.rfind('\n') == std::string_view::npos ? 0 : old_file.rfind('\n') + 1;
  require(file.compare(0, kept, old_file.substr(0, kept)) == 0);
  std::unordered_set<std::string_view> held;
  for (std::string_view lines = std::string_view(file).substr(0, kept); !lines.empty();) {
    const auto end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    held.insert(line);
    lines.remove_prefix(end + 1);
  }
  std::string_view added = std::string_view(file).substr(kept);
  // The old last line without its end: kept and ended when it is a whole line of the key
  // (its check whole), cut off otherwise. It was in the file before, so it may repeat a
  // line held above it; it is no added line. (Cut off, the same text may come back as the
  // line of a record the list holds: an empty record's line deciphers to nothing, as a
  // broken one does.)
  std::string_view tail = old_file.substr(kept);
  if (!tail.empty() && tail.back() == '\r') tail.remove_suffix(1);
  const bool whole_tail = !tail.empty() && !web::decipher_text(tail, items::kBackupKey).empty();
  const std::string ended_tail = std::string(tail) + "\r\n";
  const auto a_row_line = [&rows](std::string_view text) {
    for (const std::string& record : rows) {
      if (web::encipher_text(record, items::kBackupKey) == text) return true;
    }
    return false;
  };
  require(whole_tail ? added.starts_with(ended_tail) : !added.starts_with(ended_tail) || a_row_line(tail));
  if (whole_tail) {
    held.insert(tail);
    added.remove_prefix(ended_tail.size());
  }
  while (!added.empty()) {
    const auto end = added.find("\r\n");
    require(end != std::string_view::npos);
    require(held.insert(added.substr(0, end)).second);
    added.remove_prefix(end + 2);
  }
  for (const std::string& record : rows) {
    const std::string line = web::encipher_text(record, items::kBackupKey);
    require(line.empty() || held.contains(line));
  }
  require(day.append_new_lines(path, rows, items::backup_part_write) && day.appended_bytes() == 0);
  ::close(fd);
  ::unlink(name);
}

// Nothing a cookie file or a server sends may put a control byte into a Cookie line.
void cookies(std::string_view bytes) {
  const auto now = march_2024();
  for (const platform::Cookie& cookie : platform::cookie_file_parse(bytes, now)) {
    require(!cookie.name.empty() && !has_control(cookie.name) && !has_control(cookie.value));
    require(!has_control(cookie.domain) && cookie.path.starts_with('/'));
    require(cookie.expires.has_value() && *cookie.expires > now);
  }
  platform::ManualClock clock(now);
  platform::CookieStore store(clock);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::string_view line = next_part(rest);
    store.set_from_header("http://shop.example/a/b", line);
    (void)platform::parse_cookie_date(line);
  }
  for (const char* address : {"http://shop.example/a/b", "https://x.shop.example/", "http://other.example/"}) {
    require(!has_control(store.cookie_header(address)));
  }
}

// A hosts file: what it sets writes out and reads back the same, without problems.
void hosts_file(std::string_view bytes) {
  std::vector<std::string> problems;
  const platform::Hosts hosts = platform::Hosts::parse(bytes, "/program", &problems);
  std::vector<std::string> again_problems;
  const platform::Hosts again = platform::Hosts::parse(hosts.to_text(), "/program", &again_problems);
  require(again_problems.empty());
  require(again.to_text() == hosts.to_text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: ini_file(bytes); break;
    case 1: backup_files(bytes); break;
    case 2: cookies(bytes); break;
    default: hosts_file(bytes); break;
  }
  return 0;
}
