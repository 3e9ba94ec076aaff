/*
 * Shows a set of pictures as a grid of cells numbered from 1, each with a thumbnail canvas, a
 * check box and a caption, all painted on one viewport widget that forwards its input to the grid.
 * thumbnail_grid_build replaces the cells and sizes the scroll bar; thumbnail_grid_load_thumbnails
 * then starts a jthread that makes packed thumbnails and queues reports, which a timer drains on
 * the GUI thread. Every report carries the loader number and is dropped when a newer build or load
 * has changed it. Cells are grouped into containers whose tops move with the scroll bar, and
 * geometry, hit-testing, painting and the selection marker all derive from those tops.
 */
#include "gui/picture/thumbnail_grid.h"

#include "gui/qt_text.h"
#include "platform/ui_hooks.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QThread>
#include <QToolTip>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavrilo::gui {

namespace {

constexpr int kMessageWarning = 48;  // exclamation icon
// How often the loader's reports are taken up: a picture shows within this time.
constexpr int kReportMs = 10;
constexpr char kMessageTitle[] = "提示";
const QColor kCanvasPen(192, 192, 192);
const QColor kMarkerColour(255, 102, 0);

// Ceiling division: a partly filled last row counts as a row, and 0 cells give 0 rows.
int rows_for(int cells) { return cells / ThumbnailGrid::kColumns + (cells % ThumbnailGrid::kColumns != 0 ? 1 : 0); }

}  // namespace

// ---- the painted surface ------------------------------------------------------------------------------

class ThumbnailGrid::Viewport final : public QWidget {
 public:
  // The viewport is a child of the frame, itself a child of the grid, so the grid it refers to
  // outlives it.
  Viewport(ThumbnailGrid& grid, QWidget* parent) : QWidget(parent), grid_(grid) {
    setObjectName(QStringLiteral("外形框2"));
    // paint_viewport fills its whole area white first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    grid_.paint_viewport(painter, event->rect());
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Positions are in viewport coordinates, the same ones container_top and hit use.
    grid_.mouse_pressed(event->position().toPoint(), event->button());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    grid_.mouse_released(event->position().toPoint(), event->button(), event->globalPosition().toPoint());
  }
  void wheelEvent(QWheelEvent* event) override {
    // Only the vertical wheel angle is used; the event is accepted so it does not reach the
    // parent.
    grid_.wheel_delta(event->angleDelta().y());
    event->accept();
  }
  bool event(QEvent* event) override {
    // A tooltip shows only when tip_at gives text, that is, over a cell whose caption was cut
    // short; the event counts as handled either way, so the base class shows no tooltip of its
    // own.
    if (event->type() == QEvent::ToolTip) {
      const auto* help = static_cast<QHelpEvent*>(event);
      const QString tip = grid_.tip_at(help->pos());
      if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
      } else {
        QToolTip::showText(help->globalPos(), tip, this);
      }
      return true;
    }
    return QWidget::event(event);
  }

 private:
  ThumbnailGrid& grid_;
};

// ---- the grid ---------------------------------------------------------------------------------------

ThumbnailGrid::ThumbnailGrid(PictureLoadingFlags& flags, std::shared_ptr<ThumbnailSource> source,
                             ThumbnailGridObserver* observer, ThumbnailGridOptions options, QWidget* parent)
    : QWidget(parent),
      flags_(flags),
      source_(std::move(source)),
      observer_(observer),
      options_(std::move(options)) {
  setObjectName(QStringLiteral("ThumbnailGrid"));
  // Fixed size: the frame, the gap and the progress bar stacked.
  setFixedSize(kFrameWidth, kFrameHeight + kProgressGap + kProgressHeight);

  frame_ = new QFrame(this);
  frame_->setObjectName(QStringLiteral("外形框1"));
  frame_->setFrameShape(QFrame::Box);
  frame_->setGeometry(0, 0, kFrameWidth, kFrameHeight);

  viewport_ = new Viewport(*this, frame_);
  // Inset by 2 inside the frame's border; the scroll bar stands just right of it at 2 +
  // kViewportWidth.
  viewport_->setGeometry(2, 2, kViewportWidth, kViewportHeight);

  scroll_bar_ = new QScrollBar(Qt::Vertical, frame_);
  scroll_bar_->setObjectName(QStringLiteral("纵向滚动条1"));
  scroll_bar_->setGeometry(2 + kViewportWidth, 2, 16, kViewportHeight);
  // Focus goes to the scroll bar after clicks (focus_scroll_bar), so the keyboard scrolls the
  // grid.
  scroll_bar_->setFocusPolicy(Qt::StrongFocus);
  // An empty, disabled range until a build sets it to the cell count.
  scroll_bar_->setRange(0, 0);
  scroll_bar_->setEnabled(false);
  // The filter turns wheel events on the scroll bar into the same notch steps as on the viewport.
  scroll_bar_->installEventFilter(this);
  connect(scroll_bar_, &QScrollBar::valueChanged, this, [this] { thumbnail_grid_scroll(); });

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("进度条1"));
  progress_->setGeometry(0, kFrameHeight + kProgressGap, kFrameWidth, kProgressHeight);
  progress_->setTextVisible(false);
  // A range of 0..1 at value 0 until a build sets the range to the cell count.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  // A zero-interval single-shot timer: loader_picture only raises progress_value_, and the bar is
  // set once when control returns to the event loop.
  progress_timer_ = new QTimer(this);
  progress_timer_->setSingleShot(true);
  progress_timer_->setInterval(0);
  connect(progress_timer_, &QTimer::timeout, this, [this] { progress_->setValue(progress_value_); });
  drain_timer_ = new QTimer(this);
  drain_timer_->setInterval(kReportMs);
  connect(drain_timer_, &QTimer::timeout, this, &ThumbnailGrid::drain_reports);

  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("选择"));
  menu_->setTitle(QStringLiteral("选择"));
  // The reload item acts on the selected cell only; current_cell_ 0 (nothing selected) does
  // nothing.
  if (options_.reload_item) {
    reload_action_ = menu_->addAction(QStringLiteral("重新载入"));
    reload_action_->setObjectName(QStringLiteral("重新载入"));
    connect(reload_action_, &QAction::triggered, this, [this] {
      if (current_cell_ > 0 && observer_ != nullptr) observer_->grid_reload_cell(current_cell_);
    });
    // Kept so open_menu can hide it together with the reload item.
    reload_separator_ = menu_->addSeparator();
  }
  // Each selection action's caption is also its object name.
  const std::pair<const char16_t*, void (ThumbnailGrid::*)()> items[] = {
      {u"全选", &ThumbnailGrid::thumbnail_grid_tick_all},
      {u"全不选", &ThumbnailGrid::thumbnail_grid_untick_all},
      {u"反选", &ThumbnailGrid::thumbnail_grid_invert_ticks}};
  for (const auto& [caption, handler] : items) {
    QAction* action = menu_->addAction(QString::fromUtf16(caption));
    action->setObjectName(QString::fromUtf16(caption));
    connect(action, &QAction::triggered, this, handler);
  }
  if (options_.refresh_item) {
    menu_->addSeparator();
    QAction* refresh = menu_->addAction(QStringLiteral("刷新"));
    refresh->setObjectName(QStringLiteral("刷新"));
    connect(refresh, &QAction::triggered, this, [this] {
      if (observer_ != nullptr) observer_->grid_refresh();
    });
  }
}

// The loader's reports capture this, so the thread is stopped and joined before members are
// destroyed.
ThumbnailGrid::~ThumbnailGrid() { stop_loader_and_wait(); }

QWidget* ThumbnailGrid::viewport() const { return viewport_; }

void ThumbnailGrid::set_load_buttons(std::vector<QWidget*> buttons) {
  load_buttons_.clear();
  // Held as QPointers so buttons deleted elsewhere are skipped when enabling.
  for (QWidget* button : buttons) load_buttons_.emplace_back(button);
}

void ThumbnailGrid::set_load_buttons_enabled(bool enabled) {
  for (const QPointer<QWidget>& button : load_buttons_) {
    if (button) button->setEnabled(enabled);
  }
}

// ---- building ---------------------------------------------------------------------------------------

void ThumbnailGrid::thumbnail_grid_reset() {
  // Only the marker and container layout reset, to one container at top 0 as tall as the viewport;
  // cells and entries stay.
  marker_visible_ = false;
  container_tops_.assign(1, 0);
  container_heights_.assign(1, kViewportHeight);
  viewport_->update();
}

bool ThumbnailGrid::thumbnail_grid_build(std::vector<ThumbnailEntry> entries) {
  // With no entries the optional warning shows and false is returned; the cells already shown
  // stay.
  if (entries.empty()) {
    if (!options_.empty_message.empty()) {
      platform::ui_hooks().message_box({options_.empty_message, kMessageTitle, kMessageWarning});
    }
    return false;
  }
  // One loader per grid: a loader of the cells being replaced ends first, and whatever it
  // still reports is dropped.
  stop_loader_and_wait();
  ++loader_number_;
  // The load buttons are enabled again by loader_ended.
  set_load_buttons_enabled(false);

  const int n = static_cast<int>(entries.size());
  progress_->setRange(0, n);
  progress_->setValue(0);
  progress_value_ = 0;
  entries_ = std::move(entries);
  cells_.assign(static_cast<std::size_t>(n), Cell{});
  shown_.clear();
  shown_next_ = 0;
  // Captions are 1-based: entry 3 named abc becomes "(3)abc".
  for (int i = 1; i <= n; ++i) {
    cells_[static_cast<std::size_t>(i - 1)].caption =
        QStringLiteral("(%1)").arg(i) + from_gbk(entries_[static_cast<std::size_t>(i - 1)].name);
  }
  // The cell the marker surrounded belongs to the cells just replaced.
  marker_visible_ = false;
  current_cell_ = 0;

  // Containers of 600 cells; the extra ones wait just below the first until the first
  // scroll places them. The first stands at the top, where the scroll bar's position 0
  // puts it, even when the window did not reset the grid before.
  const int containers = n / kCellsPerContainer + (n % kCellsPerContainer != 0 ? 1 : 0);
  // Ceiling of n over the container size: 1300 cells at 600 per container give 3 containers, the
  // last holding 100. Tops past the first are parked at kViewportHeight.
  container_tops_.assign(static_cast<std::size_t>(containers), kViewportHeight);
  container_tops_.front() = 0;

  const int rows = rows_for(n);
  // Total rows' height less the rows kept in view; the row count is widened to 64 bits before
  // multiplying.
  scroll_range_ = static_cast<std::int64_t>(rows) * kPitchY - kRowsKeptInView * kPitchY;
  container_heights_.assign(static_cast<std::size_t>(containers), kFullContainerHeight);
  // A lone container is as tall as its rows plus 4; otherwise the full ones take
  // kFullContainerHeight and the last fits its own rows but is at least the viewport's height
  // (1300 cells: rest = 100).
  if (containers == 1) {
    container_heights_.front() = rows * kPitchY + 4;
  } else {
    const int rest = n - (containers - 1) * kCellsPerContainer;
    container_heights_.back() = std::max(rows_for(rest) * kPitchY + 4, kViewportHeight);
  }
  progress_->setValue(0);

  {
    // The containers keep their places until the first scroll.
    const QSignalBlocker quiet(scroll_bar_);
    // The bar's range is the cell count, one step per unit; thumbnail_grid_scroll maps its value
    // proportionally onto scroll_range_.
    scroll_bar_->setRange(0, n);
    scroll_bar_->setValue(0);
    scroll_bar_->setPageStep(1);
    scroll_bar_->setSingleStep(1);
  }
  // The scroll bar is enabled only from kScrollFrom cells on.
  scroll_bar_->setEnabled(n >= kScrollFrom);
  focus_scroll_bar();
  viewport_->update();
  return true;
}

// ---- loading ----------------------------------------------------------------------------------------

bool ThumbnailGrid::thumbnail_grid_load_thumbnails(int count) {
  // A second load while one runs is refused with false.
  if (loader_running_) return false;
  // count is clamped to 0..picture_count(), and only the first count cells are loaded.
  count = std::clamp(count, 0, picture_count());
  loader_running_ = true;
  set_load_buttons_enabled(false);
  const std::uint64_t number = ++loader_number_;
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(count));
  // The thread works on its own copy of the paths.
  for (int i = 0; i < count; ++i) paths.push_back(entries_[static_cast<std::size_t>(i)].path);

  // Each load gets a fresh queue; the thread shares it, so a queue dropped by stop_loader_and_wait
  // still takes posts nobody drains.
  reports_ = std::make_shared<Reports>();
  loader_ = std::jthread([this, number, count, paths = std::move(paths), source = source_, reports = reports_,
                          &flags = flags_](std::stop_token stop) {
    // Only reports reach the grid, which takes them on its own thread: the loader never
    // touches a widget. Reports wait in a queue that the grid empties every few
    // milliseconds, so thousands of pictures do not wake the GUI thread thousands of
    // times; a grid that is gone has joined the loader and drops the queue.
    const auto post = [reports](std::function<void()> fn) {
      std::lock_guard guard(reports->lock);
      reports->pending.push_back(std::move(fn));
    };
    bool stopped = false;
    for (int i = 1; i <= count; ++i) {
      // The progress report for cell i is posted before the stop check, so on a stop the last
      // counted cell gets no thumbnail.
      post([this, number, i, count] { loader_picture(number, i, count); });
      // Two ways to stop: the shared flag set by thumbnail_grid_stop, or the jthread's stop
      // request from stop_loader_and_wait.
      if (flags.picture_loading_stop.load() == 1 || stop.stop_requested()) {
        flags.picture_loading_flag = 0;
        stopped = true;
        break;
      }
      flags.picture_loading_flag = 1;
      picture::Bytes bytes;
      // Without a source, or when it throws, the bytes stay empty and thumbnail_image still runs
      // on them, so the cell gets whatever it makes of no data.
      if (source) {
        try {
          bytes = source->thumbnail_bytes(paths[static_cast<std::size_t>(i - 1)]);
        } catch (const std::exception&) {
          bytes.clear();
        }
      }
      QByteArray packed = thumbnail_pack(thumbnail_image(bytes, kCanvasWidth, kCanvasHeight));
      post([this, number, i, packed = std::move(packed)]() mutable { loader_thumbnail(number, i, std::move(packed)); });
    }
    // Both flags are cleared at the end, so an old stop request does not end the next load.
    flags.picture_loading_flag = 0;
    flags.picture_loading_stop = 0;
    post([this, number, stopped] { loader_ended(number, stopped); });
    // The final drain is queued onto the grid's thread instead of waiting up to kReportMs for the
    // timer.
    QMetaObject::invokeMethod(this, [this] { drain_reports(); }, Qt::QueuedConnection);
  });
  drain_timer_->start();
  return true;
}

void ThumbnailGrid::loader_picture(std::uint64_t number, int cell, int count) {
  // Reports from a replaced loader are dropped.
  if (number != loader_number_) return;
  // A progress bar repaints at once on every change: the reports that arrived together
  // move it once.
  progress_value_ = std::min(progress_value_ + 1, progress_->maximum());
  if (!progress_timer_->isActive()) progress_timer_->start();
  if (observer_ != nullptr) {
    observer_->grid_log_line("正在加载第" + std::to_string(cell) + "/" + std::to_string(count) +
                             options_.load_line_unit + "\r\n");
  }
}

void ThumbnailGrid::loader_thumbnail(std::uint64_t number, int cell, QByteArray packed) {
  // forget_shown drops any cached unpacked image, so the next paint unpacks the new one.
  if (number != loader_number_ || !valid_cell(cell)) return;
  cells_[static_cast<std::size_t>(cell - 1)].thumbnail = std::move(packed);
  forget_shown(cell);
  // Only the canvas is repainted.
  viewport_->update(canvas_rect_in_view(cell));
}

// Reached from the queue after the loader's last post, so the join only waits for the thread to
// return. The final value is set directly since the progress timer is stopped.
void ThumbnailGrid::loader_ended(std::uint64_t number, bool stopped) {
  if (number != loader_number_) return;
  loader_running_ = false;
  drain_timer_->stop();
  progress_timer_->stop();
  progress_->setValue(progress_value_);
  if (loader_.joinable()) loader_.join();
  set_load_buttons_enabled(true);
  if (observer_ != nullptr) observer_->grid_loading_ended(stopped);
  // The signal wakes wait_for_loader.
  emit loader_finished();
}

// Only the shared flag is set; the loader sees it before its next picture and ends with stopped =
// true.
void ThumbnailGrid::thumbnail_grid_stop() { flags_.picture_loading_stop = 1; }

void ThumbnailGrid::drain_reports() {
  // No queue after stop_loader_and_wait, so nothing runs.
  if (!reports_) return;
  std::vector<std::function<void()>> taken;
  {
    std::lock_guard guard(reports_->lock);
    // Reports are swapped out under the lock and run after it is released, so the loader can keep
    // posting while they touch widgets.
    taken.swap(reports_->pending);
  }
  for (std::function<void()>& report : taken) report();
}

void ThumbnailGrid::stop_loader_and_wait() {
  // Blocks the GUI thread until the loader finishes its current picture.
  if (loader_.joinable()) {
    loader_.request_stop();
    loader_.join();
  }
  drain_timer_->stop();
  // Pending reports are discarded and loader_ended does not run, so the observer hears nothing of
  // this stop.
  reports_.reset();
  loader_running_ = false;
}

// A nested event loop lets the drain timer deliver reports while waiting; true when the loader
// ended within limit_ms.
bool ThumbnailGrid::wait_for_loader(int limit_ms) {
  if (!loader_running_) return true;
  // Sleeps until the loader's reports arrive, not in steps.
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(this, &ThumbnailGrid::loader_finished, &loop, &QEventLoop::quit);
  limit.start(limit_ms);
  if (loader_running_) loop.exec();
  return !loader_running_;
}

// ---- cells ------------------------------------------------------------------------------------------

bool ThumbnailGrid::ticked(int cell) const {
  // Cells are 1-based; an invalid cell reads as unticked.
  return valid_cell(cell) && cells_[static_cast<std::size_t>(cell - 1)].ticked;
}

void ThumbnailGrid::set_ticked(int cell, bool ticked) {
  if (!valid_cell(cell)) return;
  cells_[static_cast<std::size_t>(cell - 1)].ticked = ticked;
  // Only the check-box row is repainted.
  viewport_->update(check_box_rect_in_view(cell));
}

bool ThumbnailGrid::cell_enabled(int cell) const {
  return valid_cell(cell) && cells_[static_cast<std::size_t>(cell - 1)].enabled;
}

void ThumbnailGrid::set_cell_enabled(int cell, bool enabled) {
  if (!valid_cell(cell)) return;
  cells_[static_cast<std::size_t>(cell - 1)].enabled = enabled;
  viewport_->update(check_box_rect_in_view(cell));
}

QString ThumbnailGrid::caption(int cell) const {
  return valid_cell(cell) ? cells_[static_cast<std::size_t>(cell - 1)].caption : QString();
}

ThumbnailGrid::CaptionLines ThumbnailGrid::caption_lines(int cell) const {
  CaptionLines shown;
  if (!valid_cell(cell)) return shown;
  const QString& whole = cells_[static_cast<std::size_t>(cell - 1)].caption;
  const QRect room = caption_rect_in_view(cell);
  const QFontMetrics metrics = viewport_->fontMetrics();
  // Lines that fit the caption's height, at least 1: a room 40 high with line spacing 15 fits 2.
  const int fitting = std::max(1, room.height() / std::max(1, metrics.lineSpacing()));
  // Wrapped anywhere, as a name without blanks (a Chinese title) must be.
  QTextLayout layout(whole, viewport_->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(room.width());
    // On the last line that fits, the remaining text is taken whole and elided instead of wrapped
    // further.
    if (shown.lines.size() + 1 == fitting) {
      // The last line that fits takes the rest, cut short with an ellipsis when it is longer.
      const QString rest = whole.mid(line.textStart());
      const QString cut = metrics.elidedText(rest, Qt::ElideRight, room.width());
      // This flag is what tip_at uses to decide on a tooltip.
      shown.elided = cut != rest;
      shown.lines.push_back(cut);
      break;
    }
    shown.lines.push_back(whole.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  return shown;
}

QRect ThumbnailGrid::caption_rect_in_view(int cell) const {
  const QRect box = check_box_rect_in_view(cell);
  if (box.isNull()) return {};
  // The caption starts after the check box indicator's width plus kCaptionIndent, in the same row.
  const int indicator = viewport_->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, viewport_);
  return box.adjusted(indicator + kCaptionIndent, 0, 0, 0);
}

QString ThumbnailGrid::tip_at(const QPoint& point) const {
  const Hit at = hit(point);
  if (at.cell == 0 || !caption_lines(at.cell).elided) return {};
  return caption(at.cell);
}

bool ThumbnailGrid::has_thumbnail(int cell) const {
  return valid_cell(cell) && !cells_[static_cast<std::size_t>(cell - 1)].thumbnail.isEmpty();
}

// The same thumbnail path as the loader, run synchronously on the GUI thread.
void ThumbnailGrid::set_cell_picture(int cell, const picture::Bytes& bytes) {
  if (!valid_cell(cell)) return;
  cells_[static_cast<std::size_t>(cell - 1)].thumbnail = thumbnail_pack(thumbnail_image(bytes, kCanvasWidth, kCanvasHeight));
  forget_shown(cell);
  viewport_->update(canvas_rect_in_view(cell));
}

void ThumbnailGrid::thumbnail_grid_tick_all() {
  for (Cell& cell : cells_) {
    // With menu_skips_disabled, disabled cells stay unticked; untick all below clears every cell
    // regardless.
    if (options_.menu_skips_disabled && !cell.enabled) continue;
    cell.ticked = true;
  }
  viewport_->update();
}

void ThumbnailGrid::thumbnail_grid_untick_all() {
  for (Cell& cell : cells_) cell.ticked = false;
  viewport_->update();
}

void ThumbnailGrid::thumbnail_grid_invert_ticks() {
  for (Cell& cell : cells_) {
    if (cell.ticked) {
      cell.ticked = false;
    } else if (!options_.menu_skips_disabled || cell.enabled) {
      cell.ticked = true;
    }
  }
  viewport_->update();
}

// ---- geometry ---------------------------------------------------------------------------------------

QPoint ThumbnailGrid::canvas_position(int cell) {
  // The position within the cell's own container; callers add the container's top. j is the index
  // inside the container, giving column j % kColumns and row j / kColumns.
  const int j = (cell - 1) % kCellsPerContainer;
  return {kFirstLeft + kPitchX * (j % kColumns), kFirstTop + kPitchY * (j / kColumns)};
}

QRect ThumbnailGrid::canvas_rect_in_view(int cell) const {
  const int container = container_of(cell);
  // A cell past the containers gives a null rect, which the other rect helpers pass on.
  if (container >= container_count()) return {};
  const QPoint at = canvas_position(cell);
  return {at.x(), container_top(container) + at.y(), kCanvasWidth, kCanvasHeight};
}

QRect ThumbnailGrid::check_box_rect_in_view(int cell) const {
  const QRect canvas = canvas_rect_in_view(cell);
  if (canvas.isNull()) return {};
  // The check-box row lies directly under the canvas, as wide as it.
  return {canvas.left(), canvas.top() + kCanvasHeight, kCanvasWidth, kCheckBoxHeight};
}

// The first container whose vertical span holds the point decides; within it, gaps between
// canvases, rows past the container and space under the check-box row are misses, reported as cell
// 0. check_box is true in the row under the canvas.
ThumbnailGrid::Hit ThumbnailGrid::hit(const QPoint& point) const {
  const int n = picture_count();
  for (int c = 0; c < container_count(); ++c) {
    const int y = point.y() - container_top(c);
    if (y < 0 || y >= container_height(c)) continue;
    const int x = point.x() - kFirstLeft;
    const int top = y - kFirstTop;
    if (x < 0 || top < 0 || x % kPitchX >= kCanvasWidth) return {};
    const int column = x / kPitchX;
    const int row = top / kPitchY;
    const int within = top % kPitchY;
    if (column >= kColumns || row >= kCellsPerContainer / kColumns || within >= kCanvasHeight + kCheckBoxHeight) {
      return {};
    }
    const int cell = c * kCellsPerContainer + row * kColumns + column + 1;
    if (cell > n) return {};
    return {cell, within >= kCanvasHeight};
  }
  return {};
}

// ---- painting ---------------------------------------------------------------------------------------

namespace {
// Unpacked thumbnails kept: a few screens of cells.
constexpr std::size_t kShownKept = 80;
}  // namespace

// A small cache of unpacked images: found by linear search, appended until kShownKept, then
// overwritten in turn from shown_next_, so the 81st distinct cell takes slot 0 and the 82nd slot
// 1.
QImage ThumbnailGrid::shown_thumbnail(int cell) {
  for (const auto& [kept, image] : shown_) {
    if (kept == cell) return image;
  }
  QImage image = thumbnail_unpack(cells_[static_cast<std::size_t>(cell - 1)].thumbnail);
  if (shown_.size() < kShownKept) {
    shown_.emplace_back(cell, image);
  } else {
    shown_[shown_next_] = {cell, image};
    shown_next_ = (shown_next_ + 1) % kShownKept;
  }
  return image;
}

void ThumbnailGrid::forget_shown(int cell) {
  for (auto& entry : shown_) {
    // The entry is blanked rather than erased so slot positions and shown_next_ stay valid; cell 0
    // matches no real cell.
    if (entry.first == cell) entry = {0, QImage()};
  }
}

void ThumbnailGrid::paint_viewport(QPainter& painter, const QRect& area) {
  painter.fillRect(area, Qt::white);
  const int n = picture_count();
  QStyle* style = viewport_->style();
  const int indicator_w = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, viewport_);
  const int indicator_h = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, viewport_);
  for (int c = 0; c < container_count(); ++c) {
    const int top = container_top(c);
    // Containers wholly above or below the area are skipped.
    if (top > area.bottom() || top + container_height(c) < area.top()) continue;
    const int first_cell = c * kCellsPerContainer + 1;
    const int last_cell = std::min(n, (c + 1) * kCellsPerContainer);
    // Only the rows that meet the area are drawn.
    const int row_from = std::max(0, (area.top() - top - kFirstTop - kPitchY) / kPitchY);
    const int row_to = std::max(0, (area.bottom() - top - kFirstTop) / kPitchY + 1);
    for (int row = row_from; row <= row_to; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        const int cell = first_cell + row * kColumns + column;
        if (cell > last_cell) break;
        const Cell& state = cells_[static_cast<std::size_t>(cell - 1)];
        const QRect canvas = canvas_rect_in_view(cell);
        // Cells meeting the area with neither canvas nor check-box row are skipped.
        if (!canvas.intersects(area) && !check_box_rect_in_view(cell).intersects(area)) continue;
        painter.setPen(kCanvasPen);
        painter.drawRect(canvas.adjusted(0, 0, -1, -1));
        if (!state.thumbnail.isEmpty()) {
          const QImage image = shown_thumbnail(cell);
          // Images smaller than the canvas are centred in it.
          painter.drawImage(canvas.left() + (kCanvasWidth - image.width()) / 2,
                            canvas.top() + (kCanvasHeight - image.height()) / 2, image);
        }
        const QRect box = check_box_rect_in_view(cell);
        QStyleOptionButton option;
        option.initFrom(viewport_);
        // The indicator sits 2 pixels in from the box's left, centred vertically.
        option.rect = QRect(box.left() + 2, box.top() + (kCheckBoxHeight - indicator_h) / 2, indicator_w, indicator_h);
        option.state = (state.ticked ? QStyle::State_On : QStyle::State_Off) |
                       (state.enabled ? QStyle::State_Enabled : QStyle::State_None);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, viewport_);
        painter.setPen(viewport_->palette().color(state.enabled ? QPalette::Active : QPalette::Disabled,
                                                  QPalette::WindowText));
        // The lines that fit the caption's room, centred in it; a longer name ends in an
        // ellipsis and shows whole as the cell's tooltip. Nothing reaches the picture.
        const QRect text = caption_rect_in_view(cell);
        const CaptionLines lines = caption_lines(cell);
        const QFontMetrics metrics = viewport_->fontMetrics();
        // The block of lines is centred vertically; adding the ascent gives the first line's
        // baseline.
        int baseline = text.top() + (text.height() - static_cast<int>(lines.lines.size()) * metrics.lineSpacing()) / 2 +
                       metrics.ascent();
        painter.save();
        painter.setClipRect(text);
        for (const QString& line : lines.lines) {
          painter.drawText(QPoint(text.left(), baseline), line);
          baseline += metrics.lineSpacing();
        }
        painter.restore();
      }
    }
  }
  // Drawn last, so the marker is on top of the cells; its position is relative to its container's
  // top.
  if (marker_visible_ && marker_container_ < container_count()) {
    const QRect marker(marker_position_.x(), container_top(marker_container_) + marker_position_.y(), kMarkerWidth,
                       kMarkerHeight);
    if (marker.intersects(area)) {
      painter.setPen(QPen(kMarkerColour, 2));
      painter.setBrush(Qt::NoBrush);
      // A 2-pixel pen inset by 1 keeps the stroke inside the marker's rect.
      painter.drawRect(marker.adjusted(1, 1, -1, -1));
    }
  }
}

// ---- mouse and menu ---------------------------------------------------------------------------------

void ThumbnailGrid::mouse_pressed(const QPoint& point, Qt::MouseButton button) {
  if (button != Qt::LeftButton) return;
  const Hit at = hit(point);
  if (at.cell == 0) {
    // The marker's margin takes its own clicks; the rest is the container.
    if (marker_visible_ && marker_container_ < container_count()) {
      const QRect marker(marker_position_.x(), container_top(marker_container_) + marker_position_.y(), kMarkerWidth,
                         kMarkerHeight);
      if (marker.contains(point)) {
        focus_scroll_bar();
        return;
      }
    }
    container_pressed();
    return;
  }
  if (!at.check_box) {
    cell_pressed(at.cell);
    return;
  }
  Cell& cell = cells_[static_cast<std::size_t>(at.cell - 1)];
  // A disabled cell's check box ignores clicks, and the observer is told only of real toggles.
  if (!cell.enabled) return;
  cell.ticked = !cell.ticked;
  viewport_->update(check_box_rect_in_view(at.cell));
  focus_scroll_bar();
  if (observer_ != nullptr) observer_->grid_cell_ticked(at.cell);
}

void ThumbnailGrid::mouse_released(const QPoint& point, Qt::MouseButton button, const QPoint& global) {
  if (button != Qt::RightButton) return;
  const Hit at = hit(point);
  const bool on_canvas = at.cell != 0 && !at.check_box;
  // A right click on a canvas selects that cell before the menu opens, so reload acts on it;
  // menu_blocked returning true suppresses both.
  if (!options_.menu_blocked || !options_.menu_blocked()) {
    if (on_canvas) cell_pressed(at.cell);
    open_menu(global, on_canvas);
  }
  focus_scroll_bar();
}

void ThumbnailGrid::cell_pressed(int cell) {
  if (!valid_cell(cell)) return;
  current_cell_ = cell;
  marker_container_ = container_of(cell);
  const QPoint canvas = canvas_position(cell);
  // The old marker's rect, kept so it is repainted away.
  const QRect before = marker_visible_ && marker_container_ < container_count()
                           ? QRect(marker_position_.x(), container_top(marker_container_) + marker_position_.y(),
                                   kMarkerWidth, kMarkerHeight)
                           : QRect();
  marker_position_ = QPoint(canvas.x() - kMarkerOffset, canvas.y() - kMarkerOffset);
  marker_visible_ = true;
  viewport_->update(before);
  // The new marker's area: the canvas grown by kMarkerOffset left, top and right, and down to the
  // marker's height.
  viewport_->update(canvas_rect_in_view(cell).adjusted(-kMarkerOffset, -kMarkerOffset, kMarkerOffset,
                                                       kMarkerHeight - kCanvasHeight));
  focus_scroll_bar();
}

void ThumbnailGrid::container_pressed() {
  marker_visible_ = false;
  viewport_->update();
  focus_scroll_bar();
}

void ThumbnailGrid::open_menu(const QPoint& global, bool on_cell) {
  if (reload_action_ != nullptr) {
    // Reload and its separator show only when the menu opens on a cell.
    reload_action_->setVisible(on_cell);
    reload_separator_->setVisible(on_cell);
  }
  // Not exec(): the grid's window stays live (and its tests unblocked) while the menu shows.
  menu_->popup(global);
}

void ThumbnailGrid::focus_scroll_bar() { scroll_bar_->setFocus(Qt::OtherFocusReason); }

// ---- scrolling --------------------------------------------------------------------------------------

void ThumbnailGrid::thumbnail_grid_scroll() {
  const int m = scroll_bar_->maximum();
  // Nothing moves with an empty range, such as before any build.
  if (m <= 0 || container_tops_.empty()) return;
  // The offset is proportional and negative: scroll_range_ 1000, maximum 200, value 50 give -250,
  // then container c stands at -250 + c * pitch, truncated toward zero.
  const double offset = -static_cast<double>(scroll_range_) * scroll_bar_->value() / m;
  const double pitch = container_heights_.front() - 6;
  for (std::size_t c = 0; c < container_tops_.size(); ++c) {
    container_tops_[c] = static_cast<int>(std::trunc(offset + pitch * static_cast<double>(c)));
  }
  viewport_->update();
}

void ThumbnailGrid::thumbnail_grid_wheel(int notches) {
  if (!scroll_bar_->isEnabled()) return;
  // An upward notch gives positive notches and lowers the value; the result is clamped to the
  // range.
  const int position = std::clamp(scroll_bar_->value() - notches, scroll_bar_->minimum(), scroll_bar_->maximum());
  {
    // Blocked so valueChanged does not scroll too; the explicit call below scrolls once.
    const QSignalBlocker quiet(scroll_bar_);
    scroll_bar_->setValue(position);
  }
  thumbnail_grid_scroll();
}

void ThumbnailGrid::wheel_delta(int angle_delta) {
  // Partial deltas build up; 120 makes one notch. Two deltas of 60 give one notch, and -180 gives
  // -1 with -60 kept.
  wheel_rest_ += angle_delta;
  const int notches = wheel_rest_ / 120;
  wheel_rest_ %= 120;
  if (notches != 0) thumbnail_grid_wheel(notches);
}

bool ThumbnailGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_bar_ && event->type() == QEvent::Wheel) {
    // One notch is one step of the range, whatever the platform's lines per notch.
    wheel_delta(static_cast<QWheelEvent*>(event)->angleDelta().y());
    // Returning true keeps QScrollBar's own wheel handling from moving it again.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tavrilo::gui
