// The tray icon is a window of its own: it must take the seller's clicks while another
// window of the program is open over the main window (the publishing window, the windows
// the toolbar opens), so that the tray's menu and its 退出 work there too. Clicks go
// through the window system's path (a QWindow), where a modal window blocks the others.

#include "gui/app/tray_icon.h"

#include "app/application.h"
#include "gui/main_window.h"
#include "gui/market/publish_window.h"
#include "gui/qt_hooks.h"
#include "gui_fixture.h"
#include "market/publish_fixture.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace tavrilo::gui {
namespace {

// A top-level button standing for a window: the tray icon's, or the main window.
struct ClickableWindow {
  explicit ClickableWindow(const char* name) : button(QString::fromLatin1(name)) {
    button.resize(120, 40);
    QObject::connect(&button, &QPushButton::clicked, [this] { ++clicks; });
    button.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&button));
  }
  // A click as the window system delivers it.
  void click() { QTest::mouseClick(button.windowHandle(), Qt::LeftButton, {}, button.rect().center()); }
  QPushButton button;
  int clicks = 0;
};

// A window opened modally over its owner (exec) blocks the owner only; one told to block
// the whole program keeps doing so.
TEST(TrayWithOpenWindows, AWindowOpenedOverItsOwnerLeavesTheTrayUsable) {
  ClickableWindow main("main");
  ClickableWindow tray("tray");
  modal_windows_block_only_their_owner(&main.button);
  struct Case {
    const char* name;
    bool told_application_modal;
    int tray_clicks;
  };
  const Case cases[] = {{"opened over its owner", false, 1}, {"told to block the whole program", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main.clicks = tray.clicks = 0;
    QDialog window(&main.button);
    if (c.told_application_modal) window.setWindowModality(Qt::ApplicationModal);
    QTimer::singleShot(0, &window, [&] {
      main.click();
      tray.click();
      window.accept();
    });
    window.exec();
    EXPECT_EQ(main.clicks, 0);
    EXPECT_EQ(tray.clicks, c.tray_clicks);
  }
  // Opened twice, the same window is modal to its owner both times.
  main.clicks = tray.clicks = 0;
  QDialog again(&main.button);
  for (int i = 0; i < 2; ++i) {
    QTimer::singleShot(0, &again, [&] {
      tray.click();
      again.accept();
    });
    again.exec();
  }
  EXPECT_EQ(tray.clicks, 2);
}

class TrayWhilePublishingTest : public market::test::PublishTest {
 protected:
  TrayWhilePublishingTest() {
    session_observer.port = &seller_port();
    choose_category();
    std::vector<std::string> remote(23, "0");
    remote[0] = "9.4.6";
    application.version_service().set_remote_config(app::RemoteConfig(remote), 946);
    main.end_process = [this](int code) { ended.push_back(code); };
    application.item_store().append(items::StoreList::Items,
                                    record_with({{3, "连衣裙"}, {14, cover_address()}, {20, "1002"}}));
    main.services().selected_rows = [] { return std::vector<std::size_t>{0}; };
    PublishWindowServices services{application.item_store(), backend, choice, activities, hosts, clock, random,
                                   wait.function(), {}, {}};
    host = std::make_unique<PublishWindowHost>(std::move(services), &main);
    publish_window_install(main, *host);
    main.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    // As the seller finds it: the start-up step has run (it enables the window when done).
    auto* load_timer = main.findChild<QTimer*>(QStringLiteral("时钟_载入数据"));
    EXPECT_NE(load_timer, nullptr);
    if (load_timer) {
      EXPECT_TRUE(QTest::qWaitFor([load_timer] { return !load_timer->isActive(); }));
    }
  }
  ~TrayWhilePublishingTest() override {
    host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  tavrilo::test::ScopedBoxHooks ui;
  market::DiscountActivities activities;
  const platform::Hosts hosts = market.hosts();
  app::Application application{folder.path() / "home", &clock, &seller_port()};
  MainWindow main{application};
  std::unique_ptr<PublishWindowHost> host;
  std::vector<int> ended;
};

// While the publishing window is open the main window takes no input, and the tray icon's
// window and its menu do: the menu's 退出 stops publishing and ends the program.
TEST_F(TrayWhilePublishingTest, TheTrayStaysUsableAndItsExitEndsTheProgram) {
  ClickableWindow tray("tray");
  auto* publish_button =
      qobject_cast<QToolButton*>(main.toolbar()->widgetForAction(main.toolbar()->findChild<QAction*>(QStringLiteral("发布商品"))));
  ASSERT_NE(publish_button, nullptr);
  int toolbar_clicks = 0;
  QObject::connect(publish_button, &QToolButton::clicked, [&] { ++toolbar_clicks; });
  QTest::mouseClick(publish_button, Qt::LeftButton);
  ASSERT_EQ(toolbar_clicks, 1);
  ASSERT_NE(host->window(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
  // The window takes the seller's input; the main window it blocks does not.
  auto* start = host->window()->findChild<QPushButton*>(QStringLiteral("按钮_开始发布"));
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_TRUE(host->window()->isEnabled());

  main.showNormal();  // as the tray's click brings it back
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {},
                    publish_button->mapTo(&main, publish_button->rect().center()));
  EXPECT_EQ(toolbar_clicks, 1);
  tray.click();
  EXPECT_EQ(tray.clicks, 1);
  QMenu* menu = main.menu(QStringLiteral("托盘菜单"));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isEnabled());
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_TRUE(menu->actions()[1]->isEnabled());

  menu->actions()[1]->trigger();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(host->window(), nullptr);
  EXPECT_EQ(ended, std::vector<int>{0});
  // The main window takes input again once the publishing window is gone.
  EXPECT_TRUE(main.isEnabled());
}

}  // namespace
}  // namespace tavrilo::gui
