/*
 * Tests the thumbnail grid widget: its geometry and scrolling, clicks and the selection menu, the
 * background loading of thumbnails with stop, destruction and rebuild, and the helpers that
 * normalise addresses and crop pictures. FakeSource stands in for the thumbnail source. It can
 * park the loader on one path until the test releases it, which lets a test stop, delete or
 * rebuild the grid while a fetch is still under way. RecordingObserver keeps every callback the
 * grid makes. The fixture builds each grid from a shared loading-flag pair, the source and the
 * observer.
 */
#include "gui/picture/thumbnail_grid.h"

#include "gui/gui_fixture.h"
#include "gui/qt_text.h"
#include "support/temp_folder.h"

#include <QBuffer>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace tavrilo::gui {
namespace {

// Encodes a solid-colour picture as PNG in memory, so tests get decodable bytes without touching
// files.
picture::Bytes png_bytes(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return picture::Bytes(data.begin(), data.end());
}

// Gives a small picture for every path; the path named `hold` waits until released (or
// until the loader is told to stop by its grid going away, which it notices afterwards).
class FakeSource final : public ThumbnailSource {
 public:
  // Runs on the loader thread. The path is recorded under the lock. For the held path the method
  // sets holding_, wakes any waiter and then waits for release. The five-second limit lets the
  // loader finish even if release never comes. A path containing "broken" gets three bytes that no
  // image decoder accepts.
  picture::Bytes thumbnail_bytes(const std::string& path) override {
    std::unique_lock lock(mutex_);
    asked_.push_back(path);
    if (path == hold) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(5), [&] { return released_; });
    }
    return path.find("broken") != std::string::npos ? picture::Bytes{1, 2, 3} : png_bytes(20, 10, Qt::red);
  }
  // Polled from the GUI thread through process_until while the loader may be writing, hence the
  // lock.
  bool holding() {
    std::lock_guard guard(mutex_);
    return holding_;
  }
  void release() {
    std::lock_guard guard(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Returns a copy, so the caller reads it without holding the lock while the loader may still
  // append.
  std::vector<std::string> asked() {
    std::lock_guard guard(mutex_);
    return asked_;
  }

  // Set before loading starts, because thumbnail_bytes compares against it on the loader thread.
  std::string hold;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> asked_;
  bool holding_ = false;
  bool released_ = false;
};

// Keeps log lines and ticked cells in arrival order, counts end calls, and holds the was_stopped
// of the latest end.
struct RecordingObserver final : ThumbnailGridObserver {
  void grid_log_line(const std::string& text) override { lines.push_back(text); }
  void grid_loading_ended(bool was_stopped) override {
    ++ended;
    stopped = was_stopped;
  }
  void grid_cell_ticked(int cell) override { ticked.push_back(cell); }
  std::vector<std::string> lines;
  std::vector<int> ticked;
  int ended = 0;
  bool stopped = false;
};

// Numbers entries from 1; for example, entries(3, "old") gives paths old1 to old3 with captions
// 主图1 to 主图3.
std::vector<ThumbnailEntry> entries(int n, const std::string& stem = "p") {
  std::vector<ThumbnailEntry> made;
  for (int i = 1; i <= n; ++i) made.push_back({stem + std::to_string(i), "主图" + std::to_string(i), {}});
  return made;
}

// Members are built in declaration order, so grid, declared last, is built after the flags, source
// and observer it uses and is destroyed before them.
class ThumbnailGridTest : public ::testing::Test {
 protected:
  QScrollBar* bar() { return grid.findChild<QScrollBar*>(QStringLiteral("纵向滚动条1")); }
  QWidget* view() { return grid.findChild<QWidget*>(QStringLiteral("外形框2")); }
  // Sends 120 angle units per notch straight to the scroll bar; a positive count turns the wheel
  // away from the user.
  void wheel(int notches) {
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar(), &event);
  }

  test::ScopedUiHooks hooks;
  PictureLoadingFlags flags;
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  RecordingObserver observer;
  ThumbnailGrid grid{flags, source, &observer};
};

// The documented geometry, read back from the widget: where cells lie in their
// containers and in the viewport, container heights, the scroll range and the scroll
// bar, before and after scrolling to the end.
TEST_F(ThumbnailGridTest, GeometryFollowsThePictureCount) {
  // Cells lie five to a row, 166 px apart across and 179 px down, starting at (12, 12); for
  // example, cell 15 is row 2, column 4, at (12+4*166, 12+2*179) = (676, 370). A container holds
  // 600 cells and is rows*179+4 high, so 600 cells give 120*179+4 = 21484. For one container the
  // range is its height minus 541, for example 183-541 = -358.
  struct Case {
    int n;
    std::vector<int> heights;
    long long range;
    bool scrolls;
    int probe;             // a cell to look at
    int probe_container;
    QPoint probe_at;       // its canvas inside the container
    int probe_top_at_end;  // its canvas top in the viewport at the greatest position
  };
  const Case cases[] = {
      {1, {183}, -358, false, 1, 0, {12, 12}, 12},
      {5, {183}, -358, false, 5, 0, {676, 12}, 12},
      {6, {362}, -179, false, 6, 0, {12, 191}, 191},
      {15, {541}, 0, false, 15, 0, {676, 370}, 370},
      {16, {720}, 179, true, 16, 0, {12, 549}, 370},
      {600, {21484}, 20943, true, 600, 0, {676, 21313}, 370},
      {601, {21484, 541}, 21122, true, 601, 1, {12, 12}, 368},
      {1250, {21484, 21484, 1794}, 44213, true, 1250, 2, {676, 1623}, 366},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    grid.thumbnail_grid_reset();
    ASSERT_TRUE(grid.thumbnail_grid_build(entries(c.n)));
    EXPECT_EQ(grid.container_count(), static_cast<int>(c.heights.size()));
    for (std::size_t k = 0; k < c.heights.size(); ++k) EXPECT_EQ(grid.container_height(static_cast<int>(k)), c.heights[k]);
    EXPECT_EQ(grid.scroll_range(), c.range);
    // The bar is enabled only when the range is positive, and it counts pictures rather than
    // pixels.
    EXPECT_EQ(bar()->isEnabled(), c.scrolls);
    EXPECT_EQ(bar()->maximum(), c.n);
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(ThumbnailGrid::container_of(c.probe), c.probe_container);
    EXPECT_EQ(ThumbnailGrid::canvas_position(c.probe), c.probe_at);
    EXPECT_EQ(grid.caption(c.probe), QStringLiteral("(%1)主图%1").arg(c.probe));
    // Built, not yet scrolled: the first container at the top, the others below the view.
    EXPECT_EQ(grid.canvas_rect_in_view(1).topLeft(), QPoint(12, 12));
    if (c.scrolls) {
      bar()->setValue(c.n);
      EXPECT_EQ(grid.canvas_rect_in_view(c.probe).top(), c.probe_top_at_end);
      // The check box starts 126 px below the top of its canvas, which is the canvas height that
      // thumbnail_image is asked for below.
      EXPECT_EQ(grid.check_box_rect_in_view(c.probe).top(), c.probe_top_at_end + 126);
      bar()->setValue(0);
      EXPECT_EQ(grid.canvas_rect_in_view(1).top(), 12);
    }
  }
}

TEST_F(ThumbnailGridTest, ScrollingMovesByTheRangeAndTheWheelStaysInBounds) {
  ASSERT_TRUE(grid.thumbnail_grid_build(entries(16)));
  bar()->setValue(16);
  // At the greatest position the content moves up by the whole range, which is 179 for 16
  // pictures.
  EXPECT_EQ(grid.container_top(0), -179);

  ASSERT_TRUE(grid.thumbnail_grid_build(entries(1250)));
  // A wheel turned away from the user moves toward 0 and stops there.
  wheel(3);  // away from the user, already at the top
  EXPECT_EQ(bar()->value(), 0);
  wheel(-2);
  EXPECT_EQ(bar()->value(), 2);
  // Bar value v moves the first container to -range*v/n truncated: -44213*2/1250 = -70.74 becomes
  // -70.
  EXPECT_EQ(grid.container_top(0), static_cast<int>(-44213.0 * 2 / 1250));
  // The second container starts 21478 px below the first, six fewer than the first's height.
  EXPECT_EQ(grid.container_top(1), static_cast<int>(-44213.0 * 2 / 1250 + 21478));
  // Far more notches than pictures clamp at the maximum, 1250.
  wheel(-5000);
  EXPECT_EQ(bar()->value(), 1250);
  wheel(1);
  EXPECT_EQ(bar()->value(), 1249);

  // A grid that cannot scroll ignores the wheel.
  ASSERT_TRUE(grid.thumbnail_grid_build(entries(15)));
  wheel(-1);
  EXPECT_EQ(bar()->value(), 0);
  EXPECT_EQ(grid.container_top(0), 0);
}

TEST_F(ThumbnailGridTest, ClicksTickBoxesAndMoveTheMarker) {
  ASSERT_TRUE(grid.thumbnail_grid_build(entries(1250)));
  grid.show();
  bar()->setValue(1250);
  // The last cell, scrolled into view, in the third container.
  QTest::mouseClick(view(), Qt::LeftButton, {}, grid.check_box_rect_in_view(1250).center());
  EXPECT_TRUE(grid.ticked(1250));
  EXPECT_EQ(observer.ticked, std::vector<int>{1250});
  QTest::mouseClick(view(), Qt::LeftButton, {}, grid.canvas_rect_in_view(1249).center());
  EXPECT_TRUE(grid.marker_visible());
  EXPECT_EQ(grid.marker_container(), 2);
  // Cell 1249 is index 48 of the third container, so row 9, column 3, with its canvas at
  // (12+3*166, 12+9*179) = (510, 1623). The marker sits 6 px above and left of that canvas.
  EXPECT_EQ(grid.marker_position(), QPoint(510 - 6, 1623 - 6));
  EXPECT_EQ(grid.current_cell(), 1249);

  // A disabled box does not change; the space between cells hides the marker.
  grid.set_cell_enabled(1248, false);
  QTest::mouseClick(view(), Qt::LeftButton, {}, grid.check_box_rect_in_view(1248).center());
  EXPECT_FALSE(grid.ticked(1248));
  // This point lies 10 px left of the canvas, in the gap between two columns.
  QTest::mouseClick(view(), Qt::LeftButton, {}, grid.canvas_rect_in_view(1249).topLeft() + QPoint(-10, 60));
  EXPECT_FALSE(grid.marker_visible());
  // The click on the disabled box added nothing, so only ticks that change an enabled box reach
  // the observer.
  EXPECT_EQ(observer.ticked, std::vector<int>{1250});
}

TEST_F(ThumbnailGridTest, MenuTicksAllNoneAndInverts) {
  ASSERT_TRUE(grid.thumbnail_grid_build(entries(4)));
  grid.set_cell_enabled(2, false);
  grid.set_ticked(3, true);
  grid.set_cell_enabled(3, false);
  QMenu* menu = grid.findChild<QMenu*>(QStringLiteral("选择"));
  ASSERT_NE(menu, nullptr);
  const auto trigger = [&](const QString& caption) { menu->findChild<QAction*>(caption)->trigger(); };
  const auto ticks = [&] { return std::vector<bool>{grid.ticked(1), grid.ticked(2), grid.ticked(3), grid.ticked(4)}; };
  trigger(QStringLiteral("反选"));
  // The default grid's menu acts on disabled boxes as well, so the inversion clears cell 3 and
  // ticks cell 2.
  EXPECT_EQ(ticks(), (std::vector<bool>{true, true, false, true}));  // disabled boxes too
  trigger(QStringLiteral("全不选"));
  EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false, false}));
  trigger(QStringLiteral("全选"));
  EXPECT_EQ(ticks(), (std::vector<bool>{true, true, true, true}));

  // The shop windows' grid leaves disabled boxes unticked.
  ThumbnailGridOptions shop;
  shop.menu_skips_disabled = true;
  shop.reload_item = true;
  bool busy = false;
  // Asked on each right click; while it returns true no menu opens and the current cell stays as
  // it was.
  shop.menu_blocked = [&busy] { return busy; };
  ThumbnailGrid shop_grid(flags, source, &observer, shop);
  ASSERT_TRUE(shop_grid.thumbnail_grid_build(entries(3)));
  shop_grid.set_cell_enabled(1, false);
  shop_grid.set_ticked(2, true);
  shop_grid.set_cell_enabled(2, false);
  // With menu_skips_disabled, disabled boxes end unticked: cell 1 is not ticked by the inversion
  // and cell 2, ticked before, is cleared.
  shop_grid.thumbnail_grid_invert_ticks();
  EXPECT_FALSE(shop_grid.ticked(1));
  EXPECT_FALSE(shop_grid.ticked(2));
  EXPECT_TRUE(shop_grid.ticked(3));
  shop_grid.thumbnail_grid_tick_all();
  EXPECT_FALSE(shop_grid.ticked(1));
  QMenu* shop_menu = shop_grid.findChild<QMenu*>(QStringLiteral("选择"));
  QAction* reload = shop_menu->findChild<QAction*>(QStringLiteral("重新载入"));
  ASSERT_NE(reload, nullptr);

  // A right click on a canvas selects its cell and offers 重新载入; elsewhere it does not;
  // a busy window opens no menu.
  shop_grid.show();
  QWidget* shop_view = shop_grid.findChild<QWidget*>(QStringLiteral("外形框2"));
  QTest::mouseClick(shop_view, Qt::RightButton, {}, shop_grid.canvas_rect_in_view(2).center());
  EXPECT_EQ(shop_grid.current_cell(), 2);
  EXPECT_TRUE(shop_menu->isVisible());
  EXPECT_TRUE(reload->isVisible());
  shop_menu->hide();
  // A right click outside any canvas still opens the menu, but with the reload item hidden and the
  // current cell unchanged.
  QTest::mouseClick(shop_view, Qt::RightButton, {}, shop_grid.check_box_rect_in_view(3).center());
  EXPECT_TRUE(shop_menu->isVisible());
  EXPECT_FALSE(reload->isVisible());
  shop_menu->hide();
  busy = true;
  QTest::mouseClick(shop_view, Qt::RightButton, {}, shop_grid.canvas_rect_in_view(3).center());
  EXPECT_FALSE(shop_menu->isVisible());
  EXPECT_EQ(shop_grid.current_cell(), 2);
}

TEST_F(ThumbnailGridTest, NoPicturesSaysSoAndBuildsNothing) {
  // An empty list builds nothing, shows one message box and returns false.
  EXPECT_FALSE(grid.thumbnail_grid_build({}));
  ASSERT_EQ(hooks.boxes.count(), 1u);
  EXPECT_EQ(hooks.boxes.asked()[0].text, "还没有图片");
  EXPECT_EQ(hooks.boxes.asked()[0].title, "提示");
  EXPECT_EQ(grid.picture_count(), 0);
  EXPECT_FALSE(bar()->isEnabled());
}

// Stop asked while picture 4 of 10 loads: picture 4 is still shown, the log names
// picture 5, nothing after it is fetched, and both flags end at 0.
TEST_F(ThumbnailGridTest, StopWhilePictureFourLoads) {
  // The load buttons are disabled from the build until loading ends.
  std::vector<QWidget*> buttons{new QWidget(&grid)};
  grid.set_load_buttons(buttons);
  source->hold = "p4";
  ASSERT_TRUE(grid.thumbnail_grid_build(entries(10)));
  EXPECT_FALSE(buttons[0]->isEnabled());
  ASSERT_TRUE(grid.thumbnail_grid_load_thumbnails(10));
  // While a loader runs, a second call starts nothing and returns false.
  EXPECT_FALSE(grid.thumbnail_grid_load_thumbnails(10));  // one loader per grid
  ASSERT_TRUE(test::process_until([&] { return source->holding(); }));
  // picture_loading_flag stays 1 while a loader runs; both flags are back at 0 once it ends.
  EXPECT_EQ(flags.picture_loading_flag.load(), 1);
  grid.thumbnail_grid_stop();
  source->release();
  ASSERT_TRUE(grid.wait_for_loader(10000));

  EXPECT_EQ(source->asked(), (std::vector<std::string>{"p1", "p2", "p3", "p4"}));
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(grid.has_thumbnail(i), i <= 4) << i;
  ASSERT_EQ(observer.lines.size(), 5u);
  EXPECT_EQ(observer.lines.front(), "正在加载第1/10个图片\r\n");
  // The line for picture 5 is written, yet p5 is never asked for, so the stop is seen after the
  // next line is logged and before the fetch.
  EXPECT_EQ(observer.lines.back(), "正在加载第5/10个图片\r\n");
  EXPECT_EQ(observer.ended, 1);
  EXPECT_TRUE(observer.stopped);
  EXPECT_EQ(flags.picture_loading_flag.load(), 0);
  EXPECT_EQ(flags.picture_loading_stop.load(), 0);
  EXPECT_TRUE(buttons[0]->isEnabled());
}

TEST_F(ThumbnailGridTest, LoadsEveryPictureInOrderAndBrokenOnesStayBlank) {
  auto made = entries(6);
  // The third entry gets undecodable bytes; its cell stays blank while loading goes on to the end.
  made[2].path = "broken3";
  ASSERT_TRUE(grid.thumbnail_grid_build(made));
  ASSERT_TRUE(grid.thumbnail_grid_load_thumbnails(6));
  ASSERT_TRUE(grid.wait_for_loader(10000));
  EXPECT_EQ(source->asked(), (std::vector<std::string>{"p1", "p2", "broken3", "p4", "p5", "p6"}));
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(grid.has_thumbnail(i), i != 3) << i;
  EXPECT_EQ(observer.lines.size(), 6u);
  EXPECT_FALSE(observer.stopped);
  EXPECT_EQ(grid.progress_bar()->value(), 6);
}

// A grid that goes away (its window closed) while a picture loads stops its loader, and
// nothing the loader was doing reaches the observer afterwards.
TEST_F(ThumbnailGridTest, GridGoneWhileLoadingStopsTheLoader) {
  // The source and observer belong to this test. The copy of held inside the thread lambda keeps
  // the source alive while the thread runs.
  auto held = std::make_shared<FakeSource>();
  held->hold = "p2";
  RecordingObserver late;
  auto* doomed = new ThumbnailGrid(flags, held, &late);
  ASSERT_TRUE(doomed->thumbnail_grid_build(entries(5)));
  ASSERT_TRUE(doomed->thumbnail_grid_load_thumbnails(5));
  ASSERT_TRUE(test::process_until([&] { return held->holding(); }));
  // The 50 ms delay means the delete below starts while the loader is still parked inside
  // thumbnail_bytes.
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held->release();
  });
  delete doomed;
  release.join();
  const std::size_t lines = late.lines.size();
  // Anything the loader posted before the grid went would be delivered here; neither log lines nor
  // an end call arrive.
  QCoreApplication::processEvents();
  EXPECT_EQ(late.lines.size(), lines);
  EXPECT_EQ(late.ended, 0);
  EXPECT_EQ(held->asked(), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(flags.picture_loading_flag.load(), 0);
  EXPECT_EQ(flags.picture_loading_stop.load(), 0);
}

// A new build while the loader of the old cells runs: the old loader ends first and its
// pictures never land in the new cells.
TEST_F(ThumbnailGridTest, RebuildReplacesTheCellsAndTheirLoader) {
  source->hold = "old2";
  ASSERT_TRUE(grid.thumbnail_grid_build(entries(5, "old")));
  ASSERT_TRUE(grid.thumbnail_grid_load_thumbnails(5));
  ASSERT_TRUE(test::process_until([&] { return source->holding(); }));
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    source->release();
  });
  // The rebuild returns only after the old loader, released by the thread, has ended. None of its
  // pictures reach the three new cells, and its end is not reported.
  ASSERT_TRUE(grid.thumbnail_grid_build(entries(3, "new")));
  release.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.picture_count(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(grid.has_thumbnail(i));
  EXPECT_EQ(grid.caption(3), QStringLiteral("(3)主图3"));
  EXPECT_FALSE(grid.loading());
  EXPECT_EQ(observer.ended, 0);
}

// Every backslash becomes a slash. Endings are lowercased only for http and https addresses, and
// there every ".JPG" is changed, including the one inside x.JPG_400.JPG.
TEST(ThumbnailAddress, BackslashesAlwaysAndLetterCaseOnlyForWebAddresses) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://img.example\\a\\B.JPG", "http://img.example/a/B.jpg"},
      {"https://img.example/x.JPG_400.JPG", "https://img.example/x.jpg_400.jpg"},
      {"C:\\pictures\\Shoe.JPG", "C:/pictures/Shoe.JPG"},
      {"/home/seller/Shoe.JPG", "/home/seller/Shoe.JPG"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(thumbnail_address(c.in), c.out) << c.in;
}

// Two files that differ only by the letter case of their ending are two pictures here:
// the thumbnail of Shoe.JPG is Shoe.JPG's.
TEST(ThumbnailAddress, LocalFileOpensAsNamed) {
  test::TempFolder folder;
  const auto upper = png_bytes(30, 20, Qt::blue);
  const auto lower = png_bytes(10, 10, Qt::green);
  std::ofstream((folder.path() / "Shoe.JPG").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(upper.data()), static_cast<std::streamsize>(upper.size()));
  std::ofstream((folder.path() / "Shoe.jpg").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(lower.data()), static_cast<std::streamsize>(lower.size()));
  // The fetch function returns no bytes, so the expected bytes can come only from reading the
  // named local file.
  FetchThumbnailSource source([](const std::string&) { return picture::Bytes{}; });
  EXPECT_EQ(source.thumbnail_bytes(to_gbk(QString::fromStdString((folder.path() / "Shoe.JPG").string()))), upper);
}

TEST(ThumbnailImage, ShowsTheMiddlePartAtTheCanvasSize) {
  QImage big(400, 300, QImage::Format_RGB32);
  big.fill(Qt::white);
  big.setPixelColor(200, 150, Qt::black);  // the centre
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  big.save(&buffer, "PNG");
  // The 400x300 picture is cut to exactly 150x126, and its centre pixel (200, 150) lands at (75,
  // 63), the centre of the result. A picture smaller than the canvas keeps its own size, and
  // undecodable bytes give a null image.
  const QImage shown = thumbnail_image(picture::Bytes(data.begin(), data.end()), 150, 126);
  ASSERT_EQ(shown.size(), QSize(150, 126));
  EXPECT_EQ(shown.pixelColor(75, 63), QColor(Qt::black));
  EXPECT_EQ(thumbnail_image(png_bytes(20, 10, Qt::red), 150, 126).size(), QSize(20, 10));
  EXPECT_TRUE(thumbnail_image({1, 2, 3}, 150, 126).isNull());
}

}  // namespace
}  // namespace tavrilo::gui
