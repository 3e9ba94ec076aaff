#pragma once
// The measure of the page-parse benchmarks: the parse of a page beside one std::search
// pass over the same bytes for a marker the page lacks, the two taking turns (which goes
// first alternates from one iteration to the next). The ratio counter is the parse's time
// over the pass: how many whole-page scans the parse costs; "ratio_min" and "ratio_max"
// its spread over rounds of iterations.

#include "taking_turns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace tavrilo::bench {

// One pass over the page for `absent`; gives where the search stopped (the page's end).
inline std::size_t one_search_pass(const std::string& page, std::string_view absent) {
  return static_cast<std::size_t>(std::search(page.begin(), page.end(), absent.begin(), absent.end()) - page.begin());
}

// Iterations whose times make one ratio of the spread: a parse takes a millisecond or so,
// and a single one beside a single pass would show the machine's hiccups more than the
// parse.
constexpr std::size_t kPageParseIterationsPerRound = 10;

// Times `parse(page)` and the pass in turns, sets the counters and prints the ratio under
// `name`.
template <typename Parse>
void measure_page_parse(benchmark::State& state, const char* name, const std::string& page, std::string_view absent,
                        const Parse& parse) {
  TakingTurns turns(kPageParseIterationsPerRound);
  for (auto _ : state) {
    turns.time([&] { benchmark::DoNotOptimize(parse(page)); },
               [&] { benchmark::DoNotOptimize(one_search_pass(page, absent)); });
  }
  const double runs = static_cast<double>(turns.iterations());
  state.counters["page_bytes"] = static_cast<double>(page.size());
  state.counters["parse_ms"] = turns.ours_seconds() / runs * 1e3;
  state.counters["search_pass_ms"] = turns.reference_seconds() / runs * 1e3;
  turns.report(state);
  std::printf("%s page parse / one std::search pass over %zu bytes: %.2f\n", name, page.size(), turns.median_ratio());
}

}  // namespace tavrilo::bench
