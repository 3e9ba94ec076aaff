// Minimising the main window without a tray, and bringing it back from the tray.

#include "gui/main_window_fixture.h"

#include "gui/app/tray_icon.h"

namespace tavrilo::gui {
namespace {

TEST_F(MainWindowTest, WithoutATrayMinimisingStaysNormalAndOnTop) {
  app::ShellSettings shell;
  shell.tray_on_minimise = true;
  window.show();
  window.apply_shell_settings(shell);
  ASSERT_FALSE(window.tray()->installed());  // the offscreen platform has no tray
  window.showMinimized();
  window.main_window_on_position_changed();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  window.showNormal();
  window.main_window_on_position_changed();
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(MainWindowTest, TrayClickBringsAHiddenWindowBackAndOffTopAfterwards) {
  window.hide();
  window.tray()->tray_on_mouse(kTrayLeftButtonDown);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace
}  // namespace tavrilo::gui
