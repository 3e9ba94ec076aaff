/*
 * Checks Settings, which reads and writes keys of a settings file kept in a temporary folder, with
 * its text in GBK. Each test works on the file the fixture names: write_config replaces it whole
 * with given text, and config_text reads it back raw so a test can see exactly what a write left.
 * Check boxes turn stored text into ticked or not by one of three rules. Number boxes store the
 * typed text and clamp the value when it is read. Writing one key leaves the other keys and
 * sections in place, and reading a missing file creates nothing.
 */
#include "app/settings.h"

#include "platform/paths.h"
#include "platform/program_folder.h"

#include "support/gbk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrilo::app {
namespace {

using test::readable;

class SettingsTest : public ::testing::Test {
 protected:
  // folder_ is declared before settings_, so the temporary folder exists when its path is handed
  // to the Settings constructor.
  SettingsTest() : settings_(platform::gbk_name(folder_.path())) {}

  void write_config(const std::string& gbk_text) {
    // The atomic write replaces the whole file, so each call starts a case from just the given
    // text.
    ASSERT_TRUE(platform::write_file_atomically(platform::fs_path(settings_.file_path()), gbk_text));
  }
  std::string config_text() const {
    // A missing or unreadable file reads as empty text.
    return platform::read_file(platform::fs_path(settings_.file_path())).value_or("");
  }

  test::TempFolder folder_;
  Settings settings_;
};

TEST_F(SettingsTest, MissingFileGivesEveryDefault) {
  // With no file, every shell field takes its default, and the freight list is the single default
  // entry.
  const ShellSettings shell = settings_.read_shell();
  EXPECT_TRUE(shell.edge_hide_on);
  EXPECT_FALSE(shell.tray_on_minimise);
  EXPECT_FALSE(shell.main_window_transparent);
  EXPECT_EQ(shell.main_window_alpha, 255);
  EXPECT_FALSE(shell.only_download_pictures);
  EXPECT_FALSE(shell.auto_import_last_backup);
  EXPECT_FALSE(shell.clear_pictures_before_edit);
  EXPECT_TRUE(shell.property_tip_shown);
  EXPECT_TRUE(shell.notice_panel_shown);
  EXPECT_EQ(shell.freight_templates, std::vector<std::string>{"全国包邮|174"});

  const CollectSettings c = settings_.read_collect();
  EXPECT_TRUE(c.small_picture_filter);
  EXPECT_TRUE(c.auto_read_item_number);
  EXPECT_TRUE(c.collect_size_table_on);
  EXPECT_TRUE(c.collect_discount_price_on);
  EXPECT_TRUE(c.show_all_properties);
  EXPECT_TRUE(c.collect_window_transparent);
  EXPECT_EQ(c.collect_window_alpha, 238);
  EXPECT_FALSE(c.long_picture_split);
  EXPECT_FALSE(c.only_download_pictures);
  EXPECT_EQ(c.small_picture_limit, 250);
  EXPECT_EQ(c.long_picture_height, 960);
  EXPECT_EQ(c.default_stock_text, "200");
  EXPECT_EQ(c.picture_upload_interval, 1);
  EXPECT_EQ(c.cover_edge_cut, 1);
  // The default picture folder is a fixed subfolder of the settings folder, ending in "/".
  EXPECT_EQ(readable(c.picture_save_folder),
            readable(platform::gbk_name(folder_.path()) + "/图片下载/"));
  // Reading creates nothing.
  EXPECT_FALSE(std::filesystem::exists(platform::fs_path(settings_.file_path())));
}

// What a stored text means for each kind of flag: a text that is not a number reads 0,
// so an inverted key holding garbage reads as ticked.
TEST_F(SettingsTest, FlagsReadByTheirKeysRule) {
  struct Case {
    const char* name;
    FlagKey key;
    const char* stored;
    bool expected;
  };
  // An inverted key is ticked only when its text reads as 0, so "1" and "7" are off. A not-zero
  // key is ticked for any non-zero number, and an exactly-one key only for 1. Texts read like
  // text_to_int, so "1x" reads 1.
  const Case cases[] = {
      {"inverted 1 is off", keys::kEdgeHide, "1", false},
      {"inverted 0 is on", keys::kEdgeHide, "0", true},
      {"inverted garbage reads 0, on", keys::kEdgeHide, "abc", true},
      {"inverted empty value, on", keys::kEdgeHide, "", true},
      {"inverted other number, off", keys::kSmallPictureFilter, "7", false},
      {"not-zero 2 is on", keys::kTrayOnMinimise, "2", true},
      {"not-zero 0 is off", keys::kLongPictureSplit, "0", false},
      {"exactly-one 2 is off", keys::kOnlyDownloadPictures, "2", false},
      {"exactly-one 1 is on", keys::kMainWindowTransparent, "1", true},
      {"leading number counts", keys::kTrayOnMinimise, "1x", true},
  };
  for (const Case& c : cases) {
    // Each case rewrites the file with a single key in the settings section, with CRLF line ends.
    write_config("[shezhi]\r\n" + std::string(c.key.key) + "=" + c.stored + "\r\n");
    EXPECT_EQ(settings_.flag(c.key), c.expected) << c.name;
  }
}

TEST_F(SettingsTest, PanelsAndTransparencyFromTheShellKeys) {
  struct Case {
    const char* stored;
    bool notice_shown;
  };
  // The notice key hides its panel only when it holds 2; 1, 3 and an empty value all leave it
  // shown.
  for (const Case& c : {Case{"2", false}, Case{"1", true}, Case{"3", true}, Case{"", true}}) {
    // The other three keys stay fixed. The tip key at 1 hides the property tip, transparency at 1
    // gives alpha 238 instead of the default 255, and the edge-hide key at 1 is off because that
    // key is inverted.
    write_config(std::string("[shezhi]\r\n通知信息=") + c.stored +
                 "\r\n自定义属性提示=1\r\n主窗口透明=1\r\nguazaibianyuan=1\r\n");
    const ShellSettings shell = settings_.read_shell();
    EXPECT_EQ(shell.notice_panel_shown, c.notice_shown) << c.stored;
    EXPECT_FALSE(shell.property_tip_shown);
    EXPECT_EQ(shell.main_window_alpha, 238);
    EXPECT_FALSE(shell.edge_hide_on);
  }
}

// Every check box written and read back gives its state; the file holds "0" for a
// ticked inverted box and "1" for a ticked plain one.
TEST_F(SettingsTest, FlagRoundTripKeepsPolarityInTheFile) {
  const FlagKey all[] = {keys::kEdgeHide,           keys::kTrayOnMinimise,
                         keys::kMainWindowTransparent, keys::kOnlyDownloadPictures,
                         keys::kAutoImportLastBackup,  keys::kClearPicturesBeforeEdit,
                         keys::kAutoReadItemNumber,    keys::kSmallPictureFilter,
                         keys::kLongPictureSplit,      keys::kShowAllProperties,
                         keys::kCollectSizeTable,      keys::kCollectDiscountPrice,
                         keys::kCollectWindowTransparent};
  for (bool ticked : {true, false}) {
    for (const FlagKey& key : all) {
      // set_flag writes through to the file and flag reads it back, so each check covers both
      // directions.
      ASSERT_TRUE(settings_.set_flag(key, ticked));
      EXPECT_EQ(settings_.flag(key), ticked) << readable(key.key);
      const bool inverted = key.rule == FlagRule::ZeroIsTicked;
      // The stored text is "1" exactly when the ticked state differs from the key's inversion. For
      // example, kEdgeHide ticked stores "0" and kTrayOnMinimise ticked stores "1".
      EXPECT_EQ(settings_.read_text(kSectionSettings, key.key), (ticked != inverted) ? "1" : "0")
          << readable(key.key);
    }
  }
  // Unticking the small-picture filter stores "1"; ticking long-picture splitting stores "1".
  settings_.set_flag(keys::kSmallPictureFilter, false);
  settings_.set_flag(keys::kLongPictureSplit, true);
  // The raw file shows the key and its value on a CRLF-ended line.
  EXPECT_NE(config_text().find("guolvzatu=1\r\n"), std::string::npos);
  EXPECT_NE(config_text().find("大长图自动分离=1\r\n"), std::string::npos);
}

// Number boxes keep what was typed; the value in force is clamped when read.
TEST_F(SettingsTest, NumberBoxesStoreTypedTextAndReadClamped) {
  struct Case {
    NumberKey key;
    const char* typed;
    const char* stored;
    int in_force;
  };
  // Long-picture height 150 falls back to 960, while 1200 is kept. A small-picture limit of 200 is
  // kept, but 199 gives 250. An upload interval of 0 and a cover cut of -3 both give 1, and stock
  // "abc" gives 200. The stored text keeps what was typed, except that blanks and, in the sixth
  // case, the two leading bytes are stripped.
  const Case cases[] = {
      {keys::kLongPictureHeight, "150", "150", 960},
      {keys::kLongPictureHeight, " 1200 ", "1200", 1200},
      {keys::kSmallPictureLimit, "200", "200", 200},
      {keys::kSmallPictureLimit, "199", "199", 250},
      {keys::kPictureUploadInterval, "0", "0", 1},
      {keys::kPictureUploadInterval, "\xA1\xA1" "5", "5", 5},
      {keys::kCoverEdgeCut, "-3", "-3", 1},
      {keys::kDefaultStock, "abc", "abc", 200},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(settings_.set_number_text(c.key, c.typed));
    EXPECT_EQ(settings_.read_text(kSectionSettings, c.key.key), c.stored) << c.typed;
    EXPECT_EQ(settings_.number(c.key), c.in_force) << c.typed;
  }
  settings_.set_number_text(keys::kDefaultStock, "abc");
  // default_stock_text gives the value in force, not the stored text: "abc" gives "200" and "050"
  // gives "50".
  EXPECT_EQ(settings_.default_stock_text(), "200");
  settings_.set_number_text(keys::kDefaultStock, "050");
  EXPECT_EQ(settings_.read_collect().default_stock_text, "50");
}

TEST_F(SettingsTest, PictureFolderGetsOneTrailingSeparator) {
  const std::string chosen = platform::gbk_name(folder_.path()) + "/图片";
  ASSERT_TRUE(settings_.set_picture_save_folder(chosen));
  // A folder without a trailing separator gets "/", while one already ending in "\\" keeps it
  // unchanged.
  EXPECT_EQ(readable(settings_.picture_save_folder()), readable(chosen + "/"));
  ASSERT_TRUE(settings_.set_picture_save_folder(chosen + "\\"));
  EXPECT_EQ(readable(settings_.picture_save_folder()), readable(chosen + "\\"));
  // 誠 is D5 5C: its trail byte is no separator, so one is added.
  ASSERT_TRUE(settings_.set_picture_save_folder("/data/誠"));
  EXPECT_EQ(readable(settings_.picture_save_folder()), readable("/data/誠/"));
  // A cancelled choice changes nothing.
  EXPECT_FALSE(settings_.set_picture_save_folder("  "));
  EXPECT_EQ(readable(settings_.picture_save_folder()), readable("/data/誠/"));
}

TEST_F(SettingsTest, FreightTemplatesSplitAtCommas) {
  // An empty list reads as the single default entry.
  EXPECT_EQ(freight_template_entries("全国包邮|174,偏远加价|2001"),
            (std::vector<std::string>{"全国包邮|174", "偏远加价|2001"}));
  EXPECT_EQ(freight_template_entries("包邮|9"), std::vector<std::string>{"包邮|9"});
  EXPECT_EQ(freight_template_entries(""), std::vector<std::string>{"全国包邮|174"});
  ASSERT_TRUE(settings_.set_freight_templates("a|1,b|2"));
  EXPECT_EQ(settings_.freight_templates(), (std::vector<std::string>{"a|1", "b|2"}));
}

// The main window's size comes back as stored; a hand-edited or broken value gives none,
// so the window opens at its default size instead of a surprising one.
TEST_F(SettingsTest, MainWindowSizeRoundTripsAndRefusesBrokenValues) {
  // With no stored size there is no value, so the window uses its default.
  EXPECT_EQ(settings_.main_window_size(), std::nullopt);
  ASSERT_TRUE(settings_.set_main_window_size({1400, 900, true}));
  EXPECT_EQ(settings_.main_window_size(), (WindowSize{1400, 900, true}));
  // The file holds the width, the height and the third field as 1 or 0, separated by commas.
  EXPECT_NE(config_text().find("1400,900,1"), std::string::npos) << config_text();
  struct Case {
    const char* stored;
    std::optional<WindowSize> expected;
  };
  // Accepted: two or three comma-separated fields with blanks around them, where the third is 0 or
  // 1 and a missing third reads as false. Refused: a single field or another separator, a zero or
  // negative side, a third field other than 0 or 1, a fourth field, a side too large, a number
  // past the int range, and exponent notation.
  const Case cases[] = {
      {"1200,800,0", WindowSize{1200, 800, false}},
      {" 1200 , 800 ", WindowSize{1200, 800, false}},
      {"1200,800,1", WindowSize{1200, 800, true}},
      {"", std::nullopt},
      {"1200", std::nullopt},
      {"1200x800", std::nullopt},
      {"0,800,0", std::nullopt},
      {"-1200,800,0", std::nullopt},
      {"1200,800,2", std::nullopt},
      {"1200,800,0,0", std::nullopt},
      {"99999,800,0", std::nullopt},
      {"12345678901,800", std::nullopt},
      {"1e3,800", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(window_size_from_text(c.stored), c.expected) << c.stored;
}

// Closing panels, the session cookie and other keys share the file without disturbing
// each other.
TEST_F(SettingsTest, WritesKeepTheOtherKeys) {
  // The file starts with one settings key and one key in a second section, so the later writes
  // must keep both.
  write_config("[shezhi]\r\nzatusize=300\r\n[shangpin]\r\nfenlei=女装\r\n");
  ASSERT_TRUE(settings_.close_notice_panel());
  ASSERT_TRUE(settings_.close_property_tip());
  ASSERT_TRUE(settings_.set_market_cookie("a=1; b=2"));
  EXPECT_FALSE(settings_.notice_panel_shown());
  EXPECT_FALSE(settings_.property_tip_shown());
  EXPECT_EQ(settings_.market_cookie(), "a=1; b=2");
  // The limit written before the other writes still reads 300.
  EXPECT_EQ(settings_.number(keys::kSmallPictureLimit), 300);
  EXPECT_EQ(readable(settings_.read_text(kSectionCategory, "fenlei")), readable("女装"));
  // The cookie is not kept under a "cookie" key in the settings section.
  EXPECT_EQ(settings_.read_text(kSectionSettings, "cookie"), "");
}

}  // namespace
}  // namespace tavrilo::app
