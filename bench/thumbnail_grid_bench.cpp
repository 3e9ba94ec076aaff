// Building a thumbnail grid of 5,000 pictures, loading every thumbnail and scrolling to
// its end, beside a QListView in icon mode over a QStandardItemModel showing the same
// thumbnails, in the same run, the two taking turns (taking_turns.h: which goes first
// alternates from one iteration to the next). The counter "listview_ms" is the list view's
// time, "ratio" the grid's time over it (the iterations' median, "ratio_min" and
// "ratio_max" its spread); "grid_peak_mb" and "listview_peak_mb" are how far each run
// raised the process's peak resident memory above what it held when the run began.
//
// Both start from the same encoded pictures in memory (sixteen 400 x 400 JPEGs, cycled)
// and make the same thumbnails (thumbnail_image: the middle 150 x 126 of each). The grid
// decodes on its loader thread, keeps each thumbnail packed as a small JPEG and unpacks and
// paints only the cells in view; the list view gets one QStandardItem with its icon per
// picture, made on the GUI thread. Both are shown (Qt's
// offscreen platform unless QT_QPA_PLATFORM says otherwise), and both runs end when the
// last picture has been painted at the end of the scroll range.

#include "gui/picture/thumbnail_grid.h"
#include "gui/picture/thumbnail_source.h"
#include "taking_turns.h"

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using tavrilo::gui::ThumbnailGrid;

constexpr int kPictures = 5000;
constexpr int kDistinct = 16;

const std::vector<tavrilo::picture::Bytes>& pictures() {
  static const std::vector<tavrilo::picture::Bytes> all = [] {
    std::vector<tavrilo::picture::Bytes> out;
    for (int i = 0; i < kDistinct; ++i) {
      QImage image(400, 400, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 360 / kDistinct, 200, 230));
      QPainter painter(&image);
      painter.drawEllipse(100, 100, 200, 200);
      painter.end();
      QByteArray data;
      QBuffer buffer(&data);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "JPEG", 80);
      out.emplace_back(data.begin(), data.end());
    }
    return out;
  }();
  return all;
}

class MemorySource final : public tavrilo::gui::ThumbnailSource {
 public:
  tavrilo::picture::Bytes thumbnail_bytes(const std::string& path) override {
    return pictures()[static_cast<std::size_t>(std::stoi(path)) % kDistinct];
  }
};

// Resident memory, from /proc: the current size and the peak since the last reset.
long status_kb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return 0;
}
// Starts a new peak at the current size (Linux: "5" to clear_refs resets VmHWM).
long reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kb("VmRSS:");
}
double peak_mb_since(long base_kb) { return static_cast<double>(status_kb("VmHWM:") - base_kb) / 1024.0; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The grid: build, load every thumbnail, scroll to the end, paint.
double grid_run(double& peak_mb) {
  const long base = reset_peak();
  const auto start = std::chrono::steady_clock::now();
  {
    tavrilo::gui::PictureLoadingFlags flags;
    ThumbnailGrid grid(flags, std::make_shared<MemorySource>(), nullptr);
    grid.show();
    std::vector<tavrilo::gui::ThumbnailEntry> entries;
    entries.reserve(kPictures);
    for (int i = 0; i < kPictures; ++i) entries.push_back({std::to_string(i), "图" + std::to_string(i + 1), {}});
    grid.thumbnail_grid_build(std::move(entries));
    grid.thumbnail_grid_load_thumbnails(kPictures);
    grid.wait_for_loader(600000);
    grid.scroll_bar()->setValue(grid.scroll_bar()->maximum());
    grid.viewport()->repaint();
    QCoreApplication::processEvents();
    if (!grid.has_thumbnail(kPictures)) std::abort();
    peak_mb = peak_mb_since(base);
  }
  return seconds_since(start);
}

// The reference: one item with its icon per picture, then scroll to the end and paint.
double list_view_run(double& peak_mb) {
  const long base = reset_peak();
  const auto start = std::chrono::steady_clock::now();
  {
    QStandardItemModel model;
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setIconSize(QSize(ThumbnailGrid::kCanvasWidth, ThumbnailGrid::kCanvasHeight));
    view.setGridSize(QSize(ThumbnailGrid::kPitchX, ThumbnailGrid::kPitchY));
    view.setUniformItemSizes(true);
    view.setMovement(QListView::Static);
    view.setResizeMode(QListView::Adjust);
    view.setModel(&model);
    view.resize(ThumbnailGrid::kFrameWidth, ThumbnailGrid::kFrameHeight);
    view.show();
    for (int i = 0; i < kPictures; ++i) {
      const QImage thumbnail = tavrilo::gui::thumbnail_image(
          pictures()[static_cast<std::size_t>(i) % kDistinct], ThumbnailGrid::kCanvasWidth, ThumbnailGrid::kCanvasHeight);
      auto* item = new QStandardItem(QIcon(QPixmap::fromImage(thumbnail)), QStringLiteral("(%1)图%1").arg(i + 1));
      item->setCheckable(true);
      model.appendRow(item);
    }
    view.scrollToBottom();
    view.viewport()->repaint();
    QCoreApplication::processEvents();
    if (model.rowCount() != kPictures) std::abort();
    peak_mb = peak_mb_since(base);
  }
  return seconds_since(start);
}

void BM_ThumbnailGrid_5000_vs_QListView(benchmark::State& state) {
  pictures();
  tavrilo::bench::TakingTurns turns;
  double grid_peak = 0;
  double list_peak = 0;
  for (auto _ : state) {
    double ours_once = 0, reference_once = 0;
    const auto grid = [&] {
      double peak = 0;
      ours_once = grid_run(peak);
      grid_peak = std::max(grid_peak, peak);
    };
    const auto list_view = [&] {
      double peak = 0;
      reference_once = list_view_run(peak);
      list_peak = std::max(list_peak, peak);
    };
    turns.in_order(grid, list_view);
    turns.add(ours_once, reference_once);
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(turns.iterations());
  state.counters["listview_ms"] = turns.reference_seconds() / n * 1e3;
  turns.report(state);
  state.counters["grid_peak_mb"] = grid_peak;
  state.counters["listview_peak_mb"] = list_peak;
}
BENCHMARK(BM_ThumbnailGrid_5000_vs_QListView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

// The widgets need an application object for the whole run.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
