// Every window of the program, opened with sample content in the program's skin and font,
// shows every caption whole: each button, check box, radio button, label, group title, tab
// and combo box entry fits its control, lies inside its window and is covered by nothing.
// A failure lists every caption that cannot be read. When TAVRILO_SCREENSHOT_DIR names a
// folder, a picture of each window is left there for a person to look at.

#include "app/application.h"
#include "app/version_service.h"
#include "platform/ui_hooks.h"
#include "caption_check.h"
#include "gui/app/notice_window.h"
#include "gui/app/settings_window.h"
#include "gui/app/update_window.h"
#include "gui/collect/collect_window.h"
#include "gui/collect/source_login_window.h"
#include "gui/items/batch_edit_window.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_view.h"
#include "gui/main_window.h"
#include "gui/market/backend_login_window.h"
#include "gui/market/discount_window.h"
#include "gui/market/duplicates_window.h"
#include "gui/market/login_verify_window.h"
#include "gui/market/login_window.h"
#include "gui/market/property_controls.h"
#include "gui/market/publish_window.h"
#include "gui/market/shop_items_window.h"
#include "gui/market/shop_windows.h"
#include "gui/market/timed_listing_window.h"
#include "gui/picture/autofix_window.h"
#include "gui/picture/picture_group_window.h"
#include "gui/picture/picture_windows.h"
#include "gui/market/shop_window_common.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "items/backup.h"
#include "editor_fixture.h"
#include "gui_fixture.h"
#include "items/item_record.h"
#include "login_gui_fixture.h"
#include "sample_main_window.h"
#include "market/market_client.h"
#include "support/temp_folder.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gmock/gmock.h>

#include <functional>
#include <memory>

namespace tavrilo::gui {
namespace {

using test::caption_faults_on_every_page;

// One fault a line, readable.
std::string listed(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& fault : faults) text += "\n  " + fault;
  return text;
}

// Written beside the checks when a person asked for pictures.
void picture_of(QWidget& window, const QString& name) {
  const QString folder = qEnvironmentVariable("TAVRILO_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  QCoreApplication::processEvents();
  window.grab().save(QDir(folder).filePath(QStringLiteral("captions_") + name + QStringLiteral(".png")), "PNG");
}

// Shows the window, lists the captions it cannot show whole, and leaves a picture of it.
std::vector<std::string> faults_of(QWidget& window, const QString& picture_name) {
  window.show();
  QCoreApplication::processEvents();
  std::vector<std::string> faults = caption_faults_on_every_page(window);
  picture_of(window, picture_name);
  return faults;
}

// The windows that the program's own main window and application open.
class ProgramWindowsTest : public ::testing::Test {
 protected:
  ProgramWindowsTest() {
    test::sample_main_window_show(app, window);
    // The properties of a category, as a schema load builds them.
    window.item_editor()->property_controls().category_property_controls_build(
        {"面料|棉,麻,涤纶|101,102,103", "风格|韩版,简约,街头|201,202,203", "重量|0|00000",
         "图案|纯色,条纹,格子|401,402,403", "袖长|短袖,长袖|501,502", "领型|圆领,V领|601,602"});
  }
  ~ProgramWindowsTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  tavrilo::test::ScopedUiHooks hooks;
  test::ScopedProgramSkin skin;
  tavrilo::test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  app::Application app{folder.path(), &clock, &seller_port()};
  MainWindow window{app};
};

TEST_F(ProgramWindowsTest, EveryCaptionOfTheMainWindowAndItsWindowsShowsWhole) {
  ASSERT_TRUE(test::chinese_font_installed()) << "no font for Chinese: install fonts-wqy-microhei";
  std::vector<std::string> faults = faults_of(window, QStringLiteral("main_window"));
  const auto add = [&faults](std::vector<std::string> more) { faults.insert(faults.end(), more.begin(), more.end()); };

  {
    SettingsWindow settings(app.settings(), app.maker_site_address(), nullptr, &window);
    add(faults_of(settings, QStringLiteral("settings_window")));
  }
  {
    CollectWindowServices services(app);
    services.main_window = [this]() -> QWidget* { return &window; };
    CollectWindow collect(std::move(services));
    add(faults_of(collect, QStringLiteral("collect_window")));
  }
  {
    SourceLoginWindow login(source_login_page(0, app.hosts()), app.cookies(), app.clock());
    add(faults_of(login, QStringLiteral("source_login_window")));
  }
  {
    auto batch = batch_edit_window_attach(window);
    for (int kind = 0; kind <= 6; ++kind) {
      batch->open(kind);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      add(faults_of(*batch->window(), QStringLiteral("batch_edit_window_%1").arg(kind)));
    }
  }
  {
    NoticeWindow notice("亲，新版本已经发布，请及时更新。", "0", clock, &window);
    add(faults_of(notice, QStringLiteral("notice_window")));
  }
  {
    // A newer version without a package to download: the window stays and points to the
    // download page.
    UpdateWindowServices services;
    std::vector<std::string> remote(23, "0");
    remote[0] = "9.9.9";
    services.remote_config = app::RemoteConfig(remote);
    services.own_version = 946;
    services.support_contact = "客服QQ：10001";
    UpdateWindow update(std::move(services));
    update.show_download_page = [](const std::string&) {};
    add(faults_of(update, QStringLiteral("update_window")));
    DownloadPageWindow page("http://www.example.com/download/setup.zip", "客服QQ：10001", &update);
    add(faults_of(page, QStringLiteral("download_page_window")));
  }
  {
    PictureWindows& pictures = *window.picture_windows();
    pictures.open_group_window();
    add(faults_of(*pictures.group_window(), QStringLiteral("picture_group_window")));
    pictures.group_window()->close();
    AutofixWindow autofix(pictures, &window);
    add(faults_of(autofix, QStringLiteral("autofix_window")));
  }
  {
    market::MarketClient& market = *window.market();
    PublishWindowServices services{app.item_store(), market.backend(), market.choice(), market.discounts(),
                                   app.hosts(),      app.clock(),      app.random(),    market::publish_sleep_wait(),
                                   {},               {}};
    PublishWindow publish(std::move(services), false, nullptr);
    add(faults_of(publish, QStringLiteral("publish_window")));
  }
  {
    ShopWindows shop(window);
    ShopItemsWindow items(shop.services(), &window);
    add(faults_of(items, QStringLiteral("shop_items_window")));
    DiscountWindow discount(shop.services(), &window);
    add(faults_of(discount, QStringLiteral("batch_discount_window")));
    DuplicatesWindow duplicates(shop.services(), &window);
    add(faults_of(duplicates, QStringLiteral("duplicates_window")));
    TimedListingWindow timed(shop.services().support_contact, &window);
    add(faults_of(timed, QStringLiteral("timed_listing_window")));
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " captions cannot be read whole:" << listed(faults);
}

// 导入数据's dialog 通用对话框1 as the seller opens it from the list's menu, with the day's
// backups listed: each name, time and count whole, without scrolling sideways.
TEST_F(ProgramWindowsTest, TheImportDialogShowsItsColumnsWhole) {
  ASSERT_TRUE(test::chinese_font_installed()) << "no font for Chinese: install fonts-wqy-microhei";
  ASSERT_EQ(app.backups().backup_write(items::BackupKind::LastData), items::BackupOutcome::Written);
  ASSERT_EQ(app.backups().backup_write(items::BackupKind::WholeDay), items::BackupOutcome::Written);
  std::vector<std::string> faults;
  bool seen = false;
  auto* timer = new QTimer(&window);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    auto* list = modal->findChild<QTreeWidget*>();
    // Once every count has arrived.
    for (int row = 0; list != nullptr && row < list->topLevelItemCount(); ++row) {
      if (list->topLevelItem(row)->text(list->columnCount() - 1).isEmpty()) return;
    }
    timer->stop();
    timer->deleteLater();
    seen = modal->objectName() == QStringLiteral("通用对话框1");
    if (seen) faults = faults_of(*modal, QStringLiteral("import_dialog"));
    modal->close();
  });
  timer->start();
  QAction* import = window.item_editor()->list_view().menu()->findChild<QAction*>(QStringLiteral("导入数据"));
  ASSERT_NE(import, nullptr);
  import->trigger();
  ASSERT_TRUE(seen);
  EXPECT_TRUE(faults.empty()) << faults.size() << " captions cannot be read whole:" << listed(faults);
}

// How many colours the pixels of `area` of `picture` have: one for an empty box.
int colours_in(const QImage& picture, const QRect& area) {
  QSet<QRgb> seen;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) seen.insert(picture.pixel(x, y));
  }
  return static_cast<int>(seen.size());
}

TEST_F(ProgramWindowsTest, AnOpenChoiceShowsItsCurrentEntry) {
  // The batch edit's operator, as the seller opens it to choose another one.
  auto batch = batch_edit_window_attach(window);
  batch->open(items::kBatchPrice);
  auto* choice = batch->window()->findChild<QComboBox*>(QStringLiteral("组合框_加减"));
  ASSERT_NE(choice, nullptr);
  choice->showPopup();
  QAbstractItemView* list = choice->view();
  ASSERT_TRUE(tavrilo::test::process_until([&] { return list->isVisible(); }));
  QCoreApplication::processEvents();
  const QImage shown = list->viewport()->grab().toImage();
  for (int row = 0; row < choice->count(); ++row) {
    const QRect entry = list->visualRect(list->model()->index(row, 0)).intersected(shown.rect());
    EXPECT_GT(colours_in(shown, entry), 2) << "entry " << row << " (" << choice->itemText(row).toStdString()
                                           << ") shows as an empty box";
  }
  choice->hidePopup();
}

TEST_F(ProgramWindowsTest, TheShopItemsLogShowsItsLastFiveLines) {
  ShopWindows shop(window);
  ShopItemsWindow items(shop.services(), &window);
  items.show();
  auto* log = items.findChild<QPlainTextEdit*>(QStringLiteral("编辑框_批量管理商品显示"));
  ASSERT_NE(log, nullptr);
  // A load of five pages reports each page as it starts.
  for (int page = 1; page <= 5; ++page) shop_log_append(log, "正在加载第" + std::to_string(page) + "页商品，请等待...");
  QCoreApplication::processEvents();
  EXPECT_EQ(log->verticalScrollBar()->value(), 0) << "the first of the five lines is out of sight";
}

// The colour and size picker in an editor as wide as the main window.
class PickerFitTest : public test::EditorTest {
 protected:
  test::ScopedProgramSkin skin;
};

TEST_F(PickerFitTest, ThePickerFitsBesideTheBoxesAtTheMainWindowsWidth) {
  ASSERT_EQ(host.width(), 1000);
  host.show();
  log_in();
  choose_category(0);
  QTest::mouseClick(find<QPushButton>(u"按钮_选择商品颜色"), Qt::LeftButton);
  ASSERT_TRUE(find<QWidget>(u"画板_选择颜色和尺码")->isVisible());
  QCoreApplication::processEvents();
  auto* page = find<QWidget>(u"画板_选择颜色和尺码")->parentWidget();
  QScrollArea* scroll = nullptr;
  for (QWidget* up = page; up != nullptr && scroll == nullptr; up = up->parentWidget()) {
    scroll = qobject_cast<QScrollArea*>(up);
  }
  ASSERT_NE(scroll, nullptr);
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "the edit page scrolls sideways";
  const std::vector<std::string> faults = test::caption_faults(host);
  EXPECT_TRUE(faults.empty()) << faults.size() << " captions cannot be read whole:" << listed(faults);
  picture_of(host, QStringLiteral("editor_with_picker"));
}

TEST(MessageBoxTitle, AShortNoticeKeepsItsWholeTitle) {
  test::ScopedProgramSkin skin;
  const auto box = message_box_make(
      {std::string(app::kStartupNoticeMessage), std::string(app::kStartupNoticeTitle), 64}, nullptr);
  box->show();
  QCoreApplication::processEvents();
  // A title bar shows the title in bold, beside the window's icon and three buttons of
  // about 24 pixels each.
  QFont bold = box->font();
  bold.setBold(true);
  const int title = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
  EXPECT_GE(box->width(), title + 4 * 24) << box->windowTitle().toStdString();
  box->close();
}

// The login windows, which ask the fake marketplace for their captchas.
class LoginWindowsTest : public test::LoginGuiTest {
 protected:
  test::ScopedProgramSkin skin;
};

TEST_F(LoginWindowsTest, EveryCaptionOfTheLoginWindowsShowsWhole) {
  std::vector<std::string> faults;
  const auto add = [&faults](std::vector<std::string> more) { faults.insert(faults.end(), more.begin(), more.end()); };
  {
    LoginWindow login(services);
    login.show();
    ASSERT_TRUE(wait_until([&] { return !login.busy(); }));
    add(faults_of(login, QStringLiteral("login_window")));
  }
  for (int captcha : {0, 1}) {
    captcha_switch = captcha;
    BackendLoginWindow login(services);
    login.show();
    if (captcha == 0) {
      ASSERT_TRUE(wait_until([&] { return login.isEnabled() && !login.busy(); }));
    }
    add(faults_of(login, QStringLiteral("backend_login_window_%1").arg(captcha)));
  }
  {
    LoginVerifyWindow verify(services);
    add(faults_of(verify, QStringLiteral("login_verify_window")));
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " captions cannot be read whole:" << listed(faults);
}

}  // namespace
}  // namespace tavrilo::gui
