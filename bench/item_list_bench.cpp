// Filling the main window's item list with 100,000 records and scrolling to its end,
// beside a plain QStandardItemModel filled with the same texts in the same run. The
// counter "standard_ms" is the plain model's time, "ratio" the item list's time over it.
//
// The item list is the store, the model that reads a row's fields only when the view
// paints it, and the view with rows of a fixed height. The plain model gets the same cells
// the list shows: every record split, its twelve column texts converted to QString and
// appended as a row of QStandardItems, with a view of fixed-height rows attached. Both
// views are shown (Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise), and
// both runs end when the last row has been painted.
//
// Two ways records arrive: an import appends them all as one change; collection appends
// them one by one, each shown and scrolled into view as it comes (below, at three sizes).

#include "gui/items/item_list_model.h"
#include "gui/items/item_list_view.h"
#include "gui/qt_text.h"
#include "items/item_editor.h"
#include "items/item_record.h"
#include "items/item_store.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tavrilo::items::ItemStore;
using tavrilo::items::StoreList;

constexpr int kRecords = 100000;

std::string sample_record(int i) {
  std::string line = "0|0|2016新款韩版修身显瘦连衣裙女装" + std::to_string(i);
  line += "|副标题|面料舒适做工精细的商品描述文字|连衣裙,新款,修身|128.00|200|HH-" + std::to_string(i);
  line += "|红色,黑色,白色|S,M,L,XL|连衣裙|\"颜色\":\"红色\",\"尺码\":\"M\"";
  for (int g = 0; g < 6; ++g) line += "|http://img.example.com/p/" + std::to_string(i) + "_" + std::to_string(g) + ".jpg";
  for (int n = 20; n <= 35; ++n) line += "|@@@";
  return line;
}

const std::vector<std::string>& records() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    out.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) out.push_back(sample_record(i));
    return out;
  }();
  return all;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Scrolls to the last row and paints it.
void scroll_to_end(QTableView& view) {
  view.scrollToBottom();
  view.viewport()->repaint();
  QCoreApplication::processEvents();
}

void shape(QTableView& view) {
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.verticalHeader()->setDefaultSectionSize(tavrilo::items::kItemListRowHeight);
  view.resize(1000, 400);
  view.show();
  QCoreApplication::processEvents();
}

// The plain model: every cell made up front.
double fill_standard_model() {
  QStandardItemModel model(0, tavrilo::items::kItemListColumnCount);
  QTableView view;
  view.setModel(&model);
  shape(view);
  const auto start = std::chrono::steady_clock::now();
  int row = 0;
  for (const std::string& record : records()) {
    const std::vector<std::string> fields = tavrilo::items::item_record_split(record);
    QList<QStandardItem*> cells;
    cells.reserve(tavrilo::items::kItemListColumnCount);
    cells.push_back(new QStandardItem(QString::number(++row)));
    cells.push_back(new QStandardItem(QString()));
    for (int column = 2; column < tavrilo::items::kItemListColumnCount; ++column) {
      cells.push_back(new QStandardItem(tavrilo::gui::from_gbk(tavrilo::items::item_list_cell_text(fields, column))));
    }
    model.appendRow(cells);
  }
  scroll_to_end(view);
  const double seconds = seconds_since(start);
  if (model.rowCount() != kRecords) std::abort();
  return seconds;
}

template <class Fill>
void run(benchmark::State& state, Fill fill) {
  double ours = 0;
  double standard = 0;
  for (auto _ : state) {
    ItemStore store;
    tavrilo::gui::ItemListModel model(store);
    tavrilo::gui::ItemListView view(model);
    view.resize(1000, 400);
    view.show();
    QCoreApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    fill(store);
    scroll_to_end(view);
    const double ours_once = seconds_since(start);
    if (model.rowCount() != kRecords || view.rowAt(view.viewport()->height() - 1) != kRecords - 1) {
      state.SkipWithError("the list does not show the last record");
    }

    standard += fill_standard_model();
    ours += ours_once;
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["standard_ms"] = standard / n * 1e3;
  state.counters["ratio"] = ours / standard;
}

void BM_ItemList_Import100k_vs_QStandardItemModel(benchmark::State& state) {
  run(state, [](ItemStore& store) {
    store.append_all(StoreList::Items, std::vector<std::string>(records().begin(), records().end()));
  });
}
BENCHMARK(BM_ItemList_Import100k_vs_QStandardItemModel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- one record at a time, at 10 k, 100 k and 1 M records ------------------------------
//
// Collection appends records one by one, each shown and scrolled into view as it comes;
// the plain model appends the same cells row by row and scrolls to each new row the same
// way (a scroll posted to the window, done once per pass of its events). The time
// per record at each size shows whether an append grows with the list. The plain model is
// not run at 1 M records: twelve QStandardItems per row would take gigabytes. Sizes above
// the 100,000 sample records repeat them.

const std::string& record_at(std::size_t i) { return records()[i % records().size()]; }

double collect_ours(std::size_t count) {
  ItemStore store;
  tavrilo::gui::ItemListModel model(store);
  tavrilo::gui::ItemListView view(model);
  view.resize(1000, 400);
  view.show();
  QCoreApplication::processEvents();
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < count; ++i) store.append(StoreList::Items, record_at(i));
  scroll_to_end(view);
  const double seconds = seconds_since(start);
  if (static_cast<std::size_t>(model.rowCount()) != count ||
      view.rowAt(view.viewport()->height() - 1) != static_cast<int>(count) - 1) {
    std::abort();
  }
  return seconds;
}

double collect_standard(std::size_t count) {
  QStandardItemModel model(0, tavrilo::items::kItemListColumnCount);
  QTableView view;
  view.setModel(&model);
  shape(view);
  int pending_row = -1;
  bool scroll_posted = false;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<std::string> fields = tavrilo::items::item_record_split(record_at(i));
    QList<QStandardItem*> cells;
    cells.reserve(tavrilo::items::kItemListColumnCount);
    cells.push_back(new QStandardItem(QString::number(i + 1)));
    cells.push_back(new QStandardItem(QString()));
    for (int column = 2; column < tavrilo::items::kItemListColumnCount; ++column) {
      cells.push_back(new QStandardItem(tavrilo::gui::from_gbk(tavrilo::items::item_list_cell_text(fields, column))));
    }
    model.appendRow(cells);
    // Scrolled to the new row as the item list scrolls: once the window next processes
    // its events, to the last row that came before then.
    pending_row = static_cast<int>(i);
    if (!scroll_posted) {
      scroll_posted = true;
      QMetaObject::invokeMethod(
          &view,
          [&] {
            scroll_posted = false;
            view.scrollTo(model.index(pending_row, 0));
          },
          Qt::QueuedConnection);
    }
  }
  scroll_to_end(view);
  const double seconds = seconds_since(start);
  if (static_cast<std::size_t>(model.rowCount()) != count) std::abort();
  return seconds;
}

void BM_ItemList_CollectOneByOne(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool with_standard = count <= 100000;
  double ours = 0;
  double standard = 0;
  // The first window of the run pays for loading fonts and styles: not either side.
  collect_ours(1000);
  if (with_standard) collect_standard(1000);
  for (auto _ : state) {
    // The two sides take turns, the plain model first every other round.
    const bool standard_first = with_standard && state.iterations() % 2 == 1;
    if (standard_first) standard += collect_standard(count);
    const double ours_once = collect_ours(count);
    if (with_standard && !standard_first) standard += collect_standard(count);
    ours += ours_once;
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(state.iterations());
  const double per_record_us = ours / n / static_cast<double>(count) * 1e6;
  state.counters["us_per_record"] = per_record_us;
  if (with_standard) {
    state.counters["standard_us_per_record"] = standard / n / static_cast<double>(count) * 1e6;
    state.counters["ratio"] = ours / standard;
    std::printf("Item list one record at a time, %zu records: %.2f us per record, ratio to the plain model %.3f\n",
                count, per_record_us, ours / standard);
  } else {
    std::printf("Item list one record at a time, %zu records: %.2f us per record\n", count, per_record_us);
  }
}
BENCHMARK(BM_ItemList_CollectOneByOne)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

// The windows need an application object for the whole run; it is made before any
// benchmark starts and goes after the last.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
