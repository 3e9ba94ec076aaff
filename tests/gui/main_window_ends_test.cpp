// The ends of the program from the main window: closing it and the tray's "退出" end the
// process at once, after the windows left the screen and the final backups were written.

#include "gui/main_window_fixture.h"

#include "items/backup.h"
#include "platform/codepage.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/gbk.h"

#include <QEvent>
#include <QMenu>

#include <cstdlib>
#include <filesystem>

namespace tavrilo::gui {
namespace {

namespace fs = std::filesystem;

TEST_F(MainWindowTest, ClosingEndsAtOnceAfterTheFinalBackup) {
  app.item_store().append(items::StoreList::Items, window_record("连衣裙"));
  window.show();
  window.close();
  EXPECT_EQ(ended, std::vector<int>{0});
  EXPECT_TRUE(app.stopping());
  const auto bytes = platform::read_file(app.backups().backup_file_path(items::BackupKind::LastData));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(items::backup_import_lines(*bytes).records, std::vector<std::string>{window_record("连衣裙")});
}

// Closing takes the windows off the screen first; the final backups come after, and hold
// the list whole.
TEST_F(MainWindowTest, ClosingHidesTheWindowsBeforeTheFinalBackups) {
  app.item_store().append(items::StoreList::Items, window_record("连衣裙"));
  const fs::path last = app.backups().backup_file_path(items::BackupKind::LastData);
  struct HideWatch final : QObject {
    const fs::path& last;
    bool hidden = false;
    bool written_before = false;
    explicit HideWatch(const fs::path& file) : last(file) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Hide && !hidden) {
        hidden = true;
        written_before = fs::exists(last);
      }
      return false;
    }
  } watch(last);
  window.show();
  window.installEventFilter(&watch);
  bool visible_at_end = true;
  window.end_process = [&](int code) {
    ended.push_back(code);
    visible_at_end = window.isVisible();
  };
  window.close();
  window.removeEventFilter(&watch);

  EXPECT_EQ(ended, std::vector<int>{0});
  EXPECT_TRUE(watch.hidden);
  EXPECT_FALSE(watch.written_before) << "the final backup was written while the window was still shown";
  EXPECT_FALSE(visible_at_end);
  const auto bytes = platform::read_file(last);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(items::backup_import_lines(*bytes).records, std::vector<std::string>{window_record("连衣裙")});
}

TEST_F(MainWindowTest, TrayExitStopsPublishingAndClosesItsWindowFirst) {
  QWidget publish;
  publish.setObjectName(u"窗口_发布商品"_qs);
  publish.show();
  std::vector<std::string> order;
  window.services().publish_stop = [&] { order.push_back("stop"); };
  window.end_process = [&](int code) { order.push_back("end " + std::to_string(code)); };
  window.menu(u"托盘菜单"_qs)->actions()[1]->trigger();
  EXPECT_EQ(order, (std::vector<std::string>{"stop", "end 0"}));
  EXPECT_FALSE(publish.isVisible());
}

// The process ends at once, running no destructor: the stop line must be in the log file
// when it has ended.
TEST_F(MainWindowTest, TheStopLineReachesTheLogBeforeTheProcessEnds) {
  ASSERT_TRUE(platform::log_file_open(folder.path()));
  platform::log_line("程序启动");
  EXPECT_EXIT(program_end(0), ::testing::ExitedWithCode(0), "");
  platform::log_file_close();
  const std::string written =
      platform::read_file(folder.path() / std::string(platform::kLogFolderName) / std::string(platform::kLogFileName))
          .value_or("");
  EXPECT_TRUE(written.ends_with(platform::gbk_to_utf8("程序退出") + "\n")) << written;
}

}  // namespace
}  // namespace tavrilo::gui
