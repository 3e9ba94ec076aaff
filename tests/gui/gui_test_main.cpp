// The window tests share one QApplication on the offscreen platform.

#include "gui/market/browser_login_window.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // The browser window's tests start Qt WebEngine, which reads its settings first.
  tavrilo::gui::prepare_web_engine_environment();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
