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
#include <QTest>
#include <QTimer>
#include <QToolBar>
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
  // hiding on, the pointer read from `pointer`; once 时钟_靠侧边 has seen it mapped.
  void show_with_edge_hiding(QPoint& pointer) {
    window.edge_hiding().pointer_position = [&pointer] { return pointer; };
    window.setMinimumSize(100, 100);
    window.resize(400, 300);
    window.show();
    app::ShellSettings shell;
    shell.edge_hide_on = true;
    window.apply_shell_settings(shell);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edge_ticks(1);
  }
  // Waits until 时钟_靠侧边 has ticked `count` times more.
  void edge_ticks(int count) {
    int ticks = 0;
    const QMetaObject::Connection counting =
        QObject::connect(window.edge_hiding().timer(), &QTimer::timeout, [&ticks] { ++ticks; });
    EXPECT_TRUE(test::process_until([&] { return ticks >= count; }, 5000));
    QObject::disconnect(counting);
  }
  // The seller drags the window by its title bar to `top_left` (in screen pixels) and lets
  // go there: the pointer is over it as it lands.
  void drop_at(QPoint& pointer, QPoint top_left) {
    pointer = top_left + QPoint(window.frameGeometry().width() / 2, 5);
    window.move(top_left);
    EXPECT_TRUE(test::process_until([&] { return window.frameGeometry().topLeft() == top_left; }, 3000));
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
