// Taking a snapshot of a store of 100,000 records, against copying the same records as a
// plain vector (what a reader would do without shared snapshots), and a write right after
// a snapshot (which pays for the sharing).

#include "items/item_record.h"
#include "items/item_store.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tavrilo::items::ItemStore;
using tavrilo::items::StoreList;

constexpr std::size_t kRecords = 100000;

std::vector<std::string> records() {
  std::vector<std::string> out(kRecords, tavrilo::items::blank_item_record() + std::string(600, 'x'));
  return out;
}

void BM_StoreSnapshot(benchmark::State& state) {
  ItemStore store;
  store.append_all(StoreList::Items, records());
  for (auto _ : state) {
    auto rows = store.items();
    benchmark::DoNotOptimize(rows[kRecords / 2].size());
  }
}
BENCHMARK(BM_StoreSnapshot);

void BM_ReferenceVectorCopy(benchmark::State& state) {
  const std::vector<std::string> source = records();
  for (auto _ : state) {
    std::vector<std::string> copy = source;
    benchmark::DoNotOptimize(copy[kRecords / 2].size());
  }
}
BENCHMARK(BM_ReferenceVectorCopy)->Unit(benchmark::kMillisecond);

void BM_StoreReplaceAfterSnapshot(benchmark::State& state) {
  ItemStore store;
  store.append_all(StoreList::Items, records());
  std::size_t row = 0;
  for (auto _ : state) {
    auto rows = store.items();
    store.replace(StoreList::Items, row, "changed");
    row = (row + 7919) % kRecords;
    benchmark::DoNotOptimize(rows.size());
  }
}
BENCHMARK(BM_StoreReplaceAfterSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
