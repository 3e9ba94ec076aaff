// Pictures of the main window with 20 items, of the settings window, of the picture
// windows and of the shop windows with filled grids, for a person to look at. Runs only
// when TAVRILO_SCREENSHOT_DIR names the folder to write them into (tools/screenshots.sh
// runs it on a virtual X display). They are taken in the program's skin.

#include "app/application.h"
#include "fakes/fake_market_shelf.h"
#include "caption_check.h"
#include "sample_main_window.h"
#include "gui/app/settings_window.h"
#include "gui/qt_hooks.h"
#include "gui/market/discount_window.h"
#include "gui/market/shop_items_window.h"
#include "market/market_fixture.h"
#include "web/request_routines.h"
#include "gui/gui_fixture.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_view.h"
#include "gui/main_window.h"
#include "gui/market/property_controls.h"
#include "gui/picture/autofix_window.h"
#include "gui/picture/picture_group_window.h"
#include "gui/picture/picture_tab.h"
#include "gui/picture/picture_windows.h"
#include "items/item_editor.h"
#include "items/item_record.h"
#include "market/market_client.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tavrilo::gui {
namespace {

// Empty when the variable is unset, and each test skips on that, so naming the folder is also what
// turns these tests on.
QString screenshot_folder() { return qEnvironmentVariable("TAVRILO_SCREENSHOT_DIR"); }

// Returns whether the PNG was written and prints which file was or was not; callers wrap it in
// EXPECT_TRUE, so a failed write is recorded while the remaining pictures are still taken.
bool save(QWidget& widget, const QString& name) {
  // Pending layout and paint events are handled first, so the grab shows the widget as it stands
  // after the last change rather than before it.
  QCoreApplication::processEvents();
  const QString path = QDir(screenshot_folder()).filePath(name);
  const bool saved = widget.grab().save(path, "PNG");
  std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
  return saved;
}

TEST(Screenshots, MainWindowWithTwentyItemsAndTheSettingsWindow) {
  // The skip comes before any window or application object is built, so an unset variable costs
  // nothing.
  if (screenshot_folder().isEmpty()) GTEST_SKIP() << "TAVRILO_SCREENSHOT_DIR is not set";
  // Creates the folder and any missing parents; if that fails, the failure shows later as save
  // returning false.
  QDir().mkpath(screenshot_folder());
  tavrilo::test::ScopedUiHooks hooks;
  test::ScopedProgramSkin skin;  // as the seller sees the windows
  tavrilo::test::TempFolder folder;
  // The application's files go under the temporary folder, so the pictures never depend on a
  // seller's real data.
  app::Application app(folder.path(), nullptr, &seller_port());
  MainWindow window(app);
  test::sample_main_window_show(app, window);
  ItemListView& view = window.item_editor()->list_view();
  // Row 2 is the current row after sample_main_window_show, but the list is scrolled back so the
  // picture begins at the first of the twenty items.
  view.scrollToTop();
  EXPECT_TRUE(save(window, QStringLiteral("main_window.png")));

  // The property tab with a category's properties, as a schema load builds them.
  window.item_editor()->property_controls().category_property_controls_build(
      {"面料|棉,麻,涤纶|101,102,103", "风格|韩版,简约,街头|201,202,203", "重量|0|00000",
       "图案|纯色,条纹,格子|401,402,403", "袖长|短袖,长袖|501,502", "领型|圆领,V领|601,602"});
  // Found by object name; index 1 is the tab that holds the controls built just above, and index 0
  // is restored afterwards so the window is left as sample_main_window_show had it.
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("选择夹_编辑框"));
  tabs->setCurrentIndex(1);
  EXPECT_TRUE(save(window, QStringLiteral("main_window_properties.png")));
  tabs->setCurrentIndex(0);

  SettingsWindow settings(app.settings(), app.maker_site_address(), nullptr, &window);
  settings.show();
  EXPECT_TRUE(save(settings, QStringLiteral("settings_window.png")));
}

// The shop items window and the batch discount window with their grids filled from the
// fake marketplace, its pictures included.
class ShopScreenshots : public market::test::MarketTest {
 protected:
  // The cookie from log_in makes backend requests come from a logged-in seller, and with a page
  // size of 20 the seven goods numbered 12 to 18 fit on one page of the on-sale list.
  ShopScreenshots() {
    backend.session().set_cookie(log_in());
    market.with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& s) {
      s.goods_page_size = 20;
      for (int n = 12; n <= 18; ++n) s.goods.push_back(fakes::fake_sample_goods(n, fakes::FakeGoods::Place::on_sale));
    });
  }
  // Unlike the other screenshot test, the thumbnails here are fetched through the backend's
  // request services, so the grid cells show the fake marketplace's pictures instead of staying
  // blank.
  ShopWindowServices services() {
    const web::RequestServices requests = backend.services();
    // The lambda holds its own copy of the request services, so it does not depend on this call's
    // locals after services() returns.
    auto thumbnails = std::make_shared<FetchThumbnailSource>([requests](const std::string& address) {
      const std::string body = web::网页_访问(requests, address);
      return picture::Bytes(body.begin(), body.end());
    });
    ShopWindowServices s{backend, activities, flags, thumbnails};
    // The session check always succeeds, so a load is never stopped waiting for a login.
    s.session_check = [] { return true; };
    s.support_contact = "客服QQ：10001";
    return s;
  }
  template <class Window>
  bool loaded(Window& window) {
    // Pumps events until the window is no longer busy; the tests ASSERT on the result, so a window
    // that never settles ends the test instead of producing a half-filled picture.
    return tavrilo::test::process_until([&] { return !window.busy(); });
  }

  // Declared after the base, these are in place before the test body builds any window and are
  // destroyed only after the windows, which are locals of the body.
  tavrilo::test::ScopedUiHooks hooks;
  test::ScopedProgramSkin skin;  // as the seller sees the windows
  market::DiscountActivities activities;
  PictureLoadingFlags flags;
};

TEST_F(ShopScreenshots, ShopItemsAndBatchDiscountWindowsWithFilledGrids) {
  if (screenshot_folder().isEmpty()) GTEST_SKIP() << "TAVRILO_SCREENSHOT_DIR is not set";
  QDir().mkpath(screenshot_folder());

  ShopItemsWindow shop(services());
  shop.show();
  // The on-sale list is chosen before loading because the seven added goods are all on sale.
  QTest::mouseClick(shop.findChild<QRadioButton*>(QStringLiteral("单选框_出售中的")), Qt::LeftButton);
  QTest::mouseClick(shop.findChild<QPushButton*>(QStringLiteral("按钮_管理商品_加载商品")), Qt::LeftButton);
  ASSERT_TRUE(loaded(shop));
  ThumbnailGrid* grid = shop.grid();
  // Cells are numbered from 1, so this ticks the second, third and seventh pictures.
  for (int cell : {2, 3, 7}) grid->set_ticked(cell, true);
  EXPECT_TRUE(save(shop, QStringLiteral("shop_items_window.png")));
  shop.close();

  // An activity has to be chosen before the discount window will load items, so one is selected
  // directly with its record text instead of through the activity list.
  activities.select("3002|周末特惠|9|2024-06-08 00:00:00|2024-06-09 23:59:59|进行中|限时折扣");
  DiscountWindow discount(services());
  discount.show();
  QTest::mouseClick(discount.findChild<QPushButton*>(QStringLiteral("按钮_加载活动")), Qt::LeftButton);
  QTest::mouseClick(discount.findChild<QPushButton*>(QStringLiteral("按钮_限时折扣_加载商品")), Qt::LeftButton);
  ASSERT_TRUE(loaded(discount));
  discount.grid()->set_ticked(1, true);
  EXPECT_TRUE(save(discount, QStringLiteral("batch_discount_window.png")));
}

// A picture of a sample: a colour field with its number, as a seller's photo would fill
// the canvas.
std::string write_sample_picture(const std::filesystem::path& folder, int n) {
  // Every picture is 420 by 520. The hue steps by 37 degrees and wraps, for example n = 10 gives
  // 370 % 360 = 10, and the ring is drawn in the opposite hue, so neighbouring pictures look
  // different.
  QImage image(420, 520, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((n * 37) % 360, 90, 235));
  QPainter painter(&image);
  painter.setPen(QPen(QColor::fromHsv((n * 37 + 180) % 360, 160, 120), 8));
  painter.drawEllipse(110, 160, 200, 200);
  QFont font = painter.font();
  font.setPixelSize(60);
  painter.setFont(font);
  // The text band from y = 200 to 320 is centred on the ring, whose centre is at (210, 260), so
  // the number sits inside the circle.
  painter.drawText(QRect(0, 200, 420, 120), Qt::AlignCenter, QString::number(n));
  painter.end();
  const std::filesystem::path path = folder / ("photo" + std::to_string(n) + ".jpg");
  // Written as JPEG at quality 85 into the given folder; the returned path is what the item fields
  // and the import dialog use.
  image.save(QString::fromStdString(path.string()), "JPEG", 85);
  return path.string();
}

// Stands in for the file dialogs: choosing pictures returns whatever is in files, and choosing a
// folder returns an empty path.
struct ScreenshotDialogs final : PictureDialogs {
  std::vector<std::string> choose_pictures(QWidget*) override { return files; }
  std::string choose_folder(QWidget*, const std::string&, const std::string&) override { return {}; }
  std::vector<std::string> files;
};

TEST(Screenshots, PictureTabAndPictureWindows) {
  if (screenshot_folder().isEmpty()) GTEST_SKIP() << "TAVRILO_SCREENSHOT_DIR is not set";
  QDir().mkpath(screenshot_folder());
  tavrilo::test::ScopedUiHooks hooks;
  test::ScopedProgramSkin skin;  // as the seller sees the windows
  tavrilo::test::TempFolder folder;
  app::Application app(folder.path(), nullptr, &seller_port());
  // A remote config of 23 fields, all "0" except the version in field 0, set before the main
  // window is built.
  std::vector<std::string> items(23, "0");
  items[0] = "9.4.6";
  app.version_service().set_remote_config(app::RemoteConfig(items), 946);
  app.settings().set_flag(app::keys::kSmallPictureFilter, false);

  MainWindow window(app);
  window.end_process = [](int) {};
  window.embed_item_area();
  window.show();
  window.run_load_step();
  // Setting a category before any row is chosen means choosing the row does not have to ask the
  // marketplace for one.
  window.market()->categories().set_current_category({"女装", "连衣裙", "1002"});

  // An item with 2 cover, 2 colour and 14 detail pictures, all on this machine.
  std::vector<std::string> photos;
  // Photos 1 to 18 are written into the temporary folder, so every picture the item names is on
  // this machine.
  for (int n = 1; n <= 18; ++n) photos.push_back(write_sample_picture(folder.path(), n));
  // Takes 1-based inclusive bounds and joins with commas: joined(5, 9) gives the paths of photos
  // 5, 6, 7, 8 and 9.
  const auto joined = [&](int from, int to) {
    std::string list;
    for (int i = from; i <= to; ++i) list += (list.empty() ? "" : ",") + photos[static_cast<std::size_t>(i - 1)];
    return list;
  };
  // Fields 13 and 14 get two pictures each, and fields 15 to 17 together get 5 + 5 + 4 = 14,
  // matching the counts in the comment above.
  std::vector<std::string> f = items::item_editor_fields(test::sample_record(0));
  f[13] = joined(1, 2);
  f[14] = joined(3, 4);
  f[15] = joined(5, 9);
  f[16] = joined(10, 14);
  f[17] = joined(15, 18);
  // This is the only item in the store, so it is row 0 of the list.
  app.item_store().append(items::StoreList::Items, items::item_record_join(f));
  ItemListView& view = window.item_editor()->list_view();
  view.selectionModel()->setCurrentIndex(view.model()->index(0, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QCoreApplication::processEvents();  // the editor takes the row up
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("选择夹_编辑框"));
  // Index 2 of the same tab widget is shown for the picture screenshot.
  tabs->setCurrentIndex(2);
  auto* list = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框_商品详情图列表"));
  // The fifth row of the detail picture list becomes current, so the picture shows one of them
  // chosen.
  list->setCurrentItem(list->topLevelItem(4));
  PictureWindows& pictures = *window.picture_windows();
  // Waits, with a bound, for the previews, so the picture does not show empty cells for photos
  // still loading.
  pictures.tab().wait_for_previews(10000);
  EXPECT_TRUE(save(window, QStringLiteral("main_window_pictures.png")));

  // 窗口_图片分组 with the item's pictures, two of them added to 颜色图.
  ScreenshotDialogs dialogs;
  // The import button's dialog hands back all 18 photos; dialogs is a local that outlives every
  // use of pictures in this test.
  dialogs.files = photos;
  pictures.set_dialogs(&dialogs);
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮_导入本地图片")), Qt::LeftButton);
  PictureGroupWindow* group = pictures.group_window();
  ASSERT_NE(group, nullptr);
  // The group window imports by its own timer, so the test waits until that timer has stopped
  // before touching the grid.
  tavrilo::test::process_until([&] {
    return !group->findChild<QTimer*>(QStringLiteral("时钟_自动点击导入图片"))->isActive();
  });
  QTest::mouseClick(group->findChild<QPushButton*>(QStringLiteral("按钮_只显示网络图")), Qt::LeftButton);
  group->grid().wait_for_loader(30000);
  QTest::mouseClick(group->findChild<QRadioButton*>(QStringLiteral("单选框_SKU图")), Qt::LeftButton);
  QWidget* grid_view = group->findChild<QWidget*>(QStringLiteral("外形框2"));
  // Cells 3 and 4 are ticked by clicking their check boxes in the view 外形框2, with the SKU radio
  // already chosen, as a seller would do it.
  for (int cell : {3, 4}) {
    QTest::mouseClick(grid_view, Qt::LeftButton, {}, group->grid().check_box_rect_in_view(cell).center());
  }
  // A click inside cell 7's canvas, away from its check box, so the picture also shows a chosen
  // cell.
  QTest::mouseClick(grid_view, Qt::LeftButton, {}, group->grid().canvas_rect_in_view(7).center());
  EXPECT_TRUE(save(*group, QStringLiteral("picture_group_window.png")));
  group->close();

  // 窗口_自动修图 after importing the same photos, a few ticked.
  AutofixWindow fixing(pictures, &window);
  fixing.show();
  QTest::mouseClick(fixing.findChild<QPushButton*>(QStringLiteral("按钮_导入本地图片")), Qt::LeftButton);
  // 18 is the number of photos handed to the dialog, so this waits until every one has entered the
  // grid.
  tavrilo::test::process_until([&] { return fixing.grid().picture_count() == 18; });
  fixing.grid().wait_for_loader(30000);
  for (int cell : {1, 2, 6}) fixing.grid().set_ticked(cell, true);
  EXPECT_TRUE(save(fixing, QStringLiteral("autofix_window.png")));
}

}  // namespace
}  // namespace tavrilo::gui
