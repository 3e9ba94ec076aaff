#include "gui/app/startup.h"

#include "../app/zip_fixture.h"
#include "app/startup_values.h"
#include "fakes/fake_maker_service.h"
#include "fakes/fake_server.h"
#include "fakes/test_certificates.h"
#include "gui/app/single_instance.h"
#include "gui/app/update_window.h"
#include "gui/gui_fixture.h"
#include "gui/main_window.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/stopped_lock_holder.h"
#include "support/temp_folder.h"
#include "app/application.h"
#include "items/backup.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_lock.h"
#include "platform/log_file.h"
#include "platform/program_folder.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace tavrilo::gui {
namespace {

namespace fs = std::filesystem;

// The whole start against the fake maker service over HTTPS, its certificate trusted
// through the hosts file's CA entry.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    maker.attach(server);
    items = maker.default_version_items(server.url("/"));
    maker.set_version_items(items);
    std::ofstream(folder.path() / "hosts.txt")
        << "maker.service = 127.0.0.1:" << server.port() << "\n"
        << "ca-file = " << certificates.ca_file().string() << "\n";
    fs::create_directories(desktop);
  }

  StartupOptions options() {
    StartupOptions o;
    o.program_folder = folder.path();
    o.desktop_folder = desktop;
    o.executable = "/opt/tavrilo/tavrilo";
    o.instance_folder = QString::fromStdString((folder.path() / "run").string());
    o.instance_name = QStringLiteral("tavrilo-startup-test");
    return o;
  }

  test::ScopedUiHooks hooks;
  fakes::TestCertificates certificates;
  fakes::FakeMakerService maker;
  fakes::FakeServer server{certificates};
  test::TempFolder folder;
  fs::path desktop = folder.path() / "desktop";
  std::vector<std::string> items;
};

TEST_F(StartupTest, ReachesTheMainWindowTitledWithTheAnnouncedVersion) {
  ASSERT_TRUE(certificates.ok());
  items[17] = "1";  // single instance enforced: this start holds it and marks its window
  maker.set_version_items(items);
  maker.set_notice("kefu", "", "客服 QQ 10000");
  {
    Startup startup(options());
    ASSERT_TRUE(startup.startup_run());
    MainWindow* window = startup.main_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"TavriloV9.4.6  官方网站：www.tavrilo.invalid"_qs);
    EXPECT_EQ(hooks.boxes.count(), 0u);
    // The program's requests, most of them made on the GUI thread, keep the windows alive
    // and show their messages over them.
    EXPECT_EQ(startup.application().request_services().seller, &seller_port());
    EXPECT_TRUE(startup.single_instance()->holds_lock());
    EXPECT_TRUE(startup.single_instance()->marked());
    window->run_load_step();
    EXPECT_EQ(test::readable(to_gbk(window->status_part(1)->text())), test::readable("客服 QQ 10000"));
    const auto paths = [&] {
      std::vector<std::string> seen;
      for (const auto& request : server.requests()) seen.push_back(request.path);
      return seen;
    }();
    EXPECT_EQ(paths.front(), "/zqvapp/banben.php");
  }
  // The shortcut worker is joined by the end of the start's objects.
  EXPECT_TRUE(fs::exists(desktop / "Tavrilo.desktop"));
}

// A copy started while the first one writes its final backups (one copy allowed) says it
// waits, waits until they are written, and then starts: the first copy has let go of the
// single-instance lock, and the list it wrote is the one this start finds.
TEST_F(StartupTest, AStartDuringTheFinalBackupsOfAnotherCopyWaitsForThem) {
  ASSERT_TRUE(certificates.ok());
  items[17] = "1";
  maker.set_version_items(items);
  auto first = std::make_unique<Startup>(options());
  ASSERT_TRUE(first->startup_run());
  first->application().item_store().append(items::StoreList::Items, test::titled_record("最后一次编辑"));
  first->application().prepare_immediate_exit();
  EXPECT_FALSE(first->single_instance()->holds_lock());
  EXPECT_TRUE(app::Application::final_backups_running(folder.path()));
  // The first copy's process ends: the system gives its lock back.
  first.reset();
  EXPECT_FALSE(app::Application::final_backups_running(folder.path()));

  // Another copy in the middle of its final backups.
  std::optional<platform::FileLock> writing = platform::FileLock::try_take(
      app::Application::final_backups_lock_path(folder.path()), platform::FileLock::Mode::exclusive);
  ASSERT_TRUE(writing);
  bool notice_shown = false;
  QTimer::singleShot(100, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() == QStringLiteral("窗口_等待保存") && window->isVisible()) notice_shown = true;
    }
    writing.reset();
  });
  Startup second(options());
  ASSERT_TRUE(second.startup_run());
  EXPECT_TRUE(notice_shown);
  EXPECT_FALSE(writing);
  EXPECT_TRUE(second.single_instance()->holds_lock());
  EXPECT_EQ(hooks.boxes.count(), 0u) << "no 您已打开了此程序";
  const std::optional<std::filesystem::path> last = second.application().backups().last_data_backup_path();
  ASSERT_TRUE(last);
  const auto bytes = platform::read_file(*last);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(items::backup_import_lines(*bytes).records, std::vector<std::string>{test::titled_record("最后一次编辑")});
}

// A copy stopped in its final backups (a debugger, a suspended session) holds their lock
// for as long as it stays stopped. The waiting start names it after a moment, and the
// seller's 退出 or closing the window ends this start without opening the program: nothing
// of the folder is read or written while the other copy's backups may still be written.
TEST_F(StartupTest, TheSellerEndsAStartWaitingForAStoppedCopysFinalBackups) {
  enum class GiveUp { quit_button, window_closed };
  for (const GiveUp way : {GiveUp::quit_button, GiveUp::window_closed}) {
    SCOPED_TRACE(way == GiveUp::quit_button ? "按钮_退出" : "the window closed");
    const fs::path lock = app::Application::final_backups_lock_path(folder.path());
    test::StoppedLockHolder writing(lock);
    ASSERT_TRUE(writing.holding());
    ASSERT_TRUE(platform::log_file_open(folder.path()));
    platform::ManualClock clock;
    StartupOptions waiting = options();
    waiting.clock = &clock;
    const std::string named = platform::lock_holder_text(writing.pid());

    QString before;
    QString after;
    int phase = 0;
    int ticks = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* notice = nullptr;
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("窗口_等待保存") && window->isVisible()) notice = window;
      }
      if (notice == nullptr) return;
      auto* text = notice->findChild<QLabel*>(QStringLiteral("标签_等待保存"));
      if (phase == 0) {
        before = text->text();
        clock.advance(std::chrono::seconds(2));
        phase = 1;
        return;
      }
      // Not a time limit on the program: it keeps a broken build from waiting for ever.
      if (!text->text().contains(from_gbk(named)) && ++ticks < 1000) return;
      after = text->text();
      driver.stop();
      if (way == GiveUp::quit_button) {
        QTest::mouseClick(notice->findChild<QPushButton*>(QStringLiteral("按钮_退出")), Qt::LeftButton);
      } else {
        notice->close();
      }
    });
    driver.start(5);
    Startup second(waiting);
    EXPECT_FALSE(second.startup_run());
    EXPECT_EQ(second.exit_code(), 0);
    EXPECT_EQ(second.main_window(), nullptr);
    EXPECT_EQ(second.single_instance(), nullptr);
    EXPECT_TRUE(writing.holding()) << "the other copy was never waited out";
    platform::log_file_close();

    EXPECT_FALSE(before.contains(QStringLiteral("进程"))) << test::readable(to_gbk(before));
    EXPECT_TRUE(after.contains(from_gbk(named))) << test::readable(to_gbk(after));
    const std::string log =
        platform::read_file(folder.path() / std::string(platform::kLogFolderName) / std::string(platform::kLogFileName))
            .value_or("");
    EXPECT_NE(log.find(platform::gbk_to_utf8("未等" + named + "保存完毕，本次启动结束")), std::string::npos) << log;
    // The start wrote nothing of the folder but its log.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder.path())) entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> expected{"desktop", "hosts.txt", lock.filename().string(),
                                      std::string(platform::kLogFolderName)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
    fs::remove_all(folder.path() / std::string(platform::kLogFolderName));
  }
}

// The maker marks line breaks in a notice with "/换行": the start-up notice shows them as
// line breaks, as the notice window does.
TEST_F(StartupTest, TheStartUpNoticeShowsItsLineBreaks) {
  ASSERT_TRUE(certificates.ok());
  items[7] = "1";  // fetch the start-up notice
  maker.set_version_items(items);
  maker.set_notice(std::string(app::kProductId), "", "今晚十点维护/换行期间请勿发布/换行谢谢");
  Startup startup(options());
  ASSERT_TRUE(startup.startup_run());
  const std::vector<platform::MessageBoxRequest> asked = hooks.boxes.asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(test::readable(asked[0].text), test::readable("有通知！请查收"));
  EXPECT_EQ(test::readable(asked[1].title), test::readable("收到系统消息"));
  EXPECT_EQ(test::readable(asked[1].text), test::readable("今晚十点维护\r\n期间请勿发布\r\n谢谢"));
}

TEST_F(StartupTest, VersionReplyOfTwentyOneItemsEndsWithItsMessage) {
  items.resize(21);
  maker.set_version_items(items);
  Startup startup(options());
  EXPECT_FALSE(startup.startup_run());
  EXPECT_EQ(startup.exit_code(), 0);
  EXPECT_EQ(startup.main_window(), nullptr);
  ASSERT_EQ(hooks.boxes.count(), 1u);
  EXPECT_EQ(test::readable(hooks.boxes.asked()[0].text),
            test::readable("软件初始化失败！请检查电脑是否已联网，如网络正常请重新打开软件！"));
  EXPECT_EQ(hooks.opened, std::vector<std::string>{"http://www.tavrilo.invalid"});
}

TEST_F(StartupTest, NewerVersionDownloadsUnpacksAndStartsTheUpdateProgram) {
  items[0] = "9.4.7";
  items[1] = "947";
  maker.set_version_items(items);
  maker.set_update_package("m_update947.zip",
                           test::make_zip({{"tavrilo-update", test::kMarkingUpdateScript}, {"lib/x.so", "x"}},
                                          folder.path() / "s.zip"));
  Startup startup(options());
  int progress_seen = 0;
  startup.run_updater = [&](UpdateWindow& window) {
    EXPECT_EQ(window.objectName(), u"窗口_软件升级"_qs);
    auto* bar = window.findChild<QProgressBar*>(u"进度条1"_qs);
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { progress_seen = value; });
    window.exec();
  };
  EXPECT_FALSE(startup.startup_run());
  EXPECT_EQ(startup.main_window(), nullptr);
  EXPECT_EQ(progress_seen, 100);
  EXPECT_TRUE(fs::exists(folder.path() / "m_update" / "lib" / "x.so"));
  EXPECT_FALSE(fs::exists(folder.path() / "m_update947.zip"));
  EXPECT_TRUE(test::process_until([&] { return fs::exists(folder.path() / "update-started"); }));
}

TEST_F(StartupTest, MaliciousPackageIsReportedAndTheDownloadPageShown) {
  items[0] = "9.4.7";
  items[1] = "947";
  maker.set_version_items(items);
  maker.set_update_package("m_update947.zip",
                           test::make_zip({{"tavrilo-update", test::kMarkingUpdateScript}, {"../../escaped", "x"}},
                                          folder.path() / "s.zip"));
  Startup startup(options());
  std::vector<std::string> pages;
  startup.run_updater = [&](UpdateWindow& window) {
    window.show_download_page = [&](const std::string& address) {
      pages.push_back(address);
      window.close();
    };
    window.exec();
    EXPECT_FALSE(window.update_started());
  };
  EXPECT_FALSE(startup.startup_run());
  ASSERT_EQ(hooks.boxes.count(), 1u);
  EXPECT_EQ(test::readable(hooks.boxes.asked()[0].text), test::readable(app::kUpdatePackageDamaged));
  EXPECT_EQ(pages, std::vector<std::string>{server.url("/") + "zqvapp/xiazai/tavriloV9.4.7.zip"});
  EXPECT_FALSE(fs::exists(folder.path() / "update-started"));
  EXPECT_FALSE(fs::exists(folder.path().parent_path() / "escaped"));
}

TEST_F(StartupTest, APackageThatDidNotComeSaysWhyBeforeTheDownloadPage) {
  items[0] = "9.4.7";
  items[1] = "947";  // the service has no package of that name
  maker.set_version_items(items);
  Startup startup(options());
  std::vector<QString> captions;
  startup.run_updater = [&](UpdateWindow& window) {
    window.show_download_page = [&](const std::string&) {
      captions.push_back(window.findChild<QLabel*>(u"标签1"_qs)->text());
      window.close();
    };
    window.exec();
  };
  EXPECT_FALSE(startup.startup_run());
  EXPECT_EQ(captions, std::vector<QString>{u"升级包下载失败（HTTP 404）"_qs});
  EXPECT_EQ(hooks.boxes.count(), 0u);
}

TEST(DownloadPageWindow, ShowsTheFullVersionsAddressAndTheSupportLine) {
  DownloadPageWindow page("https://m.example/zqvapp/xiazai/tavriloV9.4.7.zip", "客服 QQ 1", nullptr);
  EXPECT_EQ(page.objectName(), u"窗口_最新版下载"_qs);
  EXPECT_EQ(page.windowTitle(), u"最新版下载网址"_qs);
  EXPECT_EQ(page.findChild<QLineEdit*>(u"编辑框_新版下载网址"_qs)->text(),
            u"https://m.example/zqvapp/xiazai/tavriloV9.4.7.zip"_qs);
  EXPECT_EQ(page.findChild<QLabel*>(u"标签2"_qs)->text(), u"客服 QQ 1"_qs);
}

}  // namespace
}  // namespace tavrilo::gui
