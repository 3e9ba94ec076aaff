// The property tab in the 1000-px main window: properties wrap instead of reaching past
// the window's edge, and the page scrolls only downwards.

#include "gui/main_window.h"
#include "gui/qt_hooks.h"

#include "app/application.h"
#include "gui/gui_fixture.h"
#include "gui/items/item_editor.h"
#include "gui/market/property_controls.h"
#include "support/temp_folder.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrilo::gui {
namespace {

class PropertyTabTest : public ::testing::Test {
 protected:
  PropertyTabTest() {
    std::vector<std::string> items(23, "0");
    items[0] = "9.4.6";
    app.version_service().set_remote_config(app::RemoteConfig(items), 946);
    window.embed_item_area();
  }

  test::ScopedUiHooks hooks;
  test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  app::Application app{folder.path(), &clock, &seller_port()};
  MainWindow window{app};
};

TEST_F(PropertyTabTest, PropertiesWrapInTheMainWindowWithoutASidewaysScrollBar) {
  window.show();
  ASSERT_EQ(window.width(), 1000);
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("选择夹_编辑框"));
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentIndex(1);
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("属性" + std::to_string(i) + "|默认,其他|00000,00001");
  PropertyControls& grid = window.item_editor()->property_controls();
  grid.category_property_controls_build(twelve);
  ASSERT_EQ(grid.property_count(), 12);
  test::process_until([] { return false; }, 100);

  auto* scroll = qobject_cast<QScrollArea*>(tabs->widget(1)->findChild<QScrollArea*>());
  ASSERT_NE(scroll, nullptr);
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
  // Every combo box lies inside the visible width of the page; the rows below the first
  // hold the ones that did not fit.
  const int visible = scroll->viewport()->width();
  for (int s = 1; s <= 12; ++s) {
    const QRect at(grid.combo(s)->mapTo(scroll->widget(), QPoint(0, 0)), grid.combo(s)->size());
    EXPECT_LE(at.right(), visible) << s;
    EXPECT_TRUE(grid.combo(s)->isVisible()) << s;
  }
  EXPECT_GT(grid.combo(12)->y(), grid.combo(1)->y());
  // No two properties share a place.
  for (int a = 1; a <= 12; ++a) {
    for (int b = a + 1; b <= 12; ++b) {
      EXPECT_FALSE(grid.combo(a)->geometry().intersects(grid.combo(b)->geometry())) << a << " " << b;
      EXPECT_FALSE(grid.label(a)->geometry().intersects(grid.label(b)->geometry())) << a << " " << b;
    }
  }

  // A wide window keeps the form's five a row.
  window.resize(1400, 680);
  test::process_until([] { return false; }, 100);
  EXPECT_EQ(grid.combo(5)->geometry().topLeft(), QPoint(850, 25));
  EXPECT_EQ(grid.combo(6)->geometry().topLeft(), QPoint(70, 60));
}

TEST_F(PropertyTabTest, TheCredentialsBoxIsCaptionedBrandIntroduction) {
  auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框_资质介绍"));
  ASSERT_NE(box, nullptr);
  window.show();
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("选择夹_编辑框"));
  tabs->setCurrentIndex(1);
  test::process_until([] { return false; }, 50);
  const QLabel* caption = nullptr;
  for (const QLabel* label : box->parentWidget()->findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("品牌介绍")) caption = label;
    EXPECT_NE(label->text(), QStringLiteral("资质介绍:"));
  }
  ASSERT_NE(caption, nullptr);
  // Above the box, in its column.
  EXPECT_EQ(caption->x(), box->x());
  EXPECT_LE(caption->geometry().bottom(), box->y());
}

}  // namespace
}  // namespace tavrilo::gui
