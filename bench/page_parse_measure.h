#pragma once
// The measure of the page-parse benchmarks: the parse of a page beside one std::search
// pass over the same bytes for a marker the page lacks, in the same iterations. The ratio
// counter is the parse's time over the pass: how many whole-page scans the parse costs.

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

// Times `parse(page)` and the pass iteration by iteration, sets the counters and prints
// the ratio under `name`.
template <typename Parse>
void measure_page_parse(benchmark::State& state, const char* name, const std::string& page, std::string_view absent,
                        const Parse& parse) {
  using Clock = std::chrono::steady_clock;
  double parse_seconds = 0, pass_seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(parse(page));
    parse_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    benchmark::DoNotOptimize(one_search_pass(page, absent));
    pass_seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["page_bytes"] = static_cast<double>(page.size());
  state.counters["parse_ms"] = parse_seconds / runs * 1e3;
  state.counters["search_pass_ms"] = pass_seconds / runs * 1e3;
  state.counters["ratio"] = parse_seconds / pass_seconds;
  std::printf("%s page parse / one std::search pass over %zu bytes: %.2f\n", name, page.size(),
              parse_seconds / pass_seconds);
}

}  // namespace tavrilo::bench
