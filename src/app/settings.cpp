/*
 * Reads and writes the program's settings file through the ini routines, turning stored numbers
 * into flags and numbers by per-key rules. Each single getter or setter on Settings touches the
 * file on its own. read_shell and read_collect load the file once into an IniFile and read the
 * whole set from that copy. Freight templates and the main window size are stored as
 * comma-separated text and parsed here: empty template text falls back to the default template,
 * and broken size text gives no size.
 */
#include "app/settings.h"

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "web/text_routines.h"

#include <string>

namespace tavrilo::app {

namespace {

using platform::IniFile;

std::string trim_blanks(std::string_view text) { return web::text_trim(text); }

// True when the text's last character is "\" or "/" (a GBK trail byte may be 0x5C).
bool ends_with_separator(std::string_view text) {
  // The text is walked one character at a time, stepping two bytes over a lead byte, so a trail
  // byte of 0x5C is never taken for a separator. Example: the bytes 0xD5 0x5C form one last
  // character of two bytes, so the result is false.
  std::size_t i = 0;
  std::size_t last_start = 0;
  while (i < text.size()) {
    last_start = i;
    i += (static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size()) ? 2 : 1;
  }
  if (text.empty()) return false;
  const std::string_view last = text.substr(last_start);
  return last == "\\" || last == "/";
}

// The result of load is not checked; reads then go to whatever the IniFile holds.
IniFile loaded(const std::string& path) {
  IniFile doc(path);
  doc.load();  // an unreadable file reads as empty: every key takes its default
  return doc;
}

bool doc_flag(const IniFile& doc, const FlagKey& key) {
  // A missing key reads as 0, and the key's rule turns that into its default state.
  return flag_from_number(key, doc.read_int(kSectionSettings, key.key, 0));
}

int doc_number(const IniFile& doc, const NumberKey& key) {
  return number_in_force(key, doc.read_int(kSectionSettings, key.key, 0));
}

std::string stock_text_from(const IniFile& doc) {
  const int stock = doc.read_int(kSectionSettings, keys::kDefaultStock.key, 0);
  // A stored stock of zero, a negative stock or a missing key all give the key's fallback.
  return stock > 0 ? std::to_string(stock) : std::to_string(keys::kDefaultStock.fallback);
}

std::string picture_folder_from(const IniFile& doc, const std::string& program_folder) {
  std::string stored = doc.read_text(kSectionSettings, keys::kPictureSaveFolder);
  if (!trim_blanks(stored).empty()) return stored;
  // A stored value of blanks only counts as unset. A value with content is returned as stored,
  // without trimming.
  return platform::path_join(program_folder, kPictureDownloadFolderName) + "/";
}

}  // namespace

// The final return is reached only for a rule value outside the three cases.
bool flag_from_number(const FlagKey& key, int stored) {
  switch (key.rule) {
    case FlagRule::NotZero:
      return stored != 0;
    case FlagRule::ExactlyOne:
      return stored == 1;
    case FlagRule::ZeroIsTicked:
      return stored == 0;
  }
  return false;
}

std::string_view flag_text(const FlagKey& key, bool ticked) {
  // ZeroIsTicked keys are stored inverted: ticked writes "0", which flag_from_number reads back as
  // ticked.
  if (key.rule == FlagRule::ZeroIsTicked) ticked = !ticked;
  return ticked ? "1" : "0";
}

int number_in_force(const NumberKey& key, int stored) {
  // The stored value must be strictly above the floor. Example: with floor 0 and fallback 5,
  // stored 3 gives 3, while 0 or -1 gives 5.
  return stored > key.floor ? stored : key.fallback;
}

std::vector<std::string> freight_template_entries(std::string_view stored) {
  std::vector<std::string> entries;
  // Empty pieces are kept: "a,,b" gives "a", "", "b", and a trailing comma adds a final empty
  // entry.
  if (stored.find(',') != std::string_view::npos) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = stored.find(',', start);
      entries.emplace_back(stored.substr(start, comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else if (!stored.empty()) {
    entries.emplace_back(stored);
  }
  // Only empty stored text leaves no entries at this point, so the result always holds at least
  // one entry.
  if (entries.empty()) entries.emplace_back(kDefaultFreightTemplate);
  return entries;
}

std::optional<WindowSize> window_size_from_text(std::string_view stored) {
  // Whole numbers only: a hand-edited or broken value gives the default size, never a
  // window of a surprising size.
  constexpr int kLargest = 32767;
  const auto number = [](std::string_view part) -> std::optional<int> {
    const std::string text = web::text_trim(part);
    // Five digits at most keeps the value under 100000, so int cannot overflow; the check below
    // caps it at 32767.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = stored.find(',', start);
    // Every piece is kept, including empty ones: "800,600," gives three pieces, and number rejects
    // the empty last one.
    parts.push_back(stored.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Example: "800,600" gives 800×600, not maximised; "800,600,1" gives the same size, maximised;
  // "800", "800,600,2" and "0,600" give no size.
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  const auto width = number(parts[0]);
  const auto height = number(parts[1]);
  // A missing third piece counts as 0, not maximised.
  const auto maximised = parts.size() == 3 ? number(parts[2]) : std::optional<int>(0);
  if (!width || !height || !maximised || *width < 1 || *height < 1 || *width > kLargest || *height > kLargest ||
      *maximised > 1) {
    return std::nullopt;
  }
  return WindowSize{*width, *height, *maximised == 1};
}

std::string window_size_text(const WindowSize& size) {
  return std::to_string(size.width) + "," + std::to_string(size.height) + "," + (size.maximised ? "1" : "0");
}

Settings::Settings(std::string program_folder)
    : program_folder_(std::move(program_folder)),
      file_path_(platform::path_join(program_folder_, kConfigFileName)) {}

std::string Settings::read_text(std::string_view section, std::string_view key) const {
  return platform::ini_read_text(file_path_, section, key);
}

int Settings::read_int(std::string_view section, std::string_view key) const {
  return platform::ini_read_int(file_path_, section, key, 0);
}

bool Settings::write_text(std::string_view section, std::string_view key, std::string_view value) {
  return platform::ini_write_text(file_path_, section, key, value);
}

// Each call reads the file again; a missing key reads as 0 before the rule is applied.
bool Settings::flag(const FlagKey& key) const {
  return flag_from_number(key, read_int(kSectionSettings, key.key));
}

bool Settings::set_flag(const FlagKey& key, bool ticked) {
  return write_text(kSectionSettings, key.key, flag_text(key, ticked));
}

int Settings::number(const NumberKey& key) const {
  return number_in_force(key, read_int(kSectionSettings, key.key));
}

// The typed text is stored trimmed but otherwise unchecked; number applies the floor and fallback
// when the value is read.
bool Settings::set_number_text(const NumberKey& key, std::string_view typed) {
  return write_text(kSectionSettings, key.key, trim_blanks(typed));
}

ShellSettings Settings::read_shell() const {
  // One reading of the file for the whole set, so that the values belong together.
  const IniFile doc = loaded(file_path_);
  ShellSettings shell;
  shell.edge_hide_on = doc_flag(doc, keys::kEdgeHide);
  shell.tray_on_minimise = doc_flag(doc, keys::kTrayOnMinimise);
  shell.main_window_transparent = doc_flag(doc, keys::kMainWindowTransparent);
  // The alpha is not stored; it follows from the flag alone.
  shell.main_window_alpha = shell.main_window_transparent ? kAlphaTransparent : kAlphaOpaque;
  shell.only_download_pictures = doc_flag(doc, keys::kOnlyDownloadPictures);
  shell.auto_import_last_backup = doc_flag(doc, keys::kAutoImportLastBackup);
  shell.clear_pictures_before_edit = doc_flag(doc, keys::kClearPicturesBeforeEdit);
  // The property tip shows while the key is 0 or missing; close_property_tip writes "1".
  shell.property_tip_shown = doc.read_int(kSectionSettings, keys::kPropertyTip, 0) == 0;
  // Only a stored 2 hides the notice panel; any other value, or a missing key, shows it.
  shell.notice_panel_shown = doc.read_int(kSectionSettings, keys::kNoticePanel, 0) != 2;
  shell.freight_templates =
      freight_template_entries(doc.read_text(kSectionSettings, keys::kFreightTemplates));
  return shell;
}

bool Settings::property_tip_shown() const {
  return read_int(kSectionSettings, keys::kPropertyTip) == 0;
}

bool Settings::close_property_tip() {
  return write_text(kSectionSettings, keys::kPropertyTip, "1");
}

bool Settings::notice_panel_shown() const {
  return read_int(kSectionSettings, keys::kNoticePanel) != 2;
}

bool Settings::close_notice_panel() {
  return write_text(kSectionSettings, keys::kNoticePanel, keys::kNoticePanelHidden);
}

std::vector<std::string> Settings::freight_templates() const {
  return freight_template_entries(read_text(kSectionSettings, keys::kFreightTemplates));
}

bool Settings::set_freight_templates(std::string_view entries) {
  return write_text(kSectionSettings, keys::kFreightTemplates, entries);
}

std::optional<WindowSize> Settings::main_window_size() const {
  return window_size_from_text(read_text(kSectionSettings, keys::kMainWindowSize));
}

bool Settings::set_main_window_size(const WindowSize& size) {
  return write_text(kSectionSettings, keys::kMainWindowSize, window_size_text(size));
}

// The stock text and picture folder use the same helpers as the single getters below, so both
// paths give the same values.
CollectSettings Settings::read_collect() const {
  const IniFile doc = loaded(file_path_);
  CollectSettings c;
  c.auto_read_item_number = doc_flag(doc, keys::kAutoReadItemNumber);
  c.picture_upload_interval = doc_number(doc, keys::kPictureUploadInterval);
  c.small_picture_filter = doc_flag(doc, keys::kSmallPictureFilter);
  c.only_download_pictures = doc_flag(doc, keys::kOnlyDownloadPictures);
  c.long_picture_split = doc_flag(doc, keys::kLongPictureSplit);
  c.show_all_properties = doc_flag(doc, keys::kShowAllProperties);
  c.small_picture_limit = doc_number(doc, keys::kSmallPictureLimit);
  c.long_picture_height = doc_number(doc, keys::kLongPictureHeight);
  c.default_stock_text = stock_text_from(doc);
  c.cover_edge_cut = doc_number(doc, keys::kCoverEdgeCut);
  c.collect_size_table_on = doc_flag(doc, keys::kCollectSizeTable);
  c.collect_discount_price_on = doc_flag(doc, keys::kCollectDiscountPrice);
  c.collect_window_transparent = doc_flag(doc, keys::kCollectWindowTransparent);
  c.collect_window_alpha = c.collect_window_transparent ? kAlphaTransparent : kAlphaOpaque;
  c.picture_save_folder = picture_folder_from(doc, program_folder_);
  return c;
}

std::string Settings::default_stock_text() const {
  return stock_text_from(loaded(file_path_));
}

std::string Settings::picture_save_folder() const {
  return picture_folder_from(loaded(file_path_), program_folder_);
}

bool Settings::set_picture_save_folder(std::string_view chosen) {
  std::string folder = trim_blanks(chosen);
  if (folder.empty()) return false;
  // A trailing separator is added so that file names can be appended directly. Blank input is
  // refused and nothing is written.
  if (!ends_with_separator(folder)) folder += '/';
  return write_text(kSectionSettings, keys::kPictureSaveFolder, folder);
}

// The cookie is stored under the session section, apart from the settings keys.
std::string Settings::market_cookie() const {
  return read_text(kSectionSession, keys::kMarketCookie);
}

bool Settings::set_market_cookie(std::string_view cookie_text) {
  return write_text(kSectionSession, keys::kMarketCookie, cookie_text);
}

}  // namespace tavrilo::app
