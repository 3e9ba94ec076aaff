#pragma once
// INI files with the semantics of the Windows private-profile routines, which the settings
// file has always been written and read with: GBK bytes, section and key names matched
// without regard to ASCII case, a missing key read as the caller's default, keys updated
// in place so that every other line of the file stays byte for byte as it was.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::platform {

// One INI file held in memory as its lines. Reads never fail: what cannot be understood
// (a line without "=", stray bytes) is kept untouched and simply holds no key. Writes
// change only the lines they concern; new lines end in CR LF.
class IniFile {
 public:
  IniFile() = default;
  // A document for the file at `gbk_path` (a GBK name, "\" or "/" between levels).
  // Nothing is read until load().
  explicit IniFile(std::string gbk_path);

  const std::string& path() const { return path_; }

  // Reads the file. A missing file gives an empty document and true; a file that exists
  // but cannot be read (no permission, not a plain file) gives an empty document and
  // false, so that a caller does not write a fresh file over settings it never saw.
  bool load();

  // Writes the document through a temporary file renamed over the old one. The file
  // holds the session cookie and saved logins, so it is written for its owner only.
  bool save();

  // The document's bytes, and a document made from bytes.
  std::string text() const;
  void assign(std::string_view bytes);

  // True once a write or removal changed a line since the last load(), assign() or save().
  bool modified() const { return modified_; }

  // The value of `key` in the first section named `section`: surrounding blanks trimmed,
  // then one pair of matching surrounding quotes (" or ') removed. An empty value reads
  // as empty; a missing section or key reads as `default_value`.
  std::string read_text(std::string_view section, std::string_view key,
                        std::string_view default_value = {}) const;

  // The value read as a whole number: optional sign, then the leading decimal digits
  // ("12abc" → 12, "abc" → 0), clamped to the range of int. A missing key or an empty
  // value reads as `default_value`.
  int read_int(std::string_view section, std::string_view key, int default_value = 0) const;

  // Sets `key` in the first section named `section`: an existing key line is rewritten
  // in place (its spelling and the spacing before the value kept); a new key follows the
  // section's last key line; a new section goes at the end of the file. The value ends at
  // its first line break, so that no text can add lines of its own to the file. False
  // (and nothing changed) when the names cannot be written as a section and key line.
  bool write_text(std::string_view section, std::string_view key, std::string_view value);

  // Removes every line of `key` in the first section named `section`.
  void remove_key(std::string_view section, std::string_view key);

  // Removes every section named `section`, from its header to the next header.
  void remove_section(std::string_view section);

 private:
  struct Line {
    std::string content;  // without its line end
    std::string end;      // "\r\n", "\n" or "" (the last line of a file may have none)
  };

  std::ptrdiff_t find_section(std::string_view name) const;
  std::size_t section_end(std::size_t header) const;
  std::ptrdiff_t find_key(std::size_t header, std::string_view name) const;
  void insert_line(std::size_t position, std::string content);
  bool find_value(std::string_view section, std::string_view key, std::string& value) const;

  std::string path_;
  std::vector<Line> lines_;
  bool modified_ = false;
};

// Read-modify-write helpers on the file at `gbk_path`, as the windows use them: a value is
// read afresh each time it is needed and written the moment a control changes. The file
// is re-read on every call; calls from different threads are serialised so that two
// writes never lose each other's keys. The write helpers give false when the file could
// not be read or written, and do not touch the disk when nothing changes.
std::string ini_read_text(std::string_view gbk_path, std::string_view section, std::string_view key,
                          std::string_view default_value = {});
int ini_read_int(std::string_view gbk_path, std::string_view section, std::string_view key,
                 int default_value = 0);
bool ini_write_text(std::string_view gbk_path, std::string_view section, std::string_view key,
                    std::string_view value);
bool ini_remove_key(std::string_view gbk_path, std::string_view section, std::string_view key);
bool ini_remove_section(std::string_view gbk_path, std::string_view section);

}  // namespace tavrilo::platform
