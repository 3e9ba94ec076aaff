// The size and maximised state of the main window kept for the next start.

#include "gui/main_window_fixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace tavrilo::gui {
namespace {

// The size and maximised state the seller gave the window come back at the next start; a
// size kept on a larger screen opens no larger than this one.
TEST_F(MainWindowTest, TheSizeTheSellerGaveTheWindowIsKeptForTheNextStart) {
  auto* timer = window.findChild<QTimer*>(u"时钟_保存窗口大小"_qs);
  ASSERT_NE(timer, nullptr);
  const auto kept = [&] {
    // The seller has let go of the frame: no waiting for the timer's own time.
    timer->start(0);
    return test::process_until([&] { return !timer->isActive(); });
  };
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(app.settings().main_window_size(), std::nullopt);
  window.resize(700, 500);
  ASSERT_TRUE(test::process_until([&] { return timer->isActive(); }));
  ASSERT_TRUE(kept());
  EXPECT_EQ(app.settings().main_window_size(), (app::WindowSize{700, 500, false}));
  {
    MainWindow next(app);
    EXPECT_EQ(next.size(), QSize(700, 500));
    EXPECT_FALSE(next.windowState().testFlag(Qt::WindowMaximized));
  }

  window.showMaximized();
  ASSERT_TRUE(test::process_until([&] { return timer->isActive(); }));
  ASSERT_TRUE(kept());
  EXPECT_EQ(app.settings().main_window_size(), (app::WindowSize{700, 500, true}));
  {
    MainWindow next(app);
    EXPECT_TRUE(next.windowState().testFlag(Qt::WindowMaximized));
  }

  ASSERT_TRUE(app.settings().set_main_window_size({20000, 15000, false}));
  MainWindow next(app);
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
  EXPECT_LE(next.width(), room.width());
  EXPECT_LE(next.height(), room.height());
}

}  // namespace
}  // namespace tavrilo::gui
