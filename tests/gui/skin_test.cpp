/*
 * Checks that skin_apply sets a style sheet for skin 4 but not skin 5, and that
 * skin_set_window_alpha turns an alpha out of 255 into window opacity, returning 0 for 300 or a
 * null window.
 */
#include "gui/app/skin.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace tavrilo::gui {
namespace {

TEST(Skin, SkinFourStyleSheetAndWindowAlpha) {
  qApp->setStyleSheet({});
  skin_apply(5);
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  skin_apply(4);
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  qApp->setStyleSheet({});

  QWidget window;
  EXPECT_EQ(skin_set_window_alpha(&window, 238), 1);
  // 238 / 255 is about 0.933; the tolerance allows for rounding in the stored opacity.
  EXPECT_NEAR(window.windowOpacity(), 238.0 / 255.0, 0.01);
  EXPECT_EQ(skin_set_window_alpha(&window, 255), 1);
  EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
  EXPECT_EQ(skin_set_window_alpha(&window, 300), 0);
  EXPECT_EQ(skin_set_window_alpha(nullptr, 238), 0);
}

}  // namespace
}  // namespace tavrilo::gui
