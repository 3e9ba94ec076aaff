// Filling the main window's item list with 100,000 records and scrolling to its end,
// beside a plain QStandardItemModel filled with the same texts in the same run. The
// counter "standard_ms" is the plain model's time, "ratio" the item list's time over it.
// Every pair here runs its two sides in turns (taking_turns.h: which goes first alternates
// from one iteration to the next), and every "ratio" is the median of the iterations'
// ratios, "ratio_min" and "ratio_max" its spread.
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

#include "app/application.h"
#include "gui/items/batch_edit_window.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_model.h"
#include "gui/main_window.h"
#include "gui/qt_hooks.h"
#include "gui/items/item_list_view.h"
#include "gui/qt_text.h"
#include "items/item_editor.h"
#include "items/item_record.h"
#include "items/backup.h"
#include "items/publish_record.h"
#include "platform/memory_pool.h"
#include "platform/program_folder.h"
#include "items/item_store.h"
#include "platform/seller_port.h"
#include "taking_turns.h"

#include <QApplication>
#include <QAction>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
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
  tavrilo::bench::TakingTurns turns;
  for (auto _ : state) {
    double ours_once = 0, standard_once = 0;
    const auto ours = [&] {
      ItemStore store;
      tavrilo::gui::ItemListModel model(store);
      tavrilo::gui::ItemListView view(model);
      view.resize(1000, 400);
      view.show();
      QCoreApplication::processEvents();

      const auto start = std::chrono::steady_clock::now();
      fill(store);
      scroll_to_end(view);
      ours_once = seconds_since(start);
      if (model.rowCount() != kRecords || view.rowAt(view.viewport()->height() - 1) != kRecords - 1) {
        state.SkipWithError("the list does not show the last record");
      }
    };
    turns.in_order(ours, [&] { standard_once = fill_standard_model(); });
    turns.add(ours_once, standard_once);
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(turns.iterations());
  state.counters["standard_ms"] = turns.reference_seconds() / n * 1e3;
  turns.report(state);
}

void BM_ItemList_Import100k_vs_QStandardItemModel(benchmark::State& state) {
  run(state, [](ItemStore& store) {
    store.append_all(StoreList::Items, std::vector<std::string>(records().begin(), records().end()));
  });
}
BENCHMARK(BM_ItemList_Import100k_vs_QStandardItemModel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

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
  tavrilo::bench::TakingTurns turns;
  double ours = 0;
  // The first window of the run pays for loading fonts and styles: not either side.
  collect_ours(1000);
  if (with_standard) collect_standard(1000);
  for (auto _ : state) {
    double ours_once = 0, standard_once = 0;
    if (!with_standard) {
      ours_once = collect_ours(count);
    } else if (turns.ours_first()) {
      ours_once = collect_ours(count);
      standard_once = collect_standard(count);
    } else {
      standard_once = collect_standard(count);
      ours_once = collect_ours(count);
    }
    if (with_standard) turns.add(ours_once, standard_once);
    ours += ours_once;
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(state.iterations());
  const double per_record_us = ours / n / static_cast<double>(count) * 1e6;
  state.counters["us_per_record"] = per_record_us;
  if (with_standard) {
    state.counters["standard_us_per_record"] = turns.reference_seconds() / n / static_cast<double>(count) * 1e6;
    turns.report(state);
    std::printf("Item list one record at a time, %zu records: %.2f us per record, ratio to the plain model %.3f\n",
                count, per_record_us, turns.median_ratio());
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

// ---- an import and a deletion at 100,000 records of a seller's size --------------------
//
// A seller's list of 100,000 items holds some 290 MB (long descriptions and picture lists):
// the records here are of that size. Each run goes through the store, the model and the
// shown view, with the windows' events processed as the program does while it imports, and
// a probe timer that notes the longest time the window took no event ("blocked_ms"); beside
// it the core alone (the same work on a store nobody shows). "extra_MB" is the memory the
// run left held after it, over what the process held before it.

std::string seller_record(int i) {
  std::string line = sample_record(i);
  // The description and the product introduction of a collected item.
  const std::string description(1400, static_cast<char>('a' + i % 26));
  std::vector<std::string> fields = tavrilo::items::item_record_split(line);
  fields[4] = description;
  fields[26] = description;
  return tavrilo::items::item_record_join(fields);
}

// The process's resident memory now (`field` "VmRSS:"), or the most it has held so far
// ("VmHWM:"), in MB.
double memory_mb(std::string_view field = "VmRSS:") {
  double kb = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::string_view(line).starts_with(field)) kb = std::atof(line + field.size());
    }
    std::fclose(f);
  }
  return kb / 1024;
}

// The longest time the window's events waited while it ran.
class BlockProbe {
 public:
  BlockProbe() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ = 0;
    last_ = std::chrono::steady_clock::now();
    timer_.start();
  }
  double stop() {
    tick();
    timer_.stop();
    return longest_;
  }

 private:
  void tick() {
    const auto now = std::chrono::steady_clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  double longest_ = 0;
};

// The program's seller port on the GUI thread: its pump processes the windows' events.
struct WindowsPort final : tavrilo::platform::SellerPort {
  void pump() override { QCoreApplication::processEvents(); }
};

// Marks `record` (item `i`) published, as publishing leaves it, and gives the publish
// record's entry of it.
tavrilo::items::PublishMemory published_entry(std::string& record, std::size_t i) {
  record = "1|" + record.substr(2);
  tavrilo::items::PublishMemory m;
  m.state = tavrilo::items::PublishMemory::State::published;
  m.shop_id = "880000";
  m.item_id = std::to_string(5000000 + i);
  m.title = tavrilo::items::publish_sent_title(record);
  m.sent_key = tavrilo::items::publish_item_key(record);
  m.keys = {m.sent_key};
  return m;
}

// The seller list in a folder of its own. With `published`, every fifth item is published
// (marked so, as publishing leaves it) and `record_text` is a publish record knowing those
// 20,000 items, as the program folder of a big seller holds them.
struct SellerList {
  explicit SellerList(bool published = false) {
    char pattern[] = "/tmp/tavrilo-list-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    folder = made ? made : "/tmp";
    ItemStore store;
    std::vector<std::string> rows;
    std::vector<tavrilo::items::PublishMemory> entries;
    rows.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      std::string record = seller_record(i);
      if (published && i % 5 == 0) entries.push_back(published_entry(record, i));
      rows.push_back(std::move(record));
    }
    store.append_all(StoreList::Items, std::move(rows));
    file = folder / "list.txt";
    // On the disk before any run reads it: a file still being written back reads slowly.
    tavrilo::platform::write_file_atomically(file, tavrilo::items::backup_file_text(store.items()));
    bytes = std::filesystem::file_size(file);
    if (published) record_text = tavrilo::items::PublishRecord::file_text(entries);
  }
  ~SellerList() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
  std::filesystem::path file;
  std::uintmax_t bytes = 0;
  std::string record_text;
};

const SellerList& seller_list() {
  static const SellerList list;
  return list;
}

// A store with its backups, in the seller list's folder.
struct ListStore {
  ListStore() : backups(store, options()) {}
  static tavrilo::items::BackupServiceOptions options() {
    tavrilo::items::BackupServiceOptions made;
    made.program_folder = seller_list().folder;
    return made;
  }
  ItemStore store;
  tavrilo::items::BackupService backups;
};

void BM_ItemList_ImportFile100k_vs_Core(benchmark::State& state) {
  const SellerList& list = seller_list();
  WindowsPort windows;
  tavrilo::bench::TakingTurns turns;
  double blocked = 0, extra = 0;
  for (auto _ : state) {
    double ours_once = 0, core_once = 0;
    const auto ours = [&] {
      ListStore list_store;
      ItemStore& store = list_store.store;
      tavrilo::items::BackupService& backups = list_store.backups;
      tavrilo::gui::ItemListModel model(store);
      tavrilo::gui::ItemListView view(model);
      view.resize(1000, 400);
      view.show();
      QCoreApplication::processEvents();
      BlockProbe probe;
      const double before = memory_mb();
      probe.start();
      const auto start = std::chrono::steady_clock::now();
      const auto imported = backups.backup_import_file(list.file, windows);
      scroll_to_end(view);
      ours_once = seconds_since(start);
      blocked = std::max(blocked, probe.stop());
      extra = std::max(extra, memory_mb() - before);
      if (imported.added != static_cast<std::size_t>(kRecords) || model.rowCount() != kRecords) {
        state.SkipWithError("the list does not hold the import");
      }
    };
    const auto core = [&] {
      ListStore list_store;
      const auto start = std::chrono::steady_clock::now();
      list_store.backups.backup_import_file(list.file);
      core_once = seconds_since(start);
    };
    turns.in_order(ours, core);
    turns.add(ours_once, core_once);
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(turns.iterations());
  state.counters["core_ms"] = turns.reference_seconds() / n * 1e3;
  turns.report(state);
  state.counters["blocked_ms"] = blocked * 1e3;
  state.counters["file_MB"] = static_cast<double>(list.bytes) / (1 << 20);
  (void)extra;
}
BENCHMARK(BM_ItemList_ImportFile100k_vs_Core)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_ItemList_Delete1000of100k_vs_Core(benchmark::State& state) {
  const SellerList& list = seller_list();
  std::vector<std::size_t> doomed;
  for (std::size_t row = 7; doomed.size() < 1000; row += kRecords / 1000) doomed.push_back(row);
  tavrilo::bench::TakingTurns turns;
  double blocked = 0, extra = 0, copied = 0, copied_mb = 0;
  for (auto _ : state) {
    double ours_once = 0, core_once = 0;
    const auto ours = [&] {
      ListStore list_store;
      ItemStore& store = list_store.store;
      list_store.backups.backup_import_file(list.file);
      tavrilo::gui::ItemListModel model(store);
      tavrilo::gui::ItemListView view(model);
      view.resize(1000, 400);
      view.show();
      scroll_to_end(view);
      // The seller's selection, as 删除选中 finds it.
      for (std::size_t row : doomed) {
        view.selectionModel()->select(model.index(static_cast<int>(row), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
      }
      QCoreApplication::processEvents();
      BlockProbe probe;
      const double before = memory_mb();
      probe.start();
      const auto start = std::chrono::steady_clock::now();
      store.remove_rows(StoreList::Items, view.selected_rows());
      view.viewport()->repaint();
      QCoreApplication::processEvents();
      ours_once = seconds_since(start);
      blocked = std::max(blocked, probe.stop());
      extra = std::max(extra, memory_mb() - before);
      // Scrolled to the end, the list shows the last row left: its paint came within the
      // time (a list still placing its rows where the longer one ended paints none).
      if (model.rowCount() != kRecords - 1000 || view.rowAt(view.viewport()->height() - 1) != kRecords - 1001) {
        state.SkipWithError("the list does not show the deletion");
      }
    };
    const auto core = [&] {
      ListStore list_store;
      ItemStore& store = list_store.store;
      list_store.backups.backup_import_file(list.file);
      const tavrilo::items::ItemRows held = store.items();  // what the list shows holds the rows
      auto start = std::chrono::steady_clock::now();
      store.remove_rows(StoreList::Items, doomed);
      core_once = seconds_since(start);
      // What a removal cost while the lists held the records' texts themselves: every row
      // kept was copied, since the rows shown still held the old ones.
      const double before = memory_mb();
      start = std::chrono::steady_clock::now();
      std::vector<std::string> copies;
      copies.reserve(held.size());
      for (std::size_t row = 0, next = 0; row < held.size(); ++row) {
        if (next < doomed.size() && doomed[next] == row) {
          ++next;
          continue;
        }
        copies.push_back(held[row]);
      }
      copied += seconds_since(start);
      copied_mb = std::max(copied_mb, memory_mb() - before);
    };
    turns.in_order(ours, core);
    turns.add(ours_once, core_once);
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(turns.iterations());
  state.counters["core_ms"] = turns.reference_seconds() / n * 1e3;
  turns.report(state);
  state.counters["blocked_ms"] = blocked * 1e3;
  state.counters["extra_MB"] = extra;
  state.counters["copying_rows_ms"] = copied / n * 1e3;
  state.counters["copying_rows_MB"] = copied_mb;
}
BENCHMARK(BM_ItemList_Delete1000of100k_vs_Core)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// The program in a folder of its own under /tmp, as it stands once started: its main
// window shown with the item area in place and 窗口_批量编辑商品 attached, the load step
// run. `record_text` or `record_file`, when given, is the publish record the folder holds.
struct WindowedProgram {
  explicit WindowedProgram(const std::string& record_text = {}, const std::filesystem::path& record_file = {}) {
    char pattern[] = "/tmp/tavrilo-window-bench-XXXXXX";
    home = ::mkdtemp(pattern);
    // The text record of an earlier release, which the start takes into its database.
    const std::filesystem::path record = home / std::string(tavrilo::items::kPublishRecordTextFileName);
    if (!record_text.empty()) tavrilo::platform::write_file_atomically(record, record_text);
    if (!record_file.empty()) std::filesystem::copy_file(record_file, record);
    app = std::make_unique<tavrilo::app::Application>(home, nullptr, &tavrilo::gui::seller_port());
    std::vector<std::string> remote(23, "0");
    remote[0] = "9.4.6";
    app->version_service().set_remote_config(tavrilo::app::RemoteConfig(remote), 946);
    window = std::make_unique<tavrilo::gui::MainWindow>(*app);
    window->end_process = [](int) {};
    window->embed_item_area();
    batch = tavrilo::gui::batch_edit_window_attach(*window);
    window->show();
    window->run_load_step();
    QCoreApplication::processEvents();
  }
  ~WindowedProgram() {
    batch.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.reset();
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  WindowedProgram(const WindowedProgram&) = delete;
  WindowedProgram& operator=(const WindowedProgram&) = delete;

  // Opens 窗口_批量编辑商品 on every row to add 1 to every price, as the seller fills it in.
  QPushButton* batch_edit_prices_ready() {
    window->item_editor()->list_view().selectAll();
    batch->open(tavrilo::items::kBatchPrice);
    QWidget* edit_window = batch->window();
    edit_window->findChild<QRadioButton*>(QStringLiteral("单选框_新的公式"))->setChecked(true);
    edit_window->findChild<QLineEdit*>(QStringLiteral("编辑框_加价值"))->setText(QStringLiteral("1"));
    QCoreApplication::processEvents();
    return edit_window->findChild<QPushButton*>(QStringLiteral("按钮_批量编辑"));
  }

  // Runs the windows' events, as the seller's run, until the backups are written and the
  // publish record's lines are on the disk.
  void run_until_written() {
    std::atomic<bool> idle = false;
    std::thread waiter([&] {
      app->backups().wait_idle();
      app->publish_record().flush();
      idle = true;
    });
    while (!idle) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
  }

  std::filesystem::path home;
  std::unique_ptr<tavrilo::app::Application> app;
  std::unique_ptr<tavrilo::gui::MainWindow> window;
  std::unique_ptr<tavrilo::gui::BatchEditWindowHost> batch;
};

// The same import through the program's main window, its item area in place and its
// timers running, as 导入数据 runs it, where the windows' events cost what they cost the
// seller; beside it the same import letting the windows run not at all ("quiet_ms"; "ratio"
// the import with the windows over it). A first import, not counted, touches the memory of
// the list once.
void BM_MainWindow_ImportFile100k(benchmark::State& state) {
  const SellerList& list = seller_list();
  tavrilo::bench::TakingTurns turns;
  double blocked = 0;
  for (auto _ : state) {
    WindowedProgram program;
    tavrilo::app::Application& app = *program.app;
    app.backups().backup_import_file(list.file);
    double times[2] = {};
    // Round 0 lets the windows run, round 1 does not; the quiet one goes first every other
    // iteration.
    for (const int round : turns.ours_first() ? std::array{0, 1} : std::array{1, 0}) {
      app.item_store().clear(StoreList::Items);
      QCoreApplication::processEvents();
      BlockProbe probe;
      probe.start();
      const auto start = std::chrono::steady_clock::now();
      if (round == 0) {
        app.backups().backup_import_file(list.file, tavrilo::gui::seller_port());
      } else {
        app.backups().backup_import_file(list.file);
      }
      program.window->item_editor()->list_view().viewport()->repaint();
      QCoreApplication::processEvents();
      times[round] = seconds_since(start);
      const double longest = probe.stop();
      if (round == 0) blocked = std::max(blocked, longest);
      if (app.item_store().count(StoreList::Items) != static_cast<std::size_t>(kRecords)) {
        state.SkipWithError("the list does not hold the import");
      }
    }
    turns.add(times[0], times[1]);
    state.SetIterationTime(times[0]);
  }
  const double n = static_cast<double>(turns.iterations());
  state.counters["blocked_ms"] = blocked * 1e3;
  state.counters["quiet_ms"] = turns.reference_seconds() / n * 1e3;
  turns.report(state);
}
BENCHMARK(BM_MainWindow_ImportFile100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A batch edit of every price of a 100,000-item list through 窗口_批量编辑商品 of the
// program's main window, as the seller clicks 按钮_批量编辑: "blocked_ms" is the longest
// time the windows took no event from the click until the batch and its backups are done
// (the before-edit backup of some 290 MB, then the automatic backups of the edited list).
// Beside it the old road: the before-edit backup written on the window's thread before the
// same click ("old_road_blocked_ms", the pause of that write and the edit; "ratio" the pause
// over it, the two roads taking turns). "edit_ms" is the click's own time, "backups_ms" the
// time until the backups were all written.
void BM_MainWindow_BatchEdit100k(benchmark::State& state) {
  const SellerList& list = seller_list();
  tavrilo::bench::TakingTurns turns;
  double blocked = 0, old_road = 0, edit = 0, backups = 0;
  for (auto _ : state) {
    WindowedProgram program;
    program.app->backups().backup_import_file(list.file);
    program.app->backups().backup_auto_now();
    double pauses[2] = {};
    for (const bool old : turns.ours_first() ? std::array{false, true} : std::array{true, false}) {
      QPushButton* button = program.batch_edit_prices_ready();
      BlockProbe probe;
      probe.start();
      const auto start = std::chrono::steady_clock::now();
      if (old) program.app->backups().backup_write(tavrilo::items::BackupKind::BeforeBatchEdit);
      button->click();
      const double clicked = seconds_since(start);
      // The backups end on their worker; the windows run meanwhile, as the seller's do.
      program.run_until_written();
      const double done = seconds_since(start);
      const double longest = probe.stop();
      pauses[old ? 1 : 0] = longest;
      if (old) {
        old_road = std::max(old_road, longest);
      } else {
        blocked = std::max(blocked, longest);
        edit += clicked;
        backups += done;
        state.SetIterationTime(clicked);
      }
    }
    turns.add(pauses[0], pauses[1]);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["blocked_ms"] = blocked * 1e3;
  state.counters["old_road_blocked_ms"] = old_road * 1e3;
  turns.report(state);
  state.counters["edit_ms"] = edit / n * 1e3;
  state.counters["backups_ms"] = backups / n * 1e3;
}
BENCHMARK(BM_MainWindow_BatchEdit100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The batch edit of every price of a 100,000-item list through 窗口_批量编辑商品 of the
// main window, three times in a row, in a program folder whose publish record knows 20,000
// of the items (published) and, taking turns with it, in one whose record is empty and
// whose list holds none published, the two clicking in turns (the published list first in
// the first and third round, the empty one in the second): "edit_ms" and "third_ms" are
// the first and third click's time with the published items, "empty_ms" the first with
// none, "ratio" the median of the rounds' published / empty with its spread, "third_ratio"
// the third round's; "blocked_ms" the longest time the windows took no event with the
// published items, "empty_blocked_ms" with none.
void BM_MainWindow_BatchEdit100kPublished20k(benchmark::State& state) {
  static const SellerList published(true);
  const SellerList& plain = seller_list();
  double times[2][3] = {};
  double blocked[2] = {};
  tavrilo::bench::TakingTurns turns;
  for (auto _ : state) {
    std::unique_ptr<WindowedProgram> sides[2];
    for (int k = 0; k < 2; ++k) {
      sides[k] = std::make_unique<WindowedProgram>(k == 1 ? published.record_text : std::string());
      sides[k]->app->backups().backup_import_file(k == 1 ? published.file : plain.file);
      sides[k]->app->backups().backup_auto_now();
      sides[k]->app->backups().wait_idle();
    }
    for (int round = 0; round < 3; ++round) {
      for (const int k : turns.ours_first() ? std::array{1, 0} : std::array{0, 1}) {
        QPushButton* button = sides[k]->batch_edit_prices_ready();
        BlockProbe probe;
        probe.start();
        const auto start = std::chrono::steady_clock::now();
        button->click();
        times[k][round] = seconds_since(start);
        sides[k]->run_until_written();
        blocked[k] = std::max(blocked[k], probe.stop());
      }
      turns.add(times[1][round], times[0][round]);
    }
    state.SetIterationTime(times[1][0]);
  }
  state.counters["edit_ms"] = times[1][0] * 1e3;
  state.counters["third_ms"] = times[1][2] * 1e3;
  state.counters["empty_ms"] = times[0][0] * 1e3;
  turns.report(state);
  state.counters["third_ratio"] = times[1][2] / times[0][2];
  state.counters["blocked_ms"] = blocked[1] * 1e3;
  state.counters["empty_blocked_ms"] = blocked[0] * 1e3;
}
BENCHMARK(BM_MainWindow_BatchEdit100kPublished20k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- the longest pause of each seller action at 100,000 and 1,000,000 rows -------------
//
// The program's main window with a list of N records of the short sample (a list of a
// million seller-sized items would not fit this machine), and the seller's actions on it
// one after another, each with a probe timer noting the longest time the window took no
// event ("<action>_pause_ms"); beside each, the action's whole time ("<action>_ms"), which
// is what the window would stand still for if it did the action in one go:
//   load       the list's load at start-up: the last backup imported into the empty list
//   start      the first automatic backups after the load, as 时钟_自动备份数据 starts them,
//              with the seller moving down the list until they are done; beside it
//              "start_backup_ms", the time until they were done, and "start_written_mb",
//              what they wrote into the data folder
//   keys       keys typed into the list: "hello7", Space, Ctrl+Space, Home, End, Page Down,
//              Shift+Home, Ctrl+A; beside them "default_search_ms", one letter looked for
//              by Qt's own type-ahead, which reads the current column of every row
//   batch      every price raised by 1 through 窗口_批量编辑商品, until its backups are written
//   delete     1,000 rows spread over the list deleted through the menu's 删除选中; beside it
//              "delete_plain_array_ms", the same rows taken out of a plain array of the
//              list's records
//   clear      删除全部
//   import     the backup imported into the emptied list through the import's road

void key(QWidget* to, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
  QCoreApplication::sendEvent(to, &press);
  QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
  QCoreApplication::sendEvent(to, &release);
}

// A list of `rows` records of the short sample in a folder of its own. With
// `published_every`, every such record is published (marked so, as publishing leaves it),
// and `record_file` is a publish record knowing them.
struct ShortList {
  explicit ShortList(std::size_t rows, std::size_t published_every = 0) {
    char pattern[] = "/tmp/tavrilo-pause-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    folder = made ? made : "/tmp";
    ItemStore store;
    std::vector<std::string> records_made;
    std::vector<tavrilo::items::PublishMemory> entries;
    records_made.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      std::string record = sample_record(static_cast<int>(i));
      if (published_every > 0 && i % published_every == 0) entries.push_back(published_entry(record, i));
      records_made.push_back(std::move(record));
    }
    store.append_all(StoreList::Items, std::move(records_made));
    text = tavrilo::items::backup_file_text(store.items());
    file = folder / "list.txt";
    tavrilo::platform::write_file_atomically(file, text);
    if (!entries.empty()) {
      record_file = folder / "publish_record.txt";
      tavrilo::platform::write_file_atomically(record_file, tavrilo::items::PublishRecord::file_text(entries));
    }
  }
  ~ShortList() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
  std::filesystem::path file;
  std::filesystem::path record_file;
  std::string text;
};

void BM_MainWindow_LongestPausePerAction(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const ShortList list(rows);
  std::map<std::string, double> pause, whole;
  double default_search = 0;
  double start_backup = 0, start_written = 0;
  double plain_delete = 0;
  const auto measure = [&](const std::string& action, auto&& run) {
    BlockProbe probe;
    probe.start();
    const auto start = std::chrono::steady_clock::now();
    run();
    whole[action] = std::max(whole[action], seconds_since(start));
    pause[action] = std::max(pause[action], probe.stop());
  };
  for (auto _ : state) {
    WindowedProgram program;
    tavrilo::app::Application& app = *program.app;
    tavrilo::gui::ItemListView& view = program.window->item_editor()->list_view();
    // A category chosen, as the seller's is: a row made current loads no category schema.
    program.window->services().set_builtin_category();
    const auto count = [&] { return app.item_store().count(StoreList::Items); };
    // The last backup of the day, where the start-up import looks for it.
    const std::filesystem::path last = app.backups().backup_file_path(tavrilo::items::BackupKind::LastData);
    std::filesystem::create_directories(last.parent_path());
    tavrilo::platform::write_file_atomically(last, list.text);

    measure("load", [&] {
      app.backups().backup_import_last_data(tavrilo::gui::seller_port());
      view.viewport()->repaint();
      QCoreApplication::processEvents();
    });
    if (count() != rows) state.SkipWithError("the load did not bring the list back");
    program.run_until_written();

    view.setFocus();
    view.setCurrentIndex(view.model()->index(0, 2));
    QCoreApplication::processEvents();
    const auto data_files = [&] {
      std::map<std::filesystem::path, std::filesystem::file_time_type> files;
      for (const auto& entry : std::filesystem::directory_iterator(last.parent_path())) {
        files[entry.path()] = entry.last_write_time();
      }
      return files;
    };
    const auto before_start = data_files();
    measure("start", [&] {
      const auto start = std::chrono::steady_clock::now();
      app.backups().backup_start_auto();
      std::atomic<bool> idle = false;
      std::thread waiter([&] {
        app.backups().wait_idle();
        start_backup = std::max(start_backup, seconds_since(start));
        idle = true;
      });
      for (int moves = 0; !idle || moves < 20; ++moves) {
        key(&view, Qt::Key_Down);
        QCoreApplication::processEvents();
      }
      waiter.join();
    });
    for (const auto& [path, written] : data_files()) {
      const auto found = before_start.find(path);
      if (found == before_start.end() || found->second != written) {
        start_written += static_cast<double>(std::filesystem::file_size(path)) / 1e6;
      }
    }

    view.setFocus();
    view.setCurrentIndex(view.model()->index(0, 2));
    QCoreApplication::processEvents();
    measure("keys", [&] {
      for (const QChar c : QStringLiteral("hello7")) {
        key(&view, QKeySequence(QString(c))[0].key(), Qt::NoModifier, QString(c));
        QCoreApplication::processEvents();
      }
      key(&view, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      key(&view, Qt::Key_Space, Qt::ControlModifier, QStringLiteral(" "));
      for (const int code : {Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown}) {
        key(&view, code);
        QCoreApplication::processEvents();
      }
      key(&view, Qt::Key_Home, Qt::ShiftModifier);
      key(&view, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
      view.viewport()->repaint();
      QCoreApplication::processEvents();
    });
    {
      const auto start = std::chrono::steady_clock::now();
      view.setCurrentIndex(view.model()->index(0, 2));
      view.QTableView::keyboardSearch(QStringLiteral("z"));
      default_search = std::max(default_search, seconds_since(start));
    }

    QPushButton* button = program.batch_edit_prices_ready();
    measure("batch", [&] {
      button->click();
      program.run_until_written();
    });

    std::vector<std::size_t> doomed;
    for (std::size_t row = 7; doomed.size() < 1000; row += rows / 1000) doomed.push_back(row);
    view.clearSelection();
    for (std::size_t row : doomed) {
      view.selectionModel()->select(view.model()->index(static_cast<int>(row), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QCoreApplication::processEvents();
    QMenu* menu = program.window->menu(QStringLiteral("商品列表"));
    tavrilo::items::ItemRows before_delete = app.item_store().items();
    std::vector<const std::string*> plain;
    plain.reserve(before_delete.size());
    for (const std::string& record : before_delete) plain.push_back(&record);
    measure("delete", [&] {
      menu->findChild<QAction*>(QStringLiteral("删除选中"))->trigger();
      view.viewport()->repaint();
      QCoreApplication::processEvents();
    });
    if (count() != rows - 1000) state.SkipWithError("the deletion did not take the rows");
    {
      // The reference: the same rows taken out of a plain array of the list's records as
      // it stood, what a list keeping its rows in one array pays at least (every later row
      // moves up).
      const auto start = std::chrono::steady_clock::now();
      std::size_t kept = 0;
      std::size_t next = 0;
      for (std::size_t row = 0; row < plain.size(); ++row) {
        if (next < doomed.size() && doomed[next] == row) {
          ++next;
          continue;
        }
        plain[kept++] = plain[row];
      }
      plain.resize(kept);
      benchmark::DoNotOptimize(plain.data());
      plain_delete = std::max(plain_delete, seconds_since(start));
    }
    tavrilo::items::item_rows_release_elsewhere(std::move(before_delete));
    program.run_until_written();

    measure("clear", [&] {
      menu->findChild<QAction*>(QStringLiteral("删除全部"))->trigger();
      view.viewport()->repaint();
      QCoreApplication::processEvents();
    });
    program.run_until_written();

    measure("import", [&] {
      app.backups().backup_import_file(list.file, tavrilo::gui::seller_port());
      view.viewport()->repaint();
      QCoreApplication::processEvents();
    });
    if (count() != rows) state.SkipWithError("the import did not fill the list");
    program.run_until_written();
    state.SetIterationTime(whole["batch"]);
  }
  std::printf("Longest pause per action at %zu rows (ms; the whole action beside it):\n", rows);
  for (const auto& [action, seconds] : pause) {
    state.counters[action + "_pause_ms"] = seconds * 1e3;
    state.counters[action + "_ms"] = whole[action] * 1e3;
    std::printf("  %-7s pause %8.1f   whole %9.1f\n", action.c_str(), seconds * 1e3, whole[action] * 1e3);
  }
  state.counters["start_backup_ms"] = start_backup * 1e3;
  state.counters["start_written_mb"] = start_written;
  std::printf("  the start's automatic backups: done after %.1f ms, %.1f MB written\n", start_backup * 1e3,
              start_written);
  state.counters["default_search_ms"] = default_search * 1e3;
  std::printf("  Qt's own type-ahead, one letter: %.1f ms\n", default_search * 1e3);
  state.counters["delete_plain_array_ms"] = plain_delete * 1e3;
  std::printf("  the deletion's rows taken out of a plain array of the rows: %.1f ms\n", plain_delete * 1e3);
}
BENCHMARK(BM_MainWindow_LongestPausePerAction)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- the first delete of a fresh process, beside the later ones ------------------------
//
// A seller starts the program, the list of N records comes back from the last backup, and
// he deletes 1,000 rows through 删除选中, then again and again. What the first deletes of
// a process do that the later ones do not shows only in a process that has done nothing
// else: memory it takes that nothing freed before it (touched for the first time, slow
// here). Each run starts this program anew (the argument below) to load the list and
// delete five times, each after the backups of the one before were written, and reads
// what it prints. "first_pause_ms" is the longest time the window took no event during
// the first delete, "later_pause_ms" the longest during the four after it, each the largest
// over the runs; "first_fresh_pages" and "later_fresh_pages" the pages of memory the
// window's thread touched for the first time during those deletes (its minor page faults).

constexpr char kDeletionsArgument[] = "--deletions_in_fresh_process=";
constexpr int kDeletions = 5;

long minor_page_faults_of_this_thread() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// The list in `file` loaded into `program` as at start-up (the file copied where the
// start-up import looks for the last backup), a category chosen as the seller's is, and
// its backups written; false when the file could not be put there.
bool load_at_start(WindowedProgram& program, const std::filesystem::path& file) {
  tavrilo::app::Application& app = *program.app;
  tavrilo::gui::ItemListView& view = program.window->item_editor()->list_view();
  program.window->services().set_builtin_category();
  const std::filesystem::path last = app.backups().backup_file_path(tavrilo::items::BackupKind::LastData);
  std::filesystem::create_directories(last.parent_path());
  std::error_code copied;
  std::filesystem::copy_file(file, last, copied);
  app.backups().backup_import_last_data(tavrilo::gui::seller_port());
  view.viewport()->repaint();
  QCoreApplication::processEvents();
  program.run_until_written();
  return !copied;
}

// In this process, fresh: the list in `file` loaded as at start-up (the file copied where
// the start-up import looks for the last backup; nothing made or let go before it), then
// five deletes of 1,000 rows spread over it; prints each delete's pause in milliseconds
// and the pages it touched for the first time, "pause:pages", on one line.
int deletions_in_fresh_process(const std::filesystem::path& file) {
  WindowedProgram program;
  tavrilo::app::Application& app = *program.app;
  tavrilo::gui::ItemListView& view = program.window->item_editor()->list_view();
  if (!load_at_start(program, file) || app.item_store().count(StoreList::Items) < 1000) return 1;
  QAction* delete_selected =
      program.window->menu(QStringLiteral("商品列表"))->findChild<QAction*>(QStringLiteral("删除选中"));
  for (int k = 0; k < kDeletions; ++k) {
    const std::size_t count = app.item_store().count(StoreList::Items);
    view.clearSelection();
    for (std::size_t row = 7 + static_cast<std::size_t>(k); row < count; row += count / 1000) {
      view.selectionModel()->select(view.model()->index(static_cast<int>(row), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QCoreApplication::processEvents();
    BlockProbe probe;
    const long faults = minor_page_faults_of_this_thread();
    probe.start();
    delete_selected->trigger();
    view.viewport()->repaint();
    QCoreApplication::processEvents();
    const double pause = probe.stop();
    std::printf("%.3f:%ld ", pause * 1e3, minor_page_faults_of_this_thread() - faults);
    if (app.item_store().count(StoreList::Items) >= count) return 1;
    program.run_until_written();
  }
  std::printf("\n");
  return 0;
}

void BM_MainWindow_FirstDeleteOfFreshProcess(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const ShortList list(rows);
  double first = 0, later = 0, first_pages = 0, later_pages = 0;
  for (auto _ : state) {
    QProcess fresh;
    fresh.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kDeletionsArgument) + QString::fromStdString(list.file.string())});
    const QList<QByteArray> deletes =
        fresh.waitForFinished(-1) && fresh.exitCode() == 0 ? fresh.readAllStandardOutput().trimmed().split(' ')
                                                           : QList<QByteArray>();
    if (deletes.size() != kDeletions) {
      state.SkipWithError("the fresh process did not tell every delete");
      break;
    }
    for (int k = 0; k < kDeletions; ++k) {
      const QList<QByteArray> pause_and_pages = deletes[k].split(':');
      const double pause = pause_and_pages.value(0).toDouble();
      const double pages = pause_and_pages.value(1).toDouble();
      if (k == 0) {
        first = std::max(first, pause);
        first_pages = std::max(first_pages, pages);
        state.SetIterationTime(pause / 1e3);
      } else {
        later = std::max(later, pause);
        later_pages = std::max(later_pages, pages);
      }
    }
    std::printf("Deletes of 1,000 rows at %zu rows in a fresh process (ms:fresh pages): %s\n", rows,
                deletes.join(' ').constData());
  }
  state.counters["first_pause_ms"] = first;
  state.counters["later_pause_ms"] = later;
  state.counters["first_fresh_pages"] = first_pages;
  state.counters["later_fresh_pages"] = later_pages;
}
BENCHMARK(BM_MainWindow_FirstDeleteOfFreshProcess)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- the memory of batch edits at 1,000,000 rows ----------------------------------------
//
// A seller with a list of 1,000,000 records of the short sample, 200,000 of them published
// and known to the publish record, starts the program (the list loaded from the last
// backup) and edits every price through 窗口_批量编辑商品 three times in a row, each once
// the backups and the record's lines of the one before were written. Each run starts this
// program anew (the argument below), so that the peak of its resident memory (VmHWM) is
// the seller's process's alone, and reads what it prints. Counters, the largest over the
// runs, in MB:
//   load_hwm_MB, load_rss_MB       the peak and the resident memory once the list is loaded
//   first_hwm_MB, third_hwm_MB     the process's peak after the first and after the third
//                                  batch
//   batch<k>_peak_MB               the peak during batch k alone (from its click until its
//                                  backups are written)
//   batch<k>_rss_MB                the resident memory once batch k's backups are written
// and "third_over_first", the third batch's own peak over the first's.

constexpr char kBatchEditsArgument[] = "--batch_edits_in_fresh_process=";
constexpr int kBatchEdits = 3;
constexpr std::size_t kBatchEditRows = 1000000;

// The peak of resident memory starts again from what is resident now.
void reset_memory_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// In this process, fresh: the list in `file` loaded as at start-up, the publish record
// `record_file` in the program folder, then three batch edits of every price; prints the
// peak and the resident memory (MB) after the load and after each batch, "peak:resident",
// on one line.
int batch_edits_in_fresh_process(const std::filesystem::path& file, const std::filesystem::path& record_file) {
  WindowedProgram program({}, record_file);
  if (!load_at_start(program, file) || program.app->item_store().count(StoreList::Items) != kBatchEditRows) return 1;
  std::printf("%.0f:%.0f ", memory_mb("VmHWM:"), memory_mb());
  for (int k = 0; k < kBatchEdits; ++k) {
    QPushButton* button = program.batch_edit_prices_ready();
    reset_memory_peak();
    button->click();
    program.run_until_written();
    std::printf("%.0f:%.0f ", memory_mb("VmHWM:"), memory_mb());
  }
  std::printf("\n");
  return 0;
}

void BM_MainWindow_BatchEditsMemory1M(benchmark::State& state) {
  const ShortList list(kBatchEditRows, 5);
  std::map<std::string, double> most;
  for (auto _ : state) {
    QProcess fresh;
    fresh.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kBatchEditsArgument) + QString::fromStdString(list.file.string()),
                 QString::fromStdString(list.record_file.string())});
    const QList<QByteArray> told = fresh.waitForFinished(-1) && fresh.exitCode() == 0
                                       ? fresh.readAllStandardOutput().trimmed().split(' ')
                                       : QList<QByteArray>();
    if (told.size() != kBatchEdits + 1) {
      state.SkipWithError("the fresh process did not tell every batch");
      break;
    }
    const auto peak_of = [&](int k) { return told[k].split(':').value(0).toDouble(); };
    const auto resident_of = [&](int k) { return told[k].split(':').value(1).toDouble(); };
    std::map<std::string, double> run;
    run["load_hwm_MB"] = peak_of(0);
    run["load_rss_MB"] = resident_of(0);
    double process_peak = peak_of(0);
    for (int k = 1; k <= kBatchEdits; ++k) {
      process_peak = std::max(process_peak, peak_of(k));
      run["batch" + std::to_string(k) + "_peak_MB"] = peak_of(k);
      run["batch" + std::to_string(k) + "_rss_MB"] = resident_of(k);
      if (k == 1) run["first_hwm_MB"] = process_peak;
      if (k == kBatchEdits) run["third_hwm_MB"] = process_peak;
    }
    run["third_over_first"] = peak_of(kBatchEdits) / peak_of(1);
    for (const auto& [name, value] : run) most[name] = std::max(most[name], value);
    std::printf("Batch edits at %zu rows, 1 in 5 published (peak:resident MB, after the load, then each batch): %s\n",
                kBatchEditRows, told.join(' ').constData());
  }
  for (const auto& [name, value] : most) state.counters[name] = value;
}
BENCHMARK(BM_MainWindow_BatchEditsMemory1M)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- a held shift+Down at 1,000,000 rows -----------------------------------------------
//
// The seller holds Shift and Down on the list to stretch the selection: the keyboard
// repeats the key every 30 ms whether or not the window took the last one, and the presses
// it is slow to take wait in its queue. A thread of its own posts the presses to the list
// (found by its name) at their times, as the window system hands them over, while the
// window's thread runs its events as the program does. Beside it, in the same run, on the
// same window and list, the same key pressed again and again by hand, 300 ms apart; the
// sides take turns. Each side starts from the first row alone selected and the editor
// showing it, and ends once the key is let go and the editor shows the last row reached.
// Counters, each side's largest over the iterations:
//   *_pause_ms           the window's longest time without an event
//   *_key_wait_ms        the longest a press waited before the list took it
//   *_busy_per_press_ms  the window's thread's processor time over the presses
//   *_settle_ms          from the last press to the editor showing the current row
// and "ratio", the held key's busy time per press over the key pressed by hand.

struct KeyRun {
  double pause = 0, key_wait = 0, busy_per_press = 0, settle = 0;
  bool whole = false;  // the selection and the editor came out as the presses made them
};

double thread_processor_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Notes when each posted press, and the key's release, reach the list.
class PressArrivals final : public QObject {
 public:
  explicit PressArrivals(std::size_t presses) : posted_(presses) {}
  // Written by the posting thread before it posts the press (the post orders it).
  void posted(std::size_t press) { posted_[press] = std::chrono::steady_clock::now(); }
  std::size_t arrived() const { return arrived_; }
  bool released() const { return released_; }
  double longest_wait() const { return longest_; }
  std::chrono::steady_clock::time_point last_arrival() const { return last_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && arrived_ < posted_.size()) {
      last_ = std::chrono::steady_clock::now();
      longest_ = std::max(longest_, std::chrono::duration<double>(last_ - posted_[arrived_]).count());
      ++arrived_;
    }
    if (event->type() == QEvent::KeyRelease) released_ = true;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::vector<std::chrono::steady_clock::time_point> posted_;
  std::size_t arrived_ = 0;
  bool released_ = false;
  double longest_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// Holds (or presses again and again) shift+Down on the program's list: `presses` presses
// `apart` from each other, then the key let go.
KeyRun shift_down_presses(WindowedProgram& program, std::size_t presses, std::chrono::milliseconds apart) {
  tavrilo::gui::ItemEditorPanel& panel = *program.window->item_editor();
  auto* list = program.window->findChild<tavrilo::gui::ItemListView*>(QStringLiteral("超级列表框_商品列表"));
  KeyRun run;
  if (list == nullptr) return run;
  const auto editor_on = [&](std::size_t row) {
    return list->current_row() == row && panel.editor().current_item_index() == static_cast<int>(row) + 1;
  };
  // The first row alone selected, the editor showing it.
  list->setFocus();
  list->setCurrentIndex(list->model()->index(0, 2));
  for (int turns = 0; turns < 100000 && !editor_on(0); ++turns) QCoreApplication::processEvents();

  PressArrivals arrivals(presses);
  list->installEventFilter(&arrivals);
  BlockProbe probe;
  QEventLoop loop;
  std::chrono::steady_clock::time_point settled{};
  QTimer watch;
  watch.setInterval(1);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (arrivals.arrived() < presses || !editor_on(presses)) return;
    if (settled == std::chrono::steady_clock::time_point{}) settled = std::chrono::steady_clock::now();
    if (arrivals.released()) loop.quit();
  });
  const double processor_before = thread_processor_seconds();
  probe.start();
  watch.start();
  std::thread keyboard([&] {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t press = 0; press < presses; ++press) {
      std::this_thread::sleep_until(start + apart * press);
      arrivals.posted(press);
      // After the first, a held key's presses are the keyboard's repeats.
      QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier, QString(),
                                                      press > 0 && apart < std::chrono::milliseconds(100)));
    }
    std::this_thread::sleep_until(start + apart * presses);
    QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::ShiftModifier));
  });
  // Bounded: a list that never shows the last row ends the run as not whole.
  QTimer::singleShot(apart * presses + std::chrono::seconds(60), &loop, &QEventLoop::quit);
  loop.exec();
  keyboard.join();
  watch.stop();
  run.pause = probe.stop();
  run.busy_per_press = (thread_processor_seconds() - processor_before) / static_cast<double>(presses);
  list->removeEventFilter(&arrivals);
  run.key_wait = arrivals.longest_wait();
  if (settled != std::chrono::steady_clock::time_point{}) {
    run.settle = std::chrono::duration<double>(settled - arrivals.last_arrival()).count();
  }
  std::vector<std::size_t> expected(presses + 1);
  for (std::size_t row = 0; row <= presses; ++row) expected[row] = row;
  run.whole = editor_on(presses) && list->selected_rows() == expected;
  return run;
}

void BM_MainWindow_HeldShiftDown(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kHeldPresses = 100;   // three seconds of a held key
  constexpr std::size_t kByHandPresses = 20;  // six seconds of presses by hand
  WindowedProgram program;
  tavrilo::app::Application& app = *program.app;
  // A category chosen, as the seller's is: a row made current loads no category schema.
  program.window->services().set_builtin_category();
  {
    std::vector<std::string> made;
    made.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) made.push_back(record_at(i));
    app.item_store().append_all(StoreList::Items, std::move(made));
  }
  // The list's backups written before the keys: the timer then finds the list unchanged.
  app.backups().backup_start_auto();
  program.run_until_written();
  tavrilo::bench::TakingTurns turns;
  KeyRun held_most, by_hand_most;
  const auto keep_most = [](KeyRun& most, const KeyRun& run) {
    most.pause = std::max(most.pause, run.pause);
    most.key_wait = std::max(most.key_wait, run.key_wait);
    most.busy_per_press = std::max(most.busy_per_press, run.busy_per_press);
    most.settle = std::max(most.settle, run.settle);
  };
  for (auto _ : state) {
    KeyRun held, by_hand;
    turns.in_order([&] { held = shift_down_presses(program, kHeldPresses, std::chrono::milliseconds(30)); },
                   [&] { by_hand = shift_down_presses(program, kByHandPresses, std::chrono::milliseconds(300)); });
    if (!held.whole || !by_hand.whole) {
      state.SkipWithError("the list or the editor did not end where the presses took them");
      break;
    }
    turns.add(held.busy_per_press, by_hand.busy_per_press);
    keep_most(held_most, held);
    keep_most(by_hand_most, by_hand);
    state.SetIterationTime(held.pause);
    std::printf("shift+Down at %zu rows (ms): held pause %.1f key wait %.1f busy/press %.2f settle %.1f; "
                "by hand pause %.1f key wait %.1f busy/press %.2f settle %.1f\n",
                rows, held.pause * 1e3, held.key_wait * 1e3, held.busy_per_press * 1e3, held.settle * 1e3,
                by_hand.pause * 1e3, by_hand.key_wait * 1e3, by_hand.busy_per_press * 1e3, by_hand.settle * 1e3);
  }
  for (const auto& [name, run] : {std::pair{"held", held_most}, std::pair{"by_hand", by_hand_most}}) {
    const std::string side = name;
    state.counters[side + "_pause_ms"] = run.pause * 1e3;
    state.counters[side + "_key_wait_ms"] = run.key_wait * 1e3;
    state.counters[side + "_busy_per_press_ms"] = run.busy_per_press * 1e3;
    state.counters[side + "_settle_ms"] = run.settle * 1e3;
  }
  turns.report(state);
}
BENCHMARK(BM_MainWindow_HeldShiftDown)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The windows need an application object for the whole run; it is made before any
// benchmark starts and goes after the last.
int main(int argc, char** argv) {
  // As the program starts: one pool of memory for every thread.
  tavrilo::platform::use_one_memory_pool();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The seller's port pumps the windows' events, as in the program.
  tavrilo::gui::install_qt_hooks();
  // Started anew by the first-delete benchmark: this process only deletes.
  if (argc == 2 && std::strncmp(argv[1], kDeletionsArgument, std::strlen(kDeletionsArgument)) == 0) {
    return deletions_in_fresh_process(argv[1] + std::strlen(kDeletionsArgument));
  }
  // Started anew by the batch edits' memory benchmark: this process only edits.
  if (argc == 3 && std::strncmp(argv[1], kBatchEditsArgument, std::strlen(kBatchEditsArgument)) == 0) {
    return batch_edits_in_fresh_process(argv[1] + std::strlen(kBatchEditsArgument), argv[2]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
