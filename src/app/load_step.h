#pragma once
// The main window's load step: the one-shot timer 时钟_载入数据 completes the start-up
// 100 ms after the window opened, in a fixed order: the back-end's request header, the
// shell settings, the tutorial link, the category lists, the freight templates, the data
// folders, the list's row height, the tray icon, the last backup's import when the
// settings ask for it, and the status bar; then the loading panel goes and the window is
// usable. The steps that touch windows or the marketplace
// client are hooks the main window implements.

#include "app/settings.h"
#include "platform/clock.h"

#include <string>
#include <string_view>

namespace tavrilo::app {

// The extra request header line of every back-end request.
inline constexpr std::string_view kMarketExtraHeaderLine =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/38.0.2125.122 Safari/537.36\r\n";
inline constexpr std::string_view kTrayBalloonText = "亲，我隐藏在这里了！需要我出来的时候可以单击我哦。";
inline constexpr int kItemListRowHeight = 15;

// The tab "使用教程": a line with the tutorial's address, then the program's update log.
// The address is replaced by the one the maker's configuration gives.
inline constexpr std::string_view kTutorialLinkBuiltIn = "http://www.tavrilo.invalid/jiaocheng.html";
inline constexpr std::string_view kTutorialLead = "视频教程下载网址 ";
inline constexpr std::string_view kUpdateLog =
    "更新日志\r\n"
    "9.4.6  商品列表支持十万条商品流畅浏览；保存商品时保留商品自己的尺码表\r\n"
    "9.4.5  分类搜索支持回车键；运费模板与限时折扣活动可在主界面直接加载\r\n"
    "9.4.0  新增自动修图、批量限时折扣\r\n";
std::string tutorial_text_built_in();

// Data folders under the program folder.
inline constexpr std::string_view kItemDataFolder = "商品数据";
inline constexpr std::string_view kPictureDownloadFolder = "图片下载";
inline constexpr std::string_view kTemporaryPictureFolder = "临时图片";

// Today as "YYYY-MM-DD" on the clock's local date: the name of the day's folder of
// temporary pictures.
std::string today_date_text(const platform::Clock& clock);

// Every occurrence of the built-in tutorial link (letter case respected) replaced by
// `address`.
std::string tutorial_link_replace(std::string_view text, std::string_view address);

// 商品数据, 图片下载 and 临时图片/<today> under the program folder (GBK); folders that exist
// stay as they are and a failure is left to the code that writes into them.
void data_folders_create(std::string_view program_folder, std::string_view today_folder_name);

// What the load step needs of the main window and the marketplace client, in the order
// the step calls them.
class LoadStepHooks {
 public:
  virtual ~LoadStepHooks() = default;
  // Stops 时钟_载入数据: the step runs once.
  virtual void stop_load_timer() {}
  virtual void set_market_extra_headers(const std::string& header_lines) = 0;
  // The shell flags in force for the run: edge hiding, tray, transparency (window alpha),
  // the picture tab's box, the property tip and notice panels.
  virtual void apply_shell_settings(const ShellSettings& settings) = 0;
  // The text of 编辑框_更新日志.
  virtual std::string tutorial_text() = 0;
  virtual void set_tutorial_text(const std::string& text) = 0;
  // category_data_load of kind 0 (the category list) and 2 (the saved shop categories).
  virtual void category_data_load(int kind) = 0;
  virtual void freight_template_combo_fill() = 0;
  virtual void set_list_row_height(int pixels) = 0;
  // The tray icon with this tip; only when the settings ask for it.
  virtual void tray_install(const std::string& tip) = 0;
  // Brings the last backup back into the item list (the settings ask for it at start-up).
  virtual void import_last_backup() {}
  // The second section (section 1) of 状态条1.
  virtual void status_bar_text(const std::string& text) = 0;
  // Hides 画板_加载数据 and enables the window.
  virtual void loading_done() = 0;
};

struct LoadStepValues {
  std::string program_folder;        // GBK
  std::string product_display_name;  // the tray tip's lead
  std::string remote_version;        // remote_config item 1
  std::string tutorial_address;      // remote_config item 21
  std::string support_contact_text;
};

struct LoadStepResult {
  std::string today_folder_name;
  ShellSettings shell;
  std::string tray_balloon_text;  // empty unless the tray icon was installed
};

// main_window_load_data.
LoadStepResult main_window_load_data(const Settings& settings, const platform::Clock& clock,
                                     const LoadStepValues& values, LoadStepHooks& hooks);

}  // namespace tavrilo::app
