// The window tests share one QApplication on the offscreen platform.

#include "gui/browser_setup.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  tavrilo::gui::browser_environment_prepare();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
