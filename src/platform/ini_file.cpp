#include "platform/ini_file.h"

#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"

#include <climits>
#include <filesystem>
#include <mutex>
#include <utility>

namespace tavrilo::platform {
namespace fs = std::filesystem;

namespace {

// Blanks trimmed around names and values. None of them can be the second byte of a GBK
// character (those are 0x40 and above), so trimming bytes never cuts a character.
constexpr std::string_view kBlanks = " \t\r\n\v\f\x1a";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool gbk_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool gbk_trail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Length of the character starting at `i`: 2 for a GBK pair, else 1. A lead byte without
// a valid second byte counts alone, so stray bytes never swallow what follows them.
std::size_t char_length(std::string_view text, std::size_t i) {
  if (gbk_lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
      gbk_trail(static_cast<unsigned char>(text[i + 1]))) {
    return 2;
  }
  return 1;
}

unsigned char ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Names match without regard to ASCII case. The second byte of a GBK character may look
// like a letter ("癆" is B0 41, "癮" is B0 61), so double-byte characters compare exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size();) {
    const std::size_t n = char_length(a, i);
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (ascii_lower(static_cast<unsigned char>(a[i])) !=
               ascii_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    i += n;
  }
  return true;
}

enum class LineKind { Blank, Comment, Section, Key, Other };

struct LineView {
  LineKind kind = LineKind::Other;
  std::string_view name;        // section or key name, trimmed
  std::size_t after_equals = 0;  // key lines: just after the "="
  std::size_t value_start = 0;   // key lines: where the value begins (after "=" and blanks)
};

LineView classify(std::string_view content) {
  LineView view;
  const auto start = content.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) {
    view.kind = LineKind::Blank;
    return view;
  }
  if (content[start] == ';') {
    view.kind = LineKind::Comment;
    return view;
  }
  if (content[start] == '[') {
    // The header's name runs to the last "]" of the line that is a character of its own,
    // not the second byte of a GBK character ("誡" is D5 5D).
    std::size_t close = std::string_view::npos;
    for (std::size_t i = start + 1; i < content.size(); i += char_length(content, i)) {
      if (content[i] == ']') close = i;
    }
    if (close != std::string_view::npos) {
      view.kind = LineKind::Section;
      view.name = trim(content.substr(start + 1, close - start - 1));
      return view;
    }
  }
  // "=" (0x3D) is never the second byte of a GBK character, so a byte search is safe.
  const auto equals = content.find('=', start);
  if (equals == std::string_view::npos) return view;  // kept, but holds no key
  view.kind = LineKind::Key;
  view.name = trim(content.substr(start, equals - start));
  view.after_equals = equals + 1;
  const auto value = content.find_first_not_of(" \t", equals + 1);
  view.value_start = value == std::string_view::npos ? content.size() : value;
  return view;
}

std::string_view value_text(std::string_view content, const LineView& view) {
  std::string_view value = trim(content.substr(view.value_start));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// A value is written as one line: it ends at its first line break (or NUL, where the
// Windows routines would have stopped reading it).
std::string_view one_line(std::string_view value) {
  return value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
}

bool has_line_break(std::string_view name) {
  return name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Whether `closer` ("]" after a section name, "=" after a key) stays a character of its
// own after the name: a name ending in a GBK lead byte would take it for its second byte,
// and the line would read back as something else.
bool closes_cleanly(std::string_view name, char closer) {
  const std::string line = std::string(name) + closer;
  std::size_t i = 0;
  while (i + 1 < line.size()) i += char_length(line, i);
  return i + 1 == line.size();
}

// A key name that would read back as something else (a header, a comment, a key cut at
// its "=") is refused.
bool writable_key(std::string_view key) {
  return !key.empty() && !has_line_break(key) && key.find('=') == std::string_view::npos &&
         key.front() != '[' && key.front() != ';' && closes_cleanly(key, '=');
}

int parse_int(std::string_view text, int default_value) {
  if (text.empty()) return default_value;
  std::size_t i = text.find_first_not_of(kBlanks);
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  long long magnitude = 0;
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kLimit) magnitude = kLimit;  // saturate: no overflow on long digit runs
  }
  if (negative) return static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// The helpers read, change and write the file as one step; one lock for the process keeps
// a write from another thread from being lost between the read and the rename.
std::mutex& file_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

IniFile::IniFile(std::string gbk_path) : path_(std::move(gbk_path)) {}

bool IniFile::load() {
  lines_.clear();
  modified_ = false;
  const fs::path file = fs_path(path_);
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found) return true;
  if (ec || status.type() != fs::file_type::regular) return false;
  const auto bytes = read_file(file);
  if (!bytes) return false;
  assign(*bytes);
  return true;
}

bool IniFile::save() {
  if (path_.empty()) return false;
  const fs::path file = fs_path(path_);
  if (int error = 0; !write_file_atomically(file, text(), true, &error)) {
    write_failure_report().failed(file, error);
    return false;
  }
  write_failure_report().succeeded(file);
  modified_ = false;
  return true;
}

std::string IniFile::text() const {
  std::string out;
  for (const auto& line : lines_) {
    out += line.content;
    out += line.end;
  }
  return out;
}

void IniFile::assign(std::string_view bytes) {
  lines_.clear();
  modified_ = false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto newline = bytes.find('\n', pos);
    if (newline == std::string_view::npos) {
      lines_.push_back({std::string(bytes.substr(pos)), ""});
      break;
    }
    const bool crlf = newline > pos && bytes[newline - 1] == '\r';
    const std::size_t content_end = crlf ? newline - 1 : newline;
    lines_.push_back({std::string(bytes.substr(pos, content_end - pos)), crlf ? "\r\n" : "\n"});
    pos = newline + 1;
  }
}

std::ptrdiff_t IniFile::find_section(std::string_view name) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto view = classify(lines_[i].content);
    if (view.kind == LineKind::Section && same_name(view.name, name)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::size_t IniFile::section_end(std::size_t header) const {
  for (std::size_t i = header + 1; i < lines_.size(); ++i) {
    if (classify(lines_[i].content).kind == LineKind::Section) return i;
  }
  return lines_.size();
}

std::ptrdiff_t IniFile::find_key(std::size_t header, std::string_view name) const {
  const std::size_t end = section_end(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const auto view = classify(lines_[i].content);
    if (view.kind == LineKind::Key && same_name(view.name, name)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

void IniFile::insert_line(std::size_t position, std::string content) {
  // The line before the new one may be the file's last line without a line end.
  if (position > 0 && lines_[position - 1].end.empty()) {
    auto& before = lines_[position - 1];
    before.end = (!before.content.empty() && before.content.back() == '\r') ? "\n" : "\r\n";
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(position), Line{std::move(content), "\r\n"});
  modified_ = true;
}

bool IniFile::find_value(std::string_view section, std::string_view key, std::string& value) const {
  const auto name = trim(key);
  if (name.empty()) return false;
  const auto header = find_section(trim(section));
  if (header < 0) return false;
  const auto line = find_key(static_cast<std::size_t>(header), name);
  if (line < 0) return false;
  const auto& content = lines_[static_cast<std::size_t>(line)].content;
  value = std::string(value_text(content, classify(content)));
  return true;
}

std::string IniFile::read_text(std::string_view section, std::string_view key,
                               std::string_view default_value) const {
  std::string value;
  if (!find_value(section, key, value)) return std::string(default_value);
  return value;
}

int IniFile::read_int(std::string_view section, std::string_view key, int default_value) const {
  std::string value;
  if (!find_value(section, key, value)) return default_value;
  return parse_int(value, default_value);
}

bool IniFile::write_text(std::string_view section, std::string_view key, std::string_view value) {
  const auto section_name = trim(section);
  const auto key_name = trim(key);
  if (has_line_break(section_name) || !closes_cleanly(section_name, ']') || !writable_key(key_name)) return false;
  value = one_line(value);
  std::string key_line = std::string(key_name) + "=" + std::string(value);

  const auto header = find_section(section_name);
  if (header < 0) {
    insert_line(lines_.size(), std::string("[").append(section_name).append("]"));
    insert_line(lines_.size(), std::move(key_line));
    return true;
  }
  const auto found = find_key(static_cast<std::size_t>(header), key_name);
  if (found >= 0) {
    auto& content = lines_[static_cast<std::size_t>(found)].content;
    const auto view = classify(content);
    // The spacing between "=" and the value is kept ("key = old" becomes "key = new"),
    // unless the value brings blanks of its own, which then follow the "=" directly so
    // that writing the same value again changes nothing.
    const bool own_blanks = !value.empty() && kBlanks.find(value.front()) != std::string_view::npos;
    const std::size_t keep = own_blanks ? view.after_equals : view.value_start;
    if (std::string_view(content).substr(keep) == value) return true;  // unchanged
    content = content.substr(0, keep) + std::string(value);
    modified_ = true;
    return true;
  }
  // After the section's last key line, so that blank lines and comments that close the
  // section (usually about the next one) stay where they are.
  std::size_t anchor = static_cast<std::size_t>(header);
  const std::size_t end = section_end(anchor);
  for (std::size_t i = anchor + 1; i < end; ++i) {
    if (classify(lines_[i].content).kind == LineKind::Key) anchor = i;
  }
  insert_line(anchor + 1, std::move(key_line));
  return true;
}

void IniFile::remove_key(std::string_view section, std::string_view key) {
  const auto key_name = trim(key);
  if (key_name.empty()) return;
  const auto header = find_section(trim(section));
  if (header < 0) return;
  // Every copy goes, so that the key reads as missing afterwards.
  for (std::size_t i = section_end(static_cast<std::size_t>(header)); i-- > static_cast<std::size_t>(header) + 1;) {
    const auto view = classify(lines_[i].content);
    if (view.kind == LineKind::Key && same_name(view.name, key_name)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      modified_ = true;
    }
  }
}

void IniFile::remove_section(std::string_view section) {
  const auto name = trim(section);
  for (auto header = find_section(name); header >= 0; header = find_section(name)) {
    const auto first = lines_.begin() + header;
    lines_.erase(first, lines_.begin() + static_cast<std::ptrdiff_t>(section_end(static_cast<std::size_t>(header))));
    modified_ = true;
  }
}

std::string ini_read_text(std::string_view gbk_path, std::string_view section, std::string_view key,
                          std::string_view default_value) {
  std::lock_guard guard(file_lock());
  IniFile file{std::string(gbk_path)};
  file.load();
  return file.read_text(section, key, default_value);
}

int ini_read_int(std::string_view gbk_path, std::string_view section, std::string_view key,
                 int default_value) {
  std::lock_guard guard(file_lock());
  IniFile file{std::string(gbk_path)};
  file.load();
  return file.read_int(section, key, default_value);
}

namespace {

template <typename Change>
bool change_file(std::string_view gbk_path, Change change) {
  std::lock_guard guard(file_lock());
  IniFile file{std::string(gbk_path)};
  if (!file.load()) {
    // Writing would replace settings that were never read.
    write_failure_report().failed(fs_path(file.path()), kUnreadableOriginal);
    return false;
  }
  if (!change(file)) return false;
  return !file.modified() || file.save();
}

}  // namespace

bool ini_write_text(std::string_view gbk_path, std::string_view section, std::string_view key,
                    std::string_view value) {
  return change_file(gbk_path, [&](IniFile& file) { return file.write_text(section, key, value); });
}

bool ini_remove_key(std::string_view gbk_path, std::string_view section, std::string_view key) {
  return change_file(gbk_path, [&](IniFile& file) {
    file.remove_key(section, key);
    return true;
  });
}

bool ini_remove_section(std::string_view gbk_path, std::string_view section) {
  return change_file(gbk_path, [&](IniFile& file) {
    file.remove_section(section);
    return true;
  });
}

}  // namespace tavrilo::platform
