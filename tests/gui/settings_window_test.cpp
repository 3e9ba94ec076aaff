#include "gui/app/settings_window.h"

#include "gui/gui_fixture.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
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

// 新商品显示延迟: how long publishing waits for a listing the goods list does not show yet.
// The box shows the value in force (half an hour without the key) and takes digits only: a
// letter typed by mistake never enters it, nor Config.ini ("12abc" is 12), and a pasted text
// gives its digits as typing it does. Once the box is left it stores the number typed or
// pasted (nothing when nothing was) and shows the value in force again: a number above 0 as
// it is, at most a day, else half an hour. Its caption stands beside it, both explain it in
// their tips, and a note under it says in the window what the wait is for, what a short one
// costs and what 0 means.
TEST_F(SettingsWindowTest, TheListingLagBoxStoresTheSecondsTypedAndShowsTheValueInForce) {
  SettingsWindow window(settings, "http://www.maker.example");
  window.show();
  auto* box = window.findChild<QLineEdit*>(QStringLiteral("编辑框_新商品显示延迟"));
  auto* caption = window.findChild<QLabel*>(QStringLiteral("标签_新商品显示延迟"));
  auto* note = window.findChild<QLabel*>(QStringLiteral("标签_新商品显示延迟说明"));
  ASSERT_NE(box, nullptr);
  ASSERT_NE(caption, nullptr);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(caption->text(), QStringLiteral("新商品显示延迟"));
  EXPECT_FALSE(box->toolTip().isEmpty());
  EXPECT_LE(std::abs(caption->geometry().center().y() - box->geometry().center().y()), 2);
  EXPECT_LT(caption->geometry().right(), box->geometry().left());
  EXPECT_TRUE(note->isVisible());
  EXPECT_GT(note->geometry().top(), box->geometry().bottom()) << "under the box";
  for (const QString& said : {QStringLiteral("商品列表"), QStringLiteral("太短"), QStringLiteral("再发布一次"),
                              QStringLiteral("填0"), QStringLiteral("1800秒"), QStringLiteral("86400秒")}) {
    EXPECT_TRUE(note->text().contains(said)) << said.toStdString();
  }
  EXPECT_EQ(box->text(), QStringLiteral("1800"));
  EXPECT_EQ(settings.read_text("shezhi", "新商品显示延迟"), "");
  struct Case {
    const char* typed;
    const char* in_box;  // while typing
    const char* stored;
    const char* shown;   // once left
  } cases[] = {
      {"600", "600", "600", "600"},       {"0", "0", "0", "1800"},
      {"90000", "90000", "90000", "86400"}, {"abc", "86400", "90000", "86400"},
      {"12abc", "12", "12", "12"},        {" 45 ", "45", "45", "45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string before = settings.read_text("shezhi", "新商品显示延迟");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::fromLatin1(c.typed));
    EXPECT_EQ(box->text(), QString::fromLatin1(c.in_box));
    EXPECT_EQ(settings.read_text("shezhi", "新商品显示延迟"), before) << "nothing is stored while the seller types";
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(settings.read_text("shezhi", "新商品显示延迟"), c.stored);
    EXPECT_EQ(box->text(), QString::fromLatin1(c.shown));
  }
  // Pasted: over the whole text, and into it at the caret.
  struct Pasted {
    const char* clipboard;
    bool whole;         // over the whole text, else at the caret after the first digit
    const char* shown;  // while in the box
    const char* stored;
  } pastes[] = {
      {"12abc", true, "12", "12"},
      {" 3 600秒", true, "3600", "3600"},
      {"abc", true, "3600", "3600"},
      {"1x0", false, "310600", "310600"},
  };
  for (const Pasted& p : pastes) {
    SCOPED_TRACE(p.clipboard);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(p.clipboard));
    box->setFocus();
    if (p.whole) {
      box->selectAll();
    } else {
      box->deselect();
      box->setCursorPosition(1);
    }
    box->paste();
    EXPECT_EQ(box->text(), QString::fromLatin1(p.shown));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(settings.read_text("shezhi", "新商品显示延迟"), p.stored);
  }
  SettingsWindow again(settings, "http://www.maker.example");
  EXPECT_EQ(again.findChild<QLineEdit*>(QStringLiteral("编辑框_新商品显示延迟"))->text(), QStringLiteral("86400"));
}

TEST_F(SettingsWindowTest, TheCollectionWindowIsHiddenWhenItOpens) {
  QWidget collect;
  collect.show();
  SettingsWindow window(settings, "", &collect);
  EXPECT_FALSE(collect.isVisible());
}

}  // namespace
}  // namespace tavrilo::gui
