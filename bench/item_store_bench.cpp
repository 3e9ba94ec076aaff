// Taking a snapshot of a store of 100,000 records, beside copying the same records as a
// plain vector (what a reader would do without shared snapshots), the two taking turns
// (taking_turns.h: which goes first alternates from one iteration to the next; "ratio"
// the median of the iterations' snapshot / copy, "ratio_min" and "ratio_max" its spread);
// and a write right after a snapshot (which pays for the sharing).

#include "items/item_record.h"
#include "items/item_store.h"
#include "taking_turns.h"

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

void BM_StoreSnapshot_vs_VectorCopy(benchmark::State& state) {
  ItemStore store;
  store.append_all(StoreList::Items, records());
  const std::vector<std::string> source = records();
  tavrilo::bench::TakingTurns turns;
  for (auto _ : state) {
    state.SetIterationTime(turns.time(
        [&] {
          const auto rows = store.items();
          benchmark::DoNotOptimize(rows[kRecords / 2].size());
        },
        [&] {
          const std::vector<std::string> copy = source;
          benchmark::DoNotOptimize(copy[kRecords / 2].size());
        }));
  }
  const double n = static_cast<double>(turns.iterations());
  state.counters["snapshot_us"] = turns.ours_seconds() / n * 1e6;
  state.counters["copy_ms"] = turns.reference_seconds() / n * 1e3;
  turns.report(state);
}
BENCHMARK(BM_StoreSnapshot_vs_VectorCopy)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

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
