#include "gui/app/settings_window.h"

#include "gui/gui_fixture.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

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
  SettingsWindow window(settings, "http://www.maker.example");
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
  std::vector<bool> changes;
  {
    SettingsWindow window(settings, "http://www.maker.example");
    window.set_only_download_changed([&](bool on) { changes.push_back(on); });
    QTest::mouseClick(box(window, u"选择框_仅下载图片"), Qt::LeftButton);
    QTest::mouseClick(box(window, u"选择框_主窗口透明化"), Qt::LeftButton);
    QMetaObject::invokeMethod(window.findChild<QLabel*>(QStringLiteral("超级链接框1")), "linkActivated",
                              Q_ARG(QString, QStringLiteral("site")));
  }
  EXPECT_EQ(changes, std::vector<bool>{true});
  EXPECT_EQ(hooks.opened, std::vector<std::string>{"http://www.maker.example"});
}

// Reopened in the same run, the window shows what was saved, also the settings that act
// only from the next start, and says beside each of those that it does.
TEST_F(SettingsWindowTest, ReopenedItShowsTheSavedSettingsAndWhichActFromTheNextStart) {
  struct Case {
    const char16_t* box;
    bool ticked_at_first;
    bool acts_at_next_start;
  } cases[] = {
      {u"选择框_边缘隐藏", true, true},           {u"选择框_主窗口透明化", false, true},
      {u"选择框_主窗口不允许右下角", false, true}, {u"选择框_仅下载图片", false, false},
      {u"选择框_自动导入上次的数据", false, true},
  };
  {
    SettingsWindow window(settings, "http://www.maker.example");
    for (const auto& c : cases) QTest::mouseClick(box(window, c.box), Qt::LeftButton);
  }
  SettingsWindow again(settings, "http://www.maker.example");
  again.show();
  for (const auto& c : cases) {
    const QString name = QString::fromUtf16(c.box);
    SCOPED_TRACE(name.toStdString());
    QCheckBox* check = box(again, c.box);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->isChecked(), !c.ticked_at_first);
    auto* note = again.findChild<QLabel*>(QStringLiteral("标签_下次启动生效_") + name.section(u'_', 1));
    ASSERT_EQ(note != nullptr, c.acts_at_next_start);
    if (note == nullptr) continue;
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("下次"))) << note->text().toStdString();
    // Beside its box, on its line.
    EXPECT_LE(std::abs(note->geometry().center().y() - check->geometry().center().y()), 2);
    EXPECT_GT(note->geometry().left(), check->geometry().left());
  }
}

TEST_F(SettingsWindowTest, TheCollectionWindowIsHiddenWhenItOpens) {
  QWidget collect;
  collect.show();
  SettingsWindow window(settings, "", &collect);
  EXPECT_FALSE(collect.isVisible());
}

}  // namespace
}  // namespace tavrilo::gui
