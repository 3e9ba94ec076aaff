/*
 * Runs main_window_load_data with a fixed clock, a temporary program folder and RecordingHooks,
 * which logs one label per hook call and keeps the last argument each hook received. The tests
 * check the order of the hook calls and the defaults used without a Config.ini. They also check
 * the values taken from a written Config.ini, the folders created under the program folder and how
 * tutorial_link_replace matches case.
 */
#include "app/load_step.h"

#include "platform/paths.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tavrilo::app {
namespace {

using ::testing::ElementsAre;

// Each hook appends a label to steps. tutorial_text hands back the stored tutorial, so what the
// load step reads and then sets can be compared.
class RecordingHooks final : public LoadStepHooks {
 public:
  void stop_load_timer() override { steps.push_back("stop timer"); }
  void set_market_extra_headers(const std::string& lines) override {
    headers = lines;
    steps.push_back("headers");
  }
  void apply_shell_settings(const ShellSettings& s) override {
    shell = s;
    steps.push_back("shell");
  }
  std::string tutorial_text() override { return tutorial; }
  void set_tutorial_text(const std::string& text) override {
    tutorial = text;
    steps.push_back("tutorial");
  }
  void category_data_load(int kind) override { steps.push_back("categories " + std::to_string(kind)); }
  void freight_template_combo_fill() override { steps.push_back("freight"); }
  void set_list_row_height(int pixels) override { steps.push_back("row height " + std::to_string(pixels)); }
  void tray_install(const std::string& t) override {
    tip = t;
    steps.push_back("tray");
  }
  void status_bar_text(const std::string& text) override {
    status = text;
    steps.push_back("status");
  }
  void loading_done() override { steps.push_back("done"); }

  std::vector<std::string> steps;
  std::string headers;
  ShellSettings shell;
  // Starts as the built-in text, which is what the load step reads before it sets its own.
  std::string tutorial = tutorial_text_built_in();
  std::string tip;
  std::string status;
};

class LoadStepTest : public ::testing::Test {
 protected:
  LoadStepTest() {
    // The fixed moment gives the expected today_folder_name "2016-05-03" and the dated temporary
    // picture folder.
    clock.set(platform::from_local({2016, 5, 3, 9, 8, 7}));
    // The same gbk_name of the temporary folder is used for the settings, so both look in one
    // folder.
    values.program_folder = platform::gbk_name(folder.path());
    values.product_display_name = "Tavrilo";
    values.remote_version = "9.5";
    values.tutorial_address = "http://t.example/v";
    values.support_contact_text = "客服QQ：1";
  }
  // Opened in binary mode so the "\r\n" line ends in the test text reach the file unchanged.
  void write_config(const std::string& text) const {
    std::FILE* f = std::fopen((folder.path() / "Config.ini").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  tavrilo::test::TempFolder folder;
  platform::ManualClock clock;
  // Declared after folder: members are built in declaration order, so folder.path() already exists
  // here.
  Settings settings{platform::gbk_name(folder.path())};
  LoadStepValues values;
  RecordingHooks hooks;
};

TEST_F(LoadStepTest, RunsItsStepsInOrderWithoutConfigIni) {
  const LoadStepResult result = main_window_load_data(settings, clock, values, hooks);
  // There is no "tray" step, because the tray is off when no Config.ini exists. Categories are
  // loaded for kinds 0 and 2, in that order.
  EXPECT_THAT(hooks.steps, ElementsAre("stop timer", "headers", "shell", "tutorial", "categories 0",
                                       "categories 2", "freight", "row height 15", "status", "done"));
  EXPECT_EQ(result.today_folder_name, "2016-05-03");
  EXPECT_EQ(hooks.headers,
            "User-Agent: Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/38.0.2125.122 Safari/537.36\r\n");
  // Defaults: edge hiding on, no tray, opaque, both panels shown.
  EXPECT_TRUE(hooks.shell.edge_hide_on);
  EXPECT_FALSE(hooks.shell.tray_on_minimise);
  EXPECT_EQ(hooks.shell.main_window_alpha, 255);
  EXPECT_TRUE(hooks.shell.property_tip_shown);
  EXPECT_TRUE(hooks.shell.notice_panel_shown);
  EXPECT_THAT(hooks.shell.freight_templates, ElementsAre("全国包邮|174"));
  EXPECT_EQ(result.tray_balloon_text, "");
  EXPECT_EQ(hooks.status, "客服QQ：1");

  // The tutorial becomes a line with tutorial_address and then kUpdateLog.
  EXPECT_EQ(hooks.tutorial, "视频教程下载网址 http://t.example/v\r\n" + std::string(kUpdateLog));
  // The dated folder sits under the temporary picture folder and takes its name from the clock's
  // day.
  for (const char* name : {"商品数据", "图片下载", "临时图片/2016-05-03"}) {
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / platform::fs_path(name))) << name;
  }
}

TEST_F(LoadStepTest, TrayAndInvertedKeysFollowTheFile) {
  // Each key flips a default: edge hiding turns off, the tray turns on, the alpha drops from 255
  // to 238, and both panels are hidden.
  write_config("[shezhi]\r\nguazaibianyuan=1\r\n允许挂右下角=1\r\n主窗口透明=1\r\n通知信息=2\r\n自定义属性提示=1\r\n");
  const LoadStepResult result = main_window_load_data(settings, clock, values, hooks);
  EXPECT_FALSE(hooks.shell.edge_hide_on);
  EXPECT_TRUE(hooks.shell.tray_on_minimise);
  EXPECT_EQ(hooks.shell.main_window_alpha, 238);
  EXPECT_FALSE(hooks.shell.notice_panel_shown);
  EXPECT_FALSE(hooks.shell.property_tip_shown);
  // The tip is the product display name, then "V", then remote_version: "Tavrilo" + "V" + "9.5".
  EXPECT_EQ(hooks.tip, "TavriloV9.5");
  EXPECT_EQ(result.tray_balloon_text, "亲，我隐藏在这里了！需要我出来的时候可以单击我哦。");
  // Only presence is checked; the position of the tray step in the order is not.
  EXPECT_THAT(hooks.steps, ::testing::Contains("tray"));
}

// Each occurrence of the built-in link is replaced when its case matches, and the upper-case copy
// is left as it was.
TEST(TutorialLink, EveryOccurrenceReplacedLetterCaseRespected) {
  const std::string link(kTutorialLinkBuiltIn);
  std::string upper = link;
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(tutorial_link_replace("a " + link + " b " + link + " " + upper, "X"), "a X b X " + upper);
}

}  // namespace
}  // namespace tavrilo::app
