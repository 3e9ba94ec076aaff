#include "gui/main_window.h"

#include "support/temp_folder.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace tavrilo::gui {
namespace {

TEST(MainWindow, OpensTitledTavrilo) {
  int argc = 1;
  char name[] = "gui_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  test::TempFolder folder;
  MainWindow window(folder.path());
  window.show();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavrilo"));
  EXPECT_EQ(window.objectName(), QStringLiteral("窗口_主界面"));
}

}  // namespace
}  // namespace tavrilo::gui
