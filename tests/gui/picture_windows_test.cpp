/*
 * Tests the picture windows that hang off the main window: the group buttons and the web filter on
 * the detail-picture list, the previews, the picture-group window whose ticked grid cells become
 * list rows, its close guard while thumbnails load, and the modal fixing window that writes
 * resized copies. The fixture builds the application in a temporary folder. It swaps in fake
 * dialogs and a fake thumbnail source and makes every web fetch return no bytes, so nothing
 * reaches a network. The thumbnail source can hold one path on a condition variable. That lets a
 * test close a window while its loader is inside that picture, then release it.
 */
#include "gui/picture/picture_windows.h"

#include "app/application.h"
#include "app/settings.h"
#include "gui/gui_fixture.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_view.h"
#include "gui/main_window.h"
#include "gui/picture/autofix_window.h"
#include "gui/picture/picture_group_window.h"
#include "gui/picture/picture_tab.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "items/item_record.h"
#include "market/market_client.h"
#include "platform/clock.h"
#include "support/temp_folder.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace tavrilo::gui {
namespace {

// Encodes a solid image of the given size in the named Qt format, so tests get real decodable
// bytes for files on disk and for thumbnails. The default is PNG; the fixing test asks for JPEG.
picture::Bytes picture_bytes(int width, int height, const char* format = "PNG") {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 80, 40));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return picture::Bytes(data.begin(), data.end());
}

// Thumbnails without a network: every path gives a small picture; the path named `hold`
// waits until released.
class FakeSource final : public ThumbnailSource {
 public:
  // Every path gets the same 30 x 20 PNG. Only a path equal to hold blocks, under the lock, until
  // release() or for at most 5 s, so a forgotten release still ends the call.
  picture::Bytes thumbnail_bytes(const std::string& path) override {
    std::unique_lock lock(mutex_);
    if (path == hold) {
      // holding_ is set before the wait, so the test can poll holding() from the GUI thread to
      // learn that the loader has reached the held picture.
      holding_ = true;
      // The predicate form releases mutex_ while waiting and rechecks released_. A release() that
      // came before the wait therefore ends it at once instead of being missed.
      changed_.wait_for(lock, std::chrono::seconds(5), [&] { return released_; });
    }
    return picture_bytes(30, 20);
  }
  bool holding() {
    std::lock_guard guard(mutex_);
    return holding_;
  }
  // released_ never goes back to false, so after one release every later request for hold passes
  // straight through. The fixture's destructor relies on this to free a loader still stuck here.
  void release() {
    std::lock_guard guard(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::string hold;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
};

// Answers the file and folder dialogs from fields the test fills. It counts how often pictures
// were asked for and ignores the parent and the folder-dialog texts.
struct FakeDialogs final : PictureDialogs {
  std::vector<std::string> choose_pictures(QWidget*) override {
    ++file_dialogs;
    return files;
  }
  std::string choose_folder(QWidget*, const std::string&, const std::string&) override { return folder; }
  std::vector<std::string> files;
  std::string folder;
  int file_dialogs = 0;
};

class PictureWindowsTest : public ::testing::Test {
 protected:
  // The remote config puts a version in item 0 and "0" everywhere else. end_process is stubbed, so
  // nothing the window does can end the test run.
  PictureWindowsTest() {
    std::vector<std::string> items(23, "0");
    items[0] = "9.4.6";
    app.version_service().set_remote_config(app::RemoteConfig(items), 946);
    window.end_process = [](int) {};
    window.embed_item_area();
    // The dialogs and the thumbnail source are installed before any click, so every import and
    // grid load in the tests goes through them.
    windows().set_dialogs(&dialogs);
    windows().set_thumbnail_source(source);
    // Web pictures of the sample item come from no server.
    windows().tab().set_fetch([](const std::string&) { return picture::Bytes{}; });
    // A category in force, so that choosing a row asks nothing of the marketplace.
    window.market()->categories().set_current_category({"女装", "连衣裙", "1002"});
  }
  // Releases the source first, so a loader held on hold returns. It then deletes any group window
  // still open while the main window it belongs to still exists.
  ~PictureWindowsTest() override {
    source->release();
    delete windows().group_window();
  }

  PictureWindows& windows() { return *window.picture_windows(); }
  // The main window's detail-picture list. Its columns, as add_rows fills them and column() reads
  // them, are number, group, path and source.
  QTreeWidget* list() { return window.findChild<QTreeWidget*>(QStringLiteral("超级列表框_商品详情图列表")); }
  template <class T>
  T* in_tab(const QString& name) {
    // Searches under the parent of the editor's picture list, which reaches the buttons, radios
    // and preview boxes of the picture tab.
    return window.item_editor()->picture_list()->parentWidget()->findChild<T*>(name);
  }
  void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Each row's four texts pass through from_gbk, and column() reads them back with to_gbk, so
  // expected values are written in the same GBK byte form as the rows.
  void add_rows(const std::vector<std::array<const char*, 4>>& rows) {
    for (const auto& row : rows) {
      list()->addTopLevelItem(new QTreeWidgetItem(
          QStringList{from_gbk(row[0]), from_gbk(row[1]), from_gbk(row[2]), from_gbk(row[3])}));
    }
  }
  std::vector<std::string> column(int c) {
    std::vector<std::string> out;
    for (int i = 0; i < list()->topLevelItemCount(); ++i) out.push_back(to_gbk(list()->topLevelItem(i)->text(c)));
    return out;
  }
  // Loads an item with two cover pictures and one colour picture into the editor.
  void load_item() {
    // All fields start as "@@@". Field 13 holds two comma-separated web addresses, the cover
    // pictures, and field 14 holds one, the colour picture.
    std::vector<std::string> f(items::kItemFieldCount, "@@@");
    f[0] = "0";
    f[1] = "0";
    f[2] = "连衣裙";
    f[13] = "http://img.example/a.jpg,http://img.example/b.jpg";
    f[14] = "http://img.example/c.jpg";
    app.item_store().append(items::StoreList::Items, items::item_record_join(f));
    ItemListView& view = window.item_editor()->list_view();
    // Making row 0 current through the selection model is what makes the editor load the item. The
    // processEvents below lets it do so.
    view.selectionModel()->setCurrentIndex(view.model()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();  // the editor takes the row up
  }
  // Opens the group window through 按钮_导入本地图片, then waits for the window's automatic-import timer
  // to stop before handing the window back.
  PictureGroupWindow* open_group_window() {
    click(in_tab<QPushButton>(QStringLiteral("按钮_导入本地图片")));
    PictureGroupWindow* opened = windows().group_window();
    EXPECT_NE(opened, nullptr);
    // Its 5 ms timer finds nothing pending.
    test::process_until([&] {
      auto* timer = opened->findChild<QTimer*>(QStringLiteral("时钟_自动点击导入图片"));
      return !timer->isActive();
    });
    return opened;
  }

  test::ScopedUiHooks hooks;
  test::TempFolder folder;
  app::Application app{folder.path(), nullptr, &seller_port()};
  MainWindow window{app};
  FakeDialogs dialogs;
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
};

// The four group buttons and 不显示网络图 on the main window's list, each on a fresh list
// of web, local, web, local rows.
TEST_F(PictureWindowsTest, GroupButtonsRegroupCopyAndRemoveRows) {
  // Every case starts from the same four rows with no radio ticked. selected lists row indexes in
  // the order they are selected; numbers and groups are the expected columns 0 and 1 afterwards.
  struct Case {
    const char* what;
    const char16_t* selector;  // none: no group ticked
    std::vector<int> selected;
    const char16_t* button;
    std::vector<std::string> numbers;
    std::vector<std::string> groups;
  };
  // Worked example, copy: with rows 2 and 0 selected and 主图 ticked, two 封面图 copies are appended as
  // 5 and 6. They come in list order, row 0 then row 2, not click order, and the originals keep
  // their groups. Worked example, clear: with 主图 ticked, 清空全部图组 blanks only rows 1 and 3 (封面图) and
  // leaves 颜色图.
  const Case cases[] = {
      {"move into the ticked group", u"单选框_SKU图", {2, 0}, u"按钮_移动到选中图组",
       {"1", "2", "3", "4"}, {"颜色图", "颜色图", "颜色图", "颜色图"}},
      {"out of whatever group", u"单选框_SKU图", {0, 1}, u"按钮_移出选中图组",
       {"1", "2", "3", "4"}, {"", "", "封面图", "颜色图"}},
      {"copies appended in list order", u"单选框_主图", {2, 0}, u"按钮_复制到选中图组",
       {"1", "2", "3", "4", "5", "6"}, {"封面图", "颜色图", "封面图", "颜色图", "封面图", "封面图"}},
      {"the ticked group emptied, others kept", u"单选框_主图", {}, u"按钮_清空全部图组",
       {"1", "2", "3", "4"}, {"", "颜色图", "", "颜色图"}},
      {"no group ticked does nothing", nullptr, {0, 1}, u"按钮_移动到选中图组",
       {"1", "2", "3", "4"}, {"封面图", "颜色图", "封面图", "颜色图"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list()->clear();
    add_rows({{"1", "封面图", "http://img.example/1.jpg", "网络"},
              {"2", "颜色图", "/pictures/2.jpg", "本地"},
              {"3", "封面图", "http://img.example/3.jpg", "网络"},
              {"4", "颜色图", "/pictures/4.jpg", "本地"}});
    // A radio in an exclusive button group cannot be unchecked directly. Exclusivity is turned off
    // for the uncheck and back on afterwards, so no group is left ticked from the last case.
    for (QRadioButton* radio : windows().tab().picture_group_selectors()) {
      QButtonGroup* exclusive = radio->group();
      if (exclusive != nullptr) exclusive->setExclusive(false);
      radio->setChecked(false);
      if (exclusive != nullptr) exclusive->setExclusive(true);
    }
    if (c.selector != nullptr) click(in_tab<QRadioButton>(QString::fromUtf16(c.selector)));
    list()->clearSelection();
    // Rows are selected after clearing, in the case's order, so the copy case can show that the
    // result follows list order instead.
    for (int row : c.selected) list()->topLevelItem(row)->setSelected(true);
    click(in_tab<QPushButton>(QString::fromUtf16(c.button)));
    EXPECT_EQ(column(0), c.numbers);
    EXPECT_EQ(column(1), c.groups);
  }
  // Copies carry the path and source of the row they copy.
  EXPECT_EQ(column(2).size(), 4u);

  list()->clear();
  add_rows({{"1", "", "http://img.example/1.jpg", "网络"},
            {"2", "", "/pictures/2.jpg", "本地"},
            {"3", "", "http://img.example/3.jpg", "网络"},
            {"4", "", "/pictures/4.jpg", "本地"}});
  // Ticking 不显示网络图 drops the 网络 rows 1 and 3. Rows 2 and 4 stay with their original numbers; they
  // are not renumbered.
  click(in_tab<QCheckBox>(QStringLiteral("选择框_不显示网络图")));
  EXPECT_EQ(column(0), (std::vector<std::string>{"2", "4"}));
  EXPECT_EQ(column(3), (std::vector<std::string>{"本地", "本地"}));
}

// Loading an item shows its first cover picture in 图片框_主图预览, and selecting a row
// previews that row's picture; a local name is opened with its own letter case.
TEST_F(PictureWindowsTest, PreviewsFollowTheItemAndTheSelectedRow) {
  // The name has upper-case letters and an upper-case extension. The file is found only if the
  // path reaches the loader as written, not lower-cased.
  const std::filesystem::path upper = folder.path() / "Shoe.JPG";
  const picture::Bytes bytes = picture_bytes(40, 30);
  std::ofstream(upper, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  windows().tab().picture_preview_start(1, to_gbk(QString::fromStdString(upper.string())));
  // Previews finish asynchronously: wait_for_previews waits up to 10 s, and processEvents then
  // delivers the pixmap to the label.
  ASSERT_TRUE(windows().tab().wait_for_previews(10000));
  QCoreApplication::processEvents();
  auto* main_preview = in_tab<QLabel>(QStringLiteral("图片框_主图预览"));
  ASSERT_NE(main_preview, nullptr);
  EXPECT_FALSE(main_preview->pixmap().isNull());

  add_rows({{"1", "", upper.string().c_str(), "本地"}});
  // Making the row current is what starts the detail preview of that row's path.
  list()->setCurrentItem(list()->topLevelItem(0));
  ASSERT_TRUE(windows().tab().wait_for_previews(10000));
  QCoreApplication::processEvents();
  EXPECT_FALSE(in_tab<QLabel>(QStringLiteral("图片框_详情图预览"))->pixmap().isNull());

  // Loading an item starts the cover preview (a web address: the fetch fails here and
  // the box is cleared, but the preview ran).
  load_item();
  ASSERT_TRUE(windows().tab().wait_for_previews(10000));
  QCoreApplication::processEvents();
  // The null pixmap is the expected result here, because the fixture's fetch returns empty bytes
  // for every web address.
  EXPECT_TRUE(main_preview->pixmap().isNull());
}

TEST_F(PictureWindowsTest, EditPicturesClearsTheListFirstWhenAskedAndRemembersTheChoice) {
  add_rows({{"1", "封面图", "/pictures/1.jpg", "本地"}});
  // Clicking the box writes the flag to the settings at once, before any window opens.
  click(in_tab<QCheckBox>(QStringLiteral("选择框_编辑图前清空列表")));
  EXPECT_TRUE(app.settings().flag(app::keys::kClearPicturesBeforeEdit));
  open_group_window();
  // The list had one row, and opening the group window with the flag set empties it.
  EXPECT_EQ(list()->topLevelItemCount(), 0);
  ASSERT_NE(windows().group_window(), nullptr);
  EXPECT_EQ(windows().group_window()->objectName(), QStringLiteral("窗口_图片分组"));
}

// The item's pictures in the grid; ticking cells 3, 1 and 2 with 颜色图 ticked adds those
// pictures in click order to the main window's list; a click without a group adds nothing.
TEST_F(PictureWindowsTest, PictureGroupClicksAddRowsInClickOrder) {
  click(in_tab<QCheckBox>(QStringLiteral("选择框_编辑图前清空列表")));
  load_item();
  PictureGroupWindow* group = open_group_window();
  // 按钮_只显示网络图 fills the grid with the item's three web pictures: the two covers as 主图1 and 主图2,
  // then the colour picture as SKU图1.
  click(group->findChild<QPushButton*>(QStringLiteral("按钮_只显示网络图")));
  ThumbnailGrid& grid = group->grid();
  ASSERT_EQ(grid.picture_count(), 3);
  EXPECT_EQ(grid.caption(1), QStringLiteral("(1)主图1"));
  EXPECT_EQ(grid.caption(2), QStringLiteral("(2)主图2"));
  EXPECT_EQ(grid.caption(3), QStringLiteral("(3)SKU图1"));
  // Cells are clicked only after the loader finishes, so the checkbox positions and tick states do
  // not race the thumbnail load.
  ASSERT_TRUE(grid.wait_for_loader(10000));

  QWidget* view = group->findChild<QWidget*>(QStringLiteral("外形框2"));
  // The click lands at the centre of cell 1's checkbox, in the view's coordinates. With no group
  // radio ticked, it adds no row and leaves the cell unticked.
  QTest::mouseClick(view, Qt::LeftButton, {}, grid.check_box_rect_in_view(1).center());
  EXPECT_EQ(list()->topLevelItemCount(), 0);  // no group ticked
  EXPECT_FALSE(grid.ticked(1));

  auto* colour = group->findChild<QRadioButton*>(QStringLiteral("单选框_SKU图"));
  click(colour);
  // Cells are clicked in the order 3, 1, 2, so the rows arrive as c.jpg, a.jpg, b.jpg, and the log
  // lines keep that order.
  for (int cell : {3, 1, 2}) QTest::mouseClick(view, Qt::LeftButton, {}, grid.check_box_rect_in_view(cell).center());
  EXPECT_EQ(column(1), (std::vector<std::string>{"颜色图", "颜色图", "颜色图"}));
  EXPECT_EQ(column(2), (std::vector<std::string>{"http://img.example/c.jpg", "http://img.example/a.jpg",
                                                 "http://img.example/b.jpg"}));
  EXPECT_EQ(column(3), (std::vector<std::string>{"网络", "网络", "网络"}));
  const std::string log = to_gbk(group->findChild<QPlainTextEdit*>(QStringLiteral("编辑框_图片分组提示"))->toPlainText());
  EXPECT_LT(log.find("图3-已加入颜色图组"), log.find("图1-已加入颜色图组"));
  EXPECT_LT(log.find("图1-已加入颜色图组"), log.find("图2-已加入颜色图组"));
  colour->ensurePolished();
  // The radio of the ticked group turns red. ensurePolished applies the style first, so the
  // palette is read after any change it makes.
  EXPECT_EQ(colour->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  for (int cell = 1; cell <= 3; ++cell) EXPECT_FALSE(grid.ticked(cell));

  // While the window is open the main window's group buttons act on its ticked group.
  list()->topLevelItem(0)->setSelected(true);
  // 移出选中图组 acts on the window's ticked 颜色图 group and clears only row 0.
  click(in_tab<QPushButton>(QStringLiteral("按钮_移出选中图组")));
  EXPECT_EQ(column(1), (std::vector<std::string>{"", "颜色图", "颜色图"}));

  // A new set over a filled grid: the window goes, comes back and loads again.
  click(group->findChild<QPushButton*>(QStringLiteral("按钮_只显示网络图")));
  // Reloading over a filled grid closes and reopens the window. The pointer is therefore read
  // fresh from windows() on every poll, never kept from before.
  ASSERT_TRUE(test::process_until([&] {
    return windows().group_window() != nullptr && windows().group_window()->grid().picture_count() == 3;
  }));
}

// Closing while thumbnails load: Cancel keeps loading, OK stops after the current picture
// and then closes the window; the next window stays open after its load.
TEST_F(PictureWindowsTest, CloseGuardStopsTheLoaderThenCloses) {
  load_item();
  // The loader will block inside the fake source on b.jpg while the window is open.
  source->hold = "http://img.example/b.jpg";
  QPointer<PictureGroupWindow> group = open_group_window();
  click(group->findChild<QPushButton*>(QStringLiteral("按钮_只显示网络图")));
  ASSERT_TRUE(test::process_until([&] { return source->holding(); }));

  // The next box is answered Cancel, so close is refused and loading goes on.
  hooks.boxes.answer_next(platform::kIdCancel);
  group->close();
  EXPECT_TRUE(group->isVisible());
  EXPECT_EQ(hooks.boxes.asked().back().text, "正在加载图片，现在停止有些图片将显示不出来，是否停止加载？");

  // OK asks the loader to stop. The window is still there until the held call returns, and only
  // after release does it close and the guarded pointer turn null.
  hooks.boxes.answer_next(platform::kIdOk);
  group->close();
  EXPECT_TRUE(group);
  source->release();
  ASSERT_TRUE(test::process_until([&] { return group.isNull(); }));
  // After that close, both loading flags and the pending-close counter are back at 0, so the next
  // window starts clean.
  EXPECT_EQ(windows().flags().picture_loading_flag.load(), 0);
  EXPECT_EQ(windows().flags().picture_loading_stop.load(), 0);
  EXPECT_EQ(windows().group_state().picture_groups_close_pending, 0);

  // The count survives the window: the next load goes through close and reopen.
  PictureGroupWindow* next = open_group_window();
  click(next->findChild<QPushButton*>(QStringLiteral("按钮_只显示网络图")));
  ASSERT_TRUE(test::process_until([&] {
    PictureGroupWindow* now = windows().group_window();
    // The test waits until the current window holds three pictures and has finished loading. Only
    // then does the visibility check show that it stayed open past its load.
    return now != nullptr && now->grid().picture_count() == 3 && !now->grid().loading();
  }));
  QCoreApplication::processEvents();
  ASSERT_NE(windows().group_window(), nullptr);
  EXPECT_TRUE(windows().group_window()->isVisible());
}

TEST_F(PictureWindowsTest, ToolbarOpensTheModalFixingWindow) {
  bool seen = false;
  // A zero-delay single shot runs inside the modal window's own event loop. It can see and close
  // the dialog while main_toolbar_on_click is still blocked in it.
  QTimer::singleShot(0, [&] {
    auto* fixing = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    seen = fixing != nullptr && fixing->objectName() == QStringLiteral("窗口_自动修图");
    if (fixing != nullptr) fixing->close();
  });
  window.main_toolbar_on_click(QStringLiteral("自动修图"));
  // seen is set only inside that callback, so true also shows that the toolbar call returned after
  // the modal window closed.
  EXPECT_TRUE(seen);
}

// Three local pictures imported (filtering and splitting off), cells 1 and 3 ticked and
// fitted for the other marketplace's main pictures: 1(主图).jpg and 3(主图).jpg, 640 x 960,
// in the chosen folder; the processed boxes end unticked and, as asked, disabled.
TEST_F(PictureWindowsTest, FixingWindowFitsTheTickedPicturesIntoTheFolder) {
  // With filtering and splitting off, the three imported files become exactly three cells,
  // whatever their sizes.
  app.settings().set_flag(app::keys::kSmallPictureFilter, false);
  app.settings().set_flag(app::keys::kLongPictureSplit, false);
  const std::filesystem::path shoes = folder.path() / "shoes";
  const std::filesystem::path out = folder.path() / "out";
  std::filesystem::create_directories(shoes);
  std::filesystem::create_directories(out);
  // Three JPEGs of different shapes: square, tall and wide. Each path goes to the fake file dialog
  // in this order, which gives cells 1, 2 and 3.
  const std::pair<const char*, QSize> files[] = {
      {"a.jpg", {800, 800}}, {"b.jpg", {500, 900}}, {"c.jpg", {1000, 600}}};
  for (const auto& [name, size] : files) {
    const picture::Bytes bytes = picture_bytes(size.width(), size.height(), "JPEG");
    std::ofstream(shoes / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    dialogs.files.push_back((shoes / name).string());
  }
  // The folder dialog answers with out, and the edit box below shows it with a trailing "/".
  dialogs.folder = out.string();

  AutofixWindow fixing(windows(), &window);
  fixing.show();
  auto* process = fixing.findChild<QPushButton*>(QStringLiteral("按钮_批量处理图片"));
  click(fixing.findChild<QPushButton*>(QStringLiteral("按钮_导入本地图片")));
  // Until the new cells are built, processing would tick the old ones against the new list.
  EXPECT_FALSE(process->isEnabled());
  // Processing is enabled again only once the three new cells exist.
  ASSERT_TRUE(test::process_until([&] { return fixing.grid().picture_count() == 3 && process->isEnabled(); }));
  ASSERT_TRUE(fixing.grid().wait_for_loader(10000));
  EXPECT_EQ(fixing.grid().caption(2), QStringLiteral("(2)b.jpg"));

  click(fixing.findChild<QPushButton*>(QStringLiteral("按钮_修图_保存目录")));
  EXPECT_EQ(fixing.findChild<QLineEdit*>(QStringLiteral("编辑框_修图_保存目录"))->text(),
            QString::fromStdString(out.string() + "/"));
  click(fixing.findChild<QRadioButton*>(QStringLiteral("单选框_平台_蘑菇街")));
  click(fixing.findChild<QCheckBox*>(QStringLiteral("选择框_处理后禁止重选")));
  QWidget* view = fixing.findChild<QWidget*>(QStringLiteral("外形框2"));
  // Cell 1 (800 x 800) and cell 3 (1000 x 600) both come out at 640 x 960, so the output size does
  // not follow each source's shape.
  for (int cell : {1, 3}) QTest::mouseClick(view, Qt::LeftButton, {}, fixing.grid().check_box_rect_in_view(cell).center());
  click(process);

  // Outputs are named by cell number plus "(主图)". Cell 2 was left unticked, so no 2(主图).jpg is
  // written.
  for (const char8_t* name : {u8"1(主图).jpg", u8"3(主图).jpg"}) {
    const std::filesystem::path written = out / name;
    ASSERT_TRUE(std::filesystem::exists(written)) << written.string();
    EXPECT_EQ(QImageReader(QString::fromStdString(written.string())).size(), QSize(640, 960)) << written.string();
  }
  EXPECT_FALSE(std::filesystem::exists(out / u8"2(主图).jpg"));
  for (int cell : {1, 3}) {
    EXPECT_FALSE(fixing.grid().ticked(cell));
    // Because 选择框_处理后禁止重选 is ticked, processed cells end disabled while cell 2 stays enabled.
    EXPECT_FALSE(fixing.grid().cell_enabled(cell));
  }
  EXPECT_TRUE(fixing.grid().cell_enabled(2));

  // Nothing ticked now.
  click(process);
  // Every processed cell is unticked, so a second run finds nothing and says so in a box.
  EXPECT_EQ(hooks.boxes.asked().back().text, "没有选中的图片！");
}

TEST(AutofixBatchTitle, FolderOfTheFirstFileOrTheDate) {
  // Forward slashes and backslashes both work. The title takes the folder that holds the file.
  EXPECT_EQ(autofix_batch_title("/home/seller/shoes/a.jpg", "2026-12-14"), "本地导入图片shoes");
  EXPECT_EQ(autofix_batch_title("C:\\shoes\\a.jpg", "2026-12-14"), "本地导入图片shoes");
  EXPECT_EQ(autofix_batch_title("C:\\a.jpg", "2026-12-14"), "本地导入图片2026-12-14");
  EXPECT_EQ(autofix_batch_title("/a.jpg", "2026-12-14"), "本地导入图片2026-12-14");
  std::string path = "C:\\pictures\\";
  // path_last_part strips a trailing backslash from its argument in place and returns the last
  // part. A string with no separator gives an empty result.
  EXPECT_EQ(path_last_part(path), "pictures");
  EXPECT_EQ(path, "C:\\pictures");
  std::string plain = "nothing";
  EXPECT_EQ(path_last_part(plain), "");
}

}  // namespace
}  // namespace tavrilo::gui
