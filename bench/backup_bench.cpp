// Backup and import of 100,000 records, each beside the plain write or read of the same
// bytes with std::ofstream / std::ifstream in the same run. The counter "ratio" is the
// backup's (or import's) time over the plain one.
//
// The backup scrambles every record and writes through a synced temporary file that is
// renamed over the old one; the plain write does neither. The import reads the file,
// unscrambles and checks every line and appends the records to a store.

#include "items/backup.h"
#include "items/item_store.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using tavrilo::items::BackupKind;
using tavrilo::items::BackupService;
using tavrilo::items::BackupServiceOptions;
using tavrilo::items::ItemStore;
using tavrilo::items::StoreList;

constexpr int kRecords = 100000;

// A record of typical size: title, tags, prices, lists of picture addresses.
std::string sample_record(int i) {
  std::string line = "0|0|2016新款韩版修身显瘦连衣裙女装" + std::to_string(i);
  line += "|副标题|商品描述文字|连衣裙,新款,修身|128.00|200|HH-" + std::to_string(i);
  line += "|红色,黑色,白色|S,M,L,XL|连衣裙|\"颜色\":\"红色\",\"尺码\":\"M\"";
  for (int g = 0; g < 6; ++g) {
    line += "|http://img.example.com/p/" + std::to_string(i) + "_" + std::to_string(g) +
            ".jpg,http://img.example.com/p/" + std::to_string(i) + "_" + std::to_string(g) + "b.jpg";
  }
  for (int n = 20; n <= 35; ++n) line += "|@@@";
  return line;
}

struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/tavrilo-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    folder = made ? made : "/tmp";
    for (int i = 0; i < kRecords; ++i) store.append(StoreList::Items, sample_record(i));
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
  ItemStore store;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BackupWrite_vs_Ofstream(benchmark::State& state) {
  Scratch scratch;
  BackupServiceOptions options;
  options.program_folder = tavrilo::platform::gbk_name(scratch.folder);
  BackupService service(scratch.store, options);
  const std::string bytes = tavrilo::items::backup_file_text(scratch.store.items());
  const fs::path plain_path = scratch.folder / "plain.txt";

  double ours = 0;
  double plain = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    service.backup_write(BackupKind::LastData);
    const double ours_once = seconds_since(start);

    start = std::chrono::steady_clock::now();
    {
      std::ofstream out(plain_path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    plain += seconds_since(start);
    ours += ours_once;
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plain / n * 1e3;
  state.counters["ratio"] = ours / plain;
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_BackupWrite_vs_Ofstream)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Import_vs_Ifstream(benchmark::State& state) {
  Scratch scratch;
  BackupServiceOptions options;
  options.program_folder = tavrilo::platform::gbk_name(scratch.folder);
  const fs::path file = scratch.folder / "import.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << tavrilo::items::backup_file_text(scratch.store.items());
  }
  ItemStore target;
  BackupService service(target, options);

  double ours = 0;
  double plain = 0;
  for (auto _ : state) {
    target.clear(StoreList::Items);
    auto start = std::chrono::steady_clock::now();
    const auto imported = service.backup_import_file(tavrilo::platform::gbk_name(file));
    const double ours_once = seconds_since(start);
    if (imported.records.size() != static_cast<std::size_t>(kRecords)) state.SkipWithError("import lost records");

    start = std::chrono::steady_clock::now();
    {
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      benchmark::DoNotOptimize(text.str().size());
    }
    plain += seconds_since(start);
    ours += ours_once;
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plain / n * 1e3;
  state.counters["ratio"] = ours / plain;
}
BENCHMARK(BM_Import_vs_Ifstream)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
