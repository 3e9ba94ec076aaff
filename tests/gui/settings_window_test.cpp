#include "gui/app/settings_window.h"

#include "gui/gui_fixture.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace tavrilo::gui {
namespace {

class SettingsWindowTest : public ::testing::Test {
 protected:
  QCheckBox* box(SettingsWindow& window, const char16_t* name) {
    return window.findChild<QCheckBox*>(QString::fromUtf16(name));
  }

  tavrilo::test::ScopedUiHooks hooks;
  tavrilo::test::TempFolder folder;
  app::Settings settings{platform::gbk_name(folder.path())};
};

TEST_F(SettingsWindowTest, EachBoxWritesItsKeyAtTheClickInvertedOnesIncluded) {
  // Without Config.ini: edge hiding on, everything else off.
  const app::ShellSettings in_force = settings.read_shell();
  SettingsWindow window(settings, in_force, "http://www.maker.example");
  EXPECT_EQ(window.objectName(), QStringLiteral("窗口_其他设置"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("其他设置"));

  struct Case {
    const char16_t* box;
    const char* key;
    bool ticked_at_start;
    const char* after_first_click;
    const char* after_second_click;
  } cases[] = {
      {u"选择框_边缘隐藏", "guazaibianyuan", true, "1", "0"},
      {u"选择框_主窗口透明化", "主窗口透明", false, "1", "0"},
      {u"选择框_主窗口不允许右下角", "允许挂右下角", false, "1", "0"},
      {u"选择框_仅下载图片", "仅下载图片", false, "1", "0"},
      {u"选择框_自动导入上次的数据", "自动导入上次备份", false, "1", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    QCheckBox* check = box(window, c.box);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->isChecked(), c.ticked_at_start);
    EXPECT_EQ(settings.read_text("shezhi", c.key), "");
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(settings.read_text("shezhi", c.key), c.after_first_click);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(settings.read_text("shezhi", c.key), c.after_second_click);
  }
}

TEST_F(SettingsWindowTest, OnlyThePictureOnlyModeChangesTheRunningProgram) {
  app::ShellSettings in_force = settings.read_shell();
  std::vector<bool> changes;
  {
    SettingsWindow window(settings, in_force, "http://www.maker.example");
    window.set_only_download_changed([&](bool on) { changes.push_back(on); });
    QTest::mouseClick(box(window, u"选择框_仅下载图片"), Qt::LeftButton);
    QTest::mouseClick(box(window, u"选择框_主窗口透明化"), Qt::LeftButton);
    QMetaObject::invokeMethod(window.findChild<QLabel*>(QStringLiteral("超级链接框1")), "linkActivated",
                              Q_ARG(QString, QStringLiteral("site")));
  }
  EXPECT_EQ(changes, std::vector<bool>{true});
  EXPECT_EQ(hooks.opened, std::vector<std::string>{"http://www.maker.example"});

  // Reopened, the window shows the settings in force, not the ones saved since.
  in_force.only_download_pictures = true;
  SettingsWindow again(settings, in_force, "http://www.maker.example");
  EXPECT_FALSE(box(again, u"选择框_主窗口透明化")->isChecked());
  EXPECT_TRUE(box(again, u"选择框_仅下载图片")->isChecked());
  EXPECT_EQ(settings.read_text("shezhi", "主窗口透明"), "1");
}

TEST_F(SettingsWindowTest, TheCollectionWindowIsHiddenWhenItOpens) {
  QWidget collect;
  collect.show();
  SettingsWindow window(settings, settings.read_shell(), "", &collect);
  EXPECT_FALSE(collect.isVisible());
}

}  // namespace
}  // namespace tavrilo::gui
