#pragma once
// Config.ini in the program folder: typed access to the keys the program reads.
//
// Every value in the file is text. A key is read afresh from the file when it is needed,
// so that a value written by one window is what the next reader sees; a missing key or
// file reads as empty text, and as 0 where the key holds a number (text that is not a
// number also reads as 0). Check boxes are written "1" and "0" the moment they change;
// some are stored inverted ("0" ticked) so that a missing key means ticked.
//
// The keys are rows of small tables (FlagKey, NumberKey): adding a key is one row.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::app {

// [shezhi] holds the settings of every part of the program; [mogujie] the saved back-end
// cookie text and logins; [shangpin] the chosen category.
inline constexpr std::string_view kSectionSettings = "shezhi";
inline constexpr std::string_view kSectionSession = "mogujie";
inline constexpr std::string_view kSectionCategory = "shangpin";

inline constexpr std::string_view kConfigFileName = "Config.ini";

// How a check box's state is kept under its key.
enum class FlagRule {
  NotZero,       // ticked when the number is not 0; written "1" / "0"
  ExactlyOne,    // ticked only when the number is 1; written "1" / "0"
  ZeroIsTicked,  // inverted: ticked when the number is 0 (a missing key too); written "0" / "1"
};

struct FlagKey {
  std::string_view key;
  FlagRule rule;
};

// A number box: its text is stored as typed and clamped when read, so the file keeps
// what the seller typed while the program uses the value in force: above `floor` the
// value itself, else `fallback`.
struct NumberKey {
  std::string_view key;
  int floor;
  int fallback;
};

namespace keys {
// Main window shell.
inline constexpr FlagKey kEdgeHide{"guazaibianyuan", FlagRule::ZeroIsTicked};
inline constexpr FlagKey kTrayOnMinimise{"允许挂右下角", FlagRule::NotZero};
inline constexpr FlagKey kMainWindowTransparent{"主窗口透明", FlagRule::ExactlyOne};
inline constexpr FlagKey kOnlyDownloadPictures{"仅下载图片", FlagRule::ExactlyOne};
inline constexpr FlagKey kAutoImportLastBackup{"自动导入上次备份", FlagRule::NotZero};
// The picture tab's "clear the picture list before editing" box.
inline constexpr FlagKey kClearPicturesBeforeEdit{"chongfenpic", FlagRule::NotZero};
// The property tip panel shows while the key reads 0; closing the tip writes "1".
inline constexpr std::string_view kPropertyTip = "自定义属性提示";
// The notice panel stays hidden once the key reads 2.
inline constexpr std::string_view kNoticePanel = "通知信息";
inline constexpr std::string_view kNoticePanelHidden = "2";
// Freight templates: entries of a template name, "|" and its id, joined by ",".
inline constexpr std::string_view kFreightTemplates = "yunfeimoban20160501";
// The main window's size as the seller left it: "width,height,maximised" ("1200,800,0").
inline constexpr std::string_view kMainWindowSize = "主窗口大小";

// Collection window.
inline constexpr FlagKey kAutoReadItemNumber{"duhuohao", FlagRule::ZeroIsTicked};
inline constexpr NumberKey kPictureUploadInterval{"图片上传间隔", 0, 1};
inline constexpr FlagKey kSmallPictureFilter{"guolvzatu", FlagRule::ZeroIsTicked};
inline constexpr FlagKey kLongPictureSplit{"大长图自动分离", FlagRule::NotZero};
inline constexpr FlagKey kShowAllProperties{"显示全部属性", FlagRule::ZeroIsTicked};
inline constexpr NumberKey kSmallPictureLimit{"zatusize", 199, 250};
inline constexpr NumberKey kLongPictureHeight{"大长图高度", 199, 960};
inline constexpr NumberKey kDefaultStock{"morenkucun", 0, 200};
inline constexpr NumberKey kCoverEdgeCut{"zhutubianqiediao", 0, 1};
inline constexpr FlagKey kCollectSizeTable{"chimabiao", FlagRule::ZeroIsTicked};
inline constexpr FlagKey kCollectDiscountPrice{"caijizhekoujia", FlagRule::ZeroIsTicked};
inline constexpr FlagKey kCollectWindowTransparent{"minitouming", FlagRule::ZeroIsTicked};
inline constexpr std::string_view kPictureSaveFolder = "picfile";

// [mogujie]: the saved back-end session.
inline constexpr std::string_view kMarketCookie = "cookie";
}  // namespace keys

// The freight template offered when the file names none.
inline constexpr std::string_view kDefaultFreightTemplate = "全国包邮|174";
// The folder of the picture-download mode when the file names none, under the program folder.
inline constexpr std::string_view kPictureDownloadFolderName = "图片下载";

// Window transparency (alpha): a transparent window is 238, an opaque one 255.
inline constexpr int kAlphaTransparent = 238;
inline constexpr int kAlphaOpaque = 255;

// The main window's shell settings, as the load step reads them once per run.
struct ShellSettings {
  bool edge_hide_on = true;
  bool tray_on_minimise = false;
  bool main_window_transparent = false;
  int main_window_alpha = kAlphaOpaque;
  bool only_download_pictures = false;
  bool auto_import_last_backup = false;
  bool clear_pictures_before_edit = false;
  bool property_tip_shown = true;
  bool notice_panel_shown = true;
  // The entries of the freight template choice; never empty, the first one selected.
  std::vector<std::string> freight_templates;
};

// The main window's size in pixels (its size before it was maximised, when it was).
struct WindowSize {
  int width = 0;
  int height = 0;
  bool maximised = false;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The collection settings in force, as the collectors, the picture routines and
// publishing read them.
struct CollectSettings {
  bool auto_read_item_number = true;
  int picture_upload_interval = 1;  // seconds
  bool small_picture_filter = true;
  bool only_download_pictures = false;
  bool long_picture_split = false;
  bool show_all_properties = true;
  int small_picture_limit = 250;  // pixels
  int long_picture_height = 960;  // pixels
  std::string default_stock_text = "200";
  int cover_edge_cut = 1;  // pixels
  bool collect_size_table_on = true;
  bool collect_discount_price_on = true;
  bool collect_window_transparent = true;
  int collect_window_alpha = kAlphaTransparent;
  std::string picture_save_folder;  // GBK, ends in a separator
};

class Settings {
 public:
  // `program_folder` is the program folder's GBK name; the file is Config.ini in it.
  explicit Settings(std::string program_folder);

  const std::string& program_folder() const { return program_folder_; }
  const std::string& file_path() const { return file_path_; }

  // ---- single keys, read afresh from the file ---------------------------------------

  std::string read_text(std::string_view section, std::string_view key) const;
  int read_int(std::string_view section, std::string_view key) const;
  bool write_text(std::string_view section, std::string_view key, std::string_view value);

  bool flag(const FlagKey& key) const;
  // Writes the check box state with the key's polarity.
  bool set_flag(const FlagKey& key, bool ticked);

  // The value in force: the stored number above the key's floor, else its fallback.
  int number(const NumberKey& key) const;
  // Stores a number box's text trimmed, as typed; the clamp applies when it is read.
  bool set_number_text(const NumberKey& key, std::string_view typed);

  // ---- main window shell -------------------------------------------------------------

  ShellSettings read_shell() const;
  bool property_tip_shown() const;
  bool close_property_tip();
  bool notice_panel_shown() const;
  bool close_notice_panel();
  std::vector<std::string> freight_templates() const;
  bool set_freight_templates(std::string_view entries);
  // The main window's size kept for the next start; none while nothing usable is stored.
  std::optional<WindowSize> main_window_size() const;
  bool set_main_window_size(const WindowSize& size);

  // ---- collection --------------------------------------------------------------------

  CollectSettings read_collect() const;
  std::string default_stock_text() const;
  std::string picture_save_folder() const;
  // Stores a folder chosen for downloaded pictures, with a trailing separator. A blank
  // choice (a cancelled dialog) changes nothing and gives false.
  bool set_picture_save_folder(std::string_view chosen);

  // ---- back-end session ---------------------------------------------------------------

  std::string market_cookie() const;
  bool set_market_cookie(std::string_view cookie_text);

 private:
  std::string program_folder_;
  std::string file_path_;
};

// A flag from the number its key holds (a missing key, "" and "abc" hold 0).
bool flag_from_number(const FlagKey& key, int stored);
// The text a flag is written as.
std::string_view flag_text(const FlagKey& key, bool ticked);
// The value in force of the number a number key holds.
int number_in_force(const NumberKey& key, int stored);
// Freight template entries from the stored value: the parts between commas, else the
// value as one entry; the default template when that leaves none.
std::vector<std::string> freight_template_entries(std::string_view stored);
// A window size from its stored text: two whole numbers from 1 to 32767 and an optional
// maximised flag ("1"), separated by commas; anything else gives none.
std::optional<WindowSize> window_size_from_text(std::string_view stored);
std::string window_size_text(const WindowSize& size);

}  // namespace tavrilo::app
