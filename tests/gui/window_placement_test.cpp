#include "gui/window_placement.h"

#include "app/application.h"
#include "app/settings.h"
#include "gui/app/settings_window.h"
#include "gui/gui_fixture.h"
#include "gui/main_window.h"
#include "gui/qt_hooks.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QWindow>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tavrilo::gui {
namespace {

TEST(BesidePosition, RightOfTheMainWindowElseLeftElseBelowTheToolbar) {
  const QRect area(0, 0, 1920, 1040);
  const QSize collect(515, 253);
  struct Case {
    QRect main;
    QRect toolbar;
    QRect area;
    QPoint expected;
    bool room = true;  // false: the screen has no room below the toolbar
  };
  const Case cases[] = {
      // Room on the right.
      {{100, 50, 1000, 680}, {100, 80, 1000, 60}, area, {1108, 50}},
      // The main window at the right edge: on its left.
      {{900, 50, 1000, 680}, {900, 80, 1000, 60}, area, {377, 50}},
      // A small screen the main window fills: at the right edge, just below the toolbar,
      // clear of the tray's corner.
      {{0, 0, 1000, 680}, {0, 30, 1000, 60}, {0, 0, 1024, 768}, {509, 98}},
      // A screen barely taller than the toolbar: inside the screen all the same.
      {{0, 0, 1000, 300}, {0, 30, 1000, 60}, {0, 0, 1024, 300}, {509, 47}, false},
      // A main window that reaches below the screen: the top stays on the screen.
      {{100, 900, 400, 300}, {}, area, {508, 787}},
  };
  for (const Case& c : cases) {
    const QPoint at = beside_position(collect, c.main, c.toolbar, c.area);
    EXPECT_EQ(at, c.expected) << c.main.x() << "," << c.main.y();
    const QRect placed(at, collect);
    if (c.room) {
      EXPECT_FALSE(placed.intersects(c.toolbar)) << c.main.x();
    }
    EXPECT_TRUE(c.area.contains(placed)) << c.main.x();
  }
}

TEST(BesidePosition, TheCollectionWindowOpensClearOfTheMainWindowsToolbar) {
  test::ScopedUiHooks hooks;
  test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  app::Application app{folder.path(), &clock, &seller_port()};
  MainWindow window{app};
  QWidget* collect = nullptr;
  window.services().create_collect_window = [&]() -> QWidget* {
    collect = new QWidget(nullptr, Qt::Window);
    collect->setObjectName(QStringLiteral("窗口_采集商品"));
    collect->resize(515, 253);
    return collect;
  };
  window.move(0, 0);
  window.show();
  window.main_window_on_created();
  ASSERT_NE(collect, nullptr);
  const std::unique_ptr<QWidget> owned(collect);
  EXPECT_TRUE(collect->isVisible());
  auto* toolbar = window.findChild<QToolBar*>(QStringLiteral("工具条_顶部"));
  ASSERT_NE(toolbar, nullptr);
  const QRect bar(toolbar->mapToGlobal(QPoint(0, 0)), toolbar->size());
  EXPECT_FALSE(collect->frameGeometry().intersects(bar));
  const QRect area = window.screen()->availableGeometry(), at = collect->frameGeometry();
  EXPECT_TRUE(area.contains(at)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height() << " / " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
}

TEST(RoomBeside, TheMainWindowMovesOverOnlyWhereBothFitSideBySide) {
  const QSize collect(517, 278);
  const QRect area(0, 0, 1600, 1000);
  struct Case {
    const char* name;
    QRect main;
    QRect area;
    std::optional<QPoint> expected;
  };
  const Case cases[] = {
      // Centred by the window manager: no room on either side, both fit side by side.
      {"centred", {299, 147, 1002, 705}, area, QPoint(36, 147)},
      {"room on the right", {0, 100, 1002, 705}, area, std::nullopt},
      {"room on the left", {580, 100, 1002, 705}, area, std::nullopt},
      // Too narrow for both: nothing moves.
      {"narrow screen", {100, 30, 1002, 705}, {0, 0, 1280, 800}, std::nullopt},
      // Exactly as wide as both: the main window would touch the edge and slide out of sight.
      {"no pixel to spare", {100, 30, 1002, 705}, {0, 0, 1527, 900}, std::nullopt},
      {"a screen to the right", {1900, 147, 1002, 705}, {1600, 0, 1600, 1000}, QPoint(1636, 147)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<QPoint> at = room_beside(collect, c.main, c.area);
    EXPECT_EQ(at, c.expected);
    if (at) {
      const QRect moved(*at, c.main.size());
      EXPECT_EQ(beside_position(collect, moved, {}, c.area), QPoint(moved.right() + 9, moved.top()));
    }
  }
}

TEST(FitPosition, AFrameMovesWholeOntoTheAreaAndABigOneKeepsItsTitleBarOnIt) {
  const QRect area(0, 0, 1600, 1000);
  struct Case {
    const char* name;
    QRect frame;
    QPoint expected;
  };
  const Case cases[] = {
      {"inside", {100, 100, 517, 278}, {100, 100}},
      {"title bar above the screen", {1007, -20, 517, 278}, {1007, 0}},
      {"below the bottom after growing", {1007, 740, 517, 296}, {1007, 704}},
      {"past the right edge", {1200, 100, 517, 278}, {1083, 100}},
      {"past the left edge", {-300, 100, 517, 278}, {0, 100}},
      {"taller than the screen", {100, 500, 600, 1200}, {100, 0}},
      {"wider than the screen", {-50, 100, 1700, 300}, {0, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_position(c.frame, area), c.expected) << c.name;
}

// A window shown partly off the screen, or growing past its bottom, comes back whole onto
// it; the main window is left where it is.
TEST(KeepWindowsOnScreen, AWindowOpensAndGrowsWithinTheScreen) {
  QWidget main(nullptr, Qt::Window);
  main.resize(300, 200);
  keep_windows_on_screen(&main);
  const QRect area = main.screen()->availableGeometry();

  QWidget window(nullptr, Qt::Window);
  window.resize(300, 200);
  window.move(area.left() + 50, area.top() - 20);
  window.show();
  ASSERT_TRUE(test::process_until([&] { return window.windowHandle()->isExposed(); }));
  EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().y();

  window.move(area.left() + 50, area.bottom() + 1 - window.frameGeometry().height());
  QCoreApplication::processEvents();
  ASSERT_TRUE(area.contains(window.frameGeometry()));
  window.resize(300, 260);
  QCoreApplication::processEvents();
  EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().bottom() << " > " << area.bottom();
  EXPECT_EQ(window.frameGeometry().left(), area.left() + 50);

  // The main window is where the seller (or edge hiding) put it, off the screen or not.
  main.show();
  main.move(area.left() - 250, area.top() + 10);
  QCoreApplication::processEvents();
  const QPoint off_screen = main.frameGeometry().topLeft();
  ASSERT_LT(off_screen.x(), area.left());
  main.resize(320, 200);
  QCoreApplication::processEvents();
  EXPECT_LT(main.frameGeometry().left(), area.left()) << off_screen.x();
}

class CollectReturnTest : public ::testing::Test {
 protected:
  CollectReturnTest() {
    collect.setObjectName(QStringLiteral("窗口_采集商品"));
    collect.show();
  }
  QWidget collect{nullptr, Qt::Window};
};

TEST_F(CollectReturnTest, AWindowThatHidItShowsItAgainWhenItCloses) {
  {
    QDialog window;
    collect_window_hide_while_open(&window, &collect);
    window.show();
    EXPECT_FALSE(collect.isVisible());
    window.close();
    EXPECT_TRUE(collect.isVisible());
    // Opening the same window again without hiding the collection window changes nothing.
    window.show();
    window.close();
    EXPECT_TRUE(collect.isVisible());
  }
  // A window that goes while open gives it back too.
  auto window = std::make_unique<QDialog>();
  collect_window_hide_while_open(window.get(), &collect);
  window->show();
  EXPECT_FALSE(collect.isVisible());
  window.reset();
  EXPECT_TRUE(collect.isVisible());
}

TEST_F(CollectReturnTest, AHiddenCollectionWindowStaysHidden) {
  collect.hide();
  QDialog window;
  collect_window_hide_while_open(&window, &collect);
  window.show();
  window.close();
  EXPECT_FALSE(collect.isVisible());
}

TEST_F(CollectReturnTest, TheSettingsWindowGivesItBack) {
  test::TempFolder folder;
  app::Settings settings{platform::gbk_name(folder.path())};
  {
    SettingsWindow window(settings, "http://www.maker.example", &collect);
    window.show();
    EXPECT_FALSE(collect.isVisible());
    window.reject();
    EXPECT_TRUE(collect.isVisible());
  }
  EXPECT_TRUE(collect.isVisible());
}

}  // namespace
}  // namespace tavrilo::gui
