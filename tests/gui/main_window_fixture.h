#pragma once
// The main window of the window tests: made on an application of its own in a temporary
// program folder, with a remote configuration, message boxes answered and recorded, and
// the end of the process recorded instead of made.

#include "gui/main_window.h"

#include "app/application.h"
#include "gui/gui_fixture.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "platform/clock.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <QLabel>
#include <QPoint>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tavrilo::gui {

inline std::string window_record(const std::string& title) { return tavrilo::test::titled_record(title); }

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    std::vector<std::string> items(23, "0");
    items[0] = "9.4.6";
    app.version_service().set_remote_config(app::RemoteConfig(items), 946);
    program_end = window.end_process;
    window.end_process = [this](int code) { ended.push_back(code); };
  }

  QAction* action(const QString& caption) { return window.toolbar()->findChild<QAction*>(caption); }
  std::vector<std::string> records() { return app.item_store().items().to_vector(); }
  std::string hint() { return to_gbk(window.findChild<QLabel*>(QStringLiteral("标签_小提示"))->text()); }

  // A small window (it touches one edge at a time on the offscreen screen) shown with edge
  // hiding on, the pointer read from `pointer`.
  void show_with_edge_hiding(QPoint& pointer) {
    window.pointer_position = [&pointer] { return pointer; };
    window.setMinimumSize(100, 100);
    window.resize(400, 300);
    window.show();
    app::ShellSettings shell;
    shell.edge_hide_on = true;
    window.apply_shell_settings(shell);
  }

  tavrilo::test::ScopedUiHooks hooks;
  tavrilo::test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  app::Application app{folder.path(), &clock, &seller_port()};
  MainWindow window{app};
  std::function<void(int)> program_end;  // the window's own: ends the process at once
  std::vector<int> ended;
};

}  // namespace tavrilo::gui
