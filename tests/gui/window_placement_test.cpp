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
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>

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
      // A small screen the main window fills: at the right edge, below the toolbar.
      {{0, 0, 1000, 680}, {0, 30, 1000, 60}, {0, 0, 1024, 768}, {509, 515}},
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
    SettingsWindow window(settings, settings.read_shell(), "http://www.maker.example", &collect);
    window.show();
    EXPECT_FALSE(collect.isVisible());
    window.reject();
    EXPECT_TRUE(collect.isVisible());
  }
  EXPECT_TRUE(collect.isVisible());
}

}  // namespace
}  // namespace tavrilo::gui
