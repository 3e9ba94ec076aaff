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
// them one by one, each shown and scrolled into view as it comes.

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

void BM_ItemList_Collect100k_vs_QStandardItemModel(benchmark::State& state) {
  run(state, [](ItemStore& store) {
    for (const std::string& record : records()) store.append(StoreList::Items, record);
  });
}
BENCHMARK(BM_ItemList_Collect100k_vs_QStandardItemModel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
