#pragma once
// The thumbnail grid of the picture windows and the shop windows: pictures as cells, five
// to a row, each a 150 x 126 thumbnail canvas with a check box under it captioned
// "(i)name", a marker around the last pressed cell, one vertical scroll bar, a progress bar
// and thumbnails loaded one at a time on a worker.
//
// The cells are painted, not made of widgets, so a grid of thousands of pictures builds at
// once and scrolls smoothly. The geometry is the one the windows were laid out for: cell i
// (from 1) lies in container c = (i - 1) / 600 at canvas (12 + 166 x (j % 5),
// 12 + 179 x (j / 5)), j = (i - 1) % 600; containers are 21484 high and move together,
// each 21478 below the one before, as the scroll bar's position p of its maximum m moves
// the first one up by scroll_range x p / m.
//
// Widgets (object names the windows' tests find): 外形框1 the frame (855 x 545), in it
// 外形框2 the painted viewport (835 x 541 at 2, 2) and 纵向滚动条1 (16 x 541 at 837, 2);
// 进度条1 (855 x 12) 4 pixels under the frame; the pop-up menu 选择.

#include "gui/picture/thumbnail_source.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QFrame;
class QMenu;
class QProgressBar;
class QScrollBar;
class QTimer;

namespace tavrilo::gui {

// picture_loading_flag is 1 while a grid loads thumbnails; picture_loading_stop set to 1
// asks the loader to stop before its next picture. One pair serves every grid of the
// program, so a close guard or a stop button of any window reaches the loader that runs.
struct PictureLoadingFlags {
  std::atomic<int> picture_loading_flag{0};
  std::atomic<int> picture_loading_stop{0};
};

// What the grid tells its window. Every call comes on the GUI thread.
class ThumbnailGridObserver {
 public:
  virtual ~ThumbnailGridObserver() = default;
  // A loader line ("正在加载第i/n个图片", GBK, CR LF included) for the window's log box.
  virtual void grid_log_line(const std::string& gbk_text) = 0;
  // The loader has ended, after its last picture or at the stop flag; the flags are 0
  // and the load buttons enabled again.
  virtual void grid_loading_ended(bool stopped) { (void)stopped; }
  // A cell's check box was clicked (it has already changed its tick).
  virtual void grid_cell_ticked(int cell) { (void)cell; }
  // The menu items the window handles itself (shown only when the options ask for them).
  virtual void grid_reload_cell(int cell) { (void)cell; }
  virtual void grid_refresh() {}
};

// What differs between the windows that use the grid.
struct ThumbnailGridOptions {
  // Unit of the loader's line: "个图片" for pictures, "个商品" for shop items (GBK).
  std::string load_line_unit = "个图片";
  // Shown, as a warning titled "提示", when a build gets no pictures; empty for none.
  std::string empty_message = "还没有图片";
  // 全选 and 反选 leave disabled boxes unticked (the shop windows: a handled item is not
  // picked again); else disabled boxes are ticked like the others.
  bool menu_skips_disabled = false;
  // The menu's "重新载入" (on a cell) and "刷新" items, handled by the window.
  bool reload_item = false;
  bool refresh_item = false;
  // While this answers true a right click opens no menu (a window's busy flag, so that the
  // menu cannot act on a grid that a load is replacing); empty: the menu always opens.
  std::function<bool()> menu_blocked;
};

// One cell's picture: where it comes from and the name its caption shows (GBK); `key` is
// the window's own (a shop item's id), kept with the cell.
struct ThumbnailEntry {
  std::string path;
  std::string name;
  std::string key;
};

class ThumbnailGrid final : public QWidget {
  Q_OBJECT

 public:
  // ---- the layout ----
  static constexpr int kColumns = 5;
  static constexpr int kPitchX = 166;
  static constexpr int kPitchY = 179;
  static constexpr int kFirstLeft = 12;
  static constexpr int kFirstTop = 12;
  static constexpr int kCanvasWidth = 150;
  static constexpr int kCanvasHeight = 126;
  static constexpr int kCheckBoxHeight = 36;
  static constexpr int kCaptionIndent = 6;  // between the check box's indicator and its caption
  static constexpr int kCellsPerContainer = 600;
  static constexpr int kFullContainerHeight = 21484;  // 120 rows x 179 + 4
  static constexpr int kViewportWidth = 835;
  static constexpr int kViewportHeight = 541;
  static constexpr int kRowsKeptInView = 3;  // 537 pixels at the end of the range
  static constexpr int kMarkerOffset = 6;
  static constexpr int kMarkerWidth = 162;
  static constexpr int kMarkerHeight = 175;
  static constexpr int kScrollFrom = 16;  // pictures; fewer leave the scroll bar disabled
  static constexpr int kFrameWidth = 855;
  static constexpr int kFrameHeight = 545;
  static constexpr int kProgressGap = 4;
  static constexpr int kProgressHeight = 12;

  // `source` gives the thumbnails (on the loader thread); `observer` may be null.
  ThumbnailGrid(PictureLoadingFlags& flags, std::shared_ptr<ThumbnailSource> source,
                ThumbnailGridObserver* observer, ThumbnailGridOptions options = {}, QWidget* parent = nullptr);
  // Stops the loader and waits for it; nothing it was doing reaches the grid afterwards.
  ~ThumbnailGrid() override;

  void set_observer(ThumbnailGridObserver* observer) { observer_ = observer; }
  void set_source(std::shared_ptr<ThumbnailSource> source) { source_ = std::move(source); }
  // The buttons that stay disabled from a build until its loader has ended.
  void set_load_buttons(std::vector<QWidget*> buttons);

  // ---- building and loading ----
  // thumbnail_grid_reset: hides the marker, the first container back to top 0.
  void thumbnail_grid_reset();
  // thumbnail_grid_build: one cell per entry, replacing the cells of an earlier build
  // (a loader still running for those is stopped first). No entry: the empty message,
  // nothing else, false.
  bool thumbnail_grid_build(std::vector<ThumbnailEntry> entries);
  // thumbnail_grid_load_thumbnails: loads pictures 1 to count (at most the cells) on the
  // loader thread, one at a time in cell order, each shown as soon as it arrives. False,
  // and nothing started, while a loader of this grid still runs.
  bool thumbnail_grid_load_thumbnails(int count);
  // Sets picture_loading_stop: the loader stops before its next picture.
  void thumbnail_grid_stop();
  bool loading() const { return loader_running_; }
  // Waits until the loader has ended, processing events meanwhile (at most `limit_ms`).
  bool wait_for_loader(int limit_ms);

  // ---- the cells (1-based) ----
  int picture_count() const { return static_cast<int>(entries_.size()); }
  const ThumbnailEntry& entry(int cell) const { return entries_.at(static_cast<std::size_t>(cell - 1)); }
  bool valid_cell(int cell) const { return cell >= 1 && cell <= picture_count(); }
  bool ticked(int cell) const;
  void set_ticked(int cell, bool ticked);
  bool cell_enabled(int cell) const;
  void set_cell_enabled(int cell, bool enabled);
  QString caption(int cell) const;
  // The caption as the cell shows it: the lines that fit the room under the check box's
  // indicator, the last one ending in an ellipsis when the name is longer (`elided`); the
  // whole caption is then the cell's tooltip.
  struct CaptionLines {
    QStringList lines;
    bool elided = false;
  };
  CaptionLines caption_lines(int cell) const;
  QRect caption_rect_in_view(int cell) const;
  // The tooltip at a viewport point: a cut caption whole, else nothing.
  QString tip_at(const QPoint& point) const;
  bool has_thumbnail(int cell) const;
  // The cell's picture as the window sets it (the shop windows' "重新载入"); empty bytes
  // clear it.
  void set_cell_picture(int cell, const picture::Bytes& bytes);
  void thumbnail_grid_tick_all();
  void thumbnail_grid_untick_all();
  void thumbnail_grid_invert_ticks();
  // The cell last pressed (or right-clicked), 0 for none.
  int current_cell() const { return current_cell_; }

  // ---- geometry, as the widget holds it ----
  static int container_of(int cell) { return (cell - 1) / kCellsPerContainer; }
  // The canvas's place inside its container; the check box is 126 below it.
  static QPoint canvas_position(int cell);
  int container_count() const { return static_cast<int>(container_tops_.size()); }
  int container_top(int container) const { return container_tops_.at(static_cast<std::size_t>(container)); }
  int container_height(int container) const {
    return container_heights_.at(static_cast<std::size_t>(container));
  }
  std::int64_t scroll_range() const { return scroll_range_; }
  // Where the canvas and the check box of a cell are now, in the viewport's coordinates.
  QRect canvas_rect_in_view(int cell) const;
  QRect check_box_rect_in_view(int cell) const;
  bool marker_visible() const { return marker_visible_; }
  // The marker's container and its place there.
  int marker_container() const { return marker_container_; }
  QPoint marker_position() const { return marker_position_; }

  // ---- scrolling ----
  // thumbnail_grid_scroll: places the containers for the scroll bar's position.
  void thumbnail_grid_scroll();
  // thumbnail_grid_wheel: notches away from the user lower the position, clamped.
  void thumbnail_grid_wheel(int notches);

  // ---- parts ----
  QScrollBar* scroll_bar() const { return scroll_bar_; }
  QProgressBar* progress_bar() const { return progress_; }
  QWidget* viewport() const;
  QMenu* menu() const { return menu_; }

 signals:
  // The loader has ended (after the observer heard of it).
  void loader_finished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Viewport;
  class Loader;
  struct Cell {
    QByteArray thumbnail;  // packed (thumbnail_pack)
    QString caption;
    bool ticked = false;
    bool enabled = true;
  };

  void paint_viewport(QPainter& painter, const QRect& area);
  // The cell whose canvas or check box holds a viewport point, with which of the two.
  struct Hit {
    int cell = 0;
    bool check_box = false;
  };
  Hit hit(const QPoint& point) const;
  void mouse_pressed(const QPoint& point, Qt::MouseButton button);
  void mouse_released(const QPoint& point, Qt::MouseButton button, const QPoint& global);
  void cell_pressed(int cell);
  void container_pressed();
  void open_menu(const QPoint& global, bool on_cell);
  void focus_scroll_bar();
  // Wheel turns in eighths of a degree; whole notches (120) move the grid.
  void wheel_delta(int angle_delta);
  void stop_loader_and_wait();
  void loader_picture(std::uint64_t number, int cell, int count);
  void loader_thumbnail(std::uint64_t number, int cell, QByteArray packed);
  // The unpacked thumbnail of a cell in view, from a small cache of the latest ones.
  QImage shown_thumbnail(int cell);
  void forget_shown(int cell);
  void loader_ended(std::uint64_t number, bool stopped);
  void set_load_buttons_enabled(bool enabled);

  PictureLoadingFlags& flags_;
  std::shared_ptr<ThumbnailSource> source_;
  ThumbnailGridObserver* observer_;
  ThumbnailGridOptions options_;
  std::vector<QPointer<QWidget>> load_buttons_;

  std::vector<ThumbnailEntry> entries_;
  std::vector<Cell> cells_;
  std::vector<int> container_tops_{0};
  std::vector<int> container_heights_{kViewportHeight};
  std::int64_t scroll_range_ = 0;
  bool marker_visible_ = false;
  int marker_container_ = 0;
  QPoint marker_position_;
  int current_cell_ = 0;
  // Each build and each loader takes a new number; what a loader of an earlier number
  // reports is dropped.
  std::uint64_t loader_number_ = 0;
  int wheel_rest_ = 0;
  // Unpacked thumbnails of cells painted lately (cell, picture); a ring.
  std::vector<std::pair<int, QImage>> shown_;
  std::size_t shown_next_ = 0;

  QFrame* frame_ = nullptr;
  Viewport* viewport_ = nullptr;
  QScrollBar* scroll_bar_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTimer* progress_timer_ = nullptr;
  int progress_value_ = 0;
  QMenu* menu_ = nullptr;
  QAction* reload_action_ = nullptr;
  QAction* reload_separator_ = nullptr;

  // The loader's reports, in order, until the grid takes them.
  struct Reports {
    std::mutex lock;
    std::vector<std::function<void()>> pending;
  };
  void drain_reports();
  std::shared_ptr<Reports> reports_;
  QTimer* drain_timer_ = nullptr;

  std::jthread loader_;
  bool loader_running_ = false;
};

}  // namespace tavrilo::gui
