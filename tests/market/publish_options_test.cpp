// The publishing options as Config.ini holds them: the least interval, the boxes, and the
// discount option that needs a chosen activity.

#include "market/publish_options.h"

#include "support/temp_folder.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tavrilo::market {
namespace {

class PublishOptionsTest : public ::testing::Test {
 protected:
  tavrilo::test::TempFolder folder;
  IniMarketConfig config{platform::gbk_name(folder.path() / "Config.ini")};
};

TEST_F(PublishOptionsTest, MissingKeysReadAsTheLeastIntervalAndEveryBoxOff) {
  const PublishOptions options = publish_settings_load(config, true);
  EXPECT_EQ(options.publish_interval_seconds, 60);
  EXPECT_FALSE(options.publish_anti_merge || options.list_after_publishing || options.discount_after_publishing ||
               options.done_message || options.republish_failed || options.remove_white_edge);
  EXPECT_EQ(picture_upload_interval(config), 1);
}

TEST_F(PublishOptionsTest, StoredValuesAreReadAndNeverWrittenBack) {
  struct Case {
    const char* interval;
    int loaded;
  };
  for (const Case& c : {Case{"30", 60}, Case{"59", 60}, Case{"60", 60}, Case{"90", 90}, Case{"abc", 60}}) {
    config.write_text("shezhi", "banjiajiange", c.interval);
    EXPECT_EQ(publish_settings_load(config, false).publish_interval_seconds, c.loaded) << c.interval;
    EXPECT_EQ(config.read_text("shezhi", "banjiajiange"), c.interval);
  }
  for (const char* key : {"去白边", "防止合并同款", "自动上架", "自动打折", "发布后提示", "发布失败后自动重发"}) {
    config.write_text("shezhi", key, "1");
  }
  PublishOptions options = publish_settings_load(config, true);
  EXPECT_TRUE(options.remove_white_edge && options.publish_anti_merge && options.list_after_publishing &&
              options.discount_after_publishing && options.done_message && options.republish_failed);
  // Without a chosen discount activity the stored "1" loads as off.
  EXPECT_FALSE(publish_settings_load(config, false).discount_after_publishing);
  config.write_text("shezhi", "自动上架", "2");
  EXPECT_FALSE(publish_settings_load(config, true).list_after_publishing);
  config.write_text("shezhi", "图片上传间隔", "4");
  EXPECT_EQ(picture_upload_interval(config), 4);
  config.write_text("shezhi", "图片上传间隔", "-2");
  EXPECT_EQ(picture_upload_interval(config), 1);
}

// How long a listing no reading has shown yet may be missing from the goods list: half an
// hour unless a number of seconds above 0 is stored (a list may lag minutes behind the
// saves), and never beyond a day, so that the hold it makes ends.
TEST_F(PublishOptionsTest, TheListingLagIsHalfAnHourUnlessSetAndAtMostADay) {
  using std::chrono::seconds;
  EXPECT_EQ(listing_lag(config), seconds(1800));
  struct Case {
    const char* stored;
    seconds loaded;
  };
  for (const Case& c : {Case{"45", seconds(45)}, Case{"0", seconds(1800)}, Case{"-30", seconds(1800)},
                        Case{"abc", seconds(1800)}, Case{"3600", seconds(3600)}, Case{"86400", seconds(86400)},
                        Case{"90000", seconds(86400)}}) {
    config.write_text("shezhi", "新商品显示延迟", c.stored);
    EXPECT_EQ(listing_lag(config), c.loaded) << c.stored;
  }
}

}  // namespace
}  // namespace tavrilo::market
